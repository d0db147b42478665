// As it was before its speed work: the sound test holds the current one to it.
// Our reverb for the I3DL2 parameter set: room level and its high-frequency
// cut, early reflections (level, delay), late reverb (level, delay, decay time,
// HF decay ratio at the HF reference, diffusion, density). The room rolloff
// factor concerns distance in 3D scenes and has no effect on a music channel.
#pragma once

#include <vector>

#include "tests/audio/reference/fx_fdn.h"
#include "platform/audiolib/bass.h"

namespace fx_reference {

class I3dl2Reverb {
 public:
  I3dl2Reverb();
  void SetParams(const BASS_DX8_I3DL2REVERB& p);
  void Process(float* samples, int frames, int channels, int sample_rate);
  void Reset();

 private:
  void Prepare(int sample_rate);
  void HfCut();

  BASS_DX8_I3DL2REVERB params_{};
  int rate_ = 0;
  FdnReverb fdn_;
  std::vector<float> pre_[2];  // pre-delay rings for reflections and the late part
  int pre_len_ = 0;
  int pre_pos_ = 0;
  float hf_state_[2] = {0, 0};
  float hf_a1_ = 0.0f, hf_b0_ = 1.0f;
  Smoothed room_, reflections_, reverb_;
  Smoothed refl_delay_, late_delay_;  // frames
};

}  // namespace fx_reference
