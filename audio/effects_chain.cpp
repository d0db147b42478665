/*
 * Builds and tears down the effects on the player's output stream from the shared EffectState.
 * ApplyEffects attaches what is missing for each enabled group: a stock effect whose parameters
 * come from the atomic parameter table, one of this file's DSP callbacks, or an engine slot. It
 * stores each handle in EffectState. ApplyLiveParameter later pushes one changed parameter into an
 * attached effect by reading back its parameters and rewriting only the fields derived from the
 * table. DetachEffectGroup and RemoveAllEffects remove by handle and zero it, so a later
 * ApplyEffects attaches afresh. The two DSP callbacks run on the mixer thread and ramp from the
 * last value they applied, kept in the atomics below.
 */
#include "audio/effects_chain.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "audio/center_cancel.h"
#include "audio/convolution_reverb.h"
#include "audio/effect_values.h"
#include "audio/fx_factory.h"
#include "audio/fx_gain.h"
#include "audio/spatial_audio.h"
#include "audio/volume.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/translate.h"
#include "platform/audiolib/bass.h"

namespace {

// Last gain and width the stages applied (mixer thread; reset by the
// user-interface thread when a stage is attached, before it runs).
std::atomic<float> g_last_volume_gain{1.0f};
std::atomic<float> g_last_width{1.0f};

// Changes glide over this many frames (about 6 ms at 44.1 kHz).
constexpr int kRampFrames = 256;

// The id is used as the index as it stands; each call is a fresh atomic load, so two calls may see
// different values.
float P(int id) { return EffectState.params[static_cast<std::size_t>(id)].load(); }

DWORD Out() { return PlayerState.output_stream; }

// Percent settings become fractions, with the wet side tripled. Mix 30 gives dry 0.7 and wet 0.9;
// room 50 gives 0.5.
BASS_BFX_FREEVERB FreeverbParams() {
  BASS_BFX_FREEVERB p{};
  p.fDryMix = 1.0f - P(kParamReverbMix) / 100.0f;
  p.fWetMix = 3.0f * P(kParamReverbMix) / 100.0f;
  p.fRoomSize = P(kParamReverbRoom) / 100.0f;
  p.fDamp = P(kParamReverbDamp) / 100.0f;
  p.fWidth = 1.0f;
  p.lMode = 0;
  p.lChannel = BASS_BFX_CHANALL;
  return p;
}

// The three settings pass through in their own units with no scaling; input gain stays at 0 dB.
BASS_DX8_REVERB Dx8Params() {
  BASS_DX8_REVERB p{};
  p.fInGain = 0.0f;
  p.fReverbMix = P(kParamDX8ReverbMix);
  p.fReverbTime = P(kParamDX8ReverbTime);
  p.fHighFreqRTRatio = P(kParamDX8HFRatio);
  return p;
}

// Only room, decay, diffusion and density follow the table; the room value is truncated to an int.
// Every other field is fixed.
BASS_DX8_I3DL2REVERB I3dl2Params() {
  BASS_DX8_I3DL2REVERB p{};
  p.lRoom = static_cast<int>(P(kParamI3DL2Room));
  p.lRoomHF = 0;
  p.flRoomRolloffFactor = 0.0f;
  p.flDecayTime = P(kParamI3DL2Decay);
  p.flDecayHFRatio = 0.83f;
  p.lReflections = -2602;
  p.flReflectionsDelay = 0.007f;
  p.lReverb = 200;
  p.flReverbDelay = 0.011f;
  p.flDiffusion = P(kParamI3DL2Diffusion);
  p.flDensity = P(kParamI3DL2Density);
  p.flHFReference = 5000.0f;
  return p;
}

// Mix 25 gives dry 0.75 and wet 0.25. The delay setting is in ms and the structure takes seconds,
// so 300 becomes 0.3.
BASS_BFX_ECHO4 EchoParams() {
  BASS_BFX_ECHO4 p{};
  p.fDryMix = 1.0f - P(kParamEchoMix) / 100.0f;
  p.fWetMix = P(kParamEchoMix) / 100.0f;
  p.fFeedback = P(kParamEchoFeedback) / 100.0f;
  p.fDelay = P(kParamEchoDelay) / 1000.0f;
  p.bStereo = TRUE;
  p.lChannel = BASS_BFX_CHANALL;
  return p;
}

BASS_BFX_VOLUME PreampParams() {
  BASS_BFX_VOLUME p{};
  p.lChannel = BASS_BFX_CHANALL;
  // Decibels to linear gain: 0 dB gives 1, +6 dB about 1.995, -6 dB about 0.501.
  p.fVolume = std::pow(10.0f, P(kParamEQPreamp) / 20.0f);
  return p;
}

// Each band is a separate peaking effect on band 0, with its own centre and a gain taken in dB
// straight from the table.
BASS_BFX_PEAKEQ BandParams(float centre, int id) {
  BASS_BFX_PEAKEQ p{};
  p.lBand = 0;
  p.fBandwidth = 2.5f;
  p.fQ = 0.0f;
  p.fCenter = centre;
  p.fGain = P(id);
  p.lChannel = BASS_BFX_CHANALL;
  return p;
}

BASS_BFX_COMPRESSOR2 CompressorParams() {
  BASS_BFX_COMPRESSOR2 p{};
  p.fGain = P(kParamCompGain);
  p.fThreshold = P(kParamCompThreshold);
  p.fRatio = P(kParamCompRatio);
  p.fAttack = P(kParamCompAttack);
  p.fRelease = P(kParamCompRelease);
  p.lChannel = BASS_BFX_CHANALL;
  return p;
}

// A zero handle means the channel took no effect; parameters are set only on a real handle. The
// caller stores the zero, so the next ApplyEffects tries again.
template <typename Params>
HFX Attach(DWORD type, const Params& params) {
  const HFX fx = BASS_ChannelSetFX(Out(), type, 0);
  if (fx) BASS_FXSetParameters(fx, &params);
  return fx;
}

// The handle is zeroed even when there is no output stream, so a handle from a freed stream is
// dropped rather than reused.
void RemoveFx(std::uint32_t& fx) {
  if (fx && Out()) BASS_ChannelRemoveFX(Out(), fx);
  fx = 0;
}

void RemoveDsp(std::uint32_t& dsp) {
  if (dsp && Out()) BASS_ChannelRemoveDSP(Out(), dsp);
  dsp = 0;
}

// Read-modify-write keeps the fields that carry no parameter as attached.
template <typename Params, typename Edit>
void Update(std::uint32_t fx, Edit edit) {
  // A zero handle, as for a group never attached, makes this a no-op.
  if (!fx) return;
  Params p{};
  // If the current parameters cannot be read, nothing is written.
  if (!BASS_FXGetParameters(fx, &p)) return;
  edit(p);
  BASS_FXSetParameters(fx, &p);
}

// Falls back to 44100 when the stream's info cannot be read or reports a rate of 0.
int OutputRate() {
  BASS_CHANNELINFO info{};
  return BASS_ChannelGetInfo(Out(), &info) && info.freq > 0 ? static_cast<int>(info.freq) : 44100;
}

// 3D audio that cannot start says why in a box when it knows, and the group
// goes off.
void AttachSpatialAudio() {
  EffectStateRecord& e = EffectState;
  SpatialAudioEngine* engine = GetSpatialAudioEngine();
  BASS_CHANNELINFO info{};
  // The engine is initialised at the stream's rate, and the slot is attached only if that
  // succeeds.
  if (BASS_ChannelGetInfo(Out(), &info) && engine->Initialize(static_cast<int>(info.freq))) {
    e.spatialDsp = BASS_ChannelSetFX(Out(), BASS_FX_TB_SPATIAL, 0);
    return;
  }
  if (!engine->ErrorText().empty())
    ShowMessage(engine->ErrorText(), MessageIcon::Error, Translate("3D Audio Error"));
  // Clearing the group's flag keeps later ApplyEffects calls from retrying, and showing the box,
  // on every call.
  e.groupEnabled[kGroup3DAudio].store(false);
}

// Only the channel count is checked.
bool StereoFloat(DWORD channel) {
  BASS_CHANNELINFO info{};
  return BASS_ChannelGetInfo(channel, &info) && info.chans == 2;
}

}  // namespace

