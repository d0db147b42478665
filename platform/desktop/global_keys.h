// Global hotkeys on X11: passive grabs on the root window of the display the
// toolkit uses. A binding is kept as the system's hotkey modifiers (1 Alt,
// 2 Ctrl, 4 Shift, 8 Win) and a virtual-key code, as the settings file
// stores it; our table turns the code into a key symbol, and the current
// keyboard mapping turns that into the key grabbed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;
union _XEvent;

namespace desktop {

constexpr std::uint32_t kHotkeyAlt = 1;
constexpr std::uint32_t kHotkeyCtrl = 2;
constexpr std::uint32_t kHotkeyShift = 4;
constexpr std::uint32_t kHotkeyWin = 8;
constexpr std::uint32_t kHotkeyKnownModifiers = kHotkeyAlt | kHotkeyCtrl | kHotkeyShift | kHotkeyWin;

// The key symbol of a virtual-key code; 0 for a code our table does not know.
unsigned long KeysymForVirtualKey(std::uint32_t vk);
// The virtual-key code of a key symbol (either case of a letter); 0 when none.
std::uint32_t VirtualKeyForKeysym(unsigned long keysym);
// The English name of a key ("A", "F5", "Num 8", "Page Up"); empty when it has none.
std::wstring VirtualKeyName(std::uint32_t vk);

// The display grabs go to, and its root window; null stops every grab (the
// grabs held are released first). Set by the toolkit layer.
void SetHotkeyDisplay(_XDisplay* display);
bool HasHotkeyDisplay();

// Grabs the combination for `id` in its four lock variants (plain, Caps
// Lock, Num Lock, both). False when nothing is grabbed: no display,
// modifiers beyond the four, a key without a symbol or without a key on
// this keyboard, or another client holding the combination. An id grabbed
// again replaces its old grab.
bool GrabHotkey(int id, std::uint32_t modifiers, std::uint32_t vk);
// Several at once, with one round trip to the display for all of them: what
// GrabHotkey would return for each, in order.
struct HotkeyRequest {
  int id;
  std::uint32_t modifiers;
  std::uint32_t vk;
};
std::vector<bool> GrabHotkeys(const std::vector<HotkeyRequest>& requests);
void UngrabHotkey(int id);
// After the keyboard mapping changed: every binding grabbed again on the key
// that now carries its symbol.
void RegrabAllHotkeys();

// A key press on the root window: the id of the first binding (in the order
// grabbed) with that key and modifiers, the lock keys ignored; -1 when none.
int HotkeyIdForKeyPress(unsigned keycode, unsigned state);
// An event from the display: a press of one of our combinations posts
// WM_HOTKEY(id) to the main window. True when the event was ours.
bool HandleHotkeyEvent(const _XEvent* event);

}  // namespace desktop
