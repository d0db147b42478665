// As it was before its speed work: the sound test holds the current one to it.
// Echo: one delay line per channel with feedback; in stereo mode each
// channel's echo feeds the other channel's line (ping-pong).
#pragma once

#include <vector>

#include "tests/audio/reference/fx_common.h"
#include "platform/audiolib/bass.h"

namespace fx_reference {

class Echo {
 public:
  static constexpr float kMaxDelaySeconds = 6.0f;
  Echo();
  void SetParams(const BASS_BFX_ECHO4& p);
  void Process(float* samples, int frames, int channels, int sample_rate);
  void Reset();

 private:
  void Prepare(int sample_rate, int channels);

  BASS_BFX_ECHO4 params_{};
  int rate_ = 0;
  int channels_ = 0;
  std::vector<float> line_;  // interleaved ring, channels_ per frame
  int length_ = 0;           // frames in the ring
  int write_ = 0;
  Smoothed dry_, wet_, feedback_;
  // A new delay fades over from the old read position to the new one, so it
  // neither clicks nor sweeps the pitch.
  float target_delay_ = 1.0f;  // frames
  float delay_ = 1.0f;
  float next_delay_ = 1.0f;
  float fade_ = 0.0f;  // 0 = reading delay_ only; rises to 1 while fading
  bool fading_ = false;
};

}  // namespace fx_reference
