// The Speedy engine: tempo through the Speedy kit's nonlinear speed-up for
// speech on a Sonic stream, pitch through Sonic. Each refill pulls float
// frames from the source, pushes them through the kit and drains what it
// gives into the stream's FIFO.
#pragma once

#include <vector>

#include "audio/stretch_stream.h"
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

class SpeedyProcessor : public StretchStream {
 public:
  SpeedyProcessor();
  ~SpeedyProcessor() override;

  int GetType() const override { return kTempoEngineSpeedy; }

 private:
  bool Start() override;
  void StartFailed() override;
  void DropKitState() override;
  bool Running() const override { return speedyStream_ != nullptr; }
  bool Refill() override;
  void Restart() override;
  void ParameterChanged(Parameter) override { ApplySpeedAndPitch(); }
  void ApplySpeedAndPitch();
  void Drain();

  const SpeedyKit* kit_;
  SpeedyStream* speedyStream_ = nullptr;
  bool nonlinearSpeedup_ = true;
  std::vector<float> readBuffer_;
  std::vector<float> drainBuffer_;
};
