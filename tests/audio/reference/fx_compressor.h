// As it was before its speed work: the sound test holds the current one to it.
// Feed-forward compressor: a peak detector over all channels with attack and
// release times, a hard-knee static curve (threshold, ratio) and make-up gain.
// The same gain is applied to every channel so the stereo image stays put.
#pragma once

#include "tests/audio/reference/fx_common.h"
#include "platform/audiolib/bass.h"

namespace fx_reference {

class Compressor {
 public:
  Compressor();
  // Gain and threshold in dB, ratio n:1, attack and release in ms.
  void SetParams(const BASS_BFX_COMPRESSOR2& p);
  void Process(float* samples, int frames, int channels, int sample_rate);
  void Reset();

 private:
  void Coefficients();

  BASS_BFX_COMPRESSOR2 params_{};
  int rate_ = 0;
  float env_ = 0.0f;          // detected peak level, linear
  float attack_coef_ = 0.0f;  // per sample
  float release_coef_ = 0.0f;
  float gain_ = 1.0f;         // last applied gain, for the per-chunk ramp
  Smoothed makeup_db_;
  Smoothed threshold_db_;
  Smoothed ratio_;
};

}  // namespace fx_reference
