// The key, menu and command tables agree, and every key of table 300 is
// matched by the translator exactly as the table says.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/command_table.h"
#include "app/key_translate.h"
#include "core/command_ids.h"
#include "resources/accelerators.h"
#include "resources/menu.h"

namespace {

// A US-layout press of the accelerator: digits by their row position.
KeyPress UsPress(const Accelerator& a) {
  KeyPress p;
  if (a.key >= '0' && a.key <= '9') {
    // Digit keys get their US top-row hardware codes: '1' to '9' map to 10 to 18 and '0' to 19, so
    // '5' gives 10 + 4 = 14, the code the French AltGr+5 case below also uses.
    p.hardwareCode = a.key == '0' ? 19 : 10 + (a.key - '1');
    p.keysym = a.key;
  } else {
    // Letters are turned to lower case ('T' becomes 't'). Named keys such as kKeyUp pass through
    // unchanged and are given a code off the digit row.
    p.keysym = (a.key >= 'A' && a.key <= 'Z') ? a.key - 'A' + 'a' : a.key;
    p.hardwareCode = 50;  // not the digit row
  }
  p.ctrl = a.modifiers & kModCtrl;
  p.shift = a.modifiers & kModShift;
  p.alt = a.modifiers & kModAlt;
  return p;
}

TEST(KeyTable, EveryAcceleratorIsUniqueRoutedAndMatched) {
  // The count is pinned, so adding or removing an accelerator means updating this number too.
  EXPECT_EQ(kAcceleratorCount, 81u);
  std::set<std::pair<unsigned, unsigned>> seen;
  for (std::size_t i = 0; i < kAcceleratorCount; ++i) {
    const Accelerator& a = kAcceleratorTable[i];
    // A key and modifier pair may appear only once; a second entry would make the translation
    // ambiguous.
    EXPECT_TRUE(seen.insert({a.key, a.modifiers}).second) << "key twice: " << a.key << "/" << a.modifiers;
    EXPECT_NE(FindCommand(a.command), nullptr) << a.command;
    // Each entry must come back unchanged through the translator when pressed as a plain US
    // keyboard would send it.
    EXPECT_EQ(TranslateKey(UsPress(a)), a.command) << "key " << a.key << " mods " << a.modifiers;
  }
}

TEST(KeyTable, ModifiersAreMatchedExactly) {
  KeyPress p;
  p.keysym = 't';
  p.hardwareCode = 28;
  p.ctrl = true;
  p.shift = true;
  // Ctrl+Shift+T must match only its exact modifier set: adding Alt below makes it match nothing
  // (0).
  EXPECT_EQ(TranslateKey(p), IDM_PLAYBACK_SPEAK_TOTAL);  // never the subtitle cycle
  p.alt = true;
  EXPECT_EQ(TranslateKey(p), 0);
  KeyPress up;
  up.keysym = kKeyUp;
  up.hardwareCode = 111;
  // The bare arrow and Ctrl plus the arrow are bound to different commands, so a Ctrl test that is
  // too loose would show up here.
  EXPECT_EQ(TranslateKey(up), IDM_EFFECT_INCREASE);
  up.ctrl = true;
  EXPECT_EQ(TranslateKey(up), IDM_PLAYBACK_VOLUME_UP);
  KeyPress q;
  q.keysym = 'q';
  q.hardwareCode = 24;
  EXPECT_EQ(TranslateKey(q), 0);
}

TEST(KeyTable, FrenchLayoutKeysCarryTheirCharacters) {
  struct Case {
    const char* what;
    unsigned keysym;
    unsigned hardware;
    bool ctrl, shift, shiftMade, altGrMade;
    int command;
  };
  // Each case gives the character the layout produced, the physical key code and flags for whether
  // Shift or AltGr made the symbol. The expected command shows whether the translator goes by the
  // character or by the key's position. For example, agrave on code 19 counts as '0'.
  const Case cases[] = {
      {"& on the 1 key", '&', 10, false, false, false, false, IDM_INFO_TITLE},
      {"Shift+& gives 1", '1', 10, false, true, false, false, IDM_TAG_TITLE},
      {"Ctrl+agrave is Ctrl+0", 0xe0, 19, true, false, false, false, IDM_EFFECT_TOGGLE_CENTER_CANCEL},
      {"Ctrl+minus on the 6 key is Ctrl+6", '-', 15, true, false, false, false, IDM_EFFECT_TOGGLE_ECHO},
      {"keypad minus", 0xffad, 82, true, false, false, false, IDM_EFFECT_TOGGLE_CONVOLUTION},
      {"AltGr+5 gives [", '[', 14, false, false, false, true, IDM_EFFECT_PREVIOUS},
      {"AltGr reported as Ctrl+Alt", '[', 14, true, false, false, true, IDM_EFFECT_PREVIOUS},
      {"AltGr+minus gives ]", ']', 21, false, false, false, true, IDM_EFFECT_NEXT},
      {"Shift+; gives .", '.', 59, false, true, true, false, IDM_PLAYBACK_NEXT_SEEK_UNIT},
      {", unshifted", ',', 58, false, false, false, false, IDM_PLAYBACK_PREV_SEEK_UNIT},
      {"Ctrl+Shift+a (on the q key)", 'A', 24, true, true, false, false, IDM_VIDEO_CYCLE_AUDIO},
      {"Home on the keypad", 0xff95, 79, false, false, false, false, IDM_PLAYBACK_BEGINNING},
  };
  for (const Case& c : cases) {
    KeyPress p;
    p.keysym = c.keysym;
    p.hardwareCode = c.hardware;
    p.ctrl = c.ctrl;
    p.shift = c.shift;
    p.shiftMadeSymbol = c.shiftMade;
    p.altGrMadeSymbol = c.altGrMade;
    EXPECT_EQ(TranslateKey(p), c.command) << c.what;
  }
}

// The "\tKey" text of a menu label names the key that runs its command.
std::string KeyText(const Accelerator& a) {
  std::string text;
  // The prefixes are added in the order Ctrl, Alt, Shift, which is the order menu labels must use
  // to match.
  if (a.modifiers & kModCtrl) text += "Ctrl+";
  if (a.modifiers & kModAlt) text += "Alt+";
  if (a.modifiers & kModShift) text += "Shift+";
  static const std::map<unsigned, std::string> named = {
      {kKeySpace, "Space"}, {kKeyLeft, "Left"}, {kKeyRight, "Right"}, {kKeyUp, "Up"},     {kKeyDown, "Down"},
      {kKeyHome, "Home"},   {kKeyEnd, "End"},   {kKeyF1, "F1"},       {kKeyF11, "F11"}, {kKeyBackspace, "Backspace"}};
  auto it = named.find(a.key);
  // Keys not in the named map are written as their single character.
  text += it != named.end() ? it->second : std::string(1, static_cast<char>(a.key));
  return text;
}

TEST(MenuTable, ItemsAreRoutedAndTheirKeyTextMatchesTheTable) {
  std::map<int, std::set<std::string>> keys;
  // One command may have several keys, so each command keeps a set of key texts.
  for (std::size_t i = 0; i < kAcceleratorCount; ++i) keys[kAcceleratorTable[i].command].insert(KeyText(kAcceleratorTable[i]));
  std::size_t items = 0;
  for (std::size_t m = 0; m < kMainMenuCount; ++m) {
    for (std::size_t i = 0; i < kMainMenu[m].count; ++i) {
      const MenuEntry& e = kMainMenu[m].entries[i];
      // Only Item and CheckItem entries are counted and checked.
      if (e.kind != MenuEntryKind::Item && e.kind != MenuEntryKind::CheckItem) continue;
      ++items;
      // An item with command 0 counts towards the total but has no route to check.
      if (e.command == 0) continue;  // "(Empty)"
      EXPECT_NE(FindCommand(e.command), nullptr) << e.label;
      const std::string label = e.label;
      const std::size_t tab = label.find('\t');
      if (tab == std::string::npos) continue;
      std::string key = label.substr(tab + 1);
      // Volume Up and Down show the bare arrow; their keys carry Ctrl.
      if (e.command == IDM_PLAYBACK_VOLUME_UP || e.command == IDM_PLAYBACK_VOLUME_DOWN) key = "Ctrl+" + key;
      // Exit's label names a key that the accelerator table does not hold.
      if (e.command == IDM_FILE_EXIT) continue;  // Alt+F4 closes the window itself
      EXPECT_EQ(keys[e.command].count(key), 1u) << label;
    }
  }
  EXPECT_EQ(items, 15u + 17u + 7u + 7u);  // File (with "(Empty)"), Playback, Video, Help
}

TEST(CommandTable, IdsAreUniqueAndNamed) {
  std::set<int> ids;
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const CommandEntry& e = kCommandTable[i];
    // Ranges are inclusive from first to last, and the ids of all ranges together must not
    // overlap.
    ASSERT_LE(e.first, e.last);
    EXPECT_NE(e.name, nullptr);
    for (int id = e.first; id <= e.last; ++id) EXPECT_TRUE(ids.insert(id).second) << id;
  }
  // An id inside a range, here 5042, resolves to the entry whose range holds it. An id outside
  // every range, here 999, gives nullptr.
  EXPECT_EQ(FindCommand(5042)->first, IDM_DEVICE_FIRST);
  EXPECT_EQ(FindCommand(999), nullptr);
}

}  // namespace
