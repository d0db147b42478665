// Real and complex FFTs on FFmpeg's transforms (its SIMD code), or on KISS
// FFT where that libavutil has no real transform; and the spectral
// multiply-add of the binaural renderer's partitioned convolution.
#pragma once

#include <memory>
#include <vector>

namespace spatial {

// One frequency bin; the same layout as KISS FFT's and FFmpeg's complex value.
struct Bin {
  float re;
  float im;
};

// Memory at FFmpeg's strictest alignment (64 bytes): the transforms take it
// directly, other memory goes through the plan's own.
struct AlignedFree {
  void operator()(void* p) const;
};
template <typename T>
using AlignedArray = std::unique_ptr<T[], AlignedFree>;
void* AllocateAligned(size_t bytes);
template <typename T>
AlignedArray<T> MakeAligned(size_t n) {
  return AlignedArray<T>(static_cast<T*>(AllocateAligned(n * sizeof(T))));
}

// A real FFT of one even size, both ways. The plan holds scratch space, so one
// plan serves one thread at a time.
class RealFft {
 public:
  explicit RealFft(int size);
  ~RealFft();
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  bool Valid() const { return forward_ != nullptr && inverse_ != nullptr; }
  int Size() const { return size_; }
  int Bins() const { return size_ / 2 + 1; }
  // size real samples -> Bins() bins.
  void Forward(const float* in, Bin* out) const;
  // Bins() bins -> size real samples, scaled by 1 / size (so Forward then
  // Inverse gives the input back).
  void Inverse(const Bin* in, float* out) const;

 private:
  int size_;
  bool av_ = false;  // FFmpeg's transforms, else KISS FFT's
  void* forward_ = nullptr;
  void* inverse_ = nullptr;
  void* forward_fn_ = nullptr;
  void* inverse_fn_ = nullptr;
  AlignedArray<float> real_;
  AlignedArray<Bin> bins_;
};

// A complex FFT of one size, both ways, out of place; the inverse is scaled
// by 1 / size. One plan serves one thread at a time.
class ComplexFft {
 public:
  explicit ComplexFft(int size);
  ~ComplexFft();
  ComplexFft(const ComplexFft&) = delete;
  ComplexFft& operator=(const ComplexFft&) = delete;

  bool Valid() const { return forward_ != nullptr && inverse_ != nullptr; }
  int Size() const { return size_; }
  // size bins -> size bins; `in` and `out` are different arrays.
  void Forward(const Bin* in, Bin* out) const;
  void Inverse(const Bin* in, Bin* out) const;

 private:
  void Run(void* plan, void* fn, const Bin* in, Bin* out, bool inverse) const;
  void Scale(Bin* out) const;
  int size_;
  bool av_ = false;
  void* forward_ = nullptr;
  void* inverse_ = nullptr;
  void* forward_fn_ = nullptr;
  void* inverse_fn_ = nullptr;
  AlignedArray<Bin> in_, out_;
};

// acc[i] += a[i] x b[i] over `bins` bins (complex multiplication).
void MultiplyAccumulate(const Bin* a, const Bin* b, Bin* acc, int bins);

}  // namespace spatial
