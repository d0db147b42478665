// The Signalsmith engine: a high-quality time stretcher and pitch shifter
// behind the stream. Each block of the source goes to the kit with the
// number of output frames that sets the tempo; the kit's transposition sets
// the pitch.
#pragma once

#include <vector>

#include "audio/stretch_stream.h"
#include "platform/stretch/stretch.h"

// The kit's operations as the engine reaches them (a test replaces them).
struct StretchKit {
  Stretcher* (*create)();
  void (*destroy)(Stretcher* stretcher);
  bool (*configure)(Stretcher* stretcher, int sampleRate, int channels, int blockSamples, int intervalSamples,
                    bool splitComputation);
  void (*setTranspose)(Stretcher* stretcher, float semitones, float tonalityLimit);
  void (*reset)(Stretcher* stretcher);
  int (*inputLatency)(const Stretcher* stretcher);
  int (*outputLatency)(const Stretcher* stretcher);
  bool (*process)(Stretcher* stretcher, const float* const* input, int inFrames, float* const* output, int outFrames);
  int (*flush)(Stretcher* stretcher, float* const* output, int maxFrames);
};
// Engines made after this call use `kit` (nullptr: the real one).
void SetStretchKitForTesting(const StretchKit* kit);

class SignalsmithProcessor : public StretchStream {
 public:
  SignalsmithProcessor();
  ~SignalsmithProcessor() override;

  int GetType() const override { return kTempoEngineSignalsmith; }

 private:
  bool Start() override;
  void StartFailed() override;
  void DropKitState() override;
  bool Running() const override { return outputStream != 0; }
  bool Refill() override;
  void Restart() override;
  // The tempo and rate are read at each block (Ratio).
  void ParameterChanged(Parameter which) override {
    if (which == Parameter::kPitch) ApplyTranspose();
  }
  void ApplyTranspose();
  double Ratio() const;  // input frames per output frame
  void Prime();
  void Interleave(int frames);

  const StretchKit* kit_;
  Stretcher* stretcher_ = nullptr;
  bool sourceDone_ = false;  // the source is exhausted; the kit's tail is being drained
  std::vector<float> interleavedBuffer_;
  std::vector<std::vector<float>> inputChannels_;
  std::vector<std::vector<float>> outputChannels_;
  std::vector<float> interleavedOutput_;  // channels x kMaxOutFrames
  std::vector<const float*> inputPointers_;
  std::vector<float*> outputPointers_;
};
