/*
 * Runs the source's float frames through the kit's stream and queues what the kit returns in the
 * shared output FIFO, which the output procedure empties. Start makes the kit stream for the
 * source's rate and channel count, sets speed and pitch, and sizes the read and drain buffers and
 * the FIFO. Each Refill reads one block from the source, writes it to the kit and drains into the
 * FIFO. At the source's end the kit is flushed, and later calls keep draining until nothing is
 * left. Restart replaces the kit stream after a seek.
 */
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
// The kit each engine takes when it is constructed; nullptr means kRealKit. It is atomic so that a
// test can set it from another thread.
std::atomic<const SpeedyKit*> g_kit{nullptr};

}  // namespace

void SetSpeedyKitForTesting(const SpeedyKit* kit) { g_kit.store(kit); }

SpeedyProcessor::SpeedyProcessor() : StretchStream(EndMark::kWithLastBlock) {
  const SpeedyKit* kit = g_kit.load();
  kit_ = kit ? kit : &kRealKit;
}

SpeedyProcessor::~SpeedyProcessor() { ReleaseStreams(); }

void SpeedyProcessor::DropKitState() {
  if (speedyStream_) kit_->destroy(speedyStream_);
  speedyStream_ = nullptr;
  outputFifo_.Clear();
}

void SpeedyProcessor::ApplySpeedAndPitch() {
  if (!speedyStream_) return;
  // Semitones become a frequency factor: +12 gives 2.0, -12 gives 0.5.
  const float pitchFactor = std::pow(2.0f, pitch_ / 12.0f);
  // Tempo 50 % at rate 1 gives 1.5; tempo -100 gives 0, which is raised to 0.1.
  const float speed = std::clamp((tempo_ + 100.0f) / 100.0f * rate_, 0.1f, 6.0f);
  kit_->setSpeed(speedyStream_, speed);
  kit_->setPitch(speedyStream_, std::clamp(pitchFactor, 0.05f, 20.0f));
}

bool SpeedyProcessor::Start() {
  nonlinearSpeedup_ = Settings.Speedy.NonlinearSpeedup;
  speedyStream_ = kit_->create(static_cast<int>(sampleRate_), channels_);
  if (!speedyStream_) return false;
  if (nonlinearSpeedup_) kit_->setNonlinearFactor(speedyStream_, 1.0f);
  ApplySpeedAndPitch();
  readBuffer_.assign(static_cast<size_t>(channels_) * kReadFrames, 0.0f);
  drainBuffer_.assign(static_cast<size_t>(channels_) * kDrainFrames, 0.0f);
  outputFifo_.Reserve(static_cast<size_t>(channels_) * kFifoFrames);
  return true;
}

void SpeedyProcessor::StartFailed() {
  kit_->destroy(speedyStream_);
  speedyStream_ = nullptr;
}

void SpeedyProcessor::Restart() {
  kit_->destroy(speedyStream_);
  speedyStream_ = kit_->create(static_cast<int>(sampleRate_), channels_);
  if (speedyStream_) {
    if (nonlinearSpeedup_) kit_->setNonlinearFactor(speedyStream_, 1.0f);
    ApplySpeedAndPitch();
  } else {
    // Without a kit stream nothing more can come: the item ends rather
    // than playing silence for ever.
    ended_ = true;
  }
}

void SpeedyProcessor::Drain() {
  // Asks for no more frames than the FIFO has room for, and at most 4096 per read. It stops when
  // the kit gives nothing or less than one frame fits; what stays in the kit is read on a later
  // Refill.
  while (outputFifo_.Room() >= static_cast<size_t>(channels_)) {
    const int room = static_cast<int>(outputFifo_.Room() / channels_);
    const int got = kit_->read(speedyStream_, drainBuffer_.data(), std::min(kDrainFrames, room));
    if (got <= 0) break;
    outputFifo_.Push(drainBuffer_.data(), static_cast<size_t>(got) * channels_);
  }
}

bool SpeedyProcessor::Refill() {
  if (ended_) {
    // After the end the kit may still hold what did not fit before.
    if (speedyStream_) Drain();
    return outputFifo_.Size() > 0;
  }
  if (!speedyStream_) return false;
  const DWORD want = (static_cast<DWORD>(channels_) << 13) | BASS_DATA_FLOAT;  // channels x 2048 x 4 bytes
  const DWORD got = BASS_ChannelGetData(sourceChannel, readBuffer_.data(), want);
  // Both 0 and the error value end the item. The flush lets the kit give up what it still holds.
  // The false return may come with a filled FIFO, which the procedure's loop checks.
  if (got == 0 || got == static_cast<DWORD>(-1)) {
    ended_ = true;
    kit_->flush(speedyStream_);
    Drain();
    return false;
  }
  // got counts bytes; for example, 16384 bytes in stereo is 4096 floats, or 2048 frames.
  kit_->write(speedyStream_, readBuffer_.data(), static_cast<int>(got / sizeof(float) / channels_));
  Drain();
  return true;
}
