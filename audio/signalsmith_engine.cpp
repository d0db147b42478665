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

SignalsmithProcessor::SignalsmithProcessor() : StretchStream(EndMark::kAfterLastBlock) {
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

void SignalsmithProcessor::DropKitState() {
  outputFifo_.Release();
  inputChannels_.clear();
  outputChannels_.clear();
  interleavedOutput_.clear();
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

bool SignalsmithProcessor::Start() {
  sourceDone_ = false;
  if (!stretcher_) return false;
  const int r = static_cast<int>(sampleRate_);
  const bool cheaper = Settings.Signalsmith.Preset == 1;
  const int block = static_cast<int>(r * (cheaper ? 0.1 : 0.12));
  const int interval = static_cast<int>(r * (cheaper ? 0.04 : 0.03));
  if (!kit_->configure(stretcher_, r, channels_, block, interval, cheaper)) return false;
  ApplyTranspose();
  kit_->reset(stretcher_);
  interleavedBuffer_.assign(static_cast<size_t>(channels_) * kBlockFrames, 0.0f);
  inputChannels_.assign(channels_, std::vector<float>(kBlockFrames, 0.0f));
  outputChannels_.assign(channels_, std::vector<float>(kMaxOutFrames, 0.0f));
  interleavedOutput_.assign(static_cast<size_t>(channels_) * kMaxOutFrames, 0.0f);
  inputPointers_.resize(channels_);
  outputPointers_.resize(channels_);
  for (int c = 0; c < channels_; ++c) {
    inputPointers_[c] = inputChannels_[c].data();
    outputPointers_[c] = outputChannels_[c].data();
  }
  outputFifo_.Reserve(static_cast<size_t>(channels_) * kMaxOutFrames * 2);
  Prime();
  return true;
}

// Priming took the start of the item: the SoundTouch retry must find it.
void SignalsmithProcessor::StartFailed() { BASS_ChannelSetPosition(sourceChannel, 0, BASS_POS_BYTE); }

void SignalsmithProcessor::Restart() {
  kit_->reset(stretcher_);
  ApplyTranspose();
  sourceDone_ = false;
  // As after Create: what is heard next starts where the seek went.
  Prime();
}

// Through a buffer sized for the stream's own channel count at Start, so a
// source of any width fits, and into the FIFO in one push.
void SignalsmithProcessor::Interleave(int frames) {
  frames = std::min(frames, kMaxOutFrames);
  float* to = interleavedOutput_.data();
  for (int c = 0; c < channels_; ++c) {
    const float* from = outputChannels_[c].data();
    for (int i = 0; i < frames; ++i) to[static_cast<size_t>(i) * channels_ + c] = from[i];
  }
  outputFifo_.Push(to, static_cast<size_t>(frames) * channels_);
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
