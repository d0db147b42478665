/*
 * Keeps the global hotkey bindings in Settings.Hotkeys in step with the ini file's [Hotkeys]
 * section and with the desktop grabs. LoadHotkeys parses the saved lines and gives each binding an
 * id from a counter that AddHotkeyBinding also uses. Those ids and the fixed media-key ids are
 * what gets grabbed, and HotkeyCommandForId maps them back to commands. A binding's action is an
 * index into kHotkeyActions. The Options-page functions change the list, redo the grabs and save
 * at once.
 */
#include "settings/hotkeys.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstdlib>

#include "base/log.h"
#include "core/command_ids.h"
#include "platform/desktop/global_keys.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/profile.h"

// Saved bindings store a position in this array, not a command, so inserting or reordering entries
// changes what saved bindings do.
const HotkeyAction kHotkeyActions[kHotkeyActionCount] = {
    {IDM_PLAYBACK_PLAY_PAUSE, L"Play/Pause"},
    {IDM_PLAYBACK_PLAY, L"Play"},
    {IDM_PLAYBACK_PAUSE, L"Pause"},
    {IDM_PLAYBACK_STOP, L"Stop"},
    {IDM_PLAYBACK_PREVIOUS, L"Previous Track"},
    {IDM_PLAYBACK_NEXT, L"Next Track"},
    {IDM_PLAYBACK_SEEK_BACKWARD, L"Seek Backward"},
    {IDM_PLAYBACK_SEEK_FORWARD, L"Seek Forward"},
    {IDM_PLAYBACK_PREV_SEEK_UNIT, L"Previous Seek Unit"},
    {IDM_PLAYBACK_NEXT_SEEK_UNIT, L"Next Seek Unit"},
    {IDM_PLAYBACK_SPEAK_SEEK_UNIT, L"Speak Seek Unit"},
    {IDM_PLAYBACK_VOLUME_UP, L"Volume Up"},
    {IDM_PLAYBACK_VOLUME_DOWN, L"Volume Down"},
    {IDM_PLAYBACK_SPEAK_ELAPSED, L"Speak Elapsed"},
    {IDM_PLAYBACK_SPEAK_REMAINING, L"Speak Remaining"},
    {IDM_PLAYBACK_SPEAK_TOTAL, L"Speak Total"},
    {IDM_PLAYBACK_SPEAK_NOW_PLAYING, L"Speak Now Playing"},
    {IDM_EFFECT_PREVIOUS, L"Previous Effect"},
    {IDM_EFFECT_NEXT, L"Next Effect"},
    {IDM_EFFECT_INCREASE, L"Increase Effect"},
    {IDM_EFFECT_DECREASE, L"Decrease Effect"},
    {IDM_EFFECT_TOGGLE_VOLUME, L"Toggle Volume"},
    {IDM_EFFECT_TOGGLE_PITCH, L"Toggle Pitch"},
    {IDM_EFFECT_TOGGLE_TEMPO, L"Toggle Tempo"},
    {IDM_EFFECT_TOGGLE_RATE, L"Toggle Rate"},
    {IDM_EFFECT_TOGGLE_REVERB, L"Toggle Reverb"},
    {IDM_EFFECT_TOGGLE_ECHO, L"Toggle Echo"},
    {IDM_EFFECT_TOGGLE_EQ, L"Toggle EQ"},
    {IDM_EFFECT_TOGGLE_COMPRESSOR, L"Toggle Compressor"},
    {IDM_EFFECT_TOGGLE_STEREO_WIDTH, L"Toggle Stereo Width"},
    {IDM_EFFECT_TOGGLE_CENTER_CANCEL, L"Toggle Center Cancel"},
    {IDM_EFFECT_TOGGLE_CONVOLUTION, L"Toggle Convolution Reverb"},
    {IDM_EFFECT_TOGGLE_3D_AUDIO, L"Toggle 3D Audio"},
    {IDM_TOGGLE_WINDOW, L"Toggle Window"},
    {IDM_FILE_YOUTUBE, L"YouTube Search"},
    {IDM_RECORD_TOGGLE, L"Toggle Recording"},
    {IDM_PLAYBACK_SHUFFLE, L"Toggle Shuffle"},
    {IDM_PLAYBACK_DEVICE_MENU, L"Audio Device Menu"},
    {IDM_PLAYBACK_MUTE, L"Toggle Mute"},
};

