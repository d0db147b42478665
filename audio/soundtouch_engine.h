// The SoundTouch engine: the audio layer's tempo stream around the source,
// which owns the source and frees it with itself.
#pragma once

#include "audio/tempo_processor.h"

class SoundTouchProcessor : public TempoProcessor {
 public:
  ~SoundTouchProcessor() override;

  std::uint32_t Create(std::uint32_t source, float sampleRate) override;
  void Free() override;
  void SetTempo(float percent) override;
  void SetPitch(float semitones) override;
  void SetRate(float factor) override;
  float GetTempo() const override { return tempo_; }
  float GetPitch() const override { return pitch_; }
  float GetRate() const override { return rate_; }
  bool IsActive() const override { return outputStream != 0; }
  int GetType() const override { return kTempoEngineSoundTouch; }
  double GetLengthSeconds() const override;
  double GetPositionSeconds() const override;
  void SetPositionSeconds(double seconds) override;
  std::uint32_t GetSourceChannel() const override { return sourceChannel; }

 private:
  float sampleRate_ = 44100.0f;
  float tempo_ = 0.0f;
  float pitch_ = 0.0f;
  float rate_ = 1.0f;
};
