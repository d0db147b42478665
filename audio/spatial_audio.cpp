/*
 * Renders the playing item's stereo signal through binaural effects in fixed 128-frame blocks,
 * with free functions giving source directions and the 5.1 speaker layout. Initialize builds the
 * context, HRTF and current mode's effects under the lock, and SetMode rebuilds only the effects;
 * a failure in either leaves initialised_ false. Process, on the mixer thread, gathers input into
 * whole blocks, renders each, appends rendered and dry copies to the output FIFOs, then hands out
 * the oldest frames.
 */
#include "audio/spatial_audio.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "audio/effect_values.h"
#include "base/text.h"

namespace {

constexpr int kBlock = SpatialAudioEngine::kBlockFrames;
const char* const kSpeakerLabels[6] = {"FL", "FR", "C", "SL", "SR", "RC"};

// The last warning or error of the binaural layer, for the error text. Written
// only inside Initialize, under the engine's lock.
std::string g_log_text;

// Only levels 1 and 2 are kept; each such message replaces the last, clipped to 1023 bytes.
void CaptureSteamAudioLogMessage(int level, const char* message) {
  if (level != 1 && level != 2) return;
  g_log_text = message ? message : "(null)";
  if (g_log_text.size() > 1023) g_log_text.resize(1023);
}

// A relaxed read of each parameter on its own, so one block may combine a new width with an older
// rotation.
float Param(int id) { return EffectState.params[static_cast<size_t>(id)].load(std::memory_order_relaxed); }

spatial::Vector3 Listener() { return {Param(kParam3DListenerX), Param(kParam3DListenerY), Param(kParam3DListenerZ)}; }

std::wstring LogTextWide() {
  std::wstring w = Utf8ToWide(g_log_text);
  if (w.size() > 512) w.resize(512);
  return w;
}

}  // namespace

// Degrees become radians and the listener's position is subtracted, with y negated. Azimuth 90
// from the origin gives (1, 0, 0), to the right; azimuth 0 gives (0, 0, -1).
spatial::Vector3 ComputeSourceDirection(float azimuth, float x, float y, float z) {
  const float a = azimuth * 0.017453292f;
  const spatial::Vector3 v{std::sin(a) - x, -y, -std::cos(a) - z};
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // The listener stands on the point: there is no direction, and dividing by the near-zero length
  // is avoided.
  if (len < 0.0001f) return {0.0f, 0.0f, -1.0f};
  return {v.x / len, v.y / len, v.z / len};
}

// Rotation turns both sources the same way: width 30 and rotation 10 give -40 and 20 degrees.
std::array<float, 2> BinauralSourceAzimuths(float width, float rotation) {
  return {-width - rotation, width - rotation};
}

SurroundLayout ComputeSurroundLayout(float w, float r, bool rear) {
  // Sides go behind at 180 - w/2 with the rear speaker, else just past 90 degrees: width 30 gives
  // 165 or 99.9. RC is always placed but counted only with the rear speaker.
  const float side = rear ? 180.0f - w * 0.5f : w * 0.33f + 90.0f;
  SurroundLayout layout{};
  layout.speakers = {SpeakerPlacement{r - w, 0.9f}, SpeakerPlacement{r + w, 0.9f}, SpeakerPlacement{r, 0.7f},
                     SpeakerPlacement{r - side, 1.0f}, SpeakerPlacement{side + r, 1.0f},
                     SpeakerPlacement{r + 180.0f, 1.0f}};
  layout.count = rear ? 6 : 5;
  layout.scale = rear ? 0.33f : 0.38f;
  return layout;
}

SpatialAudioEngine::SpatialAudioEngine() = default;
SpatialAudioEngine::~SpatialAudioEngine() { TearDown(); }

// Releases the Binaural pair and all six speaker effects whatever the mode, so after a mode switch
// none of the old set is kept.
void SpatialAudioEngine::ReleaseEffects() {
  spatial::iplBinauralEffectRelease(&effectL_);
  spatial::iplBinauralEffectRelease(&effectR_);
  for (auto& e : speakerEffects_) spatial::iplBinauralEffectRelease(&e);
}