namespace {

// Loaded and added bindings share this id source. It only grows, so no id is handed out twice
// until ResetHotkeyIdsForTesting sets it back to 1.
int g_next_id = 1;

struct MediaKey {
  int id;
  std::uint32_t vk;
  int command;
};
// These are grabbed with no modifiers whether or not bindings are enabled, and HotkeyCommandForId
// matches them before the bindings.
const MediaKey kMediaKeys[] = {
    {HOTKEY_MEDIA_PLAY_PAUSE, 179, IDM_PLAYBACK_PLAY_PAUSE},
    {HOTKEY_MEDIA_STOP, 178, IDM_PLAYBACK_STOP},
    {HOTKEY_MEDIA_PREVIOUS, 177, IDM_PLAYBACK_PREVIOUS},
    {HOTKEY_MEDIA_NEXT, 176, IDM_PLAYBACK_NEXT},
};

// "%u,%u,%d" as sscanf reads it: blanks before each number, none before a comma.
bool ParseUnsigned(const char*& p, std::uint32_t* out) {
  while (*p == ' ' || *p == '\t') ++p;
  // The start is kept before the sign so that strtoll reads the sign too. A sign must be followed
  // directly by a digit, so "", "+" and "- 5" all fail.
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') return false;
  char* end = nullptr;
  const long long v = std::strtoll(start, &end, 10);
  p = end;
  *out = static_cast<std::uint32_t>(v);  // "%u" wraps "-1" to 0xFFFFFFFF
  return true;
}

// Reads "m,k,a" and ignores anything after the action. An action of "-1" reads as 0xFFFFFFFF,
// becomes -1 as an int and fails the range check, as does any value of 39 or more.
bool ParseBinding(const std::string& text, HotkeyBinding* b) {
  const char* p = text.c_str();
  std::uint32_t action = 0;
  // The post-increment consumes the comma, so a blank before the comma fails the line.
  if (!ParseUnsigned(p, &b->modifiers) || *p++ != ',') return false;
  if (!ParseUnsigned(p, &b->key) || *p++ != ',') return false;
  if (!ParseUnsigned(p, &action)) return false;
  b->action = static_cast<int>(action);
  return b->action >= 0 && b->action < kHotkeyActionCount;
}

void LogBindingNotGrabbed(const HotkeyBinding& b) {
  LogLine("INIT", "Global hotkey not grabbed: " + fmt::format("{},{},{}", b.modifiers, b.key, b.action));
}

void GrabBinding(const HotkeyBinding& b) {
  if (!desktop::GrabHotkey(b.id, b.modifiers, b.key)) LogBindingNotGrabbed(b);
}

}  // namespace

// Enabled defaults to on when absent. Empty or malformed entries are skipped, so a binding's list
// index can be lower than its HotkeyN number, and each kept binding gets a new id.
void LoadHotkeys() {
  const std::string& ini = GetIniPath();
  auto& h = Settings.Hotkeys;
  h.Enabled = profile::ReadInt(ini, "Hotkeys", "Enabled", 1) != 0;
  h.Bindings.clear();
  const int count = profile::ReadInt(ini, "Hotkeys", "Count", 0);
  for (int i = 0; i < count; ++i) {
    const std::string value = profile::ReadString(ini, "Hotkeys", "Hotkey" + std::to_string(i), "", 64);
    HotkeyBinding b;
    if (value.empty() || !ParseBinding(value, &b)) continue;
    b.id = g_next_id++;
    h.Bindings.push_back(b);
  }
}

