// The Speedy engine: tempo through the Speedy kit's nonlinear speed-up for
// speech on a Sonic stream, pitch through Sonic. The engine makes a custom
// stream whose procedure pulls float frames from the source, pushes them
// through the kit and hands the result on from a fixed-size FIFO. It only
// reads from the source: the caller keeps and frees it.
#pragma once

#include <mutex>
#include <vector>

#include "audio/sample_ring.h"
#include "audio/tempo_processor.h"
#include "platform/speedy/speedy.h"

// The kit's operations as the engine reaches them (a test replaces them).
struct SpeedyKit {
  SpeedyStream* (*create)(int sampleRate, int channels);
  void (*destroy)(SpeedyStream* stream);
  void (*setNonlinearFactor)(SpeedyStream* stream, float factor);
  void (*setSpeed)(SpeedyStream* stream, float speed);
  void (*setPitch)(SpeedyStream* stream, float pitch);
  bool (*write)(SpeedyStream* stream, const float* samples, int frames);
  bool (*flush)(SpeedyStream* stream);
  int (*read)(SpeedyStream* stream, float* out, int maxFrames);
};
// Engines made after this call use `kit` (nullptr: the real one).
void SetSpeedyKitForTesting(const SpeedyKit* kit);

class SpeedyProcessor : public TempoProcessor {
 public:
  SpeedyProcessor();
  ~SpeedyProcessor() override;

  std::uint32_t Create(std::uint32_t source, float sampleRate) override;
  void Free() override;
  void SetTempo(float percent) override;
  void SetPitch(float semitones) override;
  void SetRate(float factor) override;
  float GetTempo() const override;
  float GetPitch() const override;
  float GetRate() const override;
  bool IsActive() const override;
  int GetType() const override { return kTempoEngineSpeedy; }
  double GetLengthSeconds() const override;
  double GetPositionSeconds() const override;
  void SetPositionSeconds(double seconds) override;
  std::uint32_t GetSourceChannel() const override;

 private:
  // The output stream's procedure (mixing thread).
  static std::uint32_t FillStreamBuffer(std::uint32_t handle, void* buffer, std::uint32_t length, void* user);
  bool Refill();
  void ApplySpeedAndPitch();
  void Drain();
  void ReleaseStreams();

  const SpeedyKit* kit_;
  SpeedyStream* speedyStream_ = nullptr;
  float sampleRate_ = 44100.0f;
  int channels_ = 2;
  float tempo_ = 0.0f;
  float pitch_ = 0.0f;
  float rate_ = 1.0f;
  bool ended_ = false;
  bool nonlinearSpeedup_ = true;
  mutable std::mutex lock_;
  std::vector<float> readBuffer_;
  std::vector<float> drainBuffer_;
  SampleRing outputFifo_;
};
