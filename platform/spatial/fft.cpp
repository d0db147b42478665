/*
 * Wraps real and complex FFTs behind one interface. It uses FFmpeg's av_tx transforms when
 * libavutil provides them, and otherwise falls back to KISS FFT. Each constructor picks the
 * backend once (av_), and every transform branches on it. The FFmpeg path works on 64-byte-aligned
 * memory, so unaligned caller buffers pass through aligned scratch buffers owned by the object;
 * one object therefore serves one caller at a time. Each inverse is scaled by 1/size, so Forward
 * followed by Inverse returns the input. MultiplyAccumulate is the per-bin complex multiply-add
 * that partitioned convolution sums.
 */
#include "platform/spatial/fft.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/spatial/dsp_libs.h"

namespace spatial {

// These let a Bin array be passed to either library through reinterpret_cast.
static_assert(sizeof(Bin) == sizeof(kiss_fft_cpx), "a bin is KISS FFT's complex value");
static_assert(sizeof(Bin) == sizeof(AVComplexFloat), "a bin is FFmpeg's complex value");

namespace {

constexpr size_t kAlign = 64;

bool Aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % kAlign == 0; }

// FFmpeg's transform of `type` and direction, or false (no libavutil, or one
// without that transform).
bool AvPlan(AVTXType type, bool inverse, int size, float scale, void** plan, void** fn) {
  const AvTxFunctions* av = AvTx();
  if (!av) return false;
  AVTXContext* ctx = nullptr;
  av_tx_fn run = nullptr;
  // The scale is passed by address, as av_tx_init takes it; a partly built context is released on
  // failure.
  if (av->av_tx_init(&ctx, &run, type, inverse ? 1 : 0, size, &scale, 0) < 0 || !ctx || !run) {
    if (ctx) av->av_tx_uninit(&ctx);
    return false;
  }
  *plan = ctx;
  *fn = reinterpret_cast<void*>(run);
  return true;
}

void AvFree(void* plan) {
  if (!plan) return;
  AVTXContext* ctx = static_cast<AVTXContext*>(plan);
  AvTx()->av_tx_uninit(&ctx);
}

// Turns the function pointer kept as void* back into its own type.
av_tx_fn AvFn(void* fn) { return reinterpret_cast<av_tx_fn>(fn); }

}  // namespace

void AlignedFree::operator()(void* p) const { std::free(p); }

void* AllocateAligned(size_t bytes) {
  // aligned_alloc needs a size that is a multiple of the alignment. Example: 100 bytes become 128,
  // and 0 becomes 64.
  const size_t rounded = (bytes + kAlign - 1) / kAlign * kAlign;
  return std::aligned_alloc(kAlign, rounded > 0 ? rounded : kAlign);
}

RealFft::RealFft(int size) : size_(size) {
  // An odd size or one below 2 leaves every plan null.
  if (size < 2 || size % 2 != 0) return;
  // The forward transform is unscaled and the inverse carries 1/size; the inverse is only tried
  // once the forward succeeds.
  if (AvPlan(AV_TX_FLOAT_RDFT, false, size, 1.0f, &forward_, &forward_fn_) &&
      AvPlan(AV_TX_FLOAT_RDFT, true, size, 1.0f / static_cast<float>(size), &inverse_, &inverse_fn_)) {
    av_ = true;
    real_ = MakeAligned<float>(static_cast<size_t>(size));
    bins_ = MakeAligned<Bin>(static_cast<size_t>(Bins()));
    return;
  }
  // Frees a forward plan left over when only the inverse failed.
  AvFree(forward_);
  forward_ = nullptr;
  const KissFunctions* kiss = Kiss();
  if (!kiss) return;
  forward_ = kiss->kiss_fftr_alloc(size, 0, nullptr, nullptr);
  inverse_ = kiss->kiss_fftr_alloc(size, 1, nullptr, nullptr);
}

RealFft::~RealFft() {
  if (av_) {
    AvFree(forward_);
    AvFree(inverse_);
    return;
  }
  kiss_fftr_free(forward_);
  kiss_fftr_free(inverse_);
}

// FFmpeg's forward transform leaves its input as it was; its inverse writes
// over its input, so that always goes through the plan's copy.
void RealFft::Forward(const float* in, Bin* out) const {
  if (!av_) {
    Kiss()->kiss_fftr(static_cast<kiss_fftr_cfg>(forward_), in, reinterpret_cast<kiss_fft_cpx*>(out));
    return;
  }
  float* src = const_cast<float*>(in);
  if (!Aligned(in)) {
    std::memcpy(real_.get(), in, static_cast<size_t>(size_) * sizeof(float));
    src = real_.get();
  }
  // Unaligned output is written to bins_ and then copied out, Bins() = size/2+1 values.
  Bin* dst = Aligned(out) ? out : bins_.get();
  AvFn(forward_fn_)(static_cast<AVTXContext*>(forward_), dst, src, sizeof(float));
  dst[size_ / 2].im = 0.0f;  // left unwritten: a real signal's is zero
  if (dst != out) std::memcpy(out, dst, static_cast<size_t>(Bins()) * sizeof(Bin));
}

