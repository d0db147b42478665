// Effect presets: named snapshots of the effect state in the settings file,
// a list section "Presets" (Count, Name0..) and one section "Preset_<name>" each.
#pragma once

#include <string>
#include <vector>

// At most this many names are listed and saved (the preset menu holds 100).
constexpr int kMaxPresets = 100;
// A stored Count is never trusted beyond this.
constexpr int kMaxPresetCount = 1000;

std::vector<std::wstring> LoadPresetNames();
void SavePresetNames(const std::vector<std::wstring>& names);
std::wstring MakePresetSectionName(const std::wstring& name);

enum class PresetSaveResult { Saved, EmptyName, Full };
// Writes the preset; a name already listed (in any letter case, as the
// settings file matches sections) is overwritten and keeps its place.
PresetSaveResult SaveEffectPresetChecked(const std::wstring& name);
inline bool SaveEffectPreset(const std::wstring& name) {
  return SaveEffectPresetChecked(name) == PresetSaveResult::Saved;
}
// False for an empty name or a preset that does not exist.
bool LoadEffectPreset(const std::wstring& name);
// True when the name was in the list (in any letter case).
bool DeleteEffectPreset(const std::wstring& name);

// The name as the save dialog stores it: blanks and tabs trimmed at both ends,
// characters that would break the settings file's syntax replaced by "_".
std::wstring CleanPresetName(const std::wstring& typed);
