#include "audio/fx_i3dl2_reverb.h"

#include <algorithm>
#include <cmath>

namespace fx {
namespace {
constexpr int kChunk = 64;
constexpr float kWetScale = 1.0f;  // late level near lReverb + lRoom with the default decay
constexpr double kPi = 3.14159265358979323846;
// Early reflection taps after the reflections delay: (offset ms, gain, side).
struct Tap {
  float ms;
  float gain;
  int side;
};
constexpr Tap kTaps[] = {{0.0f, 0.80f, 0}, {3.1f, 0.70f, 1}, {7.3f, 0.55f, 0},
                         {11.9f, 0.45f, 1}, {17.2f, 0.35f, 0}, {23.9f, 0.28f, 1}};
constexpr float kMaxPreSeconds = 0.3f + 0.1f + 0.03f;

float MbToGain(float mb) { return mb <= -10000.0f ? 0.0f : std::pow(10.0f, mb / 2000.0f); }
}  // namespace

I3dl2Reverb::I3dl2Reverb() {
  params_.lRoom = -10000;  // silent until the first parameters arrive
  params_.lRoomHF = 0;
  params_.flRoomRolloffFactor = 0.0f;
  params_.flDecayTime = 1.49f;
  params_.flDecayHFRatio = 0.83f;
  params_.lReflections = -2602;
  params_.flReflectionsDelay = 0.007f;
  params_.lReverb = 200;
  params_.flReverbDelay = 0.011f;
  params_.flDiffusion = 100.0f;
  params_.flDensity = 100.0f;
  params_.flHFReference = 5000.0f;
}

void I3dl2Reverb::SetParams(const BASS_DX8_I3DL2REVERB& p) {
  params_.lRoom = std::clamp(p.lRoom, -10000, 0);
  params_.lRoomHF = std::clamp(p.lRoomHF, -10000, 0);
  params_.flRoomRolloffFactor = Sanitize(p.flRoomRolloffFactor, 0.0f, 10.0f, 0.0f);
  params_.flDecayTime = Sanitize(p.flDecayTime, 0.1f, 20.0f, 1.49f);
  params_.flDecayHFRatio = Sanitize(p.flDecayHFRatio, 0.1f, 2.0f, 0.83f);
  params_.lReflections = std::clamp(p.lReflections, -10000, 1000);
  params_.flReflectionsDelay = Sanitize(p.flReflectionsDelay, 0.0f, 0.3f, 0.007f);
  params_.lReverb = std::clamp(p.lReverb, -10000, 2000);
  params_.flReverbDelay = Sanitize(p.flReverbDelay, 0.0f, 0.1f, 0.011f);
  params_.flDiffusion = Sanitize(p.flDiffusion, 0.0f, 100.0f, 100.0f);
  params_.flDensity = Sanitize(p.flDensity, 0.0f, 100.0f, 100.0f);
  params_.flHFReference = Sanitize(p.flHFReference, 20.0f, 20000.0f, 5000.0f);
  room_.SetTarget(MbToGain(static_cast<float>(params_.lRoom)));
  reflections_.SetTarget(MbToGain(static_cast<float>(params_.lReflections)));
  reverb_.SetTarget(MbToGain(static_cast<float>(params_.lReverb)));
  if (rate_ > 0) {
    refl_delay_.SetTarget(params_.flReflectionsDelay * static_cast<float>(rate_));
    late_delay_.SetTarget((params_.flReflectionsDelay + params_.flReverbDelay) * static_cast<float>(rate_));
    HfCut();
  }
  FdnSettings s;
  s.decay_seconds = params_.flDecayTime;
  // The network cannot make highs outlast lows; ratios above 1 play as 1.
  s.hf_ratio = std::min(params_.flDecayHFRatio, 1.0f);
  s.hf_reference = params_.flHFReference;
  s.diffusion = params_.flDiffusion / 100.0f;
  s.density = params_.flDensity / 100.0f;
  fdn_.SetTarget(s);
}

// The room's high-frequency level as a one-pole low-pass with unity gain at
// 0 Hz and the lRoomHF level at the HF reference.
void I3dl2Reverb::HfCut() {
  const double r = std::pow(static_cast<double>(MbToGain(static_cast<float>(params_.lRoomHF))), 2.0);
  const double w = 2.0 * kPi * std::min<double>(params_.flHFReference, 0.45 * rate_) / rate_;
  double a = 0.0;
  if (r < 0.999999) {
    const double c = std::cos(w);
    const double p = 1.0 - r * c;
    a = (p - std::sqrt(std::max(0.0, p * p - (1.0 - r) * (1.0 - r)))) / (1.0 - r);
    a = std::clamp(a, 0.0, 0.9999);
  }
  hf_a1_ = static_cast<float>(a);
  hf_b0_ = static_cast<float>(1.0 - a);
}

void I3dl2Reverb::Prepare(int sample_rate) {
  rate_ = sample_rate;
  fdn_.Prepare(sample_rate);
  pre_len_ = static_cast<int>(kMaxPreSeconds * static_cast<float>(sample_rate)) + 2 + FdnReverb::kMaxBlock;
  for (auto& ring : pre_) ring.assign(static_cast<size_t>(pre_len_), 0.0f);
  pre_pos_ = 0;
  for (Smoothed* s : {&room_, &reflections_, &reverb_}) {
    s->Configure(sample_rate);
    s->Jump(s->target());
  }
  refl_delay_.Configure(sample_rate, 50.0f);
  late_delay_.Configure(sample_rate, 50.0f);
  refl_delay_.Jump(params_.flReflectionsDelay * static_cast<float>(sample_rate));
  late_delay_.Jump((params_.flReflectionsDelay + params_.flReverbDelay) * static_cast<float>(sample_rate));
  HfCut();
}

void I3dl2Reverb::Reset() {
  fdn_.Reset();
  for (auto& ring : pre_) std::fill(ring.begin(), ring.end(), 0.0f);
  hf_state_[0] = hf_state_[1] = 0.0f;
}

void I3dl2Reverb::Process(float* samples, int frames, int channels, int sample_rate) {
  if (frames <= 0 || channels <= 0 || sample_rate <= 0) return;
  DenormalGuard guard;
  if (sample_rate != rate_) Prepare(sample_rate);
  const bool stereo = channels >= 2;
  int tap_offset[std::size(kTaps)];
  for (size_t t = 0; t < std::size(kTaps); ++t)
    tap_offset[t] = static_cast<int>(kTaps[t].ms * 0.001f * static_cast<float>(sample_rate));
  constexpr int kTapCount = static_cast<int>(std::size(kTaps));
  int tap_delay[kTapCount];
  const int longest = pre_len_ - 1 - FdnReverb::kMaxBlock;
  // n frames of a ring from `delay` frames before position p on, added
  // with a gain or copied.
  auto read = [&](int side, int p, int delay, int n, float gain, float* out, bool add) {
    int r = p - delay;
    if (r < 0) r += pre_len_;
    const float* ring = pre_[side].data();
    for (int f = 0; f < n;) {
      const int run = std::min(n - f, pre_len_ - r);
      if (add) {
        for (int k = 0; k < run; ++k) out[f + k] += gain * ring[r + k];
      } else {
        std::copy_n(ring + r, run, out + f);
      }
      f += run;
      r = 0;
    }
  };
  for (int done = 0; done < frames; done += kChunk) {
    const int n = std::min(kChunk, frames - done);
    fdn_.Update(n);
    // Delays move once per chunk, in whole frames, held inside the rings.
    const int refl = static_cast<int>(refl_delay_.Advance(n));
    const int late = std::clamp(static_cast<int>(late_delay_.Advance(n)), 0, longest);
    for (int t = 0; t < kTapCount; ++t) tap_delay[t] = std::clamp(refl + tap_offset[t], 0, longest);
    float* block = samples + static_cast<size_t>(done) * channels;
    for (int part = 0; part < n; part += fdn_.block()) {
      const int m = std::min(fdn_.block(), n - part);
      float* frames_in = block + static_cast<size_t>(part) * channels;
      float early[2][FdnReverb::kMaxBlock], late_l[FdnReverb::kMaxBlock], late_r[FdnReverb::kMaxBlock];
      float wl[FdnReverb::kMaxBlock], wr[FdnReverb::kMaxBlock];
      // The rings take the block's frames, then the taps read them: the
      // rings are longer than every delay by a block, so no frame written
      // here is one a tap of an earlier frame still needed, and each tap's
      // sums come in the order of one frame at a time. The network then
      // runs over the block.
      // The filter's states in locals: the rings' stores could otherwise
      // be taken to write them.
      const int start = pre_pos_;
      const float b0 = hf_b0_, a1 = hf_a1_;
      float state[2] = {hf_state_[0], hf_state_[1]};
      float* ring[2] = {pre_[0].data(), pre_[1].data()};
      int pos = pre_pos_;
      for (int f = 0; f < m; ++f) {
        const float* frame = frames_in + static_cast<size_t>(f) * channels;
        const float in[2] = {frame[0], stereo ? frame[1] : frame[0]};
        const float room = room_.Next();
        for (int c = 0; c < 2; ++c) {
          state[c] = b0 * in[c] * room + a1 * state[c];
          ring[c][pos] = state[c];
        }
        if (++pos >= pre_len_) pos = 0;
      }
      pre_pos_ = pos;
      hf_state_[0] = state[0];
      hf_state_[1] = state[1];
      std::fill_n(early[0], m, 0.0f);
      std::fill_n(early[1], m, 0.0f);
      for (int t = 0; t < kTapCount; ++t)
        read(kTaps[t].side, start, tap_delay[t], m, kTaps[t].gain, early[kTaps[t].side], true);
      read(0, start, late, m, 1.0f, late_l, false);
      read(1, start, late, m, 1.0f, late_r, false);
      fdn_.RenderBlock(late_l, late_r, wl, wr, m);
      for (int f = 0; f < m; ++f) {
        float* frame = frames_in + static_cast<size_t>(f) * channels;
        const float er = reflections_.Next();
        const float rv = reverb_.Next() * kWetScale;
        if (stereo) {
          frame[0] = frame[0] + early[0][f] * er + wl[f] * rv;
          frame[1] = frame[1] + early[1][f] * er + wr[f] * rv;
        } else {
          frame[0] = frame[0] + (early[0][f] + early[1][f]) * 0.5f * er + (wl[f] + wr[f]) * 0.5f * rv;
        }
      }
    }
  }
  fdn_.FlushStates();
  hf_state_[0] = Flush(hf_state_[0]);
  hf_state_[1] = Flush(hf_state_[1]);
}

}  // namespace fx
