// The effect preset popup menu (command 238), its commands 7000-7200 and the
// dialog that names a new preset.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/messages.h"

constexpr int IDD_SAVE_PRESET = 915;
constexpr int IDC_PRESET_NAME = 916;

struct PresetMenuItem {
  int command;  // 0 for the grayed "(No presets saved)"
  std::wstring label;
};

struct PresetMenu {
  std::vector<PresetMenuItem> load;    // the names (or the grayed item)
  std::vector<PresetMenuItem> remove;  // the "&Delete preset" submenu; empty without names
  PresetMenuItem saveNew;
};

// The menu for these names: at most 100 in each place, "&" doubled so it
// shows instead of marking a mnemonic, fixed texts translated.
PresetMenu BuildPresetMenu(const std::vector<std::wstring>& names);
std::wstring EscapeMenuLabel(const std::wstring& text);

// Asks for a name; the typed name cleaned for the settings file, or nothing
// when the dialog was cancelled.
std::optional<std::wstring> AskPresetName();

// Saves under the typed name (after the dialog) and says so.
void SaveTypedPreset(const std::wstring& name);

// Command handlers. 7000 + offset loads, 7100 + offset deletes the
// offset-th name of the list as read now.
void PresetLoadCommand(int offset, LPARAM lParam);
void PresetDeleteCommand(int offset, LPARAM lParam);
// 7200: asks for a name and saves the current state under it.
void SavePresetCommand(int offset, LPARAM lParam);
// 238: shows the menu (the chosen item comes back as its command).
void PresetsMenuCommand(int offset, LPARAM lParam);

// The windows behind them; the real ones come from InstallPresetWindows
// (preset_menu_ui.cpp), called once at start. The prompt returns false when
// cancelled.
using PresetNamePrompt = bool (*)(std::wstring* typed);
using PresetMenuWindow = void (*)(const PresetMenu& menu);
void SetPresetWindows(PresetNamePrompt prompt, PresetMenuWindow menu);
