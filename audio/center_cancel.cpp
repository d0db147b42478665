#include "audio/center_cancel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>

namespace {

constexpr float kPi = 3.1415927f;

inline float Magnitude(std::complex<float> c) { return std::sqrt(c.real() * c.real() + c.imag() * c.imag()); }

std::atomic<CenterCancelProcessor*> g_instance{nullptr};

}  // namespace

bool CenterCancelProcessor::Prepare(int sampleRate, int frameSize) {
  sampleRate_ = sampleRate;
  frameSize_ = frameSize;
  hop_ = frameSize / 4;
  const size_t n = static_cast<size_t>(frameSize);
  inL_.resize(n);
  inR_.resize(n);
  outRingL_.resize(2 * n);
  outRingR_.resize(2 * n);
  if (!fft_ || fft_->Size() != frameSize) {
    fft_ = std::make_unique<spatial::ComplexFft>(frameSize);
    time_ = spatial::MakeAligned<spatial::Bin>(n);
    spectrum_ = spatial::MakeAligned<spatial::Bin>(n);
  }
  window_.resize(n);
  for (size_t i = 0; i < n; ++i)
    window_[i] = (1.0f - std::cos(2.0f * kPi * static_cast<float>(i) / static_cast<float>(frameSize - 1))) / 2.0f;
  ClearState();
  resetPending_.store(false);
  ready_ = fft_->Valid();
  return ready_;
}

void CenterCancelProcessor::ClearState() {
  std::fill(inL_.begin(), inL_.end(), 0.0f);
  std::fill(inR_.begin(), inR_.end(), 0.0f);
  std::fill(outRingL_.begin(), outRingL_.end(), 0.0f);
  std::fill(outRingR_.begin(), outRingR_.end(), 0.0f);
  inFill_ = 0;
  ringReadPos_ = 0;
  pendingOut_ = 0;
}

int CenterCancelProcessor::Process(const float* in, int frames, float* out) {
  if (frames <= 0 || !in || !out) return frames > 0 ? frames : 0;
  if (resetPending_.exchange(false) && ready_) ClearState();
  const float amount = amount_;
  if (!ready_ || amount == 0.0f) {
    if (in != out) std::copy(in, in + static_cast<size_t>(frames) * 2, out);
    return frames;
  }
  if (amount < 0.0f) {
    const float f = 1.0f + amount;
    for (int i = 0; i < frames; ++i) {
      const float l = in[2 * i], r = in[2 * i + 1];
      const float mid = (l + r) * 0.5f;
      out[2 * i] = (l - mid) * f + mid;
      out[2 * i + 1] = (r - mid) * f + mid;
    }
    return frames;
  }
  // Runs up to the frame that completes an analysis frame, then that frame:
  // its input goes in, the frame is analysed and its output comes out.
  for (int i = 0; i < frames;) {
    const int run = std::min(frames - i, frameSize_ - 1 - inFill_);
    if (run > 0) {
      Run(in + 2 * static_cast<size_t>(i), run, out + 2 * static_cast<size_t>(i));
      i += run;
      continue;
    }
    inL_[static_cast<size_t>(inFill_)] = in[2 * static_cast<size_t>(i)];
    inR_[static_cast<size_t>(inFill_)] = in[2 * static_cast<size_t>(i) + 1];
    ProcessFrame();
    std::copy(inL_.begin() + hop_, inL_.end(), inL_.begin());
    std::copy(inR_.begin() + hop_, inR_.end(), inR_.begin());
    inFill_ = frameSize_ - hop_;
    ReadOut(out + 2 * static_cast<size_t>(i), 1);
    ++i;
  }
  return frames;
}

// The input is read before any output is written: they may be one buffer.
void CenterCancelProcessor::Run(const float* in, int frames, float* out) {
  float* l = inL_.data() + inFill_;
  float* r = inR_.data() + inFill_;
  for (int k = 0; k < frames; ++k) {
    l[k] = in[2 * k];
    r[k] = in[2 * k + 1];
  }
  inFill_ += frames;
  ReadOut(out, frames);
}

