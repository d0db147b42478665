// As it was before its speed work: the sound test holds the current one to it.
#include "tests/audio/reference/fx_fdn.h"

#include <algorithm>
#include <cmath>

namespace fx_reference {
namespace {

// Line lengths in ms: mutually prime sample counts at common rates keep the
// modes from piling up.
constexpr float kLineMs[FdnReverb::kLines] = {29.7f, 37.1f, 41.1f, 43.7f, 47.9f, 53.3f, 59.3f, 67.1f};
// In-loop all-pass lengths in ms, one per line, each far shorter than its line.
constexpr float kLoopAllpassMs[FdnReverb::kLines] = {3.1f, 3.7f, 4.1f, 4.3f, 4.7f, 5.3f, 5.9f, 6.7f};
// Two four-stage input diffusers with slightly different lengths, so the left and right inputs
// decorrelate.
constexpr float kDiffuserMs[2][4] = {{4.77f, 3.59f, 12.73f, 9.31f}, {4.91f, 3.71f, 12.11f, 9.83f}};
constexpr double kPi = 3.14159265358979323846;

// Truncates to whole samples, with at least 1: 29.7 ms at 44100 Hz gives 1309.
int Samples(float ms, int rate) { return std::max(1, static_cast<int>(ms * 0.001f * static_cast<float>(rate))); }

// A one-pole low-pass b0 / (1 - a1 z^-1) with gain `dc` at 0 Hz and `hf` at w.
void LossFilter(double dc, double hf, double w, float* b0, float* a1) {
  // Derivation: with b0 = dc(1 - a), requiring |H(w)|^2 = hf^2 leads to (1 - r)a^2 - 2(1 - r cos
  // w)a + (1 - r) = 0, where r = (hf/dc)^2. The smaller root is taken, and the clamp keeps the
  // pole inside the unit circle. When hf is at least dc, a stays 0 and the gain is flat dc.
  double a = 0.0;
  const double r = dc > 0.0 ? (hf / dc) * (hf / dc) : 1.0;
  if (r < 0.999999) {
    const double c = std::cos(w);
    const double p = 1.0 - r * c;
    const double disc = std::max(0.0, p * p - (1.0 - r) * (1.0 - r));
    a = (p - std::sqrt(disc)) / (1.0 - r);
    a = std::clamp(a, 0.0, 0.9999);
  }
  *a1 = static_cast<float>(a);
  *b0 = static_cast<float>(dc * (1.0 - a));
}

}  // namespace

// Reallocates every buffer for the rate and refreshes the cached data and len fields, which must
// match buf and ap after each assign. The smoothers jump to the target, and dirty_ forces
// coefficients at the next Update.
void FdnReverb::Prepare(int sample_rate) {
  rate_ = sample_rate;
  for (int i = 0; i < kLines; ++i) {
    lines_[i].buf.assign(static_cast<size_t>(Samples(kLineMs[i], sample_rate)), 0.0f);
    lines_[i].pos = 0;
    lines_[i].lp = 0.0f;
    lines_[i].ap.assign(static_cast<size_t>(Samples(kLoopAllpassMs[i], sample_rate)), 0.0f);
    lines_[i].ap_pos = 0;
    lines_[i].data = lines_[i].buf.data();
    lines_[i].len = static_cast<int>(lines_[i].buf.size());
    lines_[i].ap_data = lines_[i].ap.data();
    lines_[i].ap_len = static_cast<int>(lines_[i].ap.size());
  }
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 4; ++i) {
      diffuser_[c][i].buf.assign(static_cast<size_t>(Samples(kDiffuserMs[c][i], sample_rate)), 0.0f);
      diffuser_[c][i].pos = 0;
      diffuser_[c][i].data = diffuser_[c][i].buf.data();
      diffuser_[c][i].len = static_cast<int>(diffuser_[c][i].buf.size());
    }
  for (Smoothed* s : {&log_decay_, &hf_ratio_, &diffusion_, &density_}) s->Configure(sample_rate, 30.0f);
  // Decay is smoothed as a logarithm, so its glide moves by ratios rather than by seconds.
  log_decay_.Jump(std::log(target_.decay_seconds));
  hf_ratio_.Jump(target_.hf_ratio);
  diffusion_.Jump(target_.diffusion);
  density_.Jump(target_.density);
  dirty_ = true;
}

void FdnReverb::SetTarget(const FdnSettings& s) {
  target_ = s;
  // Out-of-range or bad values fall back to the defaults given as the last argument.
  target_.decay_seconds = Sanitize(s.decay_seconds, 0.001f, 30.0f, 1.0f);
  target_.hf_ratio = Sanitize(s.hf_ratio, 0.001f, 1.0f, 0.5f);
  target_.hf_reference = Sanitize(s.hf_reference, 20.0f, 20000.0f, 5000.0f);
  target_.diffusion = Sanitize(s.diffusion, 0.0f, 1.0f, 1.0f);
  target_.density = Sanitize(s.density, 0.0f, 1.0f, 1.0f);
  log_decay_.SetTarget(std::log(target_.decay_seconds));
  hf_ratio_.SetTarget(target_.hf_ratio);
  diffusion_.SetTarget(target_.diffusion);
  density_.SetTarget(target_.density);
  dirty_ = true;
}