void SaveHotkeys() {
  const std::string& ini = GetIniPath();
  const auto& h = Settings.Hotkeys;
  profile::Batch batch(ini);
  profile::WriteString(ini, "Hotkeys", "Enabled", h.Enabled ? "1" : "0");
  profile::WriteString(ini, "Hotkeys", "Count", std::to_string(h.Bindings.size()));
  for (std::size_t i = 0; i < h.Bindings.size(); ++i) {
    const HotkeyBinding& b = h.Bindings[i];
    profile::WriteString(ini, "Hotkeys", "Hotkey" + std::to_string(i), fmt::format("{},{},{}", b.modifiers, b.key, b.action));
  }
}

// Media keys are requested first and bindings after, so request i is Bindings[i - bindings]. With
// four media keys and two bindings, taken[5] reports Bindings[1]. Refused media keys are not
// logged.
void RegisterGlobalHotkeys() {
  if (!HasMainWindow()) return;
  // One batch: each grab would otherwise wait for the display's answer.
  std::vector<desktop::HotkeyRequest> requests;
  for (const MediaKey& m : kMediaKeys) requests.push_back({m.id, 0, m.vk});
  const std::size_t bindings = requests.size();
  if (Settings.Hotkeys.Enabled) {
    for (const HotkeyBinding& b : Settings.Hotkeys.Bindings) requests.push_back({b.id, b.modifiers, b.key});
  }
  const std::vector<bool> taken = desktop::GrabHotkeys(requests);
  for (std::size_t i = bindings; i < requests.size(); ++i) {
    if (!taken[i]) LogBindingNotGrabbed(Settings.Hotkeys.Bindings[i - bindings]);
  }
}

// Ungrabs every binding's id whether or not bindings are enabled.
void UnregisterGlobalHotkeys() {
  if (!HasMainWindow()) return;
  for (const MediaKey& m : kMediaKeys) desktop::UngrabHotkey(m.id);
  for (const HotkeyBinding& b : Settings.Hotkeys.Bindings) desktop::UngrabHotkey(b.id);
}

// A binding's action is used as an index with no range check here. Loaded bindings passed
// ParseBinding's check. The result is 0 when no id matches.
int HotkeyCommandForId(std::uintptr_t id) {
  for (const MediaKey& m : kMediaKeys) {
    if (static_cast<std::uintptr_t>(m.id) == id) return m.command;
  }
  for (const HotkeyBinding& b : Settings.Hotkeys.Bindings) {
    if (static_cast<std::uintptr_t>(b.id) == id) return kHotkeyActions[b.action].command;
  }
  return 0;
}

// The prefixes follow the order Ctrl, Alt, Shift, Win, whatever the bit order. A key without a
// name shows its code, so Ctrl+Shift with key 7 gives "Ctrl+Shift+0x07".
std::wstring FormatHotkeyName(std::uint32_t modifiers, std::uint32_t key) {
  std::wstring text;
  if (modifiers & desktop::kHotkeyCtrl) text += L"Ctrl+";
  if (modifiers & desktop::kHotkeyAlt) text += L"Alt+";
  if (modifiers & desktop::kHotkeyShift) text += L"Shift+";
  if (modifiers & desktop::kHotkeyWin) text += L"Win+";
  const std::wstring name = desktop::VirtualKeyName(key);
  text += name.empty() ? fmt::format(L"0x{:02X}", key) : name;
  return text;
}

std::wstring HotkeyLineText(const HotkeyBinding& b) {
  // An action outside the table shows an empty name, and the line then ends in " - ".
  const wchar_t* action = b.action >= 0 && b.action < kHotkeyActionCount ? kHotkeyActions[b.action].name : L"";
  return FormatHotkeyName(b.modifiers, b.key) + L" - " + action;
}

