// The effect values every stage of the chain reads: the group and parameter
// numbers and the process-wide effect state, with the mirrors the mixer
// thread reads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

enum EffectGroup : int {
  kGroupReverb = 0,
  kGroupEcho = 1,
  kGroupEQ = 2,
  kGroupCompressor = 3,
  kGroupStereoWidth = 4,
  kGroupCenterCancel = 5,
  kGroupConvolution = 6,
  kGroup3DAudio = 7,
};
constexpr int kEffectGroupCount = 8;

enum ReverbAlgorithm : int { kReverbOff = 0, kReverbFreeverb = 1, kReverbDX8 = 2, kReverbI3DL2 = 3 };

enum EffectParameterId : int {
  kParamVolume = 0,
  kParamPitch = 1,
  kParamTempo = 2,
  kParamRate = 3,
  kParamReverbMix = 4,
  kParamReverbRoom = 5,
  kParamReverbDamp = 6,
  kParamDX8ReverbTime = 7,
  kParamDX8HFRatio = 8,
  kParamDX8ReverbMix = 9,
  kParamI3DL2Room = 10,
  kParamI3DL2Decay = 11,
  kParamI3DL2Diffusion = 12,
  kParamI3DL2Density = 13,
  kParamEchoDelay = 14,
  kParamEchoFeedback = 15,
  kParamEchoMix = 16,
  kParamEQPreamp = 17,
  kParamEQBass = 18,
  kParamEQMid = 19,
  kParamEQTreble = 20,
  kParamCompThreshold = 21,
  kParamCompRatio = 22,
  kParamCompAttack = 23,
  kParamCompRelease = 24,
  kParamCompGain = 25,
  kParamStereoWidth = 26,
  kParamCenterCancel = 27,
  kParamConvMix = 28,
  kParamConvGain = 29,
  kParam3DBlend = 30,
  kParam3DWidth = 31,
  kParam3DRotation = 32,
  kParam3DMode = 33,
  kParam3DRearSpeaker = 34,
  kParam3DListenerX = 35,
  kParam3DListenerY = 36,
  kParam3DListenerZ = 37,
};
constexpr int kEffectParameterCount = 38;

// The process-wide effect state. params and groupEnabled are read by the DSP
// callbacks on the mixer thread; the handles belong to the user-interface thread.
struct EffectStateRecord {
  std::array<std::atomic<float>, kEffectParameterCount> params{};  // ids 4..37
  std::array<std::atomic<bool>, kEffectGroupCount> groupEnabled{};
  // Mirrors of the settings the volume stage reads on the mixer thread.
  std::atomic<float> volume{1.0f};
  std::atomic<bool> muted{false};
  std::atomic<bool> legacyVolume{false};

  std::uint32_t reverbFx = 0;
  int reverbFxAlgorithm = 0;  // the algorithm reverbFx was made for
  std::uint32_t echoFx = 0;
  std::uint32_t eqPreampFx = 0, eqBassFx = 0, eqMidFx = 0, eqTrebleFx = 0;
  std::uint32_t compressorFx = 0;
  std::uint32_t widthDsp = 0, centerCancelDsp = 0, convolutionDsp = 0, spatialDsp = 0, volumeDsp = 0;

  int currentParameter = 0;
  std::atomic<int> spatialStep{0};
};

extern EffectStateRecord EffectState;

// Copies volume, mute and legacy volume into the mirrors the mixer reads;
// whoever changes Settings.Playback.Volume, PlayerState.muted or
// Settings.Advanced.LegacyVolume calls it.
void SyncEffectMixerValues();