void InstallEffectsChain() {
  fx::InstallEffectProcessors();
}

void ApplyRateAttribute(float factor) {
  // Nothing happens without a stream or with an unknown source rate. For example, factor 1.5 at a
  // source rate of 44100 sets 66150.
  if (!Out() || PlayerState.source_rate <= 0) return;
  BASS_ChannelSetAttribute(Out(), BASS_ATTRIB_FREQ, factor * PlayerState.source_rate);
}

void ApplyEffects() {
  if (!Out()) return;
  SyncEffectMixerValues();
  EffectStateRecord& e = EffectState;
  const int algorithm = Settings.Effects.ReverbAlgorithm;
  // The algorithm changed behind our back (a settings change): rebuild it.
  if (e.reverbFx && e.reverbFxAlgorithm != algorithm) DetachReverb();
  // Algorithm 0 attaches no reverb. A value that matches no branch leaves reverbFx at 0, and
  // reverbFxAlgorithm is then set to 0.
  if (algorithm > 0 && !e.reverbFx) {
    if (algorithm == kReverbFreeverb) e.reverbFx = Attach(BASS_FX_BFX_FREEVERB, FreeverbParams());
    else if (algorithm == kReverbDX8) e.reverbFx = Attach(BASS_FX_DX8_REVERB, Dx8Params());
    else if (algorithm == kReverbI3DL2) e.reverbFx = Attach(BASS_FX_DX8_I3DL2REVERB, I3dl2Params());
    // The algorithm is recorded only for a live handle; ApplyLiveParameter requires it to match
    // before writing that algorithm's structure.
    e.reverbFxAlgorithm = e.reverbFx ? algorithm : 0;
  }
  // Each element is attached only while its handle is 0, so repeated calls never stack duplicates.
  if (e.groupEnabled[kGroupEcho] && !e.echoFx) e.echoFx = Attach(BASS_FX_BFX_ECHO4, EchoParams());
  if (e.groupEnabled[kGroupEQ]) {
    if (!e.eqPreampFx) e.eqPreampFx = Attach(BASS_FX_BFX_VOLUME, PreampParams());
    if (!e.eqBassFx) e.eqBassFx = Attach(BASS_FX_BFX_PEAKEQ, BandParams(Settings.Advanced.EQBassFreq, kParamEQBass));
    if (!e.eqMidFx) e.eqMidFx = Attach(BASS_FX_BFX_PEAKEQ, BandParams(Settings.Advanced.EQMidFreq, kParamEQMid));
    if (!e.eqTrebleFx)
      e.eqTrebleFx = Attach(BASS_FX_BFX_PEAKEQ, BandParams(Settings.Advanced.EQTrebleFreq, kParamEQTreble));
  }
  if (e.groupEnabled[kGroupCompressor] && !e.compressorFx)
    e.compressorFx = Attach(BASS_FX_BFX_COMPRESSOR2, CompressorParams());
  if (e.groupEnabled[kGroupStereoWidth] && !e.widthDsp) {
    // The ramp start is seeded with the current setting before attaching, so the first block does
    // not glide from a stale width. For example, 150 becomes 1.5.
    g_last_width.store(P(kParamStereoWidth) / 100.0f);
    e.widthDsp = BASS_ChannelSetDSP(Out(), &ProcessStereoWidthDsp, nullptr, 0);
  }
  // Our own engines sit in effect slots (a seek resets them); each is made or
  // readied here, on this thread, so the mixer never allocates for it.
  if (e.groupEnabled[kGroupCenterCancel] && !e.centerCancelDsp) {
    EnsureCenterCancelProcessor(OutputRate());
    e.centerCancelDsp = BASS_ChannelSetFX(Out(), BASS_FX_TB_CENTERCANCEL, 0);
  }
  if (e.groupEnabled[kGroupConvolution] && !e.convolutionDsp) {
    ConvolutionReverb* reverb = GetConvolutionReverb();
    // Without an impulse response the slot is still attached, but the reverb is not prepared.
    if (reverb->HasImpulseResponse()) reverb->Prepare(OutputRate());
    e.convolutionDsp = BASS_ChannelSetFX(Out(), BASS_FX_TB_CONVOLUTION, 0);
  }
  if (e.groupEnabled[kGroup3DAudio] && !e.spatialDsp) AttachSpatialAudio();
  ApplyVolume();
  if (!Settings.Advanced.LegacyVolume && !e.volumeDsp) {
    // Seeding the last gain with the present gain makes the first block start at the right level
    // instead of ramping from an old one.
    g_last_volume_gain.store(VolumeGain(e.volume, e.muted));
    e.volumeDsp = BASS_ChannelSetDSP(Out(), &ProcessVolumeDsp, nullptr, kVolumeDspPriority);
  }
}

