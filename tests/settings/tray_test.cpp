// Hiding to the tray against a fake icon and window: when the icon is
// added, what minimising does with and without a tray, Toggle Window, the
// tray's clicks and menu.
#include "settings/tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "core/translate.h"
#include "platform/desktop/messages.h"

namespace {

struct Fake {
  bool tray = true;
  int adds = 0;
  int removes = 0;
  int menus = 0;
  bool shown = true;
  bool minimized = false;
  int raises = 0;
};
Fake g;

TrayShell FakeShell() {
  TrayShell s;
  s.addIcon = [] { return ++g.adds, true; };
  s.removeIcon = [] { ++g.removes; };
  s.trayAvailable = [] { return g.tray; };
  s.popupMenu = [] { ++g.menus; };
  s.hideWindow = [] { g.shown = false; };
  s.showWindow = [] { g.shown = true; };
  s.windowShown = [] { return g.shown; };
  s.windowMinimized = [] { return g.minimized; };
  s.minimizeWindow = [](bool m) { g.minimized = m; };
  s.raiseWindow = [] { ++g.raises; };
  return s;
}

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g = Fake{};
    SetTrayShell(FakeShell());
    Settings.Playback.MinimizeToTray = true;
  }
  void TearDown() override { SetTrayShell(TrayShell{}); }
};

TEST_F(TrayTest, TheIconIsAddedOnceAndStaysUntilRemoved) {
  HideToTray();
  HideToTray();
  EXPECT_EQ(g.adds, 1);
  EXPECT_FALSE(g.shown);
  RestoreWindow();
  EXPECT_TRUE(g.shown);
  EXPECT_TRUE(TrayIconAdded());
  HideToTray();
  EXPECT_EQ(g.adds, 1);
  RemoveTrayIcon();
  RemoveTrayIcon();
  EXPECT_EQ(g.removes, 1);
}

TEST_F(TrayTest, MinimisingHidesOnlyWithTheSettingAndATray) {
  const struct {
    bool setting, tray, hidden;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const auto& c : cases) {
    SetUp();
    Settings.Playback.MinimizeToTray = c.setting;
    g.tray = c.tray;
    g.minimized = true;  // the window manager has minimised it
    OnWindowMinimized();
    EXPECT_EQ(!g.shown, c.hidden) << c.setting << c.tray;
    EXPECT_EQ(g.adds, c.hidden ? 1 : 0);
    EXPECT_TRUE(g.minimized);
  }
  // A window minimised before it was hidden comes back restored.
  SetUp();
  g.minimized = true;
  OnWindowMinimized();
  RestoreWindow();
  EXPECT_TRUE(g.shown);
  EXPECT_FALSE(g.minimized);
  EXPECT_GE(g.raises, 1);
}

TEST_F(TrayTest, WithoutATrayHidingMinimisesAndNeverHides) {
  g.tray = false;
  HideToTray();
  EXPECT_TRUE(g.shown);
  EXPECT_TRUE(g.minimized);
  EXPECT_EQ(g.adds, 0);
  ToggleWindowVisibility();  // a minimised window is brought back
  EXPECT_FALSE(g.minimized);
  ToggleWindowVisibility();
  EXPECT_TRUE(g.minimized);
  EXPECT_TRUE(g.shown);
}

TEST_F(TrayTest, ToggleWindowBothWaysAndTheTraysClicks) {
  ToggleWindowVisibility();
  EXPECT_FALSE(g.shown);
  EXPECT_EQ(g.adds, 1);
  ToggleWindowVisibility();
  EXPECT_TRUE(g.shown);
  HideToTray();
  OnTrayNotify(WM_LBUTTONDBLCLK);
  EXPECT_TRUE(g.shown);
  OnTrayNotify(WM_RBUTTONUP);
  EXPECT_EQ(g.menus, 1);
}

TEST_F(TrayTest, MenuOrderAndFrenchLabels) {
  std::vector<int> commands;
  std::vector<std::wstring> labels;
  InitTranslations();  // the program's tables
  SetLanguage("fr");
  for (std::size_t i = 0; i < kTrayMenuCount; ++i) {
    commands.push_back(kTrayMenu[i].command);
    if (kTrayMenu[i].label) labels.push_back(Translate(kTrayMenu[i].label));
  }
  SetLanguage("en");
  EXPECT_EQ(commands, (std::vector<int>{700, 0, 201, 202, 203, 204, 0, 701}));
  EXPECT_EQ(labels, (std::vector<std::wstring>{L"&Restaurer", L"&Lecture/Pause", L"&Arrêter", L"P&récédent", L"&Suivant",
                                               L"&Quitter"}));
}

}  // namespace
