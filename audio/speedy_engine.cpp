#include "audio/speedy_engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/settings.h"
#include "platform/audiolib/bass.h"

namespace {

constexpr int kReadFrames = 2048;
constexpr int kDrainFrames = 4096;
// One Refill gives at most its input at the slowest speed (0.1) plus what
// the kit still held; the FIFO is only refilled once it is empty.
constexpr int kFifoFrames = 65536;

const SpeedyKit kRealKit = {
    SpeedyCreateStream, SpeedyDestroyStream, SpeedySetNonlinearFactor, SpeedySetSpeed,
    SpeedySetPitch,     SpeedyWriteFloat,    SpeedyFlush,              SpeedyReadFloat,
};
std::atomic<const SpeedyKit*> g_kit{nullptr};

}  // namespace

void SetSpeedyKitForTesting(const SpeedyKit* kit) { g_kit.store(kit); }

SpeedyProcessor::SpeedyProcessor() {
  const SpeedyKit* kit = g_kit.load();
  kit_ = kit ? kit : &kRealKit;
}

SpeedyProcessor::~SpeedyProcessor() { ReleaseStreams(); }

void SpeedyProcessor::ReleaseStreams() {
  HSTREAM out = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    out = outputStream;
    outputStream = 0;
  }
  // Outside the lock: freeing waits for a stream procedure in progress,
  // which takes the lock itself. After this no procedure call starts.
  if (out) BASS_StreamFree(out);
  std::lock_guard<std::mutex> guard(lock_);
  if (speedyStream_) kit_->destroy(speedyStream_);
  speedyStream_ = nullptr;
  sourceChannel = 0;
  outputFifo_.Clear();
}

void SpeedyProcessor::ApplySpeedAndPitch() {
  if (!speedyStream_) return;
  const float pitchFactor = std::pow(2.0f, pitch_ / 12.0f);
  const float speed = std::clamp((tempo_ + 100.0f) / 100.0f * rate_, 0.1f, 6.0f);
  kit_->setSpeed(speedyStream_, speed);
  kit_->setPitch(speedyStream_, std::clamp(pitchFactor, 0.05f, 20.0f));
}

std::uint32_t SpeedyProcessor::Create(std::uint32_t source, float sampleRate) {
  // A stream left from an earlier Create goes first, outside the lock.
  ReleaseStreams();
  std::lock_guard<std::mutex> guard(lock_);
  sampleRate_ = sampleRate;
  sourceChannel = source;
  ended_ = false;
  outputFifo_.Clear();
  nonlinearSpeedup_ = Settings.Speedy.NonlinearSpeedup;
  BASS_CHANNELINFO info{};
  if (!BASS_ChannelGetInfo(source, &info) || info.chans < 1) return 0;
  channels_ = static_cast<int>(info.chans);
  const int rate = static_cast<int>(sampleRate);
  speedyStream_ = kit_->create(rate, channels_);
  if (!speedyStream_) return 0;
  if (nonlinearSpeedup_) kit_->setNonlinearFactor(speedyStream_, 1.0f);
  ApplySpeedAndPitch();
  readBuffer_.assign(static_cast<size_t>(channels_) * kReadFrames, 0.0f);
  drainBuffer_.assign(static_cast<size_t>(channels_) * kDrainFrames, 0.0f);
  outputFifo_.Reserve(static_cast<size_t>(channels_) * kFifoFrames);
  const HSTREAM out = rate > 0 ? BASS_StreamCreate(static_cast<DWORD>(rate), static_cast<DWORD>(channels_),
                                                   BASS_SAMPLE_FLOAT, &SpeedyProcessor::FillStreamBuffer, this)
                               : 0;
  if (!out) {
    kit_->destroy(speedyStream_);
    speedyStream_ = nullptr;
    return 0;
  }
  outputStream = out;
  return out;
}

void SpeedyProcessor::Free() { ReleaseStreams(); }

void SpeedyProcessor::SetTempo(float percent) {
  std::lock_guard<std::mutex> guard(lock_);
  tempo_ = percent;
  ApplySpeedAndPitch();
}

void SpeedyProcessor::SetPitch(float semitones) {
  std::lock_guard<std::mutex> guard(lock_);
  pitch_ = semitones;
  ApplySpeedAndPitch();
}

void SpeedyProcessor::SetRate(float factor) {
  std::lock_guard<std::mutex> guard(lock_);
  rate_ = factor;
  ApplySpeedAndPitch();
}

