#include "audio/fx_compressor.h"

#include <algorithm>
#include <cmath>

namespace fx {
namespace {
// The gain curve is evaluated once per chunk and ramped linearly in between:
// the envelope moves slowly against 8 samples, and logs per sample cost most
// of the effect's time.
constexpr int kChunk = 8;
}  // namespace

Compressor::Compressor() {
  params_.fGain = 0.0f;
  params_.fThreshold = 0.0f;
  params_.fRatio = 1.0f;
  params_.fAttack = 20.0f;
  params_.fRelease = 200.0f;
  params_.lChannel = BASS_BFX_CHANALL;
  ratio_.Jump(1.0f);
}

void Compressor::SetParams(const BASS_BFX_COMPRESSOR2& p) {
  params_.fGain = Sanitize(p.fGain, -60.0f, 60.0f, 0.0f);
  params_.fThreshold = Sanitize(p.fThreshold, -60.0f, 0.0f, 0.0f);
  params_.fRatio = Sanitize(p.fRatio, 1.0f, 100.0f, 1.0f);
  params_.fAttack = Sanitize(p.fAttack, 0.01f, 1000.0f, 20.0f);
  params_.fRelease = Sanitize(p.fRelease, 0.01f, 5000.0f, 200.0f);
  params_.lChannel = p.lChannel;
  makeup_db_.SetTarget(params_.fGain);
  threshold_db_.SetTarget(params_.fThreshold);
  ratio_.SetTarget(params_.fRatio);
  if (rate_ > 0) Coefficients();
}

void Compressor::Coefficients() {
  const float fs = static_cast<float>(rate_);
  attack_coef_ = std::exp(-1.0f / (params_.fAttack * 0.001f * fs));
  release_coef_ = std::exp(-1.0f / (params_.fRelease * 0.001f * fs));
}

void Compressor::Reset() {
  env_ = 0.0f;
}

// Above the threshold the curve's gain in dB, makeup - (level - threshold)
// x (1 - 1/ratio), is the level to the power -(1 - 1/ratio) times a constant:
// one power a chunk instead of a logarithm and a power. The constants follow
// the three settings when they move.
float Compressor::CurveGain(float env, float threshold, float ratio, float makeup) {
  if (threshold != curve_threshold_ || ratio != curve_ratio_ || makeup != curve_makeup_) {
    curve_threshold_ = threshold;
    curve_ratio_ = ratio;
    curve_makeup_ = makeup;
    curve_slope_ = 1.0f - 1.0f / ratio;
    curve_knee_ = DbToGain(threshold);
    curve_flat_ = DbToGain(makeup);
    curve_scale_ = DbToGain(makeup + threshold * curve_slope_);
  }
  if (env <= curve_knee_ || env <= 1e-9f) return curve_flat_;
  return curve_scale_ * std::pow(env, -curve_slope_);
}

void Compressor::Process(float* samples, int frames, int channels, int sample_rate) {
  if (frames <= 0 || channels <= 0 || sample_rate <= 0) return;
  DenormalGuard guard;
  if (sample_rate != rate_) {
    rate_ = sample_rate;
    Coefficients();
    for (Smoothed* s : {&makeup_db_, &threshold_db_, &ratio_}) {
      s->Configure(sample_rate, 20.0f);
      s->Jump(s->target());
    }
  }
  float env = env_;
  for (int done = 0; done < frames; done += kChunk) {
    const int n = std::min(kChunk, frames - done);
    float* block = samples + static_cast<size_t>(done) * channels;
    float peaks[kChunk];
    for (int f = 0; f < n; ++f) {
      float peak = 0.0f;
      for (int c = 0; c < channels; ++c) peak = std::max(peak, std::fabs(block[static_cast<size_t>(f) * channels + c]));
      peaks[f] = peak;
    }
    // The detector follows a peak above its level by the attack, one below by
    // the release. Both steps are worked out: with the attack the quicker,
    // the one the comparison would pick is always the larger (rounding keeps
    // the order), otherwise the smaller. Noise rises and falls at random,
    // where a branch would be mispredicted half the time.
    if (attack_coef_ <= release_coef_) {
      for (int f = 0; f < n; ++f) {
        const float peak = peaks[f];
        env = std::max(peak + (env - peak) * attack_coef_, peak + (env - peak) * release_coef_);
      }
    } else {
      for (int f = 0; f < n; ++f) {
        const float peak = peaks[f];
        env = std::min(peak + (env - peak) * attack_coef_, peak + (env - peak) * release_coef_);
      }
    }
    const float target = CurveGain(env, threshold_db_.Advance(n), ratio_.Advance(n), makeup_db_.Advance(n));
    const float step = (target - gain_) / static_cast<float>(n);
    float g = gain_;
    for (int f = 0; f < n; ++f) {
      g += step;
      float* frame = block + static_cast<size_t>(f) * channels;
      for (int c = 0; c < channels; ++c) frame[c] *= g;
    }
    gain_ = target;
  }
  env_ = Flush(env);
}

}  // namespace fx