void SpatialAudioEngine::TearDown() {
  // Cleared before anything is released so a Process that checks it afterwards skips rendering.
  initialised_.store(false);
  ReleaseEffects();
  spatial::iplHRTFRelease(&hrtf_);
  spatial::iplContextRelease(&context_);
}

// The effects of the current mode; on failure the index that failed (-1 left,
// -2 right in Binaural, else the speaker) and the layer's code.
bool SpatialAudioEngine::CreateEffects(int* failedIndex, int* code) {
  // All six speaker effects are made even when the rear speaker is off, so SetRearSpeaker needs no
  // rebuild.
  if (mode_.load() == kSpatialSurround) {
    for (int i = 0; i < 6; ++i) {
      const int e = spatial::iplBinauralEffectCreate(context_, sampleRate_, kBlock, hrtf_, &speakerEffects_[i]);
      if (e != spatial::kSpatialOk) {
        *failedIndex = i;
        *code = e;
        return false;
      }
    }
    return true;
  }
  int e = spatial::iplBinauralEffectCreate(context_, sampleRate_, kBlock, hrtf_, &effectL_);
  if (e != spatial::kSpatialOk) {
    *failedIndex = -1;
    *code = e;
    return false;
  }
  e = spatial::iplBinauralEffectCreate(context_, sampleRate_, kBlock, hrtf_, &effectR_);
  if (e != spatial::kSpatialOk) {
    *failedIndex = -2;
    *code = e;
    return false;
  }
  return true;
}

void SpatialAudioEngine::ResetFifos() {
  // Each output FIFO starts with one block of silence, so the first Process hands out silence
  // while its first block is rendered; this is the 128-frame delay.
  inFill_ = 0;
  std::fill(outFifoL_.begin(), outFifoL_.begin() + kBlock, 0.0f);
  std::fill(outFifoR_.begin(), outFifoR_.begin() + kBlock, 0.0f);
  std::fill(dryFifoL_.begin(), dryFifoL_.begin() + kBlock, 0.0f);
  std::fill(dryFifoR_.begin(), dryFifoR_.begin() + kBlock, 0.0f);
  outFill_ = kBlock;
  for (spatial::BinauralEffect* e : {effectL_, effectR_}) spatial::iplBinauralEffectReset(e);
  for (spatial::BinauralEffect* e : speakerEffects_) spatial::iplBinauralEffectReset(e);
}

bool SpatialAudioEngine::Initialize(int sampleRate) {
  std::lock_guard<std::mutex> lock(lock_);
  errorText_.clear();
  // Already running at this rate: nothing is rebuilt and true is returned at once; another rate
  // tears down and rebuilds from the context up.
  if (initialised_.load()) {
    if (sampleRate == sampleRate_) return true;
    TearDown();
  }
  sampleRate_ = sampleRate;
  g_log_text.clear();
  int e = spatial::iplContextCreate(&CaptureSteamAudioLogMessage, &context_);
  if (e != spatial::kSpatialOk) {
    errorText_ = g_log_text.empty()
                     ? fmt::format(L"3D audio context creation failed (error {}).", e)
                     : fmt::format(L"3D audio context creation failed (error {}): {}", e, LogTextWide());
    TearDown();
    return false;
  }
  ++contextsCreated_;
  g_log_text.clear();
  e = spatial::iplHRTFCreate(context_, sampleRate, kBlock, &hrtf_);
  if (e != spatial::kSpatialOk) {
    errorText_ = g_log_text.empty()
                     ? fmt::format(L"HRTF creation failed (error {}, sample rate {} Hz). The audio format may be "
                                   L"unsupported.",
                                   e, sampleRate)
                     : fmt::format(L"HRTF creation failed (error {}): {}", e, LogTextWide());
    TearDown();
    return false;
  }
  int failed = 0;
  // failed holds -1 or -2 for the Binaural pair, otherwise the speaker index that picks the label.
  if (!CreateEffects(&failed, &e)) {
    if (failed == -1) errorText_ = fmt::format(L"Binaural effect (L) creation failed (error {}).", e);
    else if (failed == -2) errorText_ = fmt::format(L"Binaural effect (R) creation failed (error {}).", e);
    else
      errorText_ = fmt::format(L"{} mode: binaural effect ({}) creation failed (error {}).", L"5.1 Surround",
                               Utf8ToWide(kSpeakerLabels[failed]), e);
    TearDown();
    return false;
  }
  // The first use of each effect happens here rather than on the mixer.
  monoIn_.fill(0.0f);
  for (spatial::BinauralEffect* fx : {effectL_, effectR_})
    if (fx) spatial::iplBinauralEffectApply(fx, {0.0f, 0.0f, -1.0f}, monoIn_.data(), outL_.data(), outR_.data());
  for (spatial::BinauralEffect* fx : speakerEffects_)
    if (fx) spatial::iplBinauralEffectApply(fx, {0.0f, 0.0f, -1.0f}, monoIn_.data(), outL_.data(), outR_.data());
  ResetFifos();
  resetPending_.store(false);
  initialised_.store(true);
  return true;
}

