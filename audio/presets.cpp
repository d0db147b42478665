/*
 * Keeps named effect presets in the settings file. A "Presets" section holds Count and the keys
 * Name0 to NameN-1, and each preset has its own section named "Preset_" plus its name. Saving
 * writes the current stream switches, pitch, tempo, rate, reverb algorithm, group switches and
 * parameters, and adds a new name to the list. Loading reads every key under one batch, then
 * applies them after the batch is released. Deleting removes the section and the list entry. Names
 * are matched through SameName.
 */
#include "audio/presets.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "audio/effect_params.h"
#include "audio/effects_chain.h"
#include "base/numbers.h"
#include "base/text.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "platform/desktop/profile.h"

namespace {

constexpr char kList[] = "Presets";

std::string Section(const std::wstring& name) { return WideToUtf8(MakePresetSectionName(name)); }

bool SameName(const std::wstring& a, const std::wstring& b) { return EqualsNoCase(a, b); }

}  // namespace

std::wstring MakePresetSectionName(const std::wstring& name) { return L"Preset_" + name; }

std::vector<std::wstring> LoadPresetNames() {
  const std::string& ini = GetIniPath();
  // The stored count is clamped to 0..kMaxPresetCount. Empty names are skipped, so the list can be
  // shorter than Count.
  const int count = std::clamp(profile::ReadInt(ini, kList, "Count", 0), 0, kMaxPresetCount);
  std::vector<std::wstring> names;
  for (int i = 0; i < count; ++i) {
    const std::string v = profile::ReadString(ini, kList, fmt::format("Name{}", i), "", 128);
    if (!v.empty()) names.push_back(Utf8ToWide(v));
  }
  return names;
}

