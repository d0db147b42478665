// Linear gain on every channel (or one channel), ramped when it changes.
#pragma once

#include "audio/fx_common.h"
#include "platform/audiolib/bass.h"

namespace fx {

class Gain {
 public:
  // lChannel -1 (all) or 0 applies to every channel, n > 0 to channel n - 1 only.
  void SetParams(const BASS_BFX_VOLUME& p);
  void Process(float* samples, int frames, int channels, int sample_rate);
  void Reset() {}

 private:
  int channel_ = BASS_BFX_CHANALL;
  int rate_ = 0;
  Smoothed gain_ = [] {
    Smoothed s;
    s.Jump(1.0f);
    return s;
  }();
};

// Multiplies the block by a gain moving linearly from `from` to `to` over the
// first `ramp` frames (the rest at `to`). Shared by the volume and width stages.
void RampGain(float* samples, int frames, int channels, float from, float to, int ramp);

}  // namespace fx
