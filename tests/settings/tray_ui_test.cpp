// The tray on wxTaskBarIcon under Xvfb, with trayer as the notification
// area: the icon is embedded when the window hides, and the window comes back.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/taskbar.h>

#include "core/settings.h"
#include "settings/tray.h"
#include "settings/tray_ui.h"
#include "tests/support/wait.h"
#include "tests/support/wx_test_env.h"
#include "tests/support/x11_window.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using testenv::PumpUntil;

// A window of this process (class "Tallowbrine-test") inside trayer's panel.
bool HoldsOurWindow(Display* d, Window w, bool insideTrayer) {
  XClassHint hint{};
  bool ours = false;
  if (XGetClassHint(d, w, &hint)) {
    const std::string cls = hint.res_class ? hint.res_class : "";
    if (cls == "Trayer" || cls == "trayer") insideTrayer = true;
    ours = insideTrayer && cls == "Tallowbrine-test";
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  if (ours) return true;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return false;
  bool found = false;
  for (unsigned i = 0; i < n && !found; ++i) found = HoldsOurWindow(d, children[i], insideTrayer);
  if (children) XFree(children);
  return found;
}

bool EmbeddedInTrayer() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const bool found = HoldsOurWindow(d, DefaultRootWindow(d), false);
  XCloseDisplay(d);
  return found;
}

TEST(TrayUi, WithoutATrayHidingMinimisesThenTheIconEmbedsInTrayer) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Tray Test Window");
  frame->Show();
  ASSERT_TRUE(PumpUntil([] { return testx11::HasWindow("Tray Test Window"); }));
  InstallTray(frame);

  // No notification area yet: the window stays reachable.
  ASSERT_FALSE(wxTaskBarIcon::IsAvailable());
  HideToTray();
  EXPECT_TRUE(frame->IsShown());
  EXPECT_FALSE(TrayIconAdded());
  RestoreWindow();

  pid_t trayer = 0;
  char arg0[] = "trayer";
  char* argv[] = {arg0, nullptr};
  ASSERT_EQ(posix_spawnp(&trayer, "trayer", nullptr, nullptr, argv, environ), 0);
  EXPECT_TRUE(PumpUntil([] { return wxTaskBarIcon::IsAvailable(); }));
  HideToTray();
  EXPECT_TRUE(TrayIconAdded());
  EXPECT_FALSE(frame->IsShown());
  EXPECT_TRUE(PumpUntil([] { return !testx11::HasWindow("Tray Test Window"); }));
  EXPECT_TRUE(PumpUntil([] { return EmbeddedInTrayer(); }));
  RestoreWindow();
  EXPECT_TRUE(frame->IsShown());
  EXPECT_TRUE(PumpUntil([] { return testx11::HasWindow("Tray Test Window"); }));
  EXPECT_TRUE(TrayIconAdded());
  RemoveTrayIcon();
  EXPECT_FALSE(TrayIconAdded());

  kill(trayer, SIGTERM);
  waitpid(trayer, nullptr, 0);
  frame->Destroy();
  PumpUntil([] { return true; });
}

}  // namespace
