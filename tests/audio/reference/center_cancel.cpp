/*
 * Removes centred sound from interleaved stereo by short-time Fourier processing. Process collects
 * samples into a frame of frameSize per channel. Each time the frame fills, ProcessFrame windows
 * it, turns both channels into spectra with one complex transform, lowers each bin's mid part by
 * how centred and in-phase it is, transforms back and overlap-adds into a ring twice the frame
 * long. The frame then slides by a hop of a quarter frame. Prepare must run before any frame is
 * processed, and a reset requested through resetPending_ is taken at the start of the next Process
 * call.
 */
#include "tests/audio/reference/center_cancel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace fx_reference {
namespace {

constexpr float kPi = 3.1415927f;

// std::complex's operator* takes a slow path for infinities on every call.
inline std::complex<float> Mul(std::complex<float> a, std::complex<float> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

inline float Magnitude(std::complex<float> c) { return std::sqrt(c.real() * c.real() + c.imag() * c.imag()); }

}  // namespace

// Iterative radix-2 transform with n taken as a power of two. The first loop puts the data in
// bit-reversed order: for n = 8, index 1 (001) swaps with 4 (100) and 3 with 6. The butterflies
// then double their length each stage with a twiddle step of exp(-2 pi i / len), or +2 pi i for
// the inverse. The inverse also scales by 1/n, so a forward and an inverse pass give back the
// input.
void ComputeFftInPlace(std::complex<float>* data, int n, bool inverse) {
  if (!data || n < 2) return;
  // j counts in reversed bit order: the carry runs from the top bit down, which is what the inner
  // while does.
  for (int i = 0, j = 0; i < n - 1; ++i) {
    if (i < j) std::swap(data[i], data[j]);
    int m = n / 2;
    while (j >= m && m > 0) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
  for (int len = 2; len <= n; len *= 2) {
    const float angle = (inverse ? 2.0f : -2.0f) * kPi / static_cast<float>(len);
    const std::complex<float> step(std::cos(angle), std::sin(angle));
    const int half = len / 2;
    for (int k = 0; k < n; k += len) {
      std::complex<float> w(1.0f, 0.0f);
      for (int j = 0; j < half; ++j) {
        const std::complex<float> u = data[k + j];
        const std::complex<float> v = Mul(data[k + j + half], w);
        data[k + j] = u + v;
        data[k + j + half] = u - v;
        w = Mul(w, step);
      }
    }
  }
  if (inverse) {
    const float scale = 1.0f / static_cast<float>(n);
    for (int i = 0; i < n; ++i) data[i] *= scale;
  }
}

// The hop is a quarter frame, so each output sample is the sum of four frames. For frameSize 2048
// that is a hop of 512 and rings of 4096.
bool CenterCancelProcessor::Prepare(int sampleRate, int frameSize) {
  sampleRate_ = sampleRate;
  frameSize_ = frameSize;
  hop_ = frameSize / 4;
  const size_t n = static_cast<size_t>(frameSize);
  inL_.resize(n);
  inR_.resize(n);
  outRingL_.resize(2 * n);
  outRingR_.resize(2 * n);
  specL_.resize(n);
  specR_.resize(n);
  window_.resize(n);
  // Symmetric Hann window, zero at both ends, used both before the forward transform and again on
  // the way out.
  for (size_t i = 0; i < n; ++i)
    window_[i] = (1.0f - std::cos(2.0f * kPi * static_cast<float>(i) / static_cast<float>(frameSize - 1))) / 2.0f;
  ClearState();
  // State was just cleared, so an older reset request would only clear it again.
  resetPending_.store(false);
  ready_ = true;
  return true;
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
  // Missing buffers write nothing but still report the frames as handled; a count of zero or less
  // returns 0.
  if (frames <= 0 || !in || !out) return frames > 0 ? frames : 0;
  // A reset request is consumed even before Prepare, but clearing only happens once the buffers
  // are sized.
  if (resetPending_.exchange(false) && ready_) ClearState();
  // The amount is read once, so the whole block takes one of the three paths below.
  const float amount = amount_;
  if (!ready_ || amount == 0.0f) {
    if (in != out) std::copy(in, in + static_cast<size_t>(frames) * 2, out);
    return frames;
  }
  // Negative amounts narrow the image in the time domain, with no latency and no frame state. Each
  // side's distance from the mid is scaled by 1 + amount. For l = 1, r = 0 and amount -0.5: mid
  // 0.5, f 0.5, out 0.75 and 0.25. At amount -1 both channels become the mid.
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
  const long long ring = 2LL * frameSize_;
  for (int i = 0; i < frames; ++i) {
    inL_[static_cast<size_t>(inFill_)] = in[2 * i];
    inR_[static_cast<size_t>(inFill_)] = in[2 * i + 1];
    ++inFill_;
    // The last frameSize - hop samples are kept, so the next frame is ready after one more hop of
    // input.
    if (inFill_ >= frameSize_) {
      ProcessFrame();
      const int keep = frameSize_ - hop_;
      std::copy(inL_.begin() + hop_, inL_.end(), inL_.begin());
      std::copy(inR_.begin() + hop_, inR_.end(), inR_.begin());
      inFill_ = keep;
    }
    // Nothing is pending until the first frame completes. That frame fills at input sample
    // frameSize - 1, and its first sample comes out there, a latency of frameSize - 1 samples.
    if (pendingOut_ <= 0) {
      out[2 * i] = 0.0f;
      out[2 * i + 1] = 0.0f;
    } else {
      // The slot is zeroed once read, so it starts from silence when later frames overlap-add into
      // it after the ring wraps.
      const size_t idx = static_cast<size_t>(ringReadPos_ % ring);
      out[2 * i] = outRingL_[idx];
      out[2 * i + 1] = outRingR_[idx];
      outRingL_[idx] = 0.0f;
      outRingR_[idx] = 0.0f;
      ++ringReadPos_;
      --pendingOut_;
    }
  }
  return frames;
}

void CenterCancelProcessor::ProcessFrame() {
  const int n = frameSize_;
  // Both channels in one transform: left as the real part, right as the
  // imaginary part; the two spectra come apart by their symmetry.
  std::vector<std::complex<float>>& z = specL_;
  for (int i = 0; i < n; ++i) {
    const float w = window_[static_cast<size_t>(i)];
    z[static_cast<size_t>(i)] = {inL_[static_cast<size_t>(i)] * w, inR_[static_cast<size_t>(i)] * w};
  }
  ComputeFftInPlace(z.data(), n, false);
  const float g = std::fabs(amount_);
  std::vector<std::complex<float>>& y = specR_;
  // Bins above n/2 mirror the lower ones for real signals. The loop splits L = (Z[k] + conj
  // Z[n-k]) / 2 and R = (Z[k] - conj Z[n-k]) / 2i.
  for (int i = 0; i <= n / 2; ++i) {
    const std::complex<float> zi = z[static_cast<size_t>(i)];
    const std::complex<float> zm = std::conj(z[static_cast<size_t>((n - i) % n)]);
    std::complex<float> l = (zi + zm) * 0.5f;
    const std::complex<float> d2 = (zi - zm) * 0.5f;
    std::complex<float> r(d2.imag(), -d2.real());  // divided by i
    const std::complex<float> m = (l + r) * 0.5f;
    const std::complex<float> s = (l - r) * 0.5f;
    const float mag_m = Magnitude(m);
    const float total = Magnitude(s) + mag_m;
    // Near-silent bins keep l and r unchanged, so there is no division by zero in centreness.
    if (total >= 1e-10f) {
      // Centreness is 1 when the channels are equal (s is 0) and falls toward 0 as the side part
      // dominates.
      const float centreness = mag_m / (total + 1e-10f);
      // The cosine of the phase difference, as atan2 of each would give it
      // (a zero value has phase 0).
      const float ml = Magnitude(l), mr = Magnitude(r);
      float cos_d;
      if (ml > 0.0f && mr > 0.0f) cos_d = (l.real() * r.real() + l.imag() * r.imag()) / (ml * mr);
      else if (ml > 0.0f) cos_d = l.real() / ml;
      else if (mr > 0.0f) cos_d = r.real() / mr;
      else cos_d = 1.0f;
      // Phase agreement weighs 0.3 and centreness 0.7, both scaled by the amount. Equal channels
      // at amount 1 give cos_d 1, centreness 1 and gain 0, which removes the bin. Opposite
      // channels have m = 0, centreness 0 and cos_d -1, so their gain stays 1. The clamp holds the
      // gain at 0 for amounts above 1.
      const float gain = std::max(0.0f, 1.0f - ((cos_d * 0.5f + 0.5f) * 0.3f + centreness * 0.7f) * g);
      // Only the mid is scaled; the side passes unchanged into both channels.
      l = gain * m + s;
      r = gain * m - s;
    }
    // Back into one spectrum whose real and imaginary parts are the two
    // channels; the mirror bins keep both signals real.
    y[static_cast<size_t>(i)] = {l.real() - r.imag(), l.imag() + r.real()};
    // Bin 0 and bin n/2 are their own mirrors.
    if (i > 0 && i < n / 2)
      y[static_cast<size_t>(n - i)] = {l.real() + r.imag(), -l.imag() + r.real()};
  }
  ComputeFftInPlace(y.data(), n, true);
  // For a hop of n/4 this is 1 / (4 * 0.5) = 0.5, applied along with the window a second time.
  const float e = 1.0f / ((static_cast<float>(n) / static_cast<float>(hop_)) * 0.5f);
  const long long ring = 2LL * n;
  for (int j = 0; j < n; ++j) {
    // Adding starts at the current read position, so the frame's first sample lines up with the
    // next sample to be output.
    const size_t idx = static_cast<size_t>((j + ringReadPos_) % ring);
    const float w = window_[static_cast<size_t>(j)] * e;
    outRingL_[idx] += y[static_cast<size_t>(j)].real() * w;
    outRingR_[idx] += y[static_cast<size_t>(j)].imag() * w;
  }
  // Each frame completes one more hop of output samples.
  pendingOut_ += hop_;
}

}  // namespace fx_reference
