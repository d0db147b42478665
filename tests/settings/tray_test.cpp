// Hiding to the tray against a fake icon and window: when the icon is
// added, what minimising does with and without a tray, Toggle Window, the
// tray's clicks and menu.
#include "settings/tray.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"
#include "tests/support/posted_messages.h"
#include "tests/support/test_env.h"

namespace {

struct Fake {
  bool tray = true;
  int adds = 0;
  int removes = 0;
  bool host = false;  // a StatusNotifier host
  bool notifierShows = true;
  int notifierAdds = 0;
  int notifierRemoves = 0;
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
  s.addStatusNotifier = [] { return ++g.notifierAdds, g.notifierShows; };
  s.removeStatusNotifier = [] { ++g.notifierRemoves; };
  s.statusNotifierHost = [] { return g.host; };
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

TEST_F(TrayTest, WithoutATrayHidingSaysSoMinimisesAndNeverHides) {
  {
    testposts::SpeechCapture speech;
    g.tray = false;
    HideToTray();
    EXPECT_EQ(speech.Spoken(), "! No system tray: the window is only minimized.\n");
  }
  EXPECT_TRUE(g.shown);
  EXPECT_TRUE(g.minimized);
  EXPECT_EQ(g.adds, 0);
  ToggleWindowVisibility();  // a minimised window is brought back
  EXPECT_FALSE(g.minimized);
  ToggleWindowVisibility();
  EXPECT_TRUE(g.minimized);
  EXPECT_TRUE(g.shown);
}

// The StatusNotifier item where a host shows it, the XEmbed icon where only
// a tray does (a watcher without a host counts as none), and a host that
// goes while the window is hidden.
TEST_F(TrayTest, TheStatusNotifierItemIsPreferredAndAHostThatGoesLeavesAWayBack) {
  const struct {
    bool host, notifierShows, tray;
    int notifierAdds, xembedAdds;
    bool hidden;
  } cases[] = {
      {true, true, true, 1, 0, true},    // KDE with its XEmbed proxy: the item
      {true, true, false, 1, 0, true},   // GNOME's AppIndicator extension, Wayland panels
      {false, true, true, 0, 1, true},   // an XEmbed tray only
      {true, false, true, 1, 1, true},   // the item could not be shown
      {true, false, false, 2, 0, false}, // nor anything else: tried again at the next hide
  };
  for (const auto& c : cases) {
    SetUp();
    g.host = c.host;
    g.notifierShows = c.notifierShows;
    g.tray = c.tray;
    HideToTray();
    HideToTray();
    SCOPED_TRACE(testing::Message() << c.host << c.notifierShows << c.tray);
    EXPECT_EQ(g.notifierAdds, c.notifierAdds);
    EXPECT_EQ(g.adds, c.xembedAdds);
    EXPECT_EQ(!g.shown, c.hidden);
    EXPECT_EQ(g.minimized, !c.hidden);
    RemoveTrayIcon();
    EXPECT_EQ(g.notifierRemoves, c.notifierAdds > 0 && c.notifierShows ? 1 : 0);
    EXPECT_EQ(g.removes, c.xembedAdds);
  }

  // The panel quits while the window is hidden: to the XEmbed tray if there
  // is one, else back on the screen, minimised.
  SetUp();
  g.host = true;
  HideToTray();
  g.host = false;
  OnStatusNotifierLost();
  EXPECT_FALSE(g.shown);
  EXPECT_EQ(g.adds, 1);
  SetUp();
  g.host = true;
  g.tray = false;
  HideToTray();
  ASSERT_FALSE(g.shown);
  g.host = false;
  OnStatusNotifierLost();
  EXPECT_TRUE(g.shown);
  EXPECT_TRUE(g.minimized);
  RestoreWindow();
  OnStatusNotifierLost();  // a shown window is left alone
  EXPECT_FALSE(g.minimized);
  // The host comes back: the item already added is used again.
  g.host = true;
  HideToTray();
  EXPECT_FALSE(g.shown);
  EXPECT_EQ(g.notifierAdds, 1);
  // Minimising hides to it as to the XEmbed tray.
  RestoreWindow();
  g.minimized = true;
  OnWindowMinimized();
  EXPECT_FALSE(g.shown);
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

// Hidden to the tray and minimised: shown, restored, raised, then handed
// to the window for the focus.
TEST_F(TrayTest, ShowAndFocusBringsAHiddenMinimisedWindowBackWithTheFocus) {
  static std::vector<std::string> order;
  order.clear();
  TrayShell s = FakeShell();
  s.showWindow = [] { g.shown = true, order.push_back("show"); };
  s.raiseWindow = [] { ++g.raises, order.push_back("raise"); };
  SetTrayShell(s);
  ShellOps ops;
  ops.bringToFront = [] { order.push_back("focus"); };
  SetShellOps(ops);
  HideToTray();
  g.minimized = true;
  ShowAndFocusWindow();
  SetShellOps(ShellOps{});
  EXPECT_TRUE(g.shown);
  EXPECT_FALSE(g.minimized);
  EXPECT_EQ(order, (std::vector<std::string>{"show", "raise", "focus"}));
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

namespace {

// A host draws the icon by name only where the theme has it.
TEST(TrayIconName, NamedOnlyWhereTheThemeHoldsTheIcon) {
  const std::string user = testenv::MakeTempDir("data");
  const std::string system = testenv::MakeTempDir("share");
  testenv::ScopedEnv data("XDG_DATA_HOME", user.c_str());
  testenv::ScopedEnv dirs("XDG_DATA_DIRS", ("/nonexistent:" + system).c_str());
  EXPECT_EQ(ProgramIconThemeName(), "");
  const std::string apps = "/icons/hicolor/scalable/apps";
  ASSERT_TRUE(desktop::MakeDirs(system + apps));
  ASSERT_TRUE(testenv::WriteFile(system + apps + "/tallowbrine.svg", "<svg/>"));
  EXPECT_EQ(ProgramIconThemeName(), "tallowbrine");
  unlink((system + apps + "/tallowbrine.svg").c_str());
  ASSERT_TRUE(desktop::MakeDirs(user + apps));
  ASSERT_TRUE(testenv::WriteFile(user + apps + "/tallowbrine.svg", "<svg/>"));
  EXPECT_EQ(ProgramIconThemeName(), "tallowbrine");
}

}  // namespace
