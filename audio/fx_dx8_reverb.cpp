/*
 * Runs the DX8-style reverb on the shared delay network. SetParams clamps the settings, turns the
 * dB gains into smoothed linear targets and passes decay and HF ratio to the network. Process
 * first prepares the network and jumps the gains to their targets whenever the rate changes. It
 * then works in chunks of up to 64 frames, updating the network once per chunk and rendering
 * sub-blocks the network can take. The wet tail is added to the gain-scaled input.
 */
#include "audio/fx_dx8_reverb.h"

#include <algorithm>

namespace fx {
namespace {
// Network coefficients are updated once per 64 frames rather than per sample.
constexpr int kChunk = 64;
// Brings the network's tail to about the level of its input at 0 dB mix.
constexpr float kWetScale = 2.0f;
}  // namespace

Dx8Reverb::Dx8Reverb() {
  params_.fInGain = 0.0f;
  params_.fReverbMix = -96.0f;  // silent until the first parameters arrive
  params_.fReverbTime = 1000.0f;
  params_.fHighFreqRTRatio = 0.5f;
  in_gain_.Jump(1.0f);
}

void Dx8Reverb::SetParams(const BASS_DX8_REVERB& p) {
  params_.fInGain = Sanitize(p.fInGain, -96.0f, 0.0f, 0.0f);
  // A mix at the -96 floor is taken as silence below; -6 dB otherwise gives about 0.501.
  params_.fReverbMix = Sanitize(p.fReverbMix, -96.0f, 0.0f, -10.0f);
  params_.fReverbTime = Sanitize(p.fReverbTime, 0.001f, 3000.0f, 1000.0f);
  params_.fHighFreqRTRatio = Sanitize(p.fHighFreqRTRatio, 0.001f, 0.999f, 0.5f);
  in_gain_.SetTarget(DbToGain(params_.fInGain));
  mix_gain_.SetTarget(params_.fReverbMix <= -96.0f ? 0.0f : DbToGain(params_.fReverbMix));
  FdnSettings s;
  // Milliseconds to seconds: 1000 becomes 1.0.
  s.decay_seconds = params_.fReverbTime * 0.001f;
  s.hf_ratio = params_.fHighFreqRTRatio;
  fdn_.SetTarget(s);
}

void Dx8Reverb::Process(float* samples, int frames, int channels, int sample_rate) {
  if (frames <= 0 || channels <= 0 || sample_rate <= 0) return;
  DenormalGuard guard;
  if (sample_rate != rate_) {
    rate_ = sample_rate;
    fdn_.Prepare(sample_rate);
    in_gain_.Configure(sample_rate);
    mix_gain_.Configure(sample_rate);
    in_gain_.Jump(in_gain_.target());
    mix_gain_.Jump(mix_gain_.target());
  }
  // Mono input feeds both network inputs, and only channel 0 is written back. Channels beyond the
  // second are left as they were.
  const bool stereo = channels >= 2;
  for (int done = 0; done < frames; done += kChunk) {
    const int n = std::min(kChunk, frames - done);
    fdn_.Update(n);
    float* block = samples + static_cast<size_t>(done) * channels;
    // Sub-blocks are no longer than the network's block size, which the network limits by its
    // shortest line, so one sub-block never reads samples it writes itself.
    for (int part = 0; part < n; part += fdn_.block()) {
      const int m = std::min(fdn_.block(), n - part);
      float* frames_in = block + static_cast<size_t>(part) * channels;
      float l[FdnReverb::kMaxBlock], r[FdnReverb::kMaxBlock], wl[FdnReverb::kMaxBlock], wr[FdnReverb::kMaxBlock];
      for (int f = 0; f < m; ++f) {
        const float* frame = frames_in + static_cast<size_t>(f) * channels;
        const float g = in_gain_.Next();
        l[f] = frame[0] * g;
        r[f] = (stereo ? frame[1] : frame[0]) * g;
      }
      fdn_.RenderBlock(l, r, wl, wr, m);
      for (int f = 0; f < m; ++f) {
        float* frame = frames_in + static_cast<size_t>(f) * channels;
        const float mix = mix_gain_.Next() * kWetScale;
        // The dry part also carries the input gain; at 0 dB mix the wet tail is doubled.
        frame[0] = l[f] + wl[f] * mix;
        if (stereo) frame[1] = r[f] + wr[f] * mix;
      }
    }
  }
  // Tiny filter states are zeroed so the tail settles to exact zero.
  fdn_.FlushStates();
}

}  // namespace fx
