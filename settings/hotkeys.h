// Global hotkeys: the 39 actions a combination can be bound to, the
// [Hotkeys] section, the grabs of the media keys and of the bindings, the
// dispatch of a WM_HOTKEY, the hotkey dialog's rules and the actions of the
// Options page. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "core/settings.h"

struct HotkeyAction {
  int command;
  const wchar_t* name;  // shown as is, not translated
};
constexpr int kHotkeyActionCount = 39;
extern const HotkeyAction kHotkeyActions[kHotkeyActionCount];

void LoadHotkeys();
// Enabled, Count, then Hotkey0 onward; keys past Count from an earlier save stay.
void SaveHotkeys();

// The media keys always; the bindings while Settings.Hotkeys.Enabled is on.
// Nothing without a main window. A refused binding writes a log line.
void RegisterGlobalHotkeys();
void UnregisterGlobalHotkeys();

// The command a WM_HOTKEY id posts: the media keys' 201-204, a binding's
// action; 0 for an id we do not know.
int HotkeyCommandForId(std::uintptr_t id);

// "Ctrl+Alt+Shift+Win+" for the bits present, then the key's name, or
// "0x%02X" of its code when it has none.
std::wstring FormatHotkeyName(std::uint32_t modifiers, std::uint32_t key);
// A line of the Options list: the combination, " - " and the action.
std::wstring HotkeyLineText(const HotkeyBinding& binding);

// --- the hotkey dialog -------------------------------------------------------

struct HotkeyDlgParams {
  std::uint32_t modifiers = 0;  // system bits
  std::uint32_t key = 0;        // virtual-key code; 0: none
  int action = 0;
  bool editing = false;
};

// The capture field's flags: Shift 1, Ctrl 2, Alt 4 (Win cannot be shown).
constexpr std::uint32_t kHotkeyFlagShift = 1;
constexpr std::uint32_t kHotkeyFlagCtrl = 2;
constexpr std::uint32_t kHotkeyFlagAlt = 4;
std::uint32_t HotkeyFlagsFromModifiers(std::uint32_t modifiers);
std::uint32_t ModifiersFromHotkeyFlags(std::uint32_t flags);

// Why OK is refused; empty when the combination is accepted.
std::wstring HotkeyRefusal(std::uint32_t flags, std::uint32_t key);

// --- the Options page ----------------------------------------------------------

// Each acts at once: the grabs follow and the section is saved.
// A new binding with the next id; its index in Settings.Hotkeys.Bindings.
int AddHotkeyBinding(const HotkeyDlgParams& params);
// The binding keeps its id; grabbed again only while hotkeys are enabled.
void EditHotkeyBinding(int index, const HotkeyDlgParams& params);
// The index to select afterwards, -1 when the list is empty.
int RemoveHotkeyBinding(int index);
void SetGlobalHotkeysEnabled(bool enabled);

// Tests: the id counter starts at 1 again.
void ResetHotkeyIdsForTesting();
