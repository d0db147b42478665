#include "audio/signalsmith_engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/settings.h"
#include "platform/audiolib/bass.h"

namespace {

constexpr int kBlockFrames = 1024;
// The most output one block can ask for (ratio 0.1), also the size of one
// piece of the tail at the end.
constexpr int kMaxOutFrames = kBlockFrames * 10 + 1;

const StretchKit kRealKit = {
    StretchCreate,        StretchDestroy,        StretchConfigure, StretchSetTransposeSemitones, StretchReset,
    StretchInputLatency, StretchOutputLatency, StretchProcess,   StretchFlush,
};
std::atomic<const StretchKit*> g_kit{nullptr};

}  // namespace

void SetStretchKitForTesting(const StretchKit* kit) { g_kit.store(kit); }

SignalsmithProcessor::SignalsmithProcessor() {
  const StretchKit* kit = g_kit.load();
  kit_ = kit ? kit : &kRealKit;
  stretcher_ = kit_->create();
}

SignalsmithProcessor::~SignalsmithProcessor() {
  ReleaseStreams();
  std::lock_guard<std::mutex> guard(lock_);
  if (stretcher_) kit_->destroy(stretcher_);
  stretcher_ = nullptr;
}

void SignalsmithProcessor::ReleaseStreams() {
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
  sourceChannel = 0;
  outputFifo_.Release();
  inputChannels_.clear();
  outputChannels_.clear();
  inputPointers_.clear();
  outputPointers_.clear();
}

void SignalsmithProcessor::ApplyTranspose() {
  const int limit = Settings.Signalsmith.TonalityLimit;
  const float tonality = limit > 0 && sampleRate_ > 0.0f ? static_cast<float>(limit) / sampleRate_ : 0.0f;
  kit_->setTranspose(stretcher_, pitch_, tonality);
}

double SignalsmithProcessor::Ratio() const { return std::clamp((tempo_ + 100.0) / 100.0 * rate_, 0.1, 10.0); }

// Throws away the kit's latency of output, made from the source at the
// current ratio, so the first frame heard is the one the source was at and
// the start of the item already plays at its tempo.
void SignalsmithProcessor::Prime() {
  const int latency = kit_->inputLatency(stretcher_) + kit_->outputLatency(stretcher_);
  if (latency <= 0) return;
  const double ratio = Ratio();
  const long long inTotal = static_cast<long long>(latency * ratio + 0.5);
  long long fed = 0;
  int made = 0;
  while (fed < inTotal) {
    const int frames = static_cast<int>(std::min<long long>(kBlockFrames, inTotal - fed));
    const DWORD got = BASS_ChannelGetData(sourceChannel, interleavedBuffer_.data(),
                                          static_cast<DWORD>(frames * channels_ * sizeof(float)) | BASS_DATA_FLOAT);
    if (got == 0 || got == static_cast<DWORD>(-1)) break;
    const int n = static_cast<int>(got / sizeof(float) / channels_);
    for (int c = 0; c < channels_; ++c)
      for (int i = 0; i < n; ++i) inputChannels_[c][i] = interleavedBuffer_[static_cast<size_t>(i) * channels_ + c];
    fed += n;
    const int upTo = fed >= inTotal ? latency : std::min(latency, static_cast<int>(fed / ratio + 0.5));
    kit_->process(stretcher_, inputPointers_.data(), n, outputPointers_.data(), upTo - made);
    made = upTo;
  }
}

std::uint32_t SignalsmithProcessor::Create(std::uint32_t source, float sampleRate) {
  ReleaseStreams();
  std::lock_guard<std::mutex> guard(lock_);
  sourceChannel = source;
  sampleRate_ = sampleRate;
  ended_ = sourceDone_ = false;
  BASS_CHANNELINFO info{};
  if (!stretcher_ || !BASS_ChannelGetInfo(source, &info) || info.chans < 1) return 0;
  channels_ = static_cast<int>(info.chans);
  const int r = static_cast<int>(sampleRate);
  const bool cheaper = Settings.Signalsmith.Preset == 1;
  const int block = static_cast<int>(r * (cheaper ? 0.1 : 0.12));
  const int interval = static_cast<int>(r * (cheaper ? 0.04 : 0.03));
  if (!kit_->configure(stretcher_, r, channels_, block, interval, cheaper)) return 0;
  ApplyTranspose();
  kit_->reset(stretcher_);
  interleavedBuffer_.assign(static_cast<size_t>(channels_) * kBlockFrames, 0.0f);
  inputChannels_.assign(channels_, std::vector<float>(kBlockFrames, 0.0f));
  outputChannels_.assign(channels_, std::vector<float>(kMaxOutFrames, 0.0f));
  inputPointers_.resize(channels_);
  outputPointers_.resize(channels_);
  for (int c = 0; c < channels_; ++c) {
    inputPointers_[c] = inputChannels_[c].data();
    outputPointers_[c] = outputChannels_[c].data();
  }
  outputFifo_.Reserve(static_cast<size_t>(channels_) * kMaxOutFrames * 2);
  Prime();
  const HSTREAM out = r > 0 ? BASS_StreamCreate(static_cast<DWORD>(r), static_cast<DWORD>(channels_), BASS_SAMPLE_FLOAT,
                                                &SignalsmithProcessor::FillStreamBuffer, this)
                            : 0;
  if (!out) {
    // Priming took the start of the item: the SoundTouch retry must find it.
    BASS_ChannelSetPosition(source, 0, BASS_POS_BYTE);
    return 0;
  }
  outputStream = out;
  return out;
}