// What the ring holds for the next frames (each slot cleared as it is read),
// silence past it.
void CenterCancelProcessor::ReadOut(float* out, int frames) {
  const long long ring = 2LL * frameSize_;
  const int held = std::max(0, std::min(frames, pendingOut_));
  for (int k = 0; k < held;) {
    const int at = static_cast<int>(ringReadPos_ % ring);
    const int run = std::min(held - k, static_cast<int>(ring) - at);
    float* l = outRingL_.data() + at;
    float* r = outRingR_.data() + at;
    for (int j = 0; j < run; ++j) {
      out[2 * (k + j)] = l[j];
      out[2 * (k + j) + 1] = r[j];
    }
    std::fill_n(l, run, 0.0f);
    std::fill_n(r, run, 0.0f);
    k += run;
    ringReadPos_ += run;
  }
  pendingOut_ -= held;
  std::fill(out + 2 * static_cast<size_t>(held), out + 2 * static_cast<size_t>(frames), 0.0f);
}

void CenterCancelProcessor::ProcessFrame() {
  const int n = frameSize_;
  // Both channels in one transform: left as the real part, right as the
  // imaginary part; the two spectra come apart by their symmetry.
  spatial::Bin* t = time_.get();
  for (int i = 0; i < n; ++i) {
    const float w = window_[static_cast<size_t>(i)];
    t[i] = {inL_[static_cast<size_t>(i)] * w, inR_[static_cast<size_t>(i)] * w};
  }
  fft_->Forward(t, spectrum_.get());
  const spatial::Bin* z = spectrum_.get();
  const float g = std::fabs(amount_);
  spatial::Bin* y = t;  // the synthesis spectrum takes the analysis input's place
  for (int i = 0; i <= n / 2; ++i) {
    const std::complex<float> zi(z[i].re, z[i].im);
    const std::complex<float> zm(z[(n - i) % n].re, -z[(n - i) % n].im);
    std::complex<float> l = (zi + zm) * 0.5f;
    const std::complex<float> d2 = (zi - zm) * 0.5f;
    std::complex<float> r(d2.imag(), -d2.real());  // divided by i
    const std::complex<float> m = (l + r) * 0.5f;
    const std::complex<float> s = (l - r) * 0.5f;
    const float mag_m = Magnitude(m);
    const float total = Magnitude(s) + mag_m;
    if (total >= 1e-10f) {
      const float centreness = mag_m / (total + 1e-10f);
      // The cosine of the phase difference, as atan2 of each would give it
      // (a zero value has phase 0).
      const float ml = Magnitude(l), mr = Magnitude(r);
      float cos_d;
      if (ml > 0.0f && mr > 0.0f) cos_d = (l.real() * r.real() + l.imag() * r.imag()) / (ml * mr);
      else if (ml > 0.0f) cos_d = l.real() / ml;
      else if (mr > 0.0f) cos_d = r.real() / mr;
      else cos_d = 1.0f;
      const float gain = std::max(0.0f, 1.0f - ((cos_d * 0.5f + 0.5f) * 0.3f + centreness * 0.7f) * g);
      l = gain * m + s;
      r = gain * m - s;
    }
    // Back into one spectrum whose real and imaginary parts are the two
    // channels; the mirror bins keep both signals real.
    y[i] = {l.real() - r.imag(), l.imag() + r.real()};
    if (i > 0 && i < n / 2) y[n - i] = {l.real() + r.imag(), -l.imag() + r.real()};
  }
  fft_->Inverse(y, spectrum_.get());
  const spatial::Bin* back = spectrum_.get();
  const float e = 1.0f / ((static_cast<float>(n) / static_cast<float>(hop_)) * 0.5f);
  // Added into the ring from the read position on, in two runs where it wraps.
  const int ring = 2 * n;
  const int start = static_cast<int>(ringReadPos_ % ring);
  for (int j = 0; j < n;) {
    const int at = (start + j) % ring;
    const int run = std::min(n - j, ring - at);
    float* l = outRingL_.data() + at;
    float* r = outRingR_.data() + at;
    for (int k = 0; k < run; ++k) {
      const float w = window_[static_cast<size_t>(j + k)] * e;
      l[k] += back[j + k].re * w;
      r[k] += back[j + k].im * w;
    }
    j += run;
  }
  pendingOut_ += hop_;
}

CenterCancelProcessor* GetCenterCancelProcessor() { return g_instance.load(); }

bool EnsureCenterCancelProcessor(int sampleRate) {
  if (g_instance.load()) return true;
  // Never freed: the mixer may hold it at any time.
  auto* p = new CenterCancelProcessor();
  p->Prepare(sampleRate, 4096);
  g_instance.store(p);
  return true;
}
