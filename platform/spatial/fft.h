// Real FFTs on KISS FFT and the spectral multiply-add of partitioned
// convolution, shared by the binaural renderer and the convolution reverb.
#pragma once

#include <vector>

namespace spatial {

// One frequency bin; the same layout as KISS FFT's complex value.
struct Bin {
  float re;
  float im;
};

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
  void* forward_ = nullptr;
  void* inverse_ = nullptr;
};

// acc[i] += a[i] x b[i] over `bins` bins (complex multiplication).
void MultiplyAccumulate(const Bin* a, const Bin* b, Bin* acc, int bins);

}  // namespace spatial
