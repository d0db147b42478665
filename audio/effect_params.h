// The effect parameters: 38 numbered values (volume, pitch, tempo, rate and
// the parameters of eight effect groups), the walk through those active now,
// their keyboard commands and what each change does to the playing channel.
// User-interface thread only; the mixer thread reads the mirrored atomics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/effect_values.h"
#include "platform/desktop/messages.h"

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

void InitEffectParameterDefaults();
std::optional<EffectParameterRange> GetParameterRange(int id);
float GetParameterValue(int id);
// Clamps (a value that is not finite becomes the default), stores and applies at once.
void SetParameterValue(int id, float value);
bool IsEffectGroupActive(int group);
void SetEffectGroupEnabled(int group, bool on);
void SetReverbAlgorithm(int algorithm);
std::vector<int> BuildActiveParameterList();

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
