// The convolution reverb: the playing stereo signal convolved with an impulse
// response the user picked as an audio file, mixed with the dry signal.
// Non-uniformly partitioned convolution in the frequency domain. The head of
// the response is in blocks of 1024 frames run on the mixer block by block,
// so the wet signal lags the input by one such block; the rest is in longer
// blocks (4096 to 32768 frames, chosen by the response's length for the
// least work) run on a worker thread, which has a whole long block's time
// for each: fewer, larger transforms for most of a long response. Each block
// of the response is transformed once at load, and the input's blocks meet
// them through frequency-domain delay lines. The spectra are kept as their
// real parts then their imaginary parts, so the products run four or eight
// bins at a time, each bin's sum in the order of the partitions.
// One process-wide instance (never freed): loads on any thread but the mixer,
// processing on the mixer thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/spatial/fft.h"

class ConvolutionReverb {
 public:
  ConvolutionReverb();
  ~ConvolutionReverb();
  ConvolutionReverb(const ConvolutionReverb&) = delete;
  ConvolutionReverb& operator=(const ConvolutionReverb&) = delete;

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
  // The response's length in head blocks (kPartitionSize frames).
  int PartitionCount();
  std::wstring ImpulseResponsePath();

  static constexpr int kPartitionSize = 1024;
  static constexpr int kFftSize = 2048;
  static constexpr int kLatencyFrames = kPartitionSize;
  static constexpr int kMaxTailBlock = 32768;
  // The tail block for a response of that many frames.
  static int TailBlockFor(long long frames);
  // Where the tail's blocks begin: a tail block's result is due two tail
  // blocks after its input began, which gives the worker one tail block's
  // time from its input's end.
  static constexpr int TailStart(int tailBlock) { return 2 * tailBlock - kLatencyFrames; }
  static constexpr double kMaxSeconds = 30.0;
  static constexpr long long kMaxDecodedBytes = 104857600;

  // What one loaded file gives: its spectra and the delay lines sized for it,
  // all made before it is swapped in, so the mixer never allocates.
  struct Response;

 private:
  void BlockStep();
  void ClearState();
  // The tail worker: started by a load, a job handed on the mixer each tail
  // block, and waited for before the next one or before the state changes.
  void StartWorker();
  void WaitTail();
  void HandTail();
  void WorkerLoop();
  void RunTail();

  std::mutex lock_;
  std::unique_ptr<Response> response_;  // under lock_
  bool ready_ = false;                  // under lock_
  std::atomic<bool> irLoaded_{false};
  int sampleRate_ = 44100;
  spatial::RealFft fft_;  // the mixer's plan
  std::vector<float> inputL_, inputR_;
  spatial::AlignedArray<float> time_;
  spatial::AlignedArray<spatial::Bin> spectrum_;
  std::vector<float> acc_;  // real parts, then imaginary parts
  std::vector<float> overlapL_, overlapR_;
  int inputFill_ = 0;
  int delayPos_ = 0;
  int delayFilled_ = 0;
  // The mixer's side of the tail: the input gathered for the next tail
  // block, and the two result buffers, one being played while the worker
  // fills the other.
  std::vector<float> tailIn_[2];
  std::vector<float> tailOut_[2][2];  // [buffer][side]
  int tailFront_ = 0;
  int tailPos_ = 0;
  int headSteps_ = 0;
  bool tailHanded_ = false;
  // The worker's side, touched only while a job runs (or while none can).
  std::vector<float> tailJobIn_[2];
  spatial::AlignedArray<float> tailTime_;
  spatial::AlignedArray<spatial::Bin> tailSpectrum_;
  std::vector<float> tailAcc_;
  std::vector<float> tailOverlap_[2];
  int tailBack_ = 1;
  int tailDelayPos_ = 0;
  int tailDelayFilled_ = 0;
  std::mutex jobMu_;
  std::condition_variable jobCv_;
  bool jobReady_ = false;
  bool jobBusy_ = false;
  bool quit_ = false;
  std::thread worker_;
  float mixPercent_ = 50.0f;
  float gainDb_ = 0.0f;
  std::atomic<bool> resetPending_{false};
};

// The instance, made on the first call.
ConvolutionReverb* GetConvolutionReverb();
// Loads on a worker thread, so a long file never holds up the window; a
// later request replaces one that has not started. A file that cannot be
// loaded is said, with its name.
void LoadImpulseResponseInBackground(const std::wstring& path);
