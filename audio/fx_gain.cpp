/*
 * Scales interleaved frames by a smoothed linear gain, on every channel or on one chosen channel.
 * RampGain multiplies a block by a linear ramp followed by a constant gain.
 */
#include "audio/fx_gain.h"

#include <algorithm>

namespace fx {

void Gain::SetParams(const BASS_BFX_VOLUME& p) {
  channel_ = p.lChannel;
  gain_.SetTarget(Sanitize(p.fVolume, 0.0f, 1000.0f, 1.0f));
}

void Gain::Process(float* samples, int frames, int channels, int sample_rate) {
  if (frames <= 0 || channels <= 0 || sample_rate <= 0) return;
  // A new rate reconfigures the smoother and snaps it to its target, so no glide carries over from
  // the old rate.
  if (sample_rate != rate_) {
    rate_ = sample_rate;
    gain_.Configure(sample_rate);
    gain_.Jump(gain_.target());
  }
  // A gain resting at exactly 1 leaves the block untouched.
  if (gain_.settled() && gain_.value() == 1.0f) return;
  const int only = channel_ > 0 ? channel_ - 1 : -1;
  // A channel past the block's width does nothing: lChannel 3 on stereo gives only = 2, so the
  // block is left unchanged.
  if (only >= channels) return;
  for (int f = 0; f < frames; ++f) {
    const float g = gain_.Next();
    float* frame = samples + static_cast<size_t>(f) * channels;
    if (only >= 0) {
      frame[only] *= g;
    } else {
      for (int c = 0; c < channels; ++c) frame[c] *= g;
    }
  }
}

void RampGain(float* samples, int frames, int channels, float from, float to, int ramp) {
  ramp = std::clamp(ramp, 0, frames);
  int f = 0;
  if (from != to && ramp > 0) {
    // The step is added before each frame, so the last ramp frame gets `to`. From 0 to 1 over 4
    // frames gives 0.25, 0.5, 0.75, 1.
    const float step = (to - from) / static_cast<float>(ramp);
    float g = from;
    for (; f < ramp; ++f) {
      g += step;
      float* frame = samples + static_cast<size_t>(f) * channels;
      for (int c = 0; c < channels; ++c) frame[c] *= g;
    }
  }
  // When from equals to, f is still 0 here, so the whole block is scaled by to.
  if (to == 1.0f) return;
  for (; f < frames; ++f) {
    float* frame = samples + static_cast<size_t>(f) * channels;
    for (int c = 0; c < channels; ++c) frame[c] *= to;
  }
}

}  // namespace fx
