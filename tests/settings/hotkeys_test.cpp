// Global hotkeys without a display: the [Hotkeys] section, dispatch of a
// hotkey id, key names, the dialog's flags and refusals, the Options page's
// actions.
#include "settings/hotkeys.h"

#include <gtest/gtest.h>

#include "core/settings.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/profile.h"
#include "tests/support/test_env.h"

namespace {

class HotkeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testenv::MakeTempDir("hotkeys");
    desktop::SetExecutablePathForTesting(dir_ + "/tallowbrine");
    InitIniPath();
    ResetHotkeyIdsForTesting();
    Settings.Hotkeys = HotkeysSettings{};
  }
  void TearDown() override { desktop::SetExecutablePathForTesting(""); }
  void WriteIni(const std::string& text) { ASSERT_TRUE(testenv::WriteFile(GetIniPath(), text)); }
  std::string Key(const char* key) { return profile::ReadString(GetIniPath(), "Hotkeys", key, "<absent>"); }
  std::string dir_;
};

TEST_F(HotkeysTest, LoadTakesWellFormedLinesOnly) {
  const struct {
    const char* line;
    bool loads;
  } cases[] = {
      {"3,65,5", true},   {"2,65,39", false}, {"2,65", false}, {"2 ,65,5", false},
      {" 2, 65, 0", true},  // sscanf's %u skips blanks before a number
      {"x,65,5", false},  {"2,65,-1", false}, {"", false},
  };
  for (const auto& c : cases) {
    WriteIni(std::string("[Hotkeys]\nCount=1\nHotkey0=") + c.line + "\n");
    LoadHotkeys();
    EXPECT_EQ(Settings.Hotkeys.Bindings.size(), c.loads ? 1u : 0u) << c.line;
  }
  ResetHotkeyIdsForTesting();
  WriteIni("[Hotkeys]\nCount=1\nHotkey0=3,65,5\n");
  LoadHotkeys();
  ASSERT_EQ(Settings.Hotkeys.Bindings.size(), 1u);
  const HotkeyBinding& b = Settings.Hotkeys.Bindings[0];
  EXPECT_EQ(b.id, 1);
  EXPECT_EQ(b.modifiers, 3u);  // Alt and Ctrl
  EXPECT_EQ(b.key, 65u);
  EXPECT_EQ(b.action, 5);
  EXPECT_EQ(std::wstring(kHotkeyActions[b.action].name), L"Next Track");
  EXPECT_TRUE(Settings.Hotkeys.Enabled);

  // "%u" wraps "-1"; such a binding loads but is never grabbed (see the X11 test).
  WriteIni("[Hotkeys]\nEnabled=0\nCount=2\nHotkey1=-1,66,0\n");
  LoadHotkeys();
  ASSERT_EQ(Settings.Hotkeys.Bindings.size(), 1u);  // Hotkey0 missing, Hotkey1 read
  EXPECT_EQ(Settings.Hotkeys.Bindings[0].modifiers, 0xFFFFFFFFu);
  EXPECT_FALSE(Settings.Hotkeys.Enabled);
}

TEST_F(HotkeysTest, SaveWritesTheListAndLeavesStaleKeysUnread) {
  WriteIni("[Hotkeys]\nCount=6\nHotkey0=3,65,5\nHotkey1=2,66,0\nHotkey5=2,70,1\n");
  LoadHotkeys();
  ASSERT_EQ(Settings.Hotkeys.Bindings.size(), 3u);
  Settings.Hotkeys.Bindings.pop_back();
  SaveHotkeys();
  EXPECT_EQ(Key("Enabled"), "1");
  EXPECT_EQ(Key("Count"), "2");
  EXPECT_EQ(Key("Hotkey0"), "3,65,5");
  EXPECT_EQ(Key("Hotkey1"), "2,66,0");
  EXPECT_EQ(Key("Hotkey5"), "2,70,1");  // left in the file, never read again
  LoadHotkeys();
  ASSERT_EQ(Settings.Hotkeys.Bindings.size(), 2u);
  // Ids keep counting across loads: 1-3 went to the first load.
  EXPECT_EQ(Settings.Hotkeys.Bindings[0].id, 4);
  EXPECT_EQ(Settings.Hotkeys.Bindings[1].id, 5);
}

