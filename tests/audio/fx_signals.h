// Generated signals and measurements shared by the effect tests.
#pragma once

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace fxtest {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// Interleaved stereo sine (both channels equal).
inline std::vector<float> Sine(double freq, float amplitude, int frames, int channels = 2) {
  std::vector<float> s(static_cast<size_t>(frames) * channels);
  for (int f = 0; f < frames; ++f) {
    const float v = amplitude * static_cast<float>(std::sin(2.0 * kPi * freq * f / kRate));
    for (int c = 0; c < channels; ++c) s[static_cast<size_t>(f) * channels + c] = v;
  }
  return s;
}

inline std::vector<float> Noise(int frames, int channels, float amplitude, uint32_t seed = 1) {
  std::vector<float> s(static_cast<size_t>(frames) * channels);
  for (float& v : s) {
    seed = seed * 1664525u + 1013904223u;
    v = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
  }
  return s;
}

// Runs a processor over the signal in blocks as the mixer does.
template <typename Dsp>
void RunBlocks(Dsp& dsp, std::vector<float>& s, int channels, int block = 1024) {
  const int frames = static_cast<int>(s.size()) / channels;
  for (int done = 0; done < frames; done += block)
    dsp.Process(s.data() + static_cast<size_t>(done) * channels, std::min(block, frames - done), channels, kRate);
}

inline std::vector<float> Channel(const std::vector<float>& s, int channels, int c, int from = 0, int count = -1) {
  const int frames = static_cast<int>(s.size()) / channels;
  if (count < 0) count = frames - from;
  std::vector<float> out(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out[static_cast<size_t>(i)] = s[static_cast<size_t>(from + i) * channels + c];
  return out;
}

// Magnitude of FFT bin `bin` of a block of n samples (n even), by KISS FFT.
inline double BinMagnitude(const std::vector<float>& x, int bin) {
  const int n = static_cast<int>(x.size());
  kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 0, nullptr, nullptr);
  std::vector<kiss_fft_cpx> out(static_cast<size_t>(n / 2 + 1));
  kiss_fftr(cfg, x.data(), out.data());
  kiss_fftr_free(cfg);
  const kiss_fft_cpx c = out[static_cast<size_t>(bin)];
  return std::sqrt(static_cast<double>(c.r) * c.r + static_cast<double>(c.i) * c.i);
}

inline double Peak(const std::vector<float>& x) {
  double p = 0;
  for (float v : x) p = std::max(p, static_cast<double>(std::fabs(v)));
  return p;
}

inline double Energy(const std::vector<float>& s, int channels, int from, int count) {
  double e = 0;
  for (int f = from; f < from + count; ++f)
    for (int c = 0; c < channels; ++c) {
      const double v = s[static_cast<size_t>(f) * channels + c];
      e += v * v;
    }
  return e;
}

inline double Db(double ratio) { return 20.0 * std::log10(ratio); }

// Largest step between neighbouring samples of one channel in [from, from+count).
inline double MaxStep(const std::vector<float>& s, int channels, int c, int from, int count) {
  double m = 0;
  for (int f = from + 1; f < from + count; ++f)
    m = std::max(m, static_cast<double>(std::fabs(s[static_cast<size_t>(f) * channels + c] -
                                                  s[static_cast<size_t>(f - 1) * channels + c])));
  return m;
}

// Largest second difference: a step or click shows in it at full size, while
// a low tone's own curvature stays tiny.
inline double MaxCurvature(const std::vector<float>& s, int channels, int c, int from, int count) {
  double m = 0;
  for (int f = from + 2; f < from + count; ++f) {
    const double y0 = s[static_cast<size_t>(f) * channels + c];
    const double y1 = s[static_cast<size_t>(f - 1) * channels + c];
    const double y2 = s[static_cast<size_t>(f - 2) * channels + c];
    m = std::max(m, std::fabs(y0 - 2 * y1 + y2));
  }
  return m;
}

inline bool AllFinite(const std::vector<float>& s) {
  return std::all_of(s.begin(), s.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace fxtest
