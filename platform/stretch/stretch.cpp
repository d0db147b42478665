#include "platform/stretch/stretch.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using RubberBand::RubberBandStretcher;

constexpr int kChunk = 4096;  // most frames handed to the backend at once
// The slowest time ratio the FIFO is sized for without running dry (tempo -75 %).
constexpr double kMaxStretch = 4.0;
// The correction of the time ratio that steers the FIFO back to its target.
constexpr double kMaxCorrection = 0.02;

// Pitch consistency keeps a changing pitch seamless but resamples every block,
// even at no shift: asked for only while the pitch is moved. The finer engine
// fixes it when built, so a reset rebuilds the backend when it no longer fits.
RubberBandStretcher::Options PitchOption(double pitchScale) {
  return pitchScale != 1.0 ? RubberBandStretcher::OptionPitchHighConsistency : RubberBandStretcher::OptionPitchHighSpeed;
}

}  // namespace

struct Stretcher {
  std::unique_ptr<RubberBandStretcher> rb;
  StretchState state;
  int rate = 0;
  int delay = 0;    // the backend's own start delay
  int prefill = 0;  // zeros the FIFO starts with: the whole latency
  double pitchScale = 1.0;
  RubberBandStretcher::Options pitchOption = 0;  // the one the backend was built with
  bool finished = false;
  int discard = 0;  // backend output still to drop after a reset
  // Output frames the input given so far is still owed (the latency in hand):
  // what the flush must hand out for the end of the item.
  double owed = 0;

  // One ring per channel; `fill` frames from `head`.
  std::vector<std::vector<float>> fifo;
  size_t cap = 0;
  size_t head = 0;
  size_t fill = 0;

  std::vector<std::vector<float>> scratch;  // kChunk frames per channel
  std::vector<float*> scratchOut;
  std::vector<const float*> scratchIn;
  std::vector<float> zeros;
  std::vector<const float*> zeroIn;
};

namespace {

void Push(Stretcher& s, const float* const* from, size_t frames) {
  const size_t room = s.cap - s.fill;
  frames = std::min(frames, room);  // cannot happen within the sizes chosen; never overrun
  for (size_t c = 0; c < s.fifo.size(); ++c) {
    size_t at = (s.head + s.fill) % s.cap;
    const size_t first = std::min(frames, s.cap - at);
    std::memcpy(s.fifo[c].data() + at, from[c], first * sizeof(float));
    std::memcpy(s.fifo[c].data(), from[c] + first, (frames - first) * sizeof(float));
  }
  s.fill += frames;
}

void PushZeros(Stretcher& s, size_t frames) {
  while (frames > 0) {
    const size_t n = std::min<size_t>(frames, kChunk);
    Push(s, s.zeroIn.data(), n);
    frames -= n;
  }
}

// Writes `frames` frames from the FIFO, zeros where it runs dry.
void Pop(Stretcher& s, float* const* to, size_t frames) {
  const size_t n = std::min(frames, s.fill);
  for (size_t c = 0; c < s.fifo.size(); ++c) {
    const size_t first = std::min(n, s.cap - s.head);
    std::memcpy(to[c], s.fifo[c].data() + s.head, first * sizeof(float));
    std::memcpy(to[c] + first, s.fifo[c].data(), (n - first) * sizeof(float));
    std::fill(to[c] + n, to[c] + frames, 0.0f);
  }
  s.head = (s.head + n) % s.cap;
  s.fill -= n;
}

void Collect(Stretcher& s) {
  while (true) {
    const int avail = s.rb->available();
    if (avail <= 0) break;
    const size_t got = s.rb->retrieve(s.scratchOut.data(), std::min(avail, kChunk));
    if (got == 0) break;
    size_t skip = std::min<size_t>(got, static_cast<size_t>(s.discard));
    s.discard -= static_cast<int>(skip);
    if (skip == got) continue;
    std::vector<float*>& out = s.scratchOut;
    for (auto& p : out) p += skip;
    Push(s, out.data(), got - skip);
    for (size_t c = 0; c < out.size(); ++c) out[c] = s.scratch[c].data();
  }
}

void Feed(Stretcher& s, const float* const* input, size_t frames) {
  size_t done = 0;
  while (done < frames) {
    const size_t n = std::min<size_t>(frames - done, kChunk);
    for (size_t c = 0; c < s.scratchIn.size(); ++c) s.scratchIn[c] = input[c] + done;
    s.rb->process(s.scratchIn.data(), n, false);
    Collect(s);
    done += n;
  }
}

}  // namespace

Stretcher* StretchCreate() { return new Stretcher; }

void StretchDestroy(Stretcher* stretcher) { delete stretcher; }