TEST_F(HotkeysTest, DispatchNamesTheCommandOfAnId) {
  Settings.Hotkeys.Bindings = {HotkeyBinding{1, 3, 'A', 5}, HotkeyBinding{2, 2, 'B', 33}, HotkeyBinding{2, 2, 'C', 0}};
  const struct {
    std::uintptr_t id;
    int command;
  } cases[] = {{0x7F00, 201}, {0x7F01, 202}, {0x7F02, 203}, {0x7F03, 204},
               {1, 204},      {2, 702},  // the first binding with the id
               {3, 0},        {0x7F04, 0}};
  for (const auto& c : cases) EXPECT_EQ(HotkeyCommandForId(c.id), c.command) << c.id;
}

TEST_F(HotkeysTest, NamesPutModifiersInOrderAndFallBackToTheCode) {
  const struct {
    std::uint32_t modifiers, key;
    const wchar_t* name;
  } cases[] = {
      {15, 'A', L"Ctrl+Alt+Shift+Win+A"}, {3, 'A', L"Ctrl+Alt+A"}, {2, 0x74, L"Ctrl+F5"},
      {1, 0x87, L"Alt+F24"},              {2, 0x68, L"Ctrl+Num 8"}, {2, 0x26, L"Ctrl+Up"},
      {4, 0x21, L"Shift+Page Up"},        {2, 0xBA, L"Ctrl+;"},     {2, 0xB3, L"Ctrl+0xB3"},
      {2, 0x07, L"Ctrl+0x07"},            {0, 0x1FF, L"0x1FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatHotkeyName(c.modifiers, c.key), c.name);
  EXPECT_EQ(HotkeyLineText(HotkeyBinding{1, 2, 0x07, 33}), L"Ctrl+0x07 - Toggle Window");
}

TEST_F(HotkeysTest, DialogFlagsAndRefusals) {
  // System bits (Alt 1, Ctrl 2, Shift 4, Win 8) against the field's (Shift 1, Ctrl 2, Alt 4).
  EXPECT_EQ(ModifiersFromHotkeyFlags(kHotkeyFlagCtrl | kHotkeyFlagShift), 6u);  // Ctrl+Shift+X
  EXPECT_EQ(ModifiersFromHotkeyFlags(kHotkeyFlagAlt | kHotkeyFlagShift), 5u);
  EXPECT_EQ(HotkeyFlagsFromModifiers(6), kHotkeyFlagCtrl | kHotkeyFlagShift);
  EXPECT_EQ(HotkeyFlagsFromModifiers(8 | 1), kHotkeyFlagAlt);  // Win cannot be shown
  EXPECT_EQ(HotkeyRefusal(kHotkeyFlagCtrl, 0), L"Please enter a hotkey.");
  EXPECT_EQ(HotkeyRefusal(0, 'A'), L"Global hotkeys require at least one modifier key (Ctrl, Alt, or Shift).");
  EXPECT_EQ(HotkeyRefusal(kHotkeyFlagShift, 'A'), L"");
}

TEST_F(HotkeysTest, PageActionsSaveAtOnceAndMoveTheSelection) {
  HotkeyDlgParams p;
  p.modifiers = 3;
  for (std::uint32_t key : {'A', 'B', 'C'}) {
    p.key = key;
    AddHotkeyBinding(p);
  }
  EXPECT_EQ(Key("Count"), "3");
  EXPECT_EQ(Key("Hotkey2"), "3,67,0");
  const int idOfSecond = Settings.Hotkeys.Bindings[1].id;
  p.key = 'Z';
  p.action = 33;
  EditHotkeyBinding(1, p);
  EXPECT_EQ(Settings.Hotkeys.Bindings[1].id, idOfSecond);
  EXPECT_EQ(Key("Hotkey1"), "3,90,33");
  EXPECT_EQ(RemoveHotkeyBinding(2), 1);   // the last of three: the new last
  EXPECT_EQ(RemoveHotkeyBinding(0), 0);   // the same place
  EXPECT_EQ(RemoveHotkeyBinding(0), -1);  // the only one: nothing selected
  EXPECT_EQ(Key("Count"), "0");
  SetGlobalHotkeysEnabled(false);
  EXPECT_EQ(Key("Enabled"), "0");
  // A new binding never takes an id used before.
  EXPECT_EQ(Settings.Hotkeys.Bindings.size(), 0u);
  EXPECT_EQ(AddHotkeyBinding(p), 0);
  EXPECT_EQ(Settings.Hotkeys.Bindings[0].id, 4);
}

}  // namespace
