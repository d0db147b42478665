// Our reverb for the DX8 parameter set: input gain (dB), reverb mix (dB),
// reverb time (ms) and high-frequency ratio, on the shared delay network.
#pragma once

#include "audio/fx_fdn.h"
#include "platform/audiolib/bass.h"

namespace fx {

class Dx8Reverb {
 public:
  Dx8Reverb();
  void SetParams(const BASS_DX8_REVERB& p);
  void Process(float* samples, int frames, int channels, int sample_rate);
  void Reset() { fdn_.Reset(); }

 private:
  BASS_DX8_REVERB params_{};
  int rate_ = 0;
  FdnReverb fdn_;
  Smoothed in_gain_, mix_gain_;
};

}  // namespace fx