void SpatialAudioEngine::SetMode(int mode) {
  // Any value of 1 or more selects Surround and anything else Binaural, so SetMode(2) is Surround.
  mode = mode >= 1 ? kSpatialSurround : kSpatialBinaural;
  std::lock_guard<std::mutex> lock(lock_);
  if (mode == mode_.load()) return;
  const bool was = initialised_.load();
  initialised_.store(false);
  ReleaseEffects();
  mode_.store(mode);
  // Without a running engine or an HRTF only the mode is stored; the next Initialize builds the
  // effects for it, since initialised_ is now false.
  if (!was || !hrtf_) return;
  int failed = 0, code = 0;
  if (!CreateEffects(&failed, &code)) {
    ReleaseEffects();
    return;
  }
  ResetFifos();
  initialised_.store(true);
}

// Each input channel is a mono source at its own azimuth; the left result is kept in
// savedL_/savedR_ because outL_/outR_ are reused, and the sum is scaled by 0.707.
void SpatialAudioEngine::RenderBinauralBlock(float* left, float* right) {
  const std::array<float, 2> az = BinauralSourceAzimuths(Param(kParam3DWidth), Param(kParam3DRotation));
  const spatial::Vector3 at = Listener();
  std::copy(left, left + kBlock, monoIn_.begin());
  spatial::iplBinauralEffectApply(effectL_, ComputeSourceDirection(az[0], at.x, at.y, at.z), monoIn_.data(),
                                  savedL_.data(), savedR_.data());
  std::copy(right, right + kBlock, monoIn_.begin());
  spatial::iplBinauralEffectApply(effectR_, ComputeSourceDirection(az[1], at.x, at.y, at.z), monoIn_.data(),
                                  outL_.data(), outR_.data());
  for (int i = 0; i < kBlock; ++i) {
    left[i] = (savedL_[i] + outL_[i]) * 0.707f;
    right[i] = (savedR_[i] + outR_[i]) * 0.707f;
  }
}

void SpatialAudioEngine::RenderSurroundBlock(float* left, float* right) {
  // Centre and rear centre are scaled sums, sides add the channel difference. For l = 1, r = 0: C
  // 0.3, SL 1.0, SR -0.5, RC 0.45.
  for (int i = 0; i < kBlock; ++i) {
    const float l = left[i], r = right[i];
    upmix_[0][i] = l;
    upmix_[1][i] = r;
    upmix_[2][i] = 0.6f * (l + r) / 2.0f;
    upmix_[3][i] = 0.5f * l + (l - r) / 2.0f;
    upmix_[4][i] = 0.5f * r - (l - r) / 2.0f;
    upmix_[5][i] = 0.9f * (l + r) / 2.0f;
  }
  const SurroundLayout layout =
      ComputeSurroundLayout(Param(kParam3DWidth), Param(kParam3DRotation), rearSpeaker_.load());
  const spatial::Vector3 at = Listener();
  accL_.fill(0.0f);
  accR_.fill(0.0f);
  // Only the first count speakers are rendered, each weighted by its gain before the final scale.
  for (int s = 0; s < layout.count; ++s) {
    const SpeakerPlacement& sp = layout.speakers[static_cast<size_t>(s)];
    std::copy(upmix_[s].begin(), upmix_[s].end(), monoIn_.begin());
    spatial::iplBinauralEffectApply(speakerEffects_[s], ComputeSourceDirection(sp.azimuth, at.x, at.y, at.z),
                                    monoIn_.data(), outL_.data(), outR_.data());
    for (int i = 0; i < kBlock; ++i) {
      accL_[i] += sp.gain * outL_[i];
      accR_[i] += sp.gain * outR_[i];
    }
  }
  for (int i = 0; i < kBlock; ++i) {
    left[i] = accL_[i] * layout.scale;
    right[i] = accR_[i] * layout.scale;
  }
}

