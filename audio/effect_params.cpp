/*
 * The effect parameters as a table and everything done with it: reading and clamping values,
 * storing them, applying them to the playing channel, walking the parameters active now, stepping
 * the current one and speaking it. Ids 0 to 3 live in Settings.Playback and reach the tempo engine
 * or the rate attribute. Ids 4 and up are stored in the EffectState.params atomics and then passed
 * to ApplyLiveParameter. The active list is rebuilt on every call, so each change first runs
 * MakeCurrentValid to bring the current parameter back into it. A change speaks the clamped value
 * before it applies it.
 */
#include "audio/effect_params.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "audio/effects_chain.h"
#include "audio/tempo_processor.h"
#include "audio/volume.h"
#include "core/playback_events.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "core/translate.h"

// Each row's id equals its position, which InitEffectParameterDefaults relies on when it indexes
// by id; FindRow looks rows up by id instead.
const EffectParameterInfo kEffectParameters[kEffectParameterCount] = {
    {0, "Volume", "%", 0.0f, 4.0f, 0.02f, 1.0f, -1, 0},
    {1, "Pitch", " semitones", -12.0f, 12.0f, 1.0f, 0.0f, -1, 0},
    {2, "Tempo", "%", -75.0f, 200.0f, 5.0f, 0.0f, -1, 0},
    {3, "Rate", "x", 0.25f, 4.0f, 0.01f, 1.0f, -1, 0},
    {4, "Reverb Mix", "%", 0.0f, 100.0f, 5.0f, 30.0f, kGroupReverb, 0},
    {5, "Reverb Room", "%", 0.0f, 100.0f, 5.0f, 50.0f, kGroupReverb, 0},
    {6, "Reverb Damp", "%", 0.0f, 100.0f, 5.0f, 50.0f, kGroupReverb, 0},
    {7, "DX8 Reverb Time", "ms", 1.0f, 3000.0f, 100.0f, 1000.0f, kGroupReverb, 0},
    {8, "DX8 HF Ratio", "", 0.001f, 0.999f, 0.1f, 0.5f, kGroupReverb, 0},
    {9, "DX8 Reverb Mix", "dB", -96.0f, 0.0f, 3.0f, -10.0f, kGroupReverb, 0},
    {10, "I3DL2 Room", "mB", -10000.0f, 0.0f, 500.0f, -1000.0f, kGroupReverb, 0},
    {11, "I3DL2 Decay", "s", 0.1f, 20.0f, 0.5f, 1.49f, kGroupReverb, 0},
    {12, "I3DL2 Diffusion", "%", 0.0f, 100.0f, 5.0f, 100.0f, kGroupReverb, 0},
    {13, "I3DL2 Density", "%", 0.0f, 100.0f, 5.0f, 100.0f, kGroupReverb, 0},
    {14, "Echo Delay", "ms", 10.0f, 2000.0f, 50.0f, 300.0f, kGroupEcho, 0},
    {15, "Echo Feedback", "%", 0.0f, 90.0f, 5.0f, 40.0f, kGroupEcho, 0},
    {16, "Echo Mix", "%", 0.0f, 100.0f, 5.0f, 30.0f, kGroupEcho, 0},
    {17, "EQ Preamp", "dB", -15.0f, 0.0f, 1.0f, 0.0f, kGroupEQ, 0},
    {18, "EQ Bass", "dB", -15.0f, 15.0f, 1.0f, 0.0f, kGroupEQ, 0},
    {19, "EQ Mid", "dB", -15.0f, 15.0f, 1.0f, 0.0f, kGroupEQ, 0},
    {20, "EQ Treble", "dB", -15.0f, 15.0f, 1.0f, 0.0f, kGroupEQ, 0},
    {21, "Comp Threshold", "dB", -60.0f, 0.0f, 3.0f, -20.0f, kGroupCompressor, 0},
    {22, "Comp Ratio", ":1", 1.0f, 20.0f, 1.0f, 4.0f, kGroupCompressor, 0},
    {23, "Comp Attack", "ms", 0.01f, 500.0f, 10.0f, 20.0f, kGroupCompressor, 0},
    {24, "Comp Release", "ms", 10.0f, 2000.0f, 50.0f, 200.0f, kGroupCompressor, 0},
    {25, "Comp Gain", "dB", -20.0f, 20.0f, 1.0f, 0.0f, kGroupCompressor, 0},
    {26, "Stereo Width", "%", 0.0f, 200.0f, 10.0f, 100.0f, kGroupStereoWidth, 0},
    {27, "Center Cancel", "%", -100.0f, 100.0f, 10.0f, 0.0f, kGroupCenterCancel, 0},
    {28, "Conv Mix", "%", 0.0f, 100.0f, 5.0f, 50.0f, kGroupConvolution, 0},
    {29, "Conv Gain", "dB", -20.0f, 20.0f, 1.0f, 0.0f, kGroupConvolution, 0},
    {30, "3D Blend", "%", 0.0f, 100.0f, 5.0f, 100.0f, kGroup3DAudio, 0},
    {31, "3D Width", " deg", 15.0f, 90.0f, 5.0f, 45.0f, kGroup3DAudio, 0},
    {32, "3D Rotation", " deg", -180.0f, 180.0f, 5.0f, 0.0f, kGroup3DAudio, 0},
    {33, "3D Mode", "", 0.0f, 1.0f, 1.0f, 0.0f, kGroup3DAudio, 0},
    {34, "3D Rear Speaker", "", 0.0f, 1.0f, 1.0f, 1.0f, kGroup3DAudio, 0},
    {35, "3D Listener X", "", -50.0f, 50.0f, 1.0f, 0.0f, kGroup3DAudio, 0},
    {36, "3D Listener Y", "", -50.0f, 50.0f, 1.0f, 0.0f, kGroup3DAudio, 0},
    {37, "3D Listener Z", "", -50.0f, 50.0f, 1.0f, 0.0f, kGroup3DAudio, 0},
};