// Only Shift, Ctrl and Alt carry over and the Win bit is dropped, so Ctrl+Win becomes flag 2 and
// converts back to Ctrl alone.
std::uint32_t HotkeyFlagsFromModifiers(std::uint32_t modifiers) {
  std::uint32_t flags = 0;
  if (modifiers & desktop::kHotkeyShift) flags |= kHotkeyFlagShift;
  if (modifiers & desktop::kHotkeyCtrl) flags |= kHotkeyFlagCtrl;
  if (modifiers & desktop::kHotkeyAlt) flags |= kHotkeyFlagAlt;
  return flags;
}

std::uint32_t ModifiersFromHotkeyFlags(std::uint32_t flags) {
  std::uint32_t modifiers = 0;
  if (flags & kHotkeyFlagShift) modifiers |= desktop::kHotkeyShift;
  if (flags & kHotkeyFlagCtrl) modifiers |= desktop::kHotkeyCtrl;
  if (flags & kHotkeyFlagAlt) modifiers |= desktop::kHotkeyAlt;
  return modifiers;
}

// The key is checked first, so key 0 gives the first message even when modifiers are set. Flags
// without Shift, Ctrl or Alt give the second.
std::wstring HotkeyRefusal(std::uint32_t flags, std::uint32_t key) {
  if (key == 0) return L"Please enter a hotkey.";
  if ((flags & (kHotkeyFlagShift | kHotkeyFlagCtrl | kHotkeyFlagAlt)) == 0) {
    return L"Global hotkeys require at least one modifier key (Ctrl, Alt, or Shift).";
  }
  return L"";
}

// Regrabs everything, media keys included, rather than grabbing the one binding. The new binding
// is grabbed only while enabled. Returns the index of the new last entry.
int AddHotkeyBinding(const HotkeyDlgParams& params) {
  HotkeyBinding b;
  b.id = g_next_id++;
  b.modifiers = params.modifiers;
  b.key = params.key;
  b.action = params.action;
  Settings.Hotkeys.Bindings.push_back(b);
  UnregisterGlobalHotkeys();
  RegisterGlobalHotkeys();
  SaveHotkeys();
  return static_cast<int>(Settings.Hotkeys.Bindings.size()) - 1;
}

// An out-of-range index is ignored without saving. The id stays the same, so the old combination
// must be ungrabbed before it changes. The new one is saved even if its grab fails.
void EditHotkeyBinding(int index, const HotkeyDlgParams& params) {
  auto& list = Settings.Hotkeys.Bindings;
  if (index < 0 || index >= static_cast<int>(list.size())) return;
  HotkeyBinding& b = list[static_cast<std::size_t>(index)];
  desktop::UngrabHotkey(b.id);
  b.modifiers = params.modifiers;
  b.key = params.key;
  b.action = params.action;
  if (Settings.Hotkeys.Enabled && HasMainWindow()) GrabBinding(b);
  SaveHotkeys();
}

// Out of range, the index comes back unchanged, or -1 for an empty list. Otherwise the same index
// now selects the following entry, or the new last one: removing index 2 of 3 returns 1.
int RemoveHotkeyBinding(int index) {
  auto& list = Settings.Hotkeys.Bindings;
  if (index < 0 || index >= static_cast<int>(list.size())) return list.empty() ? -1 : index;
  desktop::UngrabHotkey(list[static_cast<std::size_t>(index)].id);
  list.erase(list.begin() + index);
  SaveHotkeys();
  if (list.empty()) return -1;
  return index < static_cast<int>(list.size()) ? index : static_cast<int>(list.size()) - 1;
}

// Does nothing when the state is unchanged. Turning off ungrabs only the bindings and leaves the
// media keys grabbed. Turning on also requests the media keys again.
void SetGlobalHotkeysEnabled(bool enabled) {
  auto& h = Settings.Hotkeys;
  if (h.Enabled == enabled) return;
  h.Enabled = enabled;
  if (enabled) {
    RegisterGlobalHotkeys();
  } else {
    for (const HotkeyBinding& b : h.Bindings) desktop::UngrabHotkey(b.id);
  }
  SaveHotkeys();
}

void ResetHotkeyIdsForTesting() { g_next_id = 1; }
