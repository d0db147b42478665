// The Signalsmith engine: a high-quality time stretcher and pitch shifter
// behind a custom stream. Each block of the source goes to the kit with the
// number of output frames that sets the tempo; the kit's transposition sets
// the pitch. The engine only reads from the source: the caller keeps it.
#pragma once

#include <mutex>
#include <vector>

#include "audio/sample_ring.h"
#include "audio/tempo_processor.h"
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

class SignalsmithProcessor : public TempoProcessor {
 public:
  SignalsmithProcessor();
  ~SignalsmithProcessor() override;

  std::uint32_t Create(std::uint32_t source, float sampleRate) override;
  void Free() override;
  void SetTempo(float percent) override;
  void SetPitch(float semitones) override;
  void SetRate(float factor) override;
  float GetTempo() const override;
  float GetPitch() const override;
  float GetRate() const override;
  bool IsActive() const override;
  int GetType() const override { return kTempoEngineSignalsmith; }
  double GetLengthSeconds() const override;
  double GetPositionSeconds() const override;
  void SetPositionSeconds(double seconds) override;
  std::uint32_t GetSourceChannel() const override;

 private:
  // The output stream's procedure (mixing thread).
  static std::uint32_t FillStreamBuffer(std::uint32_t handle, void* buffer, std::uint32_t length, void* user);
  bool Refill();
  void ApplyTranspose();
  double Ratio() const;  // input frames per output frame
  void Prime();
  void ReleaseStreams();
  void Interleave(int frames);

  const StretchKit* kit_;
  Stretcher* stretcher_ = nullptr;
  float sampleRate_ = 44100.0f;
  int channels_ = 2;
  float tempo_ = 0.0f;
  float pitch_ = 0.0f;
  float rate_ = 1.0f;
  bool sourceDone_ = false;  // the source is exhausted; the kit's tail is being drained
  bool ended_ = false;       // everything is out of the kit
  mutable std::mutex lock_;
  std::vector<float> interleavedBuffer_;
  std::vector<std::vector<float>> inputChannels_;
  std::vector<std::vector<float>> outputChannels_;
  std::vector<const float*> inputPointers_;
  std::vector<float*> outputPointers_;
  SampleRing outputFifo_;
};
