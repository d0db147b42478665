// As it was before its speed work: the sound test holds the current one to it.
// Peaking equaliser band: the RBJ cookbook biquad, bandwidth in octaves
// (or a Q when one is given). Gain and centre glide, and the coefficients
// follow in small steps, so turning a band never clicks.
#pragma once

#include <vector>

#include "tests/audio/reference/fx_common.h"
#include "platform/audiolib/bass.h"

namespace fx_reference {

struct BiquadCoefficients {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// Centre held within 10 Hz and 0.45 of the sample rate, bandwidth within 0.05
// and 8 octaves, Q (when above 0) within 0.05 and 40, gain within -60 and 60 dB.
BiquadCoefficients PeakingCoefficients(float centre, float bandwidth_octaves, float q, float gain_db,
                                       int sample_rate);

class PeakEq {
 public:
  PeakEq();
  void SetParams(const BASS_BFX_PEAKEQ& p);
  void Process(float* samples, int frames, int channels, int sample_rate);
  void Reset();

 private:
  struct State {
    float z1 = 0, z2 = 0;
  };
  BASS_BFX_PEAKEQ params_{};
  int rate_ = 0;
  std::vector<State> state_;
  Smoothed gain_, centre_log_;
  BiquadCoefficients k_;
  bool dirty_ = true;
  bool first_ = true;
};

}  // namespace fx_reference
