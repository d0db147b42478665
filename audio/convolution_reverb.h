// The convolution reverb: the playing stereo signal convolved with an impulse
// response the user picked as an audio file, mixed with the dry signal.
// Uniformly partitioned convolution in the frequency domain: the response in
// blocks of 1024 frames, each transformed once at load; the input transformed
// block by block and multiplied with every response block through a
// frequency-domain delay line. The wet signal lags the input by one block.
// One process-wide instance (never freed): loads on any thread but the mixer,
// processing on the mixer thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/spatial/fft.h"

class ConvolutionReverb {
 public:
  ConvolutionReverb();
  ~ConvolutionReverb();

  // Decodes the file and installs it as the response; false (the previous
  // response stays) for a file that cannot be read, is empty, holds more than
  // 100 MiB of decoded samples or is longer than 30 seconds. Decoding and the
  // transforms run before the lock is taken, so the mixer misses a block at most.
  bool LoadImpulseResponse(const std::wstring& path);
  // The same, giving up (false) once *stop turns true.
  bool LoadImpulseResponseFor(const std::wstring& path, const std::atomic<bool>* stop);
  // Records the channel's rate and makes the response ready to play.
  bool Prepare(int sampleRate);
  // Interleaved stereo float in place. Mixer thread; never waits: false (the
  // block untouched) while a loader holds the lock. Without a response the
  // block passes unchanged.
  bool Process(float* buffer, int frames, int sampleRate);
  // Parameter 28 (percent wet) and 29 (dB on the wet signal), set before each block.
  void SetMix(float percent) { mixPercent_ = percent; }
  void SetGainDb(float db) { gainDb_ = db; }
  // Any thread: the next Process first forgets the audio it holds.
  void RequestReset() { resetPending_.store(true); }

  bool HasImpulseResponse() const { return irLoaded_.load(); }
  bool IsReady();
  int PartitionCount();
  std::wstring ImpulseResponsePath();

  static constexpr int kPartitionSize = 1024;
  static constexpr int kFftSize = 2048;
  static constexpr int kLatencyFrames = kPartitionSize;
  static constexpr double kMaxSeconds = 30.0;
  static constexpr long long kMaxDecodedBytes = 104857600;

  // What one loaded file gives: its spectra and the delay lines sized for it,
  // all made before it is swapped in, so the mixer never allocates.
  struct Response;

 private:
  void BlockStep();
  void ClearState();

  std::mutex lock_;
  std::unique_ptr<Response> response_;  // under lock_
  bool ready_ = false;                  // under lock_
  std::atomic<bool> irLoaded_{false};
  int sampleRate_ = 44100;
  spatial::RealFft fft_;  // the mixer's plan
  std::vector<float> inputL_, inputR_;
  std::vector<float> time_;
  std::vector<spatial::Bin> accL_, accR_;
  std::vector<float> overlapL_, overlapR_;
  int inputFill_ = 0;
  int delayPos_ = 0;
  int delayFilled_ = 0;
  float mixPercent_ = 50.0f;
  float gainDb_ = 0.0f;
  std::atomic<bool> resetPending_{false};
};

// The instance, made on the first call.
ConvolutionReverb* GetConvolutionReverb();
// Loads on a worker thread, so a long file never holds up the window; a
// later request replaces one that has not started. Failures are silent.
void LoadImpulseResponseInBackground(const std::wstring& path);
