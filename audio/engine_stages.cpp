/*
 * Wraps the three engine DSP functions as effect slot processors. MakeEngineStage pairs each
 * per-block function with a reset for its engine, and EngineStage calls that reset before its
 * first block and whenever the slot is reset. Each per-block function reads its live settings from
 * the shared table, passes only stereo through, and works in place.
 */
#include "audio/engine_stages.h"

#include "audio/center_cancel.h"
#include "audio/convolution_reverb.h"
#include "audio/effect_values.h"
#include "audio/spatial_audio.h"

namespace {

// Relaxed loads suffice: each value is read once per block and needs no ordering with other data.
float P(int id) { return EffectState.params[static_cast<size_t>(id)].load(std::memory_order_relaxed); }

using StageProc = void (*)(float*, int, int, int);
using ResetProc = void (*)();

class EngineStage : public audiolib::EffectProcessor {
 public:
  EngineStage(StageProc process, ResetProc reset) : process_(process), reset_(reset) {}
  // Slot parameters are ignored; the settings come from the shared table instead.
  void SetParameters(const void*) override {}
  void Process(float* samples, int frames, int channels, int sampleRate) override {
    // A new slot resets its engine once before processing anything.
    if (fresh_) {
      reset_();
      fresh_ = false;
    }
    process_(samples, frames, channels, sampleRate);
  }
  void Reset() override { reset_(); }

 private:
  StageProc process_;
  ResetProc reset_;
  bool fresh_ = true;
};

void ResetCenterCancel() {
  // The centre cancel processor may be absent, so the reset is skipped then.
  if (CenterCancelProcessor* p = GetCenterCancelProcessor()) p->RequestReset();
}
void ResetConvolution() { GetConvolutionReverb()->RequestReset(); }
void ResetSpatial() { GetSpatialAudioEngine()->RequestReset(); }

}  // namespace

void ProcessCenterCancelDsp(float* samples, int frames, int channels, int) {
  if (!samples || channels != 2) return;
  CenterCancelProcessor* p = GetCenterCancelProcessor();
  if (!p || !p->IsReady()) return;
  // Percent to fraction: 40 becomes 0.4.
  p->SetAmount(P(kParamCenterCancel) / 100.0f);
  p->Process(samples, frames, samples);
}

void ProcessConvolutionDsp(float* samples, int frames, int channels, int sampleRate) {
  if (!samples || channels != 2) return;
  ConvolutionReverb* c = GetConvolutionReverb();
  c->SetMix(P(kParamConvMix));
  c->SetGainDb(P(kParamConvGain));
  c->Process(samples, frames, sampleRate);
}

void ProcessSpatialAudioDsp(float* samples, int frames, int channels, int) {
  if (!samples || channels != 2) return;
  SpatialAudioEngine* s = GetSpatialAudioEngine();
  if (!s->IsInitialized()) return;
  const float blend = P(kParam3DBlend) / 100.0f;
  // A blend of 0 or less skips the engine entirely, leaving the block dry.
  if (blend <= 0.0f) return;
  s->Process(samples, frames, blend);
}

std::unique_ptr<audiolib::EffectProcessor> MakeEngineStage(DWORD type) {
  switch (type) {
    case BASS_FX_TB_CENTERCANCEL: return std::make_unique<EngineStage>(&ProcessCenterCancelDsp, &ResetCenterCancel);
    case BASS_FX_TB_CONVOLUTION: return std::make_unique<EngineStage>(&ProcessConvolutionDsp, &ResetConvolution);
    case BASS_FX_TB_SPATIAL: return std::make_unique<EngineStage>(&ProcessSpatialAudioDsp, &ResetSpatial);
    // Returns null for any other type.
    default: return nullptr;
  }
}
