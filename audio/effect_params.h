// The effect parameters: 38 numbered values (volume, pitch, tempo, rate and
// the parameters of eight effect groups), the walk through those active now,
// their keyboard commands and what each change does to the playing channel.
// User-interface thread only; the mixer thread reads the mirrored atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/messages.h"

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

struct EffectParameterInfo {
  std::int32_t id;
  const char* name;
  const char* unitSuffix;
  float min;
  float max;
  float step;
  float defaultValue;
  std::int32_t group;  // -1 for a stream parameter
  std::int32_t reserved;
};

extern const EffectParameterInfo kEffectParameters[kEffectParameterCount];

struct EffectParameterRange {
  float min;
  float max;
  float step;
  float defaultValue;
};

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

void InitEffectParameterDefaults();
std::optional<EffectParameterRange> GetParameterRange(int id);
float GetParameterValue(int id);
// Clamps (a value that is not finite becomes the default), stores and applies at once.
void SetParameterValue(int id, float value);
bool IsEffectGroupActive(int group);
void SetEffectGroupEnabled(int group, bool on);
void SetReverbAlgorithm(int algorithm);
std::vector<int> BuildActiveParameterList();
// Copies volume, mute and legacy volume into the mirrors the mixer reads;
// whoever changes Settings.Playback.Volume, PlayerState.muted or
// Settings.Advanced.LegacyVolume calls it.
void SyncEffectMixerValues();

// The spoken text of a parameter at a value (English in both languages).
std::string FormatParameterAnnouncement(int id, float value);
void AnnounceCurrentParameter();

void MoveParameterSelection(int direction);
inline void CycleEffectParameter(int direction) { MoveParameterSelection(direction); }
void StepCurrentParameter(int direction);
inline void AdjustCurrentParameter(int direction) { StepCurrentParameter(direction); }
void ResetCurrentParameter();
void SetCurrentParameterToMin();
void SetCurrentParameterToMax();
void ToggleStreamParameterInCycle(int index);
void ToggleEffect(int group);

// Speech of this feature; tests install a recorder (null restores the queue).
using EffectSpeechSink = void (*)(const std::string& utf8, bool interrupt);
void SetEffectSpeechForTesting(EffectSpeechSink sink);
void SpeakEffectText(const std::string& utf8, bool interrupt);

// Handlers of the main window's commands 230-236 and 240-252.
void EffectPreviousCommand(int offset, LPARAM lParam);
void EffectNextCommand(int offset, LPARAM lParam);
void EffectIncreaseCommand(int offset, LPARAM lParam);
void EffectDecreaseCommand(int offset, LPARAM lParam);
void EffectResetCommand(int offset, LPARAM lParam);
void EffectToMinCommand(int offset, LPARAM lParam);
void EffectToMaxCommand(int offset, LPARAM lParam);
void EffectToggleVolumeCommand(int offset, LPARAM lParam);
void EffectTogglePitchCommand(int offset, LPARAM lParam);
void EffectToggleTempoCommand(int offset, LPARAM lParam);
void EffectToggleRateCommand(int offset, LPARAM lParam);
void EffectToggleReverbCommand(int offset, LPARAM lParam);
void EffectToggleEchoCommand(int offset, LPARAM lParam);
void EffectToggleEQCommand(int offset, LPARAM lParam);
void EffectToggleCompressorCommand(int offset, LPARAM lParam);
void EffectToggleStereoWidthCommand(int offset, LPARAM lParam);
void EffectToggleCenterCancelCommand(int offset, LPARAM lParam);
void EffectToggle3DAudioCommand(int offset, LPARAM lParam);
void EffectToggleConvolutionCommand(int offset, LPARAM lParam);
