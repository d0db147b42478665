// As it was before its speed work: the sound test holds the current one to it.
#include "tests/audio/reference/fx_freeverb.h"

#include <algorithm>

namespace fx_reference {
namespace {

// The published tunings at 44.1 kHz, scaled for other rates.
constexpr int kCombTuning[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
// Lengths are in samples at 44.1 kHz. Prepare scales them by rate/44100 and truncates, so at 48
// kHz the 1116-sample comb becomes 1214 samples and its right-channel twin (1116 + 23) becomes
// 1239.
constexpr int kAllpassTuning[4] = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;
constexpr float kFixedGain = 0.015f;
constexpr float kScaleDamp = 0.4f;
constexpr float kScaleRoom = 0.28f;
// Feedback is room × 0.28 + 0.7, so room 0..1 maps to 0.7..0.98; room 0.5 gives 0.84.
constexpr float kOffsetRoom = 0.7f;
constexpr float kAllpassFeedback = 0.5f;
// Room and damping are read once per 32 frames, so a 100-frame call runs chunks of 32, 32, 32 and
// 4.
constexpr int kChunk = 32;

}  // namespace

Freeverb::Freeverb() {
  // Transparent until the first parameters arrive.
  params_.fDryMix = 1.0f;
  params_.fWetMix = 0.0f;
  params_.fRoomSize = 0.5f;
  params_.fDamp = 0.5f;
  params_.fWidth = 1.0f;
  params_.lMode = 0;
  params_.lChannel = BASS_BFX_CHANALL;
  dry_.Jump(1.0f);
  room_.Jump(0.5f);
  damp_.Jump(0.5f);
  width_.Jump(1.0f);
}

void Freeverb::SetParams(const BASS_BFX_FREEVERB& p) {
  // Each value passes through Sanitize with its own range; wet's range reaches 3. lChannel is not
  // copied. Only the glide targets change here, and Chunk moves the glides toward them.
  params_.fDryMix = Sanitize(p.fDryMix, 0.0f, 1.0f, 0.0f);
  params_.fWetMix = Sanitize(p.fWetMix, 0.0f, 3.0f, 1.0f);
  params_.fRoomSize = Sanitize(p.fRoomSize, 0.0f, 1.0f, 0.5f);
  params_.fDamp = Sanitize(p.fDamp, 0.0f, 1.0f, 0.5f);
  params_.fWidth = Sanitize(p.fWidth, 0.0f, 1.0f, 1.0f);
  params_.lMode = p.lMode;
  dry_.SetTarget(params_.fDryMix);
  wet_.SetTarget(params_.fWetMix);
  room_.SetTarget(params_.fRoomSize);
  damp_.SetTarget(params_.fDamp);
  width_.SetTarget(params_.fWidth);
}

void Freeverb::Prepare(int sample_rate) {
  rate_ = sample_rate;
  const double scale = sample_rate / 44100.0;
  for (int c = 0; c < 2; ++c) {
    const int spread = c == 0 ? 0 : kStereoSpread;
    for (int i = 0; i < 8; ++i) {
      // std::max keeps every buffer at least one sample long, so the read at pos and the wrap in
      // Chunk always have a slot. assign also zeroes any old tail.
      comb_[c][i].buf.assign(static_cast<size_t>(std::max(1.0, (kCombTuning[i] + spread) * scale)), 0.0f);
      comb_[c][i].pos = 0;
      comb_[c][i].store = 0.0f;
    }
    for (int i = 0; i < 4; ++i) {
      allpass_[c][i].buf.assign(static_cast<size_t>(std::max(1.0, (kAllpassTuning[i] + spread) * scale)), 0.0f);
      allpass_[c][i].pos = 0;
    }
  }
  for (Smoothed* s : {&dry_, &wet_, &room_, &damp_, &width_}) {
    s->Configure(sample_rate, 20.0f);
    // After a rate change each glide restarts at its target instead of gliding from its old value.
    s->Jump(s->target());
  }
}

void Freeverb::Reset() {
  // Clears the audio held in every comb and all-pass but keeps their positions and the glides.
  for (auto& ch : comb_)
    for (Comb& c : ch) {
      std::fill(c.buf.begin(), c.buf.end(), 0.0f);
      c.store = 0.0f;
    }
  for (auto& ch : allpass_)
    for (Allpass& a : ch) std::fill(a.buf.begin(), a.buf.end(), 0.0f);
}

void Freeverb::Process(float* samples, int frames, int channels, int sample_rate) {
  if (frames <= 0 || channels <= 0 || sample_rate <= 0) return;
  DenormalGuard guard;
  // A new rate rebuilds the buffers and so also silences the tail.
  if (sample_rate != rate_) Prepare(sample_rate);
  for (int done = 0; done < frames; done += kChunk)
    Chunk(samples + static_cast<size_t>(done) * channels, std::min(kChunk, frames - done), channels);
  // Comb filter states go through Flush once per call, not once per sample.
  for (auto& ch : comb_)
    for (Comb& c : ch) c.store = Flush(c.store);
}

// Room size and damping move once per chunk (they set filter coefficients);
// the output gains move every sample.
void Freeverb::Chunk(float* samples, int frames, int channels) {
  // Freeze (lMode 1) sets feedback to 1, turns damping off and takes no new input, so the combs
  // keep recirculating what they hold.
  const bool frozen = params_.lMode == 1;
  const float room = room_.Advance(frames);
  const float damp = damp_.Advance(frames);
  const float feedback = frozen ? 1.0f : room * kScaleRoom + kOffsetRoom;
  // Damp 0.5 gives damp1 0.2 and damp2 0.8: each comb's feedback passes a one-pole low-pass that
  // takes 80% of the delayed sample and 20% of its previous state.
  const float damp1 = frozen ? 0.0f : damp * kScaleDamp;
  const float damp2 = 1.0f - damp1;
  const float input_gain = frozen ? 0.0f : kFixedGain;
  const bool stereo = channels >= 2;
  for (int f = 0; f < frames; ++f) {
    float* frame = samples + static_cast<size_t>(f) * channels;
    const float in_l = frame[0];
    // With one channel the same sample counts twice, so mono input reaches the combs at 0.03 × its
    // value.
    const float in_r = stereo ? frame[1] : frame[0];
    const float input = (in_l + in_r) * input_gain;
    float out[2] = {0.0f, 0.0f};
    for (int c = 0; c < (stereo ? 2 : 1); ++c) {
      float acc = 0.0f;
      for (Comb& cb : comb_[c]) {
        // The comb is read before it is overwritten, so y is the sample from one full buffer
        // length ago.
        const float y = cb.buf[cb.pos];
        cb.store = y * damp2 + cb.store * damp1;
        cb.buf[cb.pos] = input + cb.store * feedback;
        if (++cb.pos >= static_cast<int>(cb.buf.size())) cb.pos = 0;
        acc += y;
      }
      for (Allpass& ap : allpass_[c]) {
        const float b = ap.buf[ap.pos];
        ap.buf[ap.pos] = acc + b * kAllpassFeedback;
        if (++ap.pos >= static_cast<int>(ap.buf.size())) ap.pos = 0;
        acc = b - acc;
      }
      out[c] = acc;
    }
    const float dry = dry_.Next();
    const float wet = wet_.Next();
    const float width = width_.Next();
    if (stereo) {
      // Width 1 gives wet1 = wet and wet2 = 0, so the channels stay apart. Width 0 gives each side
      // wet/2 of both channels, which is a mono wet sum.
      const float wet1 = wet * (width * 0.5f + 0.5f);
      const float wet2 = wet * ((1.0f - width) * 0.5f);
      frame[0] = out[0] * wet1 + out[1] * wet2 + in_l * dry;
      frame[1] = out[1] * wet1 + out[0] * wet2 + in_r * dry;
    } else {
      // With one channel the width has no effect.
      frame[0] = out[0] * wet + in_l * dry;
    }
  }
}

}  // namespace fx_reference
