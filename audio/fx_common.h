// Small pieces every effect processor shares: parameter smoothing, denormal
// protection and level conversions.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define TB_FX_HAVE_MXCSR 1
#endif

namespace fx {

inline float DbToGain(float db) { return std::pow(10.0f, db / 20.0f); }
inline float GainToDb(float gain) { return 20.0f * std::log10(gain); }

// A value that is not finite becomes `fallback`; anything else is held in
// [lo, hi]. Parameter structures arrive from other threads and files.
inline float Sanitize(float v, float lo, float hi, float fallback) {
  if (!std::isfinite(v)) return fallback;
  return v < lo ? lo : (v > hi ? hi : v);
}

// Subnormal floats in feedback paths cost a hundred times the normal work on
// x86; the guard switches them to zero for one block on the mixer thread and
// restores the thread's previous mode afterwards.
class DenormalGuard {
 public:
  DenormalGuard() {
#ifdef TB_FX_HAVE_MXCSR
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | 0x8040u);  // flush-to-zero and denormals-are-zero
#endif
  }
  ~DenormalGuard() {
#ifdef TB_FX_HAVE_MXCSR
    _mm_setcsr(saved_);
#endif
  }
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

 private:
  unsigned saved_ = 0;
};

// Zero for values too small to hear; used on filter states at block ends so
// tails settle to exact zero also where the guard does not exist.
inline float Flush(float v) { return std::fabs(v) < 1e-20f ? 0.0f : v; }

// One-pole glide from the current value to a target: the usual answer to
// zipper noise. The time constant is about 10 ms unless set otherwise.
class Smoothed {
 public:
  void Configure(int sample_rate, float ms = 10.0f) {
    const float n = static_cast<float>(sample_rate) * ms * 0.001f;
    coef_ = n > 1.0f ? std::exp(-1.0f / n) : 0.0f;
  }
  void SetTarget(float t) { target_ = t; }
  void Jump(float v) { value_ = target_ = v; }
  float Next() {
    if (value_ == target_) return value_;
    value_ = target_ + (value_ - target_) * coef_;
    if (std::fabs(value_ - target_) < 1e-7f) value_ = target_;
    return value_;
  }
  // Advance n samples at once (block-rate parameters).
  float Advance(int n) {
    if (value_ == target_) return value_;
    value_ = target_ + (value_ - target_) * std::pow(coef_, static_cast<float>(n));
    if (std::fabs(value_ - target_) < 1e-6f * (1.0f + std::fabs(target_))) value_ = target_;
    return value_;
  }
  float value() const { return value_; }
  float target() const { return target_; }
  bool settled() const { return value_ == target_; }

 private:
  float value_ = 0.0f;
  float target_ = 0.0f;
  float coef_ = 0.0f;
};

}  // namespace fx