float SpeedyProcessor::GetTempo() const {
  std::lock_guard<std::mutex> guard(lock_);
  return tempo_;
}

float SpeedyProcessor::GetPitch() const {
  std::lock_guard<std::mutex> guard(lock_);
  return pitch_;
}

float SpeedyProcessor::GetRate() const {
  std::lock_guard<std::mutex> guard(lock_);
  return rate_;
}

bool SpeedyProcessor::IsActive() const {
  std::lock_guard<std::mutex> guard(lock_);
  return speedyStream_ != nullptr;
}

std::uint32_t SpeedyProcessor::GetSourceChannel() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sourceChannel;
}

double SpeedyProcessor::GetLengthSeconds() const {
  std::lock_guard<std::mutex> guard(lock_);
  return ChannelLengthSeconds(sourceChannel);
}

double SpeedyProcessor::GetPositionSeconds() const {
  std::lock_guard<std::mutex> guard(lock_);
  return ChannelPositionSeconds(sourceChannel);
}

void SpeedyProcessor::SetPositionSeconds(double seconds) {
  HSTREAM out = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!sourceChannel || !speedyStream_) return;
    const QWORD bytes = BASS_ChannelSeconds2Bytes(sourceChannel, seconds);
    if (bytes != static_cast<QWORD>(-1)) BASS_ChannelSetPosition(sourceChannel, bytes, BASS_POS_BYTE | BASS_POS_FLUSH);
    kit_->destroy(speedyStream_);
    speedyStream_ = kit_->create(static_cast<int>(sampleRate_), channels_);
    outputFifo_.Clear();
    if (speedyStream_) {
      if (nonlinearSpeedup_) kit_->setNonlinearFactor(speedyStream_, 1.0f);
      ApplySpeedAndPitch();
      ended_ = false;
    } else {
      // Without a kit stream nothing more can come: the item ends rather
      // than playing silence for ever.
      ended_ = true;
    }
    out = outputStream;
  }
  // Drops what the output had mixed from before the seek, without starting
  // or pausing it; outside the lock, which the stream procedure takes.
  if (out) BASS_ChannelSetPosition(out, 0, BASS_POS_BYTE);
}

void SpeedyProcessor::Drain() {
  while (outputFifo_.Room() >= static_cast<size_t>(channels_)) {
    const int room = static_cast<int>(outputFifo_.Room() / channels_);
    const int got = kit_->read(speedyStream_, drainBuffer_.data(), std::min(kDrainFrames, room));
    if (got <= 0) break;
    outputFifo_.Push(drainBuffer_.data(), static_cast<size_t>(got) * channels_);
  }
}

bool SpeedyProcessor::Refill() {
  if (ended_ || !speedyStream_) return false;
  const DWORD want = (static_cast<DWORD>(channels_) << 13) | BASS_DATA_FLOAT;  // channels x 2048 x 4 bytes
  const DWORD got = BASS_ChannelGetData(sourceChannel, readBuffer_.data(), want);
  if (got == 0 || got == static_cast<DWORD>(-1)) {
    ended_ = true;
    kit_->flush(speedyStream_);
    Drain();
    return false;
  }
  kit_->write(speedyStream_, readBuffer_.data(), static_cast<int>(got / sizeof(float) / channels_));
  Drain();
  return true;
}

std::uint32_t SpeedyProcessor::FillStreamBuffer(std::uint32_t, void* buffer, std::uint32_t length, void* user) {
  if (!user) return BASS_STREAMPROC_END;
  auto* self = static_cast<SpeedyProcessor*>(user);
  std::lock_guard<std::mutex> guard(self->lock_);
  float* out = static_cast<float*>(buffer);
  const size_t wanted = length / sizeof(float);
  size_t written = 0;
  while (written < wanted) {
    if (self->outputFifo_.Size() > 0) {
      written += self->outputFifo_.Pop(out + written, wanted - written);
      continue;
    }
    // After the end the kit may still hold what did not fit before.
    if (self->ended_ && self->speedyStream_) self->Drain();
    if (self->outputFifo_.Size() > 0) continue;
    if (self->ended_ || (!self->Refill() && self->outputFifo_.Size() == 0)) {
      std::fill(out + written, out + wanted, 0.0f);
      written = wanted;
      break;
    }
  }
  DWORD result = static_cast<DWORD>(written * sizeof(float));
  if (self->ended_ && self->outputFifo_.Size() == 0) result |= BASS_STREAMPROC_END;
  return result;
}