void SpatialAudioEngine::Process(float* buffer, int frames, float blend) {
  if (!buffer || frames <= 0 || !initialised_.load()) return;
  // Never waits on the lock; initialised_ is checked again under it because Initialize or SetMode
  // may have cleared it in between.
  std::unique_lock<std::mutex> lock(lock_, std::try_to_lock);
  if (!lock.owns_lock() || !initialised_.load()) return;
  // A requested reset runs here, on the mixer thread under the lock, so it never races the FIFOs.
  if (resetPending_.exchange(false)) ResetFifos();
  const bool surround = mode_.load() == kSpatialSurround;

  int consumed = 0;
  // Held input plus this call's frames make at least one block. After a reset, 300 frames render
  // two blocks (outFill_ 128 to 384), 44 are kept, 300 go out and 84 stay.
  if (inFill_ + frames >= kBlock) {
    while (outFill_ + kBlock <= kOutFifoFrames) {
      const int e = std::min(inFill_, kBlock);
      std::copy(inFifoL_.begin(), inFifoL_.begin() + e, blockL_.begin());
      std::copy(inFifoR_.begin(), inFifoR_.begin() + e, blockR_.begin());
      std::copy(inFifoL_.begin() + e, inFifoL_.begin() + inFill_, inFifoL_.begin());
      std::copy(inFifoR_.begin() + e, inFifoR_.begin() + inFill_, inFifoR_.begin());
      inFill_ -= e;
      for (int i = e; i < kBlock; ++i, ++consumed) {
        blockL_[i] = buffer[2 * consumed];
        blockR_[i] = buffer[2 * consumed + 1];
      }
      std::copy(blockL_.begin(), blockL_.end(), dryFifoL_.begin() + outFill_);
      std::copy(blockR_.begin(), blockR_.end(), dryFifoR_.begin() + outFill_);
      if (surround) RenderSurroundBlock(blockL_.data(), blockR_.data());
      else RenderBinauralBlock(blockL_.data(), blockR_.data());
      std::copy(blockL_.begin(), blockL_.end(), outFifoL_.begin() + outFill_);
      std::copy(blockR_.begin(), blockR_.end(), outFifoR_.begin() + outFill_);
      outFill_ += kBlock;
      if (frames - consumed + inFill_ < kBlock) break;
    }
  }
  // The audio layer hands at most 4096 frames a call, so everything fits.
  const int keep = std::min(frames - consumed, kInFifoFrames - inFill_);
  for (int i = 0; i < keep; ++i) {
    inFifoL_[static_cast<size_t>(inFill_ + i)] = buffer[2 * (consumed + i)];
    inFifoR_[static_cast<size_t>(inFill_ + i)] = buffer[2 * (consumed + i) + 1];
  }
  inFill_ += keep;

  // Only the m oldest frames are replaced; any frames past them keep their input.
  const int m = std::min(frames, outFill_);
  if (blend >= 1.0f) {
    for (int i = 0; i < m; ++i) {
      buffer[2 * i] = outFifoL_[i];
      buffer[2 * i + 1] = outFifoR_[i];
    }
  } else {
    // The dry part is the input of the same rendered frame, 128 frames back.
    for (int i = 0; i < m; ++i) {
      buffer[2 * i] = blend * outFifoL_[i] + (1.0f - blend) * dryFifoL_[i];
      buffer[2 * i + 1] = blend * outFifoR_[i] + (1.0f - blend) * dryFifoR_[i];
    }
  }
  for (auto* fifo : {&outFifoL_, &outFifoR_, &dryFifoL_, &dryFifoR_})
    std::copy(fifo->begin() + m, fifo->begin() + outFill_, fifo->begin());
  outFill_ -= m;
}

SpatialAudioEngine* GetSpatialAudioEngine() {
  // Never freed: the mixer may hold it at any time.
  static SpatialAudioEngine* const instance = new SpatialAudioEngine();
  return instance;
}
