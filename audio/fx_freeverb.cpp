#include "audio/fx_freeverb.h"

#include <algorithm>

namespace fx {
namespace {

// The published tunings at 44.1 kHz, scaled for other rates.
constexpr int kCombTuning[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllpassTuning[4] = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;
constexpr float kFixedGain = 0.015f;
constexpr float kScaleDamp = 0.4f;
constexpr float kScaleRoom = 0.28f;
constexpr float kOffsetRoom = 0.7f;
constexpr float kAllpassFeedback = 0.5f;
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
    s->Jump(s->target());
  }
}

void Freeverb::Reset() {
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
  if (sample_rate != rate_) Prepare(sample_rate);
  for (int done = 0; done < frames; done += kChunk)
    Chunk(samples + static_cast<size_t>(done) * channels, std::min(kChunk, frames - done), channels);
  for (auto& ch : comb_)
    for (Comb& c : ch) c.store = Flush(c.store);
}

// The eight combs of a channel over n frames, frame by frame together: their
// feedback filters' recurrences overlap where one comb after the other would
// wait on each. The frames go in runs where no comb's line wraps, each comb
// reading a slot and writing it back as before; the sums are those of one
// comb at a time, in order.
void Freeverb::Combs(Comb (&combs)[8], const float* input, float* acc, int n, float feedback, float damp1,
                     float damp2) {
  float store[8];
  for (int i = 0; i < 8; ++i) store[i] = combs[i].store;
  for (int f = 0; f < n;) {
    int run = n - f;
    float* line[8];
    for (int i = 0; i < 8; ++i) {
      run = std::min(run, static_cast<int>(combs[i].buf.size()) - combs[i].pos);
      line[i] = combs[i].buf.data() + combs[i].pos;
    }
    for (int k = 0; k < run; ++k) {
      const float in = input[f + k];
      float sum = 0.0f;
      for (int i = 0; i < 8; ++i) {
        const float y = line[i][k];
        store[i] = y * damp2 + store[i] * damp1;
        line[i][k] = in + store[i] * feedback;
        sum += y;
      }
      acc[f + k] = sum;
    }
    for (Comb& cb : combs) {
      cb.pos += run;
      if (cb.pos == static_cast<int>(cb.buf.size())) cb.pos = 0;
    }
    f += run;
  }
  for (int i = 0; i < 8; ++i) combs[i].store = store[i];
}

// Room size and damping move once per chunk (they set filter coefficients);
// the output gains move every sample. The combs run together, then each
// all-pass over the whole chunk in turn: every one depends only on its own
// past and on the one before it, so the order of the sums is that of a
// frame-by-frame loop, and the inner loops run on plain runs of each buffer,
// broken only where it wraps.
void Freeverb::Chunk(float* samples, int frames, int channels) {
  const bool frozen = params_.lMode == 1;
  const float room = room_.Advance(frames);
  const float damp = damp_.Advance(frames);
  const float feedback = frozen ? 1.0f : room * kScaleRoom + kOffsetRoom;
  const float damp1 = frozen ? 0.0f : damp * kScaleDamp;
  const float damp2 = 1.0f - damp1;
  const float input_gain = frozen ? 0.0f : kFixedGain;
  const bool stereo = channels >= 2;
  float input[kChunk];
  float out[2][kChunk];
  for (int f = 0; f < frames; ++f) {
    const float* frame = samples + static_cast<size_t>(f) * channels;
    input[f] = (frame[0] + (stereo ? frame[1] : frame[0])) * input_gain;
  }
  for (int c = 0; c < (stereo ? 2 : 1); ++c) {
    float* acc = out[c];
    Combs(comb_[c], input, acc, frames, feedback, damp1, damp2);
    for (Allpass& ap : allpass_[c]) {
      float* buf = ap.buf.data();
      const int len = static_cast<int>(ap.buf.size());
      int pos = ap.pos;
      for (int f = 0; f < frames;) {
        const int run = std::min(frames - f, len - pos);
        float* line = buf + pos;
        for (int k = 0; k < run; ++k) {
          const float b = line[k];
          const float a = acc[f + k];
          line[k] = a + b * kAllpassFeedback;
          acc[f + k] = b - a;
        }
        f += run;
        pos += run;
        if (pos == len) pos = 0;
      }
      ap.pos = pos;
    }
  }
  if (dry_.settled() && wet_.settled() && width_.settled()) {
    // Gains at rest: the same values as a glide that has arrived, worked out once.
    const float dry = dry_.value(), wet = wet_.value(), width = width_.value();
    if (stereo) {
      const float wet1 = wet * (width * 0.5f + 0.5f);
      const float wet2 = wet * ((1.0f - width) * 0.5f);
      for (int f = 0; f < frames; ++f) {
        float* frame = samples + static_cast<size_t>(f) * channels;
        const float in_l = frame[0], in_r = frame[1];
        frame[0] = out[0][f] * wet1 + out[1][f] * wet2 + in_l * dry;
        frame[1] = out[1][f] * wet1 + out[0][f] * wet2 + in_r * dry;
      }
    } else {
      for (int f = 0; f < frames; ++f) {
        float& x = samples[static_cast<size_t>(f) * channels];
        x = out[0][f] * wet + x * dry;
      }
    }
    return;
  }
  for (int f = 0; f < frames; ++f) {
    float* frame = samples + static_cast<size_t>(f) * channels;
    const float dry = dry_.Next();
    const float wet = wet_.Next();
    const float width = width_.Next();
    if (stereo) {
      const float wet1 = wet * (width * 0.5f + 0.5f);
      const float wet2 = wet * ((1.0f - width) * 0.5f);
      const float in_l = frame[0], in_r = frame[1];
      frame[0] = out[0][f] * wet1 + out[1][f] * wet2 + in_l * dry;
      frame[1] = out[1][f] * wet1 + out[0][f] * wet2 + in_r * dry;
    } else {
      frame[0] = out[0][f] * wet + frame[0] * dry;
    }
  }
}

}  // namespace fx
