// Freeverb (the public-domain algorithm by Jezar at Dreampoint): per channel
// eight low-pass feedback combs in parallel and four all-passes in series,
// the right channel's delays a little longer than the left's.
#pragma once

#include <vector>

#include "audio/fx_common.h"
#include "platform/audiolib/bass.h"

namespace fx {

class Freeverb {
 public:
  Freeverb();
  // Dry and wet are plain gains (wet up to 3), room size, damping and width 0..1;
  // mode 1 freezes the tail.
  void SetParams(const BASS_BFX_FREEVERB& p);
  void Process(float* samples, int frames, int channels, int sample_rate);
  void Reset();

 private:
  struct Comb {
    std::vector<float> buf;
    int pos = 0;
    float store = 0.0f;
  };
  struct Allpass {
    std::vector<float> buf;
    int pos = 0;
  };
  void Prepare(int sample_rate);
  void Chunk(float* samples, int frames, int channels);
  static void Combs(Comb (&combs)[8], const float* input, float* acc, int n, float feedback, float damp1, float damp2);

  BASS_BFX_FREEVERB params_{};
  int rate_ = 0;
  Comb comb_[2][8];
  Allpass allpass_[2][4];
  Smoothed dry_, wet_, room_, damp_, width_;
  float freeze_ = 0.0f;
};

}  // namespace fx