// Zeroing the algorithm makes every reverb branch of ApplyLiveParameter skip until a new reverb is
// attached.
void DetachReverb() {
  RemoveFx(EffectState.reverbFx);
  EffectState.reverbFxAlgorithm = 0;
}

// Groups not listed here do nothing.
void DetachEffectGroup(int group) {
  EffectStateRecord& e = EffectState;
  switch (group) {
    case kGroupReverb: DetachReverb(); break;
    case kGroupEcho: RemoveFx(e.echoFx); break;
    case kGroupEQ:
      RemoveFx(e.eqPreampFx);
      RemoveFx(e.eqBassFx);
      RemoveFx(e.eqMidFx);
      RemoveFx(e.eqTrebleFx);
      break;
    case kGroupCompressor: RemoveFx(e.compressorFx); break;
    case kGroupStereoWidth: RemoveDsp(e.widthDsp); break;
    case kGroupCenterCancel: RemoveFx(e.centerCancelDsp); break;
    case kGroupConvolution: RemoveFx(e.convolutionDsp); break;
    case kGroup3DAudio: RemoveFx(e.spatialDsp); break;
    default: break;
  }
}

// Stock effects go first, then the width DSP, then the engine slots, then the volume DSP. Each
// handle ends at 0.
void RemoveAllEffects() {
  EffectStateRecord& e = EffectState;
  for (std::uint32_t* fx : {&e.reverbFx, &e.echoFx, &e.eqPreampFx, &e.eqBassFx, &e.eqMidFx, &e.eqTrebleFx,
                            &e.compressorFx})
    RemoveFx(*fx);
  e.reverbFxAlgorithm = 0;
  RemoveDsp(e.widthDsp);
  // The engines' stages are effect slots.
  for (std::uint32_t* fx : {&e.centerCancelDsp, &e.convolutionDsp, &e.spatialDsp}) RemoveFx(*fx);
  RemoveDsp(e.volumeDsp);
}