void FdnReverb::Update(int frames) {
  // Coefficients are recomputed only after a new target or while a smoother is still moving.
  if (!dirty_ && log_decay_.settled() && hf_ratio_.settled() && diffusion_.settled() && density_.settled()) return;
  dirty_ = false;
  const double decay = std::exp(log_decay_.Advance(frames));
  const double ratio = hf_ratio_.Advance(frames);
  diff_coef_ = 0.7f * diffusion_.Advance(frames);
  dens_coef_ = 0.5f * density_.Advance(frames);
  const double fs = rate_;
  // The reference frequency is kept below 0.45 of the rate; 5000 Hz at 8000 Hz becomes 3600 Hz.
  const double w = 2.0 * kPi * std::min<double>(target_.hf_reference, 0.45 * fs) / fs;
  for (Line& l : lines_) {
    const double len = static_cast<double>(l.buf.size() + l.ap.size());
    // Loss per pass for a 60 dB decay over the decay time. A 1650-sample loop at 44100 Hz with 1 s
    // gives 10^(-3 * 1650 / 44100), about 0.772. The hf gain uses decay * ratio, so high
    // frequencies die sooner.
    const double dc = std::pow(10.0, -3.0 * len / (decay * fs));
    const double hf = std::pow(10.0, -3.0 * len / (decay * ratio * fs));
    LossFilter(dc, hf, w, &l.b0, &l.a1);
  }
}

// One stereo sample: diffuse each input, run the eight lines through their all-pass and loss
// filter, tap the output, then mix the lines back with the input.
void FdnReverb::Render(float in_l, float in_r, float* out_l, float* out_r) {
  const float diff = diff_coef_;
  const float dens = dens_coef_;
  // Diffuse each input channel through its own all-pass chain.
  float d[2] = {in_l, in_r};
  for (int c = 0; c < 2; ++c) {
    float x = d[c];
    for (Allpass& ap : diffuser_[c]) {
      const int pos = ap.pos;
      const float b = ap.data[pos];
      const float v = x + diff * b;
      ap.data[pos] = v;
      ap.pos = pos + 1 == ap.len ? 0 : pos + 1;
      // All-pass stage: the feedback of diff into the buffer and feedforward of -diff out keep the
      // magnitude flat.
      x = b - diff * v;
    }
    d[c] = x;
  }
  float y[kLines];
  for (int i = 0; i < kLines; ++i) {
    Line& l = lines_[i];
    float v = l.data[l.pos];
    // In-loop all-pass: more echoes per second without changing the decay.
    const int ap_pos = l.ap_pos;
    const float b = l.ap_data[ap_pos];
    const float u = v + dens * b;
    l.ap_data[ap_pos] = u;
    l.ap_pos = ap_pos + 1 == l.ap_len ? 0 : ap_pos + 1;
    v = b - dens * u;
    // The one-pole loss filter sets both the decay and the high-frequency damping for this line.
    l.lp = l.b0 * v + l.a1 * l.lp;
    y[i] = l.lp;
  }
  // Tail out before the matrix: alternate signs decorrelate the two sides.
  *out_l = (y[0] - y[1] + y[2] - y[3] + y[4] - y[5] + y[6] - y[7]) * 0.35f;
  *out_r = (y[0] + y[1] - y[2] - y[3] + y[4] + y[5] - y[6] - y[7]) * 0.35f;
  // Fast Walsh-Hadamard transform, normalised: an orthogonal (lossless) mix;
  // its three butterfly stages written out.
  const float a0 = y[0] + y[1], a1 = y[0] - y[1], a2 = y[2] + y[3], a3 = y[2] - y[3];
  const float a4 = y[4] + y[5], a5 = y[4] - y[5], a6 = y[6] + y[7], a7 = y[6] - y[7];
  const float b0 = a0 + a2, b2 = a0 - a2, b1 = a1 + a3, b3 = a1 - a3;
  const float b4 = a4 + a6, b6 = a4 - a6, b5 = a5 + a7, b7 = a5 - a7;
  y[0] = b0 + b4;
  y[4] = b0 - b4;
  y[1] = b1 + b5;
  y[5] = b1 - b5;
  y[2] = b2 + b6;
  y[6] = b2 - b6;
  y[3] = b3 + b7;
  y[7] = b3 - b7;
  constexpr float kNorm = 0.35355339f;  // 1 / sqrt(8)
  for (int i = 0; i < kLines; ++i) {
    Line& l = lines_[i];
    // Even lines take the left diffused input and odd lines the right.
    l.data[l.pos] = y[i] * kNorm + ((i & 1) ? d[1] : d[0]);
    l.pos = l.pos + 1 == l.len ? 0 : l.pos + 1;
  }
}

// Zeroes the audio and filter states but keeps read positions and coefficients.
void FdnReverb::Reset() {
  for (Line& l : lines_) {
    std::fill(l.buf.begin(), l.buf.end(), 0.0f);
    std::fill(l.ap.begin(), l.ap.end(), 0.0f);
    l.lp = 0.0f;
  }
  for (auto& ch : diffuser_)
    for (Allpass& a : ch) std::fill(a.buf.begin(), a.buf.end(), 0.0f);
}

void FdnReverb::FlushStates() {
  for (Line& l : lines_) l.lp = Flush(l.lp);
}

}  // namespace fx_reference
