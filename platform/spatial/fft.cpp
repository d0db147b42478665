#include "platform/spatial/fft.h"

#include "platform/spatial/dsp_libs.h"

#include <cstddef>

namespace spatial {

static_assert(sizeof(Bin) == sizeof(kiss_fft_cpx), "a bin is KISS FFT's complex value");

RealFft::RealFft(int size) : size_(size) {
  const KissFunctions* kiss = Kiss();
  if (size < 2 || size % 2 != 0 || !kiss) return;
  forward_ = kiss->kiss_fftr_alloc(size, 0, nullptr, nullptr);
  inverse_ = kiss->kiss_fftr_alloc(size, 1, nullptr, nullptr);
}

RealFft::~RealFft() {
  kiss_fftr_free(forward_);
  kiss_fftr_free(inverse_);
}

void RealFft::Forward(const float* in, Bin* out) const {
  Kiss()->kiss_fftr(static_cast<kiss_fftr_cfg>(forward_), in, reinterpret_cast<kiss_fft_cpx*>(out));
}

void RealFft::Inverse(const Bin* in, float* out) const {
  Kiss()->kiss_fftri(static_cast<kiss_fftr_cfg>(inverse_), reinterpret_cast<const kiss_fft_cpx*>(in), out);
  const float scale = 1.0f / static_cast<float>(size_);
  for (int i = 0; i < size_; ++i) out[i] *= scale;
}

void MultiplyAccumulate(const Bin* __restrict a, const Bin* __restrict b, Bin* __restrict acc, int bins) {
  for (int i = 0; i < bins; ++i) {
    const float ar = a[i].re, ai = a[i].im, br = b[i].re, bi = b[i].im;
    acc[i].re += ar * br - ai * bi;
    acc[i].im += ar * bi + ai * br;
  }
}

}  // namespace spatial
