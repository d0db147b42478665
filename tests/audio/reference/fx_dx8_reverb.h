// As it was before its speed work: the sound test holds the current one to it.
// Our reverb for the DX8 parameter set: input gain (dB), reverb mix (dB),
// reverb time (ms) and high-frequency ratio, on the shared delay network.
#pragma once

#include "tests/audio/reference/fx_fdn.h"
#include "platform/audiolib/bass.h"

namespace fx_reference {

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

}  // namespace fx_reference
