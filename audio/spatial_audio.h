// The 3D audio renderer: the stereo signal of the playing item rendered for
// headphones, either as two virtual loudspeakers in front of the listener
// (Binaural) or as a 5.1 layout upmixed from the stereo signal (5.1
// Surround), each source through the head-related transfer function of the
// binaural layer. Blocks of 128 frames behind two FIFOs; the output runs 128
// frames behind the input, and the dry part of a partial blend is delayed
// alike so the two never comb. One process-wide instance, never freed.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "platform/spatial/binaural.h"

enum SpatialAudioMode : int { kSpatialBinaural = 0, kSpatialSurround = 1 };

// The point at `azimuth` degrees on the unit circle around the origin (0
// straight ahead at -z, positive to the right at +x) as seen from a listener at
// (x, y, z), as a unit vector; straight ahead when the listener is on it.
spatial::Vector3 ComputeSourceDirection(float azimuth, float x, float y, float z);

// Where the sources stand: Binaural gives the left and right inputs' azimuths;
// 5.1 gives the loudspeakers FL, FR, C, SL, SR, RC (RC only with the rear
// speaker) with their gains and the output scale.
struct SpeakerPlacement {
  float azimuth;
  float gain;
};
std::array<float, 2> BinauralSourceAzimuths(float width, float rotation);
struct SurroundLayout {
  std::array<SpeakerPlacement, 6> speakers;
  int count;
  float scale;
};
SurroundLayout ComputeSurroundLayout(float width, float rotation, bool rearSpeaker);

class SpatialAudioEngine {
 public:
  static constexpr int kBlockFrames = 128;
  static constexpr int kInFifoFrames = 256;
  static constexpr int kOutFifoFrames = 16384;

  SpatialAudioEngine();
  ~SpatialAudioEngine();

  // User-interface thread. True when ready at this rate (at once when it
  // already is); false with ErrorText() set, the engine torn down.
  bool Initialize(int sampleRate);
  // Interleaved stereo float in place, blend 0..1 of rendered against dry.
  // Mixer thread; never waits: a block that finds the lock busy passes as it is.
  void Process(float* buffer, int frames, float blend);
  // 0 Binaural, 1 5.1 Surround; rebuilds the effects when initialised. A
  // failure leaves the engine not initialised (the sound then passes dry).
  void SetMode(int mode);
  void SetRearSpeaker(bool on) { rearSpeaker_.store(on); }
  // Any thread: the next Process first forgets the audio it holds.
  void RequestReset() { resetPending_.store(true); }

  bool IsInitialized() const { return initialised_.load(); }
  int Mode() const { return mode_.load(); }
  bool RearSpeaker() const { return rearSpeaker_.load(); }
  int SampleRate() const { return sampleRate_; }
  const std::wstring& ErrorText() const { return errorText_; }
  // Contexts made so far (each Initialize that had to rebuild makes one).
  int ContextsCreated() const { return contextsCreated_; }

 private:
  void TearDown();
  void ReleaseEffects();
  bool CreateEffects(int* failedIndex, int* code);
  void ResetFifos();
  void RenderBinauralBlock(float* left, float* right);
  void RenderSurroundBlock(float* left, float* right);

  std::mutex lock_;
  spatial::Context* context_ = nullptr;
  spatial::Hrtf* hrtf_ = nullptr;
  spatial::BinauralEffect* effectL_ = nullptr;
  spatial::BinauralEffect* effectR_ = nullptr;
  std::array<spatial::BinauralEffect*, 6> speakerEffects_{};
  std::array<float, kBlockFrames> monoIn_{}, outL_{}, outR_{}, savedL_{}, savedR_{}, accL_{}, accR_{};
  std::array<std::array<float, kBlockFrames>, 6> upmix_{};
  std::array<float, kBlockFrames> blockL_{}, blockR_{};
  std::array<float, kInFifoFrames> inFifoL_{}, inFifoR_{};
  int inFill_ = 0;
  std::array<float, kOutFifoFrames> outFifoL_{}, outFifoR_{};
  std::array<float, kOutFifoFrames> dryFifoL_{}, dryFifoR_{};  // the input of each rendered frame
  int outFill_ = 0;
  int sampleRate_ = 0;
  std::atomic<bool> initialised_{false};
  std::atomic<int> mode_{kSpatialBinaural};
  std::atomic<bool> rearSpeaker_{true};
  std::atomic<bool> resetPending_{false};
  std::wstring errorText_;
  int contextsCreated_ = 0;
};

// The instance, made on the first call.
SpatialAudioEngine* GetSpatialAudioEngine();