void ApplyLiveParameter(int id) {
  EffectStateRecord& e = EffectState;
  const int algorithm = Settings.Effects.ReverbAlgorithm;
  // Parameters are routed by id range, which relies on each effect's ids being contiguous.
  if (id >= kParamReverbMix && id <= kParamReverbDamp) {
    // Both the setting and the attached algorithm must be Freeverb, because the three reverbs use
    // different parameter structures on the same handle.
    if (e.reverbFx && algorithm == kReverbFreeverb && e.reverbFxAlgorithm == kReverbFreeverb)
      Update<BASS_BFX_FREEVERB>(e.reverbFx, [](BASS_BFX_FREEVERB& p) {
        const BASS_BFX_FREEVERB n = FreeverbParams();
        p.fDryMix = n.fDryMix;
        p.fWetMix = n.fWetMix;
        p.fRoomSize = n.fRoomSize;
        p.fDamp = n.fDamp;
      });
  } else if (id >= kParamDX8ReverbTime && id <= kParamDX8ReverbMix) {
    if (e.reverbFx && algorithm == kReverbDX8 && e.reverbFxAlgorithm == kReverbDX8)
      Update<BASS_DX8_REVERB>(e.reverbFx, [](BASS_DX8_REVERB& p) {
        p.fReverbMix = P(kParamDX8ReverbMix);
        p.fReverbTime = P(kParamDX8ReverbTime);
        p.fHighFreqRTRatio = P(kParamDX8HFRatio);
      });
  } else if (id >= kParamI3DL2Room && id <= kParamI3DL2Density) {
    if (e.reverbFx && algorithm == kReverbI3DL2 && e.reverbFxAlgorithm == kReverbI3DL2)
      Update<BASS_DX8_I3DL2REVERB>(e.reverbFx, [](BASS_DX8_I3DL2REVERB& p) {
        p.lRoom = static_cast<int>(P(kParamI3DL2Room));
        p.flDecayTime = P(kParamI3DL2Decay);
        p.flDiffusion = P(kParamI3DL2Diffusion);
        p.flDensity = P(kParamI3DL2Density);
      });
  } else if (id >= kParamEchoDelay && id <= kParamEchoMix) {
    // Echo has one effect type, so no algorithm check is needed; Update itself skips a zero
    // handle.
    Update<BASS_BFX_ECHO4>(e.echoFx, [](BASS_BFX_ECHO4& p) {
      const BASS_BFX_ECHO4 n = EchoParams();
      p.fDryMix = n.fDryMix;
      p.fWetMix = n.fWetMix;
      p.fFeedback = n.fFeedback;
      p.fDelay = n.fDelay;
    });
  } else if (id == kParamEQPreamp) {
    if (e.eqPreampFx) {
      // Every preamp field is derived, so the whole structure is written without reading it back.
      const BASS_BFX_VOLUME p = PreampParams();
      BASS_FXSetParameters(e.eqPreampFx, &p);
    }
  } else if (id >= kParamEQBass && id <= kParamEQTreble) {
    // Ids other than bass and mid in this range select the treble band.
    const std::uint32_t band = id == kParamEQBass ? e.eqBassFx : id == kParamEQMid ? e.eqMidFx : e.eqTrebleFx;
    Update<BASS_BFX_PEAKEQ>(band, [id](BASS_BFX_PEAKEQ& p) { p.fGain = P(id); });
  } else if (id >= kParamCompThreshold && id <= kParamCompGain) {
    Update<BASS_BFX_COMPRESSOR2>(e.compressorFx, [](BASS_BFX_COMPRESSOR2& p) {
      const BASS_BFX_COMPRESSOR2 n = CompressorParams();
      p.fThreshold = n.fThreshold;
      p.fRatio = n.fRatio;
      p.fAttack = n.fAttack;
      p.fRelease = n.fRelease;
      p.fGain = n.fGain;
    });
  } else if (id == kParam3DMode) {
    // The setting is read as a switch: 0.5 and above selects surround, below it binaural.
    GetSpatialAudioEngine()->SetMode(P(id) >= 0.5f ? kSpatialSurround : kSpatialBinaural);
  } else if (id == kParam3DRearSpeaker) {
    GetSpatialAudioEngine()->SetRearSpeaker(P(id) >= 0.5f);
  }
  // 26-32 and 35-37 are read by the stages at every block.
}

