// Centre cancel: removes what sits in the middle of a stereo mix. Positive
// amounts suppress the centre (typically the voice) with a short-time Fourier
// transform, 4096-point frames at 75 % overlap; negative amounts narrow the
// image in the time domain, down to mono at -100 %. One process-wide
// instance, created on the user-interface thread and then run by the mixer.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/spatial/fft.h"

class CenterCancelProcessor {
 public:
  // Sizes the arrays and clears the state; false when no FFT could be made.
  // Not on the mixer thread.
  bool Prepare(int sampleRate, int frameSize);
  // Interleaved stereo in -> out (they may be the same buffer); frames written,
  // always `frames`. Mixer thread; allocates nothing.
  int Process(const float* in, int frames, float* out);
  // -1 .. 1 (the parameter / 100), set before each block.
  void SetAmount(float amount) { amount_ = amount; }
  // Any thread: the next Process first forgets the audio it holds, so nothing
  // of an earlier item or position is heard.
  void RequestReset() { resetPending_.store(true); }
  bool IsReady() const { return ready_; }
  // Frames by which the cancelling path lags its input.
  int LatencyFrames() const { return frameSize_ - 1; }

 private:
  void ProcessFrame();
  void ClearState();
  // Frames that complete no analysis frame: their input in, their output out.
  void Run(const float* in, int frames, float* out);
  void ReadOut(float* out, int frames);

  bool ready_ = false;
  int sampleRate_ = 44100;
  int frameSize_ = 4096;
  int hop_ = 1024;
  float amount_ = 0.0f;
  std::vector<float> inL_, inR_;
  std::vector<float> outRingL_, outRingR_;
  std::vector<float> window_;
  // Both channels in one spectrum each way: analysis, then synthesis.
  std::unique_ptr<spatial::ComplexFft> fft_;
  spatial::AlignedArray<spatial::Bin> time_, spectrum_;
  int inFill_ = 0;
  long long ringReadPos_ = 0;
  int pendingOut_ = 0;
  std::atomic<bool> resetPending_{false};
};

// The instance, or null before EnsureCenterCancelProcessor made it.
CenterCancelProcessor* GetCenterCancelProcessor();
// Makes and prepares the instance when there is none (4096-point frames);
// true. User-interface thread.
bool EnsureCenterCancelProcessor(int sampleRate);
