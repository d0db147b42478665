// As it was before its speed work: the sound test holds the current one to it.
// The late-reverb core of the DX8 and I3DL2 reverbs: an input diffuser (four
// all-passes) feeding an eight-line feedback delay network with a Hadamard
// matrix. Each line loses level through a one-pole filter set from the decay
// time and the high-frequency decay ratio, so the tail decays by 60 dB in the
// decay time at low frequencies and in ratio x that time at the reference.
#pragma once

#include <vector>

#include "tests/audio/reference/fx_common.h"

namespace fx_reference {

struct FdnSettings {
  float decay_seconds = 1.0f;  // 60 dB decay at low frequencies
  float hf_ratio = 0.5f;       // decay time at the reference over the low one, 0.001..1
  float hf_reference = 5000.0f;
  float diffusion = 1.0f;      // 0..1: input all-pass strength (echo smearing)
  float density = 1.0f;        // 0..1: in-loop all-pass strength (modal density)
};

class FdnReverb {
 public:
  static constexpr int kLines = 8;
  FdnReverb() = default;
  // Its lines point into its own buffers.
  FdnReverb(const FdnReverb&) = delete;
  FdnReverb& operator=(const FdnReverb&) = delete;
  void Prepare(int sample_rate);
  bool prepared() const { return rate_ > 0; }
  // The settings glide: call once per chunk with the chunk's length.
  void SetTarget(const FdnSettings& s);
  void Update(int frames);
  // One frame in (left and right), one frame of tail out.
  void Render(float in_l, float in_r, float* out_l, float* out_r);
  void Reset();
  void FlushStates();

 private:
  // The per-sample loop works on raw pointers and lengths set by Prepare:
  // 24 delay lines a frame make the vectors' own bookkeeping the main cost.
  struct Line {
    std::vector<float> buf;
    float* data = nullptr;
    int len = 0;
    int pos = 0;
    float lp = 0.0f;   // loss filter state
    float b0 = 1.0f, a1 = 0.0f;
    std::vector<float> ap;  // in-loop all-pass
    float* ap_data = nullptr;
    int ap_len = 0;
    int ap_pos = 0;
  };
  struct Allpass {
    std::vector<float> buf;
    float* data = nullptr;
    int len = 0;
    int pos = 0;
  };
  int rate_ = 0;
  Line lines_[kLines];
  Allpass diffuser_[2][4];
  FdnSettings target_;
  Smoothed log_decay_, hf_ratio_, diffusion_, density_;
  bool dirty_ = true;
  float diff_coef_ = 0.6f;
  float dens_coef_ = 0.4f;
};

}  // namespace fx_reference