void SignalsmithProcessor::Free() { ReleaseStreams(); }

void SignalsmithProcessor::SetTempo(float percent) {
  std::lock_guard<std::mutex> guard(lock_);
  tempo_ = percent;
}

void SignalsmithProcessor::SetPitch(float semitones) {
  std::lock_guard<std::mutex> guard(lock_);
  pitch_ = semitones;
  ApplyTranspose();
}

void SignalsmithProcessor::SetRate(float factor) {
  std::lock_guard<std::mutex> guard(lock_);
  rate_ = factor;
}

float SignalsmithProcessor::GetTempo() const {
  std::lock_guard<std::mutex> guard(lock_);
  return tempo_;
}

float SignalsmithProcessor::GetPitch() const {
  std::lock_guard<std::mutex> guard(lock_);
  return pitch_;
}

float SignalsmithProcessor::GetRate() const {
  std::lock_guard<std::mutex> guard(lock_);
  return rate_;
}

bool SignalsmithProcessor::IsActive() const {
  std::lock_guard<std::mutex> guard(lock_);
  return outputStream != 0;
}

std::uint32_t SignalsmithProcessor::GetSourceChannel() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sourceChannel;
}

double SignalsmithProcessor::GetLengthSeconds() const {
  std::lock_guard<std::mutex> guard(lock_);
  return ChannelLengthSeconds(sourceChannel);
}

double SignalsmithProcessor::GetPositionSeconds() const {
  std::lock_guard<std::mutex> guard(lock_);
  return ChannelPositionSeconds(sourceChannel);
}

void SignalsmithProcessor::SetPositionSeconds(double seconds) {
  HSTREAM out = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!sourceChannel || !outputStream) return;
    const QWORD bytes = BASS_ChannelSeconds2Bytes(sourceChannel, seconds);
    if (bytes != static_cast<QWORD>(-1)) BASS_ChannelSetPosition(sourceChannel, bytes, BASS_POS_BYTE);
    kit_->reset(stretcher_);
    ApplyTranspose();
    outputFifo_.Clear();
    ended_ = sourceDone_ = false;
    // As after Create: what is heard next starts where the seek went.
    Prime();
    out = outputStream;
  }
  // Drops what the output had mixed from before the seek, without starting
  // or pausing it; outside the lock, which the stream procedure takes.
  if (out) BASS_ChannelSetPosition(out, 0, BASS_POS_BYTE);
}

void SignalsmithProcessor::Interleave(int frames) {
  for (int i = 0; i < frames; ++i) {
    float frame[8];
    for (int c = 0; c < channels_; ++c) frame[c] = outputChannels_[c][i];
    outputFifo_.Push(frame, static_cast<size_t>(channels_));
  }
}

bool SignalsmithProcessor::Refill() {
  if (ended_ || channels_ == 0 || !outputStream) return false;
  if (!sourceDone_) {
    const DWORD want = (static_cast<DWORD>(channels_) << 12) | BASS_DATA_FLOAT;  // channels x 1024 x 4 bytes
    const DWORD got = BASS_ChannelGetData(sourceChannel, interleavedBuffer_.data(), want);
    if (got == 0 || got == static_cast<DWORD>(-1)) {
      sourceDone_ = true;
    } else {
      const int n = static_cast<int>(got / sizeof(float) / channels_);
      for (int c = 0; c < channels_; ++c)
        for (int i = 0; i < n; ++i) inputChannels_[c][i] = interleavedBuffer_[static_cast<size_t>(i) * channels_ + c];
      const double ratio = Ratio();
      const int outFrames = std::max(1, static_cast<int>(static_cast<unsigned>(n / ratio + 0.5)));
      kit_->process(stretcher_, inputPointers_.data(), n, outputPointers_.data(), outFrames);
      Interleave(outFrames);
      return true;
    }
  }
  // The source is done: what the kit still holds is the end of the item.
  const int room = static_cast<int>(outputFifo_.Room() / channels_);
  const int got = kit_->flush(stretcher_, outputPointers_.data(), std::min(kMaxOutFrames, room));
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  Interleave(got);
  return true;
}

std::uint32_t SignalsmithProcessor::FillStreamBuffer(std::uint32_t, void* buffer, std::uint32_t length, void* user) {
  if (!user) return BASS_STREAMPROC_END;
  auto* self = static_cast<SignalsmithProcessor*>(user);
  std::lock_guard<std::mutex> guard(self->lock_);
  float* out = static_cast<float*>(buffer);
  const size_t wanted = length / sizeof(float);
  size_t written = 0;
  while (written < wanted) {
    if (self->outputFifo_.Size() > 0) {
      written += self->outputFifo_.Pop(out + written, wanted - written);
      continue;
    }
    if (self->ended_ || (!self->Refill() && self->outputFifo_.Size() == 0)) break;
  }
  if (written == 0 && self->ended_) return BASS_STREAMPROC_END;
  std::fill(out + written, out + wanted, 0.0f);
  return length;
}
