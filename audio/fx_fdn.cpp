#include "audio/fx_fdn.h"

#include <algorithm>
#include <cmath>

namespace fx {
namespace {

// Line lengths in ms: mutually prime sample counts at common rates keep the
// modes from piling up.
constexpr float kLineMs[FdnReverb::kLines] = {29.7f, 37.1f, 41.1f, 43.7f, 47.9f, 53.3f, 59.3f, 67.1f};
constexpr float kLoopAllpassMs[FdnReverb::kLines] = {3.1f, 3.7f, 4.1f, 4.3f, 4.7f, 5.3f, 5.9f, 6.7f};
constexpr float kDiffuserMs[2][4] = {{4.77f, 3.59f, 12.73f, 9.31f}, {4.91f, 3.71f, 12.11f, 9.83f}};
constexpr double kPi = 3.14159265358979323846;

int Samples(float ms, int rate) { return std::max(1, static_cast<int>(ms * 0.001f * static_cast<float>(rate))); }

// A one-pole low-pass b0 / (1 - a1 z^-1) with gain `dc` at 0 Hz and `hf` at w.
void LossFilter(double dc, double hf, double w, float* b0, float* a1) {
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
  block_ = kMaxBlock;
  for (const Line& l : lines_) block_ = std::min(block_, l.len);
  for (Smoothed* s : {&log_decay_, &hf_ratio_, &diffusion_, &density_}) s->Configure(sample_rate, 30.0f);
  log_decay_.Jump(std::log(target_.decay_seconds));
  hf_ratio_.Jump(target_.hf_ratio);
  diffusion_.Jump(target_.diffusion);
  density_.Jump(target_.density);
  dirty_ = true;
}

void FdnReverb::SetTarget(const FdnSettings& s) {
  target_ = s;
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
  if (!dirty_ && log_decay_.settled() && hf_ratio_.settled() && diffusion_.settled() && density_.settled()) return;
  dirty_ = false;
  const double decay = std::exp(log_decay_.Advance(frames));
  const double ratio = hf_ratio_.Advance(frames);
  diff_coef_ = 0.7f * diffusion_.Advance(frames);
  dens_coef_ = 0.5f * density_.Advance(frames);
  const double fs = rate_;
  const double w = 2.0 * kPi * std::min<double>(target_.hf_reference, 0.45 * fs) / fs;
  for (Line& l : lines_) {
    const double len = static_cast<double>(l.buf.size() + l.ap.size());
    const double dc = std::pow(10.0, -3.0 * len / (decay * fs));
    const double hf = std::pow(10.0, -3.0 * len / (decay * ratio * fs));
    LossFilter(dc, hf, w, &l.b0, &l.a1);
  }
}

namespace {

// The all-pass x -> b - g v, v = x + g b over a run of frames in place: one
// filter at a time, each on its own ring, broken only where the ring wraps.
void AllpassRun(float* ring, int len, int* pos, float g, float* x, int n) {
  int p = *pos;
  for (int f = 0; f < n;) {
    const int run = std::min(n - f, len - p);
    float* line = ring + p;
    for (int k = 0; k < run; ++k) {
      const float b = line[k];
      const float v = x[f + k] + g * b;
      line[k] = v;
      x[f + k] = b - g * v;
    }
    f += run;
    p += run;
    if (p == len) p = 0;
  }
  *pos = p;
}

}  // namespace

void FdnReverb::RenderBlock(const float* in_l, const float* in_r, float* out_l, float* out_r, int n) {
  const float diff = diff_coef_;
  const float dens = dens_coef_;
  // Diffuse each input channel through its own all-pass chain.
  float d[2][kMaxBlock];
  std::copy(in_l, in_l + n, d[0]);
  std::copy(in_r, in_r + n, d[1]);
  for (int c = 0; c < 2; ++c)
    for (Allpass& ap : diffuser_[c]) AllpassRun(ap.data, ap.len, &ap.pos, diff, d[c], n);
  // Each line's output over the block: what earlier blocks wrote, through
  // its in-loop all-pass (more echoes per second without changing the decay)
  // and its loss filter.
  float y[kLines][kMaxBlock];
  for (int i = 0; i < kLines; ++i) {
    Line& l = lines_[i];
    for (int f = 0, p = l.pos; f < n;) {
      const int run = std::min(n - f, l.len - p);
      std::copy(l.data + p, l.data + p + run, y[i] + f);
      f += run;
      p = p + run == l.len ? 0 : p + run;
    }
    AllpassRun(l.ap_data, l.ap_len, &l.ap_pos, dens, y[i], n);
  }
  // The loss filters of the eight lines frame by frame together: their
  // recurrences overlap where one line after the other would wait on each.
  float b0[kLines], a1[kLines], lp[kLines];
  for (int i = 0; i < kLines; ++i) {
    b0[i] = lines_[i].b0;
    a1[i] = lines_[i].a1;
    lp[i] = lines_[i].lp;
  }
  for (int f = 0; f < n; ++f)
    for (int i = 0; i < kLines; ++i) {
      lp[i] = b0[i] * y[i][f] + a1[i] * lp[i];
      y[i][f] = lp[i];
    }
  for (int i = 0; i < kLines; ++i) lines_[i].lp = lp[i];
  // Tail out before the matrix: alternate signs decorrelate the two sides.
  for (int f = 0; f < n; ++f) {
    out_l[f] = (y[0][f] - y[1][f] + y[2][f] - y[3][f] + y[4][f] - y[5][f] + y[6][f] - y[7][f]) * 0.35f;
    out_r[f] = (y[0][f] + y[1][f] - y[2][f] - y[3][f] + y[4][f] + y[5][f] - y[6][f] - y[7][f]) * 0.35f;
  }
  // Fast Walsh-Hadamard transform, normalised: an orthogonal (lossless) mix;
  // its three butterfly stages written out, frame by frame across the block.
  float z[kLines][kMaxBlock];
  for (int f = 0; f < n; ++f) {
    const float a0 = y[0][f] + y[1][f], a1 = y[0][f] - y[1][f], a2 = y[2][f] + y[3][f], a3 = y[2][f] - y[3][f];
    const float a4 = y[4][f] + y[5][f], a5 = y[4][f] - y[5][f], a6 = y[6][f] + y[7][f], a7 = y[6][f] - y[7][f];
    const float b0 = a0 + a2, b2 = a0 - a2, b1 = a1 + a3, b3 = a1 - a3;
    const float b4 = a4 + a6, b6 = a4 - a6, b5 = a5 + a7, b7 = a5 - a7;
    z[0][f] = b0 + b4;
    z[4][f] = b0 - b4;
    z[1][f] = b1 + b5;
    z[5][f] = b1 - b5;
    z[2][f] = b2 + b6;
    z[6][f] = b2 - b6;
    z[3][f] = b3 + b7;
    z[7][f] = b3 - b7;
  }
  constexpr float kNorm = 0.35355339f;  // 1 / sqrt(8)
  for (int i = 0; i < kLines; ++i) {
    Line& l = lines_[i];
    const float* side = d[i & 1];
    for (int f = 0; f < n;) {
      const int run = std::min(n - f, l.len - l.pos);
      float* line = l.data + l.pos;
      for (int k = 0; k < run; ++k) line[k] = z[i][f + k] * kNorm + side[f + k];
      f += run;
      l.pos = l.pos + run == l.len ? 0 : l.pos + run;
    }
  }
}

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

}  // namespace fx