// Mid/side width: mid is kept and side is scaled by w. For L=1 and R=0, mid and side are each 0.5.
// w=0 gives 0.5/0.5 (mono), w=1 leaves the frame unchanged, and w=2 gives 1.5/-0.5.
void ProcessStereoWidthDsp(std::uint32_t, std::uint32_t channel, void* buffer, std::uint32_t length, void*) {
  // Anything but two channels passes through unchanged.
  if (!buffer || !StereoFloat(channel)) return;
  float* s = static_cast<float*>(buffer);
  // The length is in bytes; for example, 4096 bytes of stereo float are 512 frames.
  const int frames = static_cast<int>(length / (2 * sizeof(float)));
  const float target = P(kParamStereoWidth) / 100.0f;
  const float from = g_last_width.load(std::memory_order_relaxed);
  // A change glides over at most 256 frames, or over the whole block if it is shorter. From 1.0 to
  // 1.5 the step is 0.5/256, and frame 255 reaches 1.5.
  const int ramp = from == target ? 0 : std::min(frames, kRampFrames);
  const float step = ramp > 0 ? (target - from) / static_cast<float>(ramp) : 0.0f;
  float w = from;
  for (int f = 0; f < frames; ++f) {
    w = f < ramp ? w + step : target;
    const float l = s[2 * f];
    const float r = s[2 * f + 1];
    const float mid = (l + r) * 0.5f;
    const float side = (l - r) * 0.5f * w;
    s[2 * f] = mid + side;
    s[2 * f + 1] = mid - side;
  }
  // The target is stored only after a non-empty block, so an empty block does not cut a ramp
  // short.
  if (frames > 0) g_last_width.store(target, std::memory_order_relaxed);
}

void ProcessVolumeDsp(std::uint32_t, std::uint32_t channel, void* buffer, std::uint32_t length, void*) {
  // In legacy volume mode the stage leaves samples untouched.
  if (!buffer || EffectState.legacyVolume.load(std::memory_order_relaxed)) return;
  BASS_CHANNELINFO info{};
  if (!BASS_ChannelGetInfo(channel, &info) || info.chans == 0) return;
  const bool muted = EffectState.muted.load(std::memory_order_relaxed);
  const float v = EffectState.volume.load(std::memory_order_relaxed);
  const float target = VolumeGain(v, muted);
  const float from = g_last_volume_gain.load(std::memory_order_relaxed);
  // At unity with no ramp pending, the block is left untouched.
  if (target == 1.0f && from == 1.0f) return;
  const int channels = static_cast<int>(info.chans);
  // For example, 8192 bytes in stereo are 1024 frames.
  const int frames = static_cast<int>(length / (sizeof(float) * static_cast<std::uint32_t>(channels)));
  fx::RampGain(static_cast<float*>(buffer), frames, channels, from, target, kRampFrames);
  if (frames > 0) g_last_volume_gain.store(target, std::memory_order_relaxed);
}