namespace {

// Null sends speech to SpeakString; tests set a recorder through SetEffectSpeechForTesting.
EffectSpeechSink g_speech_sink = nullptr;

// The frequency ratio of one equal-tempered semitone: in the rate's semitone step mode each step
// multiplies or divides by it, so twelve steps up from 1.0 reach about 2.0.
constexpr float kSemitone = 1.0594631f;

// Linear search; null for an id outside the table, such as -1 or 38.
const EffectParameterInfo* FindRow(int id) {
  for (const EffectParameterInfo& row : kEffectParameters)
    if (row.id == id) return &row;
  return nullptr;
}

// Volume goes above 100 % only with amplification allowed.
float UpperBound(const EffectParameterInfo& row) {
  if (row.id == kParamVolume) return VolumeUpperBound();
  return row.max;
}

// Whether a row belongs in the walk now. A stream parameter needs its StreamParams flag, and the
// id < 4 test keeps that index in range. Reverb rows follow the chosen algorithm rather than
// groupEnabled, so only one algorithm's rows show at a time.
bool InWalk(const EffectParameterInfo& row) {
  if (row.group < 0) return row.id < 4 && Settings.Effects.StreamParams[static_cast<std::size_t>(row.id)];
  if (row.group == kGroupReverb) {
    switch (Settings.Effects.ReverbAlgorithm) {
      case kReverbFreeverb: return row.id >= 4 && row.id <= 6;
      case kReverbDX8: return row.id >= 7 && row.id <= 9;
      case kReverbI3DL2: return row.id >= 10 && row.id <= 13;
      default: return false;
    }
  }
  // The bound check guards the array index; negative groups never get here.
  if (row.group < kEffectGroupCount) return EffectState.groupEnabled[static_cast<std::size_t>(row.group)].load();
  return false;
}

// A zero handle means no channel, and the setters then only store values.
bool HasOutputStream() { return PlayerState.output_stream != 0; }

// Makes the current parameter one of the active list; false (and nothing
// said) when no parameter is active.
bool MakeCurrentValid() {
  const std::vector<int> list = BuildActiveParameterList();
  if (list.empty()) return false;
  // A current parameter that left the list, for example after its group was switched off, falls
  // back to the first active one.
  if (std::find(list.begin(), list.end(), EffectState.currentParameter) == list.end())
    EffectState.currentParameter = list.front();
  return true;
}

// Tempo and rate cannot change on a live stream.
bool RefusedForLive() {
  const int id = EffectState.currentParameter;
  // Pitch is not refused here; only tempo and rate are.
  if (PlayerState.live && (id == kParamTempo || id == kParamRate)) {
    SpeakEffectText(TranslateUtf8("Not available for live streams"), true);
    return true;
  }
  return false;
}

// A value with up to three decimals, trailing zeros dropped ("0.5", "1.49").
std::string ShortDecimal(float v) {
  // Trailing zeros go first, then a bare point: 1.49 gives "1.490", then "1.49"; 2.0 gives
  // "2.000", then "2."; -0.0001 gives "-0.000", then "-0", which becomes "0".
  std::string s = fmt::format("{:.3f}", static_cast<double>(v));
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

// -0.0f compares equal to 0.0f, so a negative zero comes back as positive zero and is not shown as
// "-0".
float NoNegativeZero(float v) { return v == 0.0f ? 0.0f : v; }

}  // namespace

void SetEffectSpeechForTesting(EffectSpeechSink sink) { g_speech_sink = sink; }

void SpeakEffectText(const std::string& utf8, bool interrupt) {
  if (g_speech_sink) g_speech_sink(utf8, interrupt);
  else SpeakString(utf8, interrupt);
}

void InitEffectParameterDefaults() {
  // Starts at 4 because ids 0 to 3 take their values from Settings.Playback, not from the atomics.
  for (int id = 4; id < kEffectParameterCount; ++id)
    EffectState.params[static_cast<std::size_t>(id)].store(kEffectParameters[id].defaultValue);
}

std::optional<EffectParameterRange> GetParameterRange(int id) {
  const EffectParameterInfo* row = FindRow(id);
  if (!row) return std::nullopt;
  // Gives the table's max, even for volume, whose real ceiling is VolumeUpperBound.
  return EffectParameterRange{row->min, row->max, row->step, row->defaultValue};
}

float GetParameterValue(int id) {
  switch (id) {
    case kParamVolume: return Settings.Playback.Volume;
    case kParamPitch: return Settings.Playback.Pitch;
    case kParamTempo: return Settings.Playback.Tempo;
    case kParamRate: return Settings.Playback.Rate;
    default:
      // Ids 4 to 37 come from the atomics; any id outside the table reads as 0.
      if (id > kParamRate && id < kEffectParameterCount) return EffectState.params[static_cast<std::size_t>(id)].load();
      return 0.0f;
  }
}

namespace {

// The value SetParameterValue stores for `value`.
float StoredValue(const EffectParameterInfo& row, float value) {
  // NaN passes every comparison; it must never reach a filter.
  if (!std::isfinite(value)) value = row.defaultValue;
  // Below min gives min, above the upper bound gives the bound: an echo feedback of 95 is stored
  // as 90, and NaN becomes the default.
  return value < row.min ? row.min : std::min(value, UpperBound(row));
}

}  // namespace

void SetParameterValue(int id, float value) {
  const EffectParameterInfo* row = FindRow(id);
  // Unknown ids are ignored without a word.
  if (!row) return;
  const float v = StoredValue(*row, value);
  switch (id) {
    case kParamVolume:
      // AnnounceCurrentParameter says it, under "Speak effect value".
      SetVolume(v, VolumeSpeech::Quiet);
      return;
    case kParamPitch:
      Settings.Playback.Pitch = v;
      // Pitch reaches the engine even on a live stream, unlike tempo and rate below.
      if (HasOutputStream()) {
        TempoProcessor* engine = GetTempoProcessor();
        if (engine && engine->IsActive()) engine->SetPitch(v);
      }
      return;
    case kParamTempo:
      Settings.Playback.Tempo = v;
      if (HasOutputStream() && !PlayerState.live) {
        TempoProcessor* engine = GetTempoProcessor();
        if (engine && engine->IsActive()) engine->SetTempo(v);
      }
      // The speed the position moves at is part of what playback reports.
      NotifyPlaybackEvent(PlaybackEvent::StatusChanged);
      return;
    case kParamRate:
      Settings.Playback.Rate = v;
      // Rate is pushed to the channel only on a stream that is not live; otherwise it is only
      // stored for later.
      if (HasOutputStream() && !PlayerState.live) ApplyRateAttribute(v);
      NotifyPlaybackEvent(PlaybackEvent::StatusChanged);
      return;
    default:
      // FindRow already found the row, so the id is in 4 to 37 here and the index is in range.
      EffectState.params[static_cast<std::size_t>(id)].store(v);
      ApplyLiveParameter(id);
      return;
  }
}

bool IsEffectGroupActive(int group) {
  // Reverb counts as active whenever an algorithm is chosen; its groupEnabled slot (0) is never
  // read here, since the test below starts above 0.
  if (group == kGroupReverb) return Settings.Effects.ReverbAlgorithm > 0;
  if (group > 0 && group < kEffectGroupCount) return EffectState.groupEnabled[static_cast<std::size_t>(group)].load();
  return false;
}

void SetEffectGroupEnabled(int group, bool on) {
  if (group < 0 || group >= kEffectGroupCount) return;
  const bool was = EffectState.groupEnabled[static_cast<std::size_t>(group)].load();
  // The flag is stored even with no channel, so the group starts with the next chain build.
  EffectState.groupEnabled[static_cast<std::size_t>(group)].store(on);
  if (!HasOutputStream()) return;
  // Enabling rebuilds through ApplyEffects; disabling detaches only a group that was on, so
  // switching off an already-off group leaves the channel alone.
  if (on) ApplyEffects();
  else if (was) DetachEffectGroup(group);
}

void SetReverbAlgorithm(int algorithm) {
  if (algorithm < 0 || algorithm > 3) return;
  // The old reverb is detached before the setting changes, so switching algorithms never leaves
  // two attached; choosing 0 only detaches.
  DetachReverb();
  Settings.Effects.ReverbAlgorithm = algorithm;
  if (HasOutputStream() && algorithm > 0) ApplyEffects();
}

std::vector<int> BuildActiveParameterList() {
  std::vector<int> list;
  // Table order, so the walk runs in id order.
  for (const EffectParameterInfo& row : kEffectParameters)
    if (InWalk(row)) list.push_back(row.id);
  return list;
}

std::string FormatParameterAnnouncement(int id, float value) {
  const EffectParameterInfo* row = FindRow(id);
  if (!row) return {};
  std::string text;
  value = NoNegativeZero(value);
  switch (id) {
    case kParamVolume:
      // Volume is spoken as a rounded percentage: 0.755 gives 75.5 + 0.5 = 76, "Volume 76%".
      text = fmt::format("{} {}{}", row->name, static_cast<int>(value * 100.0f + 0.5f), row->unitSuffix);
      break;
    case kParamPitch:
    case kParamEQBass:
    case kParamEQMid:
    case kParamEQTreble: {
      const double shown = std::round(static_cast<double>(value));
      // "Pitch +1 semitone": the unit names one of itself in the singular.
      std::string unit = row->unitSuffix;
      // A rounded value with an explicit sign: 1 gives "Pitch +1 semitone", -3 gives "Pitch -3
      // semitones", and 0 gives "+0". "dB" does not end in s, so EQ units stay unchanged.
      if (std::fabs(shown) == 1.0 && unit.size() > 1 && unit.back() == 's') unit.pop_back();
      text = fmt::format("{} {}{:.0f}{}", row->name, shown < 0 ? "-" : "+", std::fabs(shown), unit);
      break;
    }
    case kParamRate:
      // Two decimals, as in "Rate 1.06x".
      text = fmt::format("{} {:.2f}{}", row->name, static_cast<double>(value), row->unitSuffix);
      break;
    case kParam3DMode:
      // The toggles read 0.5 and above as their second state.
      text = fmt::format("3D Mode: {}", value >= 0.5f ? "5.1 Surround" : "Binaural");
      break;
    case kParam3DRearSpeaker:
      text = fmt::format("3D Rear Speaker: {}", value >= 0.5f ? "On" : "Off");
      break;
    case kParamDX8HFRatio:
    case kParamI3DL2Decay:
      // Whole numbers cannot tell these steps apart (0.5 and 0.6, 1.49 and 1.99).
      text = fmt::format("{} {}{}", row->name, ShortDecimal(value), row->unitSuffix);
      break;
    default: {
      std::string number = fmt::format("{:.0f}", static_cast<double>(value));
      // A value such as -0.3 rounds to "-0", which is shown as "0".
      if (number == "-0") number = "0";
      text = fmt::format("{} {}{}", row->name, number, row->unitSuffix);
      break;
    }
  }
  // The text is cut at 63 characters.
  if (text.size() > 63) text.resize(63);
  return text;
}

void AnnounceCurrentParameter() {
  if (!Settings.Speech.Effect) return;
  const int id = EffectState.currentParameter;
  SpeakEffectText(FormatParameterAnnouncement(id, GetParameterValue(id)), true);
}

void MoveParameterSelection(int direction) {
  const std::vector<int> list = BuildActiveParameterList();
  if (list.empty()) {
    SpeakEffectText(TranslateUtf8("No parameters available"), true);
    return;
  }
  const auto it = std::find(list.begin(), list.end(), EffectState.currentParameter);
  int pos = 0;
  if (it != list.end()) {
    // The position is clamped, not wrapped: at the last parameter, +1 stays there and says it
    // again. A current parameter missing from the list goes to the first one, whatever the
    // direction.
    pos = static_cast<int>(it - list.begin()) + direction;
    pos = std::clamp(pos, 0, static_cast<int>(list.size()) - 1);
  }
  EffectState.currentParameter = list[static_cast<std::size_t>(pos)];
  AnnounceCurrentParameter();
}

namespace {

// The current parameter takes `value`, said first: a new pitch or tempo
// waits for the engine's lock, the words of the key do not wait for it.
void SetAndAnnounceCurrent(float value) {
  const int id = EffectState.currentParameter;
  if (Settings.Speech.Effect) {
    // StoredValue makes the words match what will be stored, so a value past the bound is spoken
    // as the bound. FindRow cannot be null here because every caller first ran MakeCurrentValid.
    // SpeakQueuedNow starts the speech before SetParameterValue can block on the engine.
    SpeakEffectText(FormatParameterAnnouncement(id, StoredValue(*FindRow(id), value)), true);
    SpeakQueuedNow();
  }
  SetParameterValue(id, value);
}

}  // namespace

void StepCurrentParameter(int direction) {
  if (!MakeCurrentValid() || RefusedForLive()) return;
  const int id = EffectState.currentParameter;
  // MakeCurrentValid has put the current parameter in the active list, so its row exists.
  const EffectParameterInfo& row = *FindRow(id);
  const float upper = UpperBound(row);
  // Volume steps by the user's setting, not by the table's 0.02.
  const float step = id == kParamVolume ? Settings.Playback.VolumeStep : row.step;
  const float value = GetParameterValue(id);
  float next;
  if (id == kParamRate && Settings.Effects.RateStepMode == 1) {
    next = direction > 0 ? value * kSemitone : value / kSemitone;
    // Semitone steps are clamped like the others: from 3.9, one step up gives about 4.13, which is
    // stored as 4.0.
    next = std::clamp(next, row.min, upper);
  } else {
    next = value + static_cast<float>(direction) * step;
    if (id == kParam3DRotation) {
      // Rotation wraps over its 360-degree span: 180 + 5 = 185 becomes -175.
      const float span = row.max - row.min;
      while (next > row.max) next -= span;
      while (next < row.min) next += span;
    } else if (id == kParam3DMode || id == kParam3DRearSpeaker) {
      // The span includes one step so that the two-state toggles alternate: mode 1 + 1 = 2 becomes
      // 0, and 0 - 1 = -1 becomes 1.
      const float span = row.max - row.min + row.step;
      while (next > row.max) next -= span;
      while (next < row.min) next += span;
    } else {
      next = std::clamp(next, row.min, upper);
    }
  }
  SetAndAnnounceCurrent(next);
}

void ResetCurrentParameter() {
  if (!MakeCurrentValid() || RefusedForLive()) return;
  SetAndAnnounceCurrent(FindRow(EffectState.currentParameter)->defaultValue);
}

void SetCurrentParameterToMin() {
  if (!MakeCurrentValid() || RefusedForLive()) return;
  SetAndAnnounceCurrent(FindRow(EffectState.currentParameter)->min);
}

void SetCurrentParameterToMax() {
  if (!MakeCurrentValid() || RefusedForLive()) return;
  // The volume ceiling therefore depends on whether amplification is allowed.
  SetAndAnnounceCurrent(UpperBound(*FindRow(EffectState.currentParameter)));
}

void ToggleStreamParameterInCycle(int index) {
  // Indexes 0 to 3 match kParamVolume to kParamRate and the StreamParams slots. The current
  // parameter is left as it is; the next change rechecks it through MakeCurrentValid.
  if (index < 0 || index > 3) return;
  static const char* const kNames[4] = {"Volume", "Pitch", "Tempo", "Rate"};
  bool& flag = Settings.Effects.StreamParams[static_cast<std::size_t>(index)];
  flag = !flag;
  SpeakEffectText(fmt::format("{}{}", kNames[index], flag ? " enabled" : " disabled"), true);
}

void ToggleEffect(int group) {
  if (group < 0 || group >= kEffectGroupCount) return;
  if (group == kGroupReverb) {
    static const char* const kAlgorithms[4] = {"Off", "Freeverb", "DX8 Reverb", "I3DL2 Reverb"};
    // Cycles Off, Freeverb, DX8, I3DL2, then Off again. The clamp keeps a setting outside 0 to 3
    // from running past kAlgorithms: 3 leads to 0.
    const int next = (std::clamp(Settings.Effects.ReverbAlgorithm, 0, 3) + 1) % 4;
    SetReverbAlgorithm(next);
    // The algorithm is read back after the change, so the words name what was stored.
    SpeakEffectText(fmt::format("Reverb: {}", kAlgorithms[Settings.Effects.ReverbAlgorithm]), true);
    return;
  }
  // Indexed by group number; the Reverb entry is never used, since reverb returned above.
  static const char* const kGroupNames[kEffectGroupCount] = {
      "Reverb", "Echo", "EQ", "Compressor", "Stereo Width", "Center Cancel", "Convolution", "3D Audio"};
  const bool requested = !EffectState.groupEnabled[static_cast<std::size_t>(group)].load();
  SetEffectGroupEnabled(group, requested);
  // 3D audio may fail to start and switch itself off again: say what holds.
  const bool now = group == kGroup3DAudio ? IsEffectGroupActive(group) : requested;
  SpeakEffectText(fmt::format("{}{}", kGroupNames[group], now ? " enabled" : " disabled"), true);
}

// The handlers ignore their offset and lParam; the Cycle and Adjust calls are the inline aliases
// of MoveParameterSelection and StepCurrentParameter.
void EffectPreviousCommand(int, LPARAM) { CycleEffectParameter(-1); }
void EffectNextCommand(int, LPARAM) { CycleEffectParameter(+1); }
void EffectIncreaseCommand(int, LPARAM) { AdjustCurrentParameter(+1); }
void EffectDecreaseCommand(int, LPARAM) { AdjustCurrentParameter(-1); }
void EffectResetCommand(int, LPARAM) { ResetCurrentParameter(); }
void EffectToMinCommand(int, LPARAM) { SetCurrentParameterToMin(); }
void EffectToMaxCommand(int, LPARAM) { SetCurrentParameterToMax(); }
// The parameter ids 0 to 3 serve as indexes of the stream flags.
void EffectToggleVolumeCommand(int, LPARAM) { ToggleStreamParameterInCycle(kParamVolume); }
void EffectTogglePitchCommand(int, LPARAM) { ToggleStreamParameterInCycle(kParamPitch); }
void EffectToggleTempoCommand(int, LPARAM) { ToggleStreamParameterInCycle(kParamTempo); }
void EffectToggleRateCommand(int, LPARAM) { ToggleStreamParameterInCycle(kParamRate); }
void EffectToggleReverbCommand(int, LPARAM) { ToggleEffect(kGroupReverb); }
void EffectToggleEchoCommand(int, LPARAM) { ToggleEffect(kGroupEcho); }
void EffectToggleEQCommand(int, LPARAM) { ToggleEffect(kGroupEQ); }
void EffectToggleCompressorCommand(int, LPARAM) { ToggleEffect(kGroupCompressor); }
void EffectToggleStereoWidthCommand(int, LPARAM) { ToggleEffect(kGroupStereoWidth); }
void EffectToggleCenterCancelCommand(int, LPARAM) { ToggleEffect(kGroupCenterCancel); }
void EffectToggle3DAudioCommand(int, LPARAM) { ToggleEffect(kGroup3DAudio); }
void EffectToggleConvolutionCommand(int, LPARAM) { ToggleEffect(kGroupConvolution); }