bool StretchConfigure(Stretcher* stretcher, int sampleRate, int channels, int blockSamples, int intervalSamples,
                      bool splitComputation) {
  if (!stretcher || channels < 1 || channels > 8 || sampleRate < 8000 || sampleRate > 192000) return false;
  Stretcher& s = *stretcher;
  RubberBandStretcher::Options options = RubberBandStretcher::OptionProcessRealTime |
                                         RubberBandStretcher::OptionEngineFiner |
                                         PitchOption(s.pitchScale) | RubberBandStretcher::OptionChannelsTogether |
                                         RubberBandStretcher::OptionThreadingNever;
  if (splitComputation) options |= RubberBandStretcher::OptionWindowShort;
  s.pitchOption = PitchOption(s.pitchScale);
  s.rb = std::make_unique<RubberBandStretcher>(static_cast<size_t>(sampleRate), static_cast<size_t>(channels), options);
  s.rb->setMaxProcessSize(kChunk);
  s.rb->setPitchScale(s.pitchScale);
  s.rate = sampleRate;
  s.state.channels = channels;
  s.state.blockSamples = blockSamples;
  s.state.intervalSamples = intervalSamples;
  s.state.splitComputation = splitComputation;
  s.delay = static_cast<int>(s.rb->getStartDelay());
  // The backend keeps about (1 + stretch) start delays of output in hand, and
  // hands it out in bursts of up to a block: the FIFO starts that full.
  s.prefill = static_cast<int>(s.delay * (1.0 + kMaxStretch)) + 2048;
  s.cap = static_cast<size_t>(s.prefill) * 4 + 65536;
  s.fifo.assign(channels, std::vector<float>(s.cap, 0.0f));
  s.scratch.assign(channels, std::vector<float>(kChunk, 0.0f));
  s.scratchOut.resize(channels);
  for (int c = 0; c < channels; ++c) s.scratchOut[c] = s.scratch[c].data();
  s.scratchIn.assign(channels, nullptr);
  s.zeros.assign(kChunk, 0.0f);
  s.zeroIn.assign(channels, s.zeros.data());
  StretchReset(stretcher);
  return true;
}

void StretchSetTransposeSemitones(Stretcher* stretcher, float semitones, float tonalityLimit) {
  if (!stretcher || !std::isfinite(semitones)) return;
  stretcher->state.semitones = semitones;
  stretcher->state.tonalityLimit = std::isfinite(tonalityLimit) ? tonalityLimit : 0.0f;
  stretcher->pitchScale = std::pow(2.0, semitones / 12.0);
  if (stretcher->rb) stretcher->rb->setPitchScale(stretcher->pitchScale);
}

void StretchReset(Stretcher* stretcher) {
  if (!stretcher || !stretcher->rb) return;
  Stretcher& s = *stretcher;
  if (PitchOption(s.pitchScale) != s.pitchOption) {
    // Builds anew and comes back here with the option that fits.
    StretchConfigure(stretcher, s.rate, s.state.channels, s.state.blockSamples, s.state.intervalSamples,
                     s.state.splitComputation);
    return;
  }
  s.rb->reset();
  s.rb->setTimeRatio(1.0);
  s.rb->setPitchScale(s.pitchScale);
  s.head = s.fill = 0;
  s.finished = false;
  // The backend's own warm-up: zeros in front, and as much output dropped.
  size_t pad = s.rb->getPreferredStartPad();
  s.discard = static_cast<int>(s.rb->getStartDelay());
  while (pad > 0) {
    const size_t n = std::min<size_t>(pad, kChunk);
    s.rb->process(s.zeroIn.data(), n, false);
    Collect(s);
    pad -= n;
  }
  s.head = s.fill = 0;
  PushZeros(s, static_cast<size_t>(s.prefill));
  s.owed = s.prefill;
}

int StretchInputLatency(const Stretcher* stretcher) { return stretcher && stretcher->rb ? stretcher->delay : 0; }

int StretchOutputLatency(const Stretcher* stretcher) {
  return stretcher && stretcher->rb ? stretcher->prefill - stretcher->delay : 0;
}

bool StretchProcess(Stretcher* stretcher, const float* const* input, int inFrames, float* const* output,
                    int outFrames) {
  if (!stretcher || !stretcher->rb || inFrames < 0 || outFrames < 0) return false;
  Stretcher& s = *stretcher;
  if (inFrames > 0 && !s.finished) {
    if (outFrames > 0) {
      const double stretch = static_cast<double>(outFrames) / inFrames;
      // What the FIFO holds when the backend runs steady at this stretch;
      // a fill away from it is steered back by a small change of speed.
      const double natural = s.prefill - s.delay * (1.0 + stretch);
      const double error = static_cast<double>(s.fill) - natural;
      const double band = std::max(2048.0, static_cast<double>(s.delay));
      double correction = 0.0;
      if (std::fabs(error) > band)
        correction = std::clamp(-(error - std::copysign(band, error)) / s.rate, -kMaxCorrection, kMaxCorrection);
      s.rb->setTimeRatio(std::clamp(stretch * (1.0 + correction), 0.05, 20.0));
    }
    s.owed += inFrames * s.rb->getTimeRatio();
    Feed(s, input, static_cast<size_t>(inFrames));
  }
  if (outFrames > 0) {
    Pop(s, output, static_cast<size_t>(outFrames));
    s.owed -= outFrames;
  }
  return true;
}

int StretchFlush(Stretcher* stretcher, float* const* output, int maxFrames) {
  if (!stretcher || !stretcher->rb || maxFrames <= 0) return 0;
  Stretcher& s = *stretcher;
  if (!s.finished) {
    s.finished = true;
    // Silence pushes out what the backend holds; the owed frames are the
    // end of the item and whatever comes after them is left behind.
    const size_t owed = static_cast<size_t>(std::max(0.0, std::round(s.owed)));
    for (int guard = 0; s.fill < owed && guard < 256; ++guard) {
      s.rb->process(s.zeroIn.data(), kChunk, false);
      Collect(s);
    }
    s.fill = std::min(s.fill, owed);
  }
  const size_t n = std::min(static_cast<size_t>(maxFrames), s.fill);
  Pop(s, output, n);
  return static_cast<int>(n);
}

StretchState StretchGetState(const Stretcher* stretcher) { return stretcher ? stretcher->state : StretchState{}; }
