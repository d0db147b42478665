/*
 * Maps the audio layer's effect types to processors. Each stock type gets a Slot that casts the
 * opaque parameter pointer to that type's structure and forwards it, with blocks and resets, to
 * one DSP object. Any other type goes to MakeEngineStage. InstallEffectProcessors registers this
 * mapping with the audio layer.
 */
#include "audio/fx_factory.h"

#include "audio/engine_stages.h"
#include "audio/fx_compressor.h"
#include "audio/fx_dx8_reverb.h"
#include "audio/fx_echo.h"
#include "audio/fx_freeverb.h"
#include "audio/fx_gain.h"
#include "audio/fx_i3dl2_reverb.h"
#include "audio/fx_peakeq.h"

namespace fx {
namespace {

template <typename Dsp, typename Params>
class Slot : public audiolib::EffectProcessor {
 public:
  void SetParameters(const void* params) override {
    // A null parameter pointer is ignored; the cast relies on the slot's type matching the
    // parameters passed.
    if (params) dsp_.SetParams(*static_cast<const Params*>(params));
  }
  void Process(float* samples, int frames, int channels, int sample_rate) override {
    dsp_.Process(samples, frames, channels, sample_rate);
  }
  void Reset() override { dsp_.Reset(); }

 private:
  Dsp dsp_;
};

}  // namespace

std::unique_ptr<audiolib::EffectProcessor> MakeEffectProcessor(DWORD type) {
  switch (type) {
    case BASS_FX_BFX_FREEVERB: return std::make_unique<Slot<Freeverb, BASS_BFX_FREEVERB>>();
    case BASS_FX_BFX_ECHO4: return std::make_unique<Slot<Echo, BASS_BFX_ECHO4>>();
    case BASS_FX_BFX_VOLUME: return std::make_unique<Slot<Gain, BASS_BFX_VOLUME>>();
    case BASS_FX_BFX_PEAKEQ: return std::make_unique<Slot<PeakEq, BASS_BFX_PEAKEQ>>();
    case BASS_FX_BFX_COMPRESSOR2: return std::make_unique<Slot<Compressor, BASS_BFX_COMPRESSOR2>>();
    case BASS_FX_DX8_REVERB: return std::make_unique<Slot<Dx8Reverb, BASS_DX8_REVERB>>();
    case BASS_FX_DX8_I3DL2REVERB: return std::make_unique<Slot<I3dl2Reverb, BASS_DX8_I3DL2REVERB>>();
    // Types unknown here and to the engine stages yield null.
    default: return MakeEngineStage(type);
  }
}

void InstallEffectProcessors() { audiolib::SetEffectFactory(&MakeEffectProcessor); }

}  // namespace fx
