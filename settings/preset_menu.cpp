/*
 * Turns the stored preset names into a menu model and runs the preset commands against it. The
 * prompt and the menu window are function pointers set through SetPresetWindows, so until they are
 * set, asking for a name acts as a cancel and the menu command shows nothing. Load and delete read
 * the names again and pick by offset, so an offset matches the menu only while the list is
 * unchanged.
 */
#include "settings/preset_menu.h"

#include "audio/effect_params.h"
#include "audio/presets.h"
#include "base/text.h"
#include "core/command_ids.h"
#include "core/translate.h"

namespace {
// Both stay null until SetPresetWindows runs, and every caller checks for null before use.
PresetNamePrompt g_prompt = nullptr;
PresetMenuWindow g_menu = nullptr;
}  // namespace

void SetPresetWindows(PresetNamePrompt prompt, PresetMenuWindow menu) {
  g_prompt = prompt;
  g_menu = menu;
}

std::optional<std::wstring> AskPresetName() {
  std::wstring typed;
  // A missing prompt is treated the same as a cancelled one, so nothing gets saved.
  if (!g_prompt || !g_prompt(&typed)) return std::nullopt;
  return CleanPresetName(typed);
}

void SavePresetCommand(int, LPARAM) {
  if (const std::optional<std::wstring> name = AskPresetName()) SaveTypedPreset(*name);
}

void PresetsMenuCommand(int, LPARAM) {
  if (g_menu) g_menu(BuildPresetMenu(LoadPresetNames()));
}

std::wstring EscapeMenuLabel(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    out += c;
    // Each ampersand is doubled so the menu shows it literally, for example "Rock & Roll" becomes
    // "Rock && Roll".
    if (c == L'&') out += L'&';
  }
  return out;
}

PresetMenu BuildPresetMenu(const std::vector<std::wstring>& names) {
  PresetMenu menu;
  if (names.empty()) {
    menu.load.push_back({0, Translate("(No presets saved)")});
  } else {
    // Names past kMaxPresets get no item in either list, and the load and delete lists always stay
    // the same length.
    for (std::size_t i = 0; i < names.size() && i < static_cast<std::size_t>(kMaxPresets); ++i) {
      const std::wstring label = EscapeMenuLabel(names[i]);
      // Item i gets the command first plus i, so the handler receives offset i and looks up
      // names[i] again.
      menu.load.push_back({IDM_PRESET_LOAD_FIRST + static_cast<int>(i), label});
      menu.remove.push_back({IDM_PRESET_DELETE_FIRST + static_cast<int>(i), label});
    }
  }
  menu.saveNew = {IDM_PRESET_SAVE_NEW, Translate("&Save current as new preset...")};
  return menu;
}

void SaveTypedPreset(const std::wstring& name) {
  // A name that cleaning left empty is neither saved nor announced.
  if (name.empty()) return;
  switch (SaveEffectPresetChecked(name)) {
    case PresetSaveResult::Saved:
      SpeakEffectText(TranslateUtf8("Saved preset") + " " + WideToUtf8(name), true);
      break;
    case PresetSaveResult::Full:
      SpeakEffectText("Cannot save more than 100 presets. Delete one first.", true);
      break;
    case PresetSaveResult::EmptyName:
      break;
  }
}

void PresetLoadCommand(int offset, LPARAM) {
  const std::vector<std::wstring> names = LoadPresetNames();
  // The names are read again here, and an offset outside the current list is ignored.
  if (offset < 0 || static_cast<std::size_t>(offset) >= names.size()) return;
  const std::wstring& name = names[static_cast<std::size_t>(offset)];
  if (LoadEffectPreset(name)) SpeakEffectText("Loaded preset " + WideToUtf8(name), true);
}

void PresetDeleteCommand(int offset, LPARAM) {
  const std::vector<std::wstring> names = LoadPresetNames();
  if (offset < 0 || static_cast<std::size_t>(offset) >= names.size()) return;
  const std::wstring name = names[static_cast<std::size_t>(offset)];
  if (DeleteEffectPreset(name)) SpeakEffectText("Deleted preset " + WideToUtf8(name), true);
}