void SavePresetNames(const std::vector<std::wstring>& names) {
  const std::string& ini = GetIniPath();
  profile::Batch batch(ini);
  // Every old NameN key is removed before the new list is written, so a shorter list leaves no
  // stale entries. With an old count of 5 and 3 new names, Name3 and Name4 are deleted.
  const int old = std::clamp(profile::ReadInt(ini, kList, "Count", 0), 0, kMaxPresetCount);
  for (int i = 0; i < old; ++i) profile::DeleteKey(ini, kList, fmt::format("Name{}", i));
  profile::WriteString(ini, kList, "Count", std::to_string(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i)
    profile::WriteString(ini, kList, fmt::format("Name{}", i), WideToUtf8(names[i]));
}

PresetSaveResult SaveEffectPresetChecked(const std::wstring& name) {
  if (name.empty()) return PresetSaveResult::EmptyName;
  const std::string section = Section(name);
  // A section name that is not writable text is reported the same way as an empty name.
  if (!profile::IsWritableText(section)) return PresetSaveResult::EmptyName;
  const std::string& ini = GetIniPath();
  // The list read, all writes and the list rewrite happen while this batch is alive.
  profile::Batch batch(ini);
  std::vector<std::wstring> names = LoadPresetNames();
  const bool listed = std::any_of(names.begin(), names.end(), [&](const std::wstring& n) { return SameName(n, name); });
  // Re-saving a listed name overwrites its section and does not count against the limit. Only a
  // new name is refused once kMaxPresets names are listed.
  if (!listed && names.size() >= static_cast<std::size_t>(kMaxPresets)) return PresetSaveResult::Full;
  const auto put = [&](const std::string& key, const std::string& value) {
    profile::WriteString(ini, section, key, value);
  };
  for (int i = 0; i < 4; ++i)
    put(fmt::format("StreamEnabled{}", i), Settings.Effects.StreamParams[static_cast<std::size_t>(i)] ? "1" : "0");
  put("Pitch", FormatFixed(GetParameterValue(kParamPitch), 4));
  put("Tempo", FormatFixed(GetParameterValue(kParamTempo), 4));
  put("Rate", FormatFixed(GetParameterValue(kParamRate), 4));
  put("ReverbAlgorithm", std::to_string(Settings.Effects.ReverbAlgorithm));
  for (int g = 0; g < kEffectGroupCount; ++g)
    put(fmt::format("DSPEnabled{}", g), EffectState.groupEnabled[static_cast<std::size_t>(g)].load() ? "1" : "0");
  // Parameter ids start at 1 and are stored with six decimals; pitch, tempo and rate use four.
  for (int id = 1; id < kEffectParameterCount; ++id)
    put(fmt::format("Param{}", id), FormatFixed(GetParameterValue(id), 6));
  if (!listed) {
    names.push_back(name);
    SavePresetNames(names);
  }
  return PresetSaveResult::Saved;
}

bool LoadEffectPreset(const std::wstring& name) {
  if (name.empty()) return false;
  const std::string& ini = GetIniPath();
  const std::string section = Section(name);
  // Read everything first under one batch, then apply: applying touches the
  // audio layer and must not hold the settings file's lock.
  std::string pitch, tempo, rate, params[kEffectParameterCount];
  int stream[4], algorithm, groups[kEffectGroupCount];
  {
    profile::Batch batch(ini);
    // A section without a Pitch key counts as no preset, and nothing is changed.
    if (!profile::HasKey(ini, section, "Pitch")) return false;
    pitch = profile::ReadString(ini, section, "Pitch", "0", 64);
    tempo = profile::ReadString(ini, section, "Tempo", "0", 64);
    rate = profile::ReadString(ini, section, "Rate", "1", 64);
    // Each fallback is the current setting, so a missing key keeps the present state.
    for (int i = 0; i < 4; ++i)
      stream[i] = profile::ReadInt(ini, section, fmt::format("StreamEnabled{}", i),
                                   Settings.Effects.StreamParams[static_cast<std::size_t>(i)] ? 1 : 0);
    algorithm = profile::ReadInt(ini, section, "ReverbAlgorithm", Settings.Effects.ReverbAlgorithm);
    for (int g = 1; g < kEffectGroupCount; ++g)
      groups[g] = profile::ReadInt(ini, section, fmt::format("DSPEnabled{}", g),
                                   EffectState.groupEnabled[static_cast<std::size_t>(g)].load() ? 1 : 0);
    for (int id = 1; id < kEffectParameterCount; ++id)
      params[id] = profile::ReadString(ini, section, fmt::format("Param{}", id), "", 64);
  }
  Settings.Playback.Pitch = ParseStoredFloat(pitch, 0.0f);
  Settings.Playback.Tempo = ParseStoredFloat(tempo, 0.0f);
  Settings.Playback.Rate = ParseStoredFloat(rate, 1.0f);
  for (int i = 0; i < 4; ++i) Settings.Effects.StreamParams[static_cast<std::size_t>(i)] = stream[i] != 0;
  // The reverb is detached before the algorithm changes. ApplyEffects runs only when a nonzero
  // algorithm is chosen and an output stream exists.
  DetachReverb();
  Settings.Effects.ReverbAlgorithm = std::clamp(algorithm, 0, 3);
  if (Settings.Effects.ReverbAlgorithm > 0 && PlayerState.output_stream) ApplyEffects();
  for (int g = 1; g < kEffectGroupCount; ++g) SetEffectGroupEnabled(g, groups[g] != 0);
  for (int id = 1; id < kEffectParameterCount; ++id) {
    float x = GetParameterValue(id);
    // A missing key keeps the current value. A present key is parsed, with the parameter's default
    // passed as the fallback.
    if (!params[id].empty()) x = ParseStoredFloat(params[id], kEffectParameters[id].defaultValue);
    SetParameterValue(id, x);
  }
  return true;
}

bool DeleteEffectPreset(const std::wstring& name) {
  if (name.empty()) return false;
  const std::string& ini = GetIniPath();
  profile::Batch batch(ini);
  const std::string section = Section(name);
  // The list is searched even when the section was not deleted. The result reports only whether
  // the name was listed.
  if (profile::IsWritableText(section)) profile::DeleteSection(ini, section);
  std::vector<std::wstring> names = LoadPresetNames();
  const auto end = std::remove_if(names.begin(), names.end(), [&](const std::wstring& n) { return SameName(n, name); });
  // remove_if leaving end in place means no name matched, so the list is not rewritten.
  if (end == names.end()) return false;
  names.erase(end, names.end());
  SavePresetNames(names);
  return true;
}

std::wstring CleanPresetName(const std::wstring& typed) {
  // The name is cut to 127 UTF-16 units first, then trimmed, so "  Hall  " becomes "Hall".
  // Trailing blanks are dropped before leading ones.
  std::wstring s = TruncateUtf16(typed, 127);
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && blank(s[start])) ++start;
  s.erase(0, start);
  for (wchar_t& c : s) {
    // Line breaks and NUL end a line; "=" "[" "]" split keys and sections;
    // double quotes around a value are taken off when it is read back.
    if (c == L'\r' || c == L'\n' || c == L'\0' || c == L'=' || c == L'[' || c == L']' || c == L'"') c = L'_';
  }
  // A name wrapped in single quotes would lose them the same way.
  if (s.size() >= 2 && s.front() == L'\'' && s.back() == L'\'') s.front() = s.back() = L'_';
  return s;
}