void RealFft::Inverse(const Bin* in, float* out) const {
  if (!av_) {
    Kiss()->kiss_fftri(static_cast<kiss_fftr_cfg>(inverse_), reinterpret_cast<const kiss_fft_cpx*>(in), out);
    const float scale = 1.0f / static_cast<float>(size_);
    // KISS's inverse is unscaled. Example: size 8 multiplies each sample by 0.125.
    for (int i = 0; i < size_; ++i) out[i] *= scale;
    return;
  }
  std::memcpy(bins_.get(), in, static_cast<size_t>(Bins()) * sizeof(Bin));
  float* dst = Aligned(out) ? out : real_.get();
  AvFn(inverse_fn_)(static_cast<AVTXContext*>(inverse_), dst, bins_.get(), sizeof(AVComplexFloat));
  if (dst != out) std::memcpy(out, dst, static_cast<size_t>(size_) * sizeof(float));
}

// Unlike RealFft, any size from 2 up is accepted.
ComplexFft::ComplexFft(int size) : size_(size) {
  if (size < 2) return;
  if (AvPlan(AV_TX_FLOAT_FFT, false, size, 1.0f, &forward_, &forward_fn_) &&
      AvPlan(AV_TX_FLOAT_FFT, true, size, 1.0f / static_cast<float>(size), &inverse_, &inverse_fn_)) {
    av_ = true;
    in_ = MakeAligned<Bin>(static_cast<size_t>(size));
    out_ = MakeAligned<Bin>(static_cast<size_t>(size));
    return;
  }
  AvFree(forward_);
  forward_ = nullptr;
  const KissFunctions* kiss = Kiss();
  if (!kiss) return;
  forward_ = kiss->kiss_fft_alloc(size, 0, nullptr, nullptr);
  inverse_ = kiss->kiss_fft_alloc(size, 1, nullptr, nullptr);
}

ComplexFft::~ComplexFft() {
  if (av_) {
    AvFree(forward_);
    AvFree(inverse_);
    return;
  }
  kiss_fft_free(forward_);
  kiss_fft_free(inverse_);
}

// Shared by Forward and Inverse; plan and fn choose the direction.
void ComplexFft::Run(void* plan, void* fn, const Bin* in, Bin* out, bool inverse) const {
  const size_t bytes = static_cast<size_t>(size_) * sizeof(Bin);
  if (!av_) {
    Kiss()->kiss_fft(static_cast<kiss_fft_cfg>(plan), reinterpret_cast<const kiss_fft_cpx*>(in),
                     reinterpret_cast<kiss_fft_cpx*>(out));
    if (inverse) Scale(out);
    return;
  }
  Bin* src = const_cast<Bin*>(in);
  if (!Aligned(in)) {
    std::memcpy(in_.get(), in, bytes);
    src = in_.get();
  }
  Bin* dst = Aligned(out) ? out : out_.get();
  AvFn(fn)(static_cast<AVTXContext*>(plan), dst, src, sizeof(AVComplexFloat));
  if (dst != out) std::memcpy(out, dst, bytes);
  if (inverse) Scale(out);
}

// FFmpeg's complex transforms take no scale.
void ComplexFft::Scale(Bin* out) const {
  const float scale = 1.0f / static_cast<float>(size_);
  for (int i = 0; i < size_; ++i) {
    out[i].re *= scale;
    out[i].im *= scale;
  }
}

void ComplexFft::Forward(const Bin* in, Bin* out) const { Run(forward_, forward_fn_, in, out, false); }
void ComplexFft::Inverse(const Bin* in, Bin* out) const { Run(inverse_, inverse_fn_, in, out, true); }

// Adds a·b bin by bin, and the three arrays must not overlap. Example: (1+2i)(3+4i) adds -5+10i to
// acc.
void MultiplyAccumulate(const Bin* __restrict a, const Bin* __restrict b, Bin* __restrict acc, int bins) {
  for (int i = 0; i < bins; ++i) {
    const float ar = a[i].re, ai = a[i].im, br = b[i].re, bi = b[i].im;
    acc[i].re += ar * br - ai * bi;
    acc[i].im += ar * bi + ai * br;
  }
}

}  // namespace spatial
