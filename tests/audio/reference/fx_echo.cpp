// As it was before its speed work: the sound test holds the current one to it.
#include "tests/audio/reference/fx_echo.h"

#include <algorithm>
#include <cmath>

namespace fx_reference {

namespace {
// The crossfade between the old and new delay taps: 2048 frames, about 46 ms at 44.1 kHz.
constexpr int kFadeFrames = 2048;

// Whole frames: 0.3 s x 44100 is 13230.0005 in floats.
float DelayFrames(float seconds, int rate) {
  // At least one frame, so a tap never reads the slot being written in that same frame.
  return std::max(1.0f, std::round(seconds * static_cast<float>(rate)));
}

// One wrap is enough because delays are capped at length - 1. For example, write 2 with delay 5 in
// a 100-frame ring reads frame 97.
inline float Tap(const float* line, int write, int length, int channels, int delay, int c) {
  int r = write - delay;
  if (r < 0) r += length;
  return line[static_cast<size_t>(r) * channels + c];
}
}  // namespace

Echo::Echo() {
  params_.fDryMix = 1.0f;
  params_.fWetMix = 0.0f;
  params_.fFeedback = 0.0f;
  params_.fDelay = 0.3f;
  params_.bStereo = FALSE;
  params_.lChannel = BASS_BFX_CHANALL;
  dry_.Jump(1.0f);
}

void Echo::SetParams(const BASS_BFX_ECHO4& p) {
  params_.fDryMix = Sanitize(p.fDryMix, -2.0f, 2.0f, 1.0f);
  params_.fWetMix = Sanitize(p.fWetMix, -2.0f, 2.0f, 0.0f);
  // A loop gain of one would never decay; keep every echo dying out.
  params_.fFeedback = Sanitize(p.fFeedback, -0.995f, 0.995f, 0.0f);
  params_.fDelay = Sanitize(p.fDelay, 0.0f, kMaxDelaySeconds, 0.3f);
  params_.bStereo = p.bStereo;
  params_.lChannel = p.lChannel;
  dry_.SetTarget(params_.fDryMix);
  wet_.SetTarget(params_.fWetMix);
  feedback_.SetTarget(params_.fFeedback);
  // Before the first Process, rate_ is 0; Prepare then derives the delay from params_.
  if (rate_ > 0) target_delay_ = DelayFrames(params_.fDelay, rate_);
}

void Echo::Prepare(int sample_rate, int channels) {
  rate_ = sample_rate;
  channels_ = channels;
  // Six seconds at 48 kHz gives 288000 frames, plus 4 spare; reads stay within length - 1.
  length_ = static_cast<int>(kMaxDelaySeconds * static_cast<float>(sample_rate)) + 4;
  line_.assign(static_cast<size_t>(length_) * channels, 0.0f);
  write_ = 0;
  dry_.Configure(sample_rate);
  wet_.Configure(sample_rate);
  feedback_.Configure(sample_rate);
  // Smoothers jump to their targets, so a change of rate or channels starts at the current
  // settings without a glide.
  dry_.Jump(dry_.target());
  wet_.Jump(wet_.target());
  feedback_.Jump(feedback_.target());
  // Preparing drops any running fade along with the line's contents.
  target_delay_ = delay_ = next_delay_ = DelayFrames(params_.fDelay, sample_rate);
  fading_ = false;
  fade_ = 0.0f;
}

void Echo::Reset() {
  std::fill(line_.begin(), line_.end(), 0.0f);
}

void Echo::Process(float* samples, int frames, int channels, int sample_rate) {
  if (frames <= 0 || channels <= 0 || sample_rate <= 0) return;
  DenormalGuard guard;
  if (sample_rate != rate_ || channels != channels_) Prepare(sample_rate, channels);
  const bool cross = params_.bStereo && channels == 2;
  float* line = line_.data();
  const int max_delay = length_ - 1;
  const float fade_step = 1.0f / kFadeFrames;
  for (int f = 0; f < frames; ++f) {
    // A new target starts fading only when no fade is running. A change made mid-fade waits for
    // that fade to finish, then fades again.
    if (!fading_ && target_delay_ != delay_) {
      next_delay_ = target_delay_;
      fading_ = true;
      fade_ = 0.0f;
    }
    const int d0 = std::min(static_cast<int>(delay_), max_delay);
    const int d1 = std::min(static_cast<int>(next_delay_), max_delay);
    float mix = 0.0f;
    if (fading_) {
      // The fade rises by 1/2048 per frame. On reaching 1, the new delay becomes the only tap.
      fade_ += fade_step;
      mix = fade_;
      if (fade_ >= 1.0f) {
        delay_ = next_delay_;
        fading_ = false;
      }
    }
    const float dry = dry_.Next();
    const float wet = wet_.Next();
    const float fb = feedback_.Next();
    float* frame = samples + static_cast<size_t>(f) * channels;
    float* w = line + static_cast<size_t>(write_) * channels;
    float e[2];
    // Cross mode uses only the first two channels. Three channels never cross and run through the
    // per-channel branch.
    const int n = cross ? 2 : channels;
    for (int c = 0; c < n; ++c) {
      float v = Tap(line, write_, length_, channels, d0, c);
      if (mix > 0.0f) v += (Tap(line, write_, length_, channels, d1, c) - v) * mix;
      // Both echoes are read before either line is written, since each channel's write needs the
      // other channel's echo.
      if (cross) {
        e[c] = v;
      } else {
        w[c] = frame[c] + fb * v;
        frame[c] = frame[c] * dry + v * wet;
      }
    }
    if (cross) {
      // Ping-pong: the left line is fed by the right echo and the right line by the left.
      w[0] = frame[0] + fb * e[1];
      w[1] = frame[1] + fb * e[0];
      frame[0] = frame[0] * dry + e[0] * wet;
      frame[1] = frame[1] * dry + e[1] * wet;
    }
    if (++write_ >= length_) write_ = 0;
  }
}

}  // namespace fx_reference
