// The built program's tray on a private session bus, with a StatusNotifier
// watcher of the test's own and no XEmbed tray: Hide to Tray registers the
// item, whose menu holds the tray menu's texts; activating it brings the
// window back with the focus, and the menu's Exit ends the program. Where
// the watcher has no host, Hide to Tray says so and only minimises. Without
// a watcher, the icon goes to an XEmbed tray (trayer) and its menu opens on
// a right click.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/process.h"
#include "tests/support/program.h"
#include "tests/support/sni_watcher.h"
#include "tests/support/test_env.h"
#include "tests/support/x11_window.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

using testprog::WaitFor;

bool WindowShown() { return testx11::HasWindow("Tallowbrine"); }

// Keys go to the program once its panel holds the focus.
void ExpectPanelFocused() {
  ProcessOptions options;
  options.captureOutput = true;
  options.timeoutMs = 120000;
  const ProcessResult r =
      RunProcess({"/usr/bin/python3", testenv::SourceDir() + "/tests/app/atspi_focus.py"}, options);
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// Waits while the watcher's side of the bus is served.
template <typename Done>
bool Serve(Done done) {
  return WaitFor([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return static_cast<bool>(done());
  });
}

class TrayProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    outer_bus_ = std::make_unique<testenv::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", "");
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    // The accessibility bus is started from the session bus's services.
    g_test_dbus_add_service_dir(bus_, "/usr/share/dbus-1/services");
    const char* display = std::getenv("DISPLAY");
    const std::string shown = display ? display : "";
    display_ = std::make_unique<testenv::ScopedEnv>("DISPLAY", shown.c_str());
    g_test_dbus_up(bus_);  // which unsets DISPLAY, as a bus test without one wants
    setenv("DISPLAY", shown.c_str(), 1);
    dir_ = testprog::CopyProgram();
    runtime_ = std::make_unique<testenv::ScopedEnv>("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
    data_ = testenv::MakeTempDir("data");
    data_env_ = std::make_unique<testenv::ScopedEnv>("XDG_DATA_HOME", data_.c_str());
    capture_ = dir_ + "/speech.txt";
    speech_ = std::make_unique<testenv::ScopedEnv>("TALLOWBRINE_SPEECH", ("file:" + capture_).c_str());
  }
  void TearDown() override {
    if (pid_ > 0 && kill(pid_, 0) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    WaitFor([] { return !WindowShown(); });
    watcher_.reset();
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  const char* Address() { return g_test_dbus_get_bus_address(bus_); }
  std::string Log() const { return testenv::ReadFile(data_ + "/Tallowbrine/tallowbrine.log"); }

  // Starts the program and waits until it knows whether a host is there.
  void Start(const char* logged) {
    pid_ = testprog::Spawn({dir_ + "/tallowbrine"});
    ASSERT_TRUE(WaitFor(&WindowShown));
    ASSERT_TRUE(Serve([&] { return Log().find(logged) != std::string::npos; })) << Log();
    ExpectPanelFocused();
  }

  GTestDBus* bus_ = nullptr;
  std::unique_ptr<testsni::Watcher> watcher_;
  std::string dir_, data_, capture_;
  std::unique_ptr<testenv::ScopedEnv> outer_bus_, display_, runtime_, data_env_, speech_;
  pid_t pid_ = -1;
};

TEST_F(TrayProgram, TheItemRegistersWithTheMenusTextsActivateShowsTheWindowAndExitEnds) {
  watcher_ = std::make_unique<testsni::Watcher>(Address(), true);
  ASSERT_TRUE(Serve([&] { return watcher_->Owned(); }));
  Start("A StatusNotifier host is there");

  ASSERT_EQ(testenv::Run("xdotool key ctrl+h"), 0);
  ASSERT_TRUE(Serve([&] { return watcher_->items.size() == 1; })) << Log();
  EXPECT_TRUE(WaitFor([] { return !WindowShown(); }));
  const std::string service = watcher_->items[0];
  EXPECT_EQ(service, "org.kde.StatusNotifierItem-" + std::to_string(pid_) + "-1");

  GVariant* menu =
      testsni::GetProperty(watcher_->Bus(), service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Menu");
  ASSERT_NE(menu, nullptr);
  const std::string path = g_variant_get_string(menu, nullptr);
  g_variant_unref(menu);
  const std::vector<testsni::MenuEntry> entries = testsni::MenuLayout(watcher_->Bus(), service, path.c_str());
  std::vector<std::string> texts;
  for (const auto& e : entries) texts.push_back(e.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"_Restore", "-", "_Play/Pause", "_Stop", "P_revious", "_Next", "-",
                                             "E_xit"}));
  ASSERT_EQ(entries.size(), 8u);

  // A click on the icon: the window comes back and its panel has the keys.
  GVariant* r = testsni::Call(watcher_->Bus(), service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                              "Activate", g_variant_new("(ii)", 0, 0));
  ASSERT_NE(r, nullptr);
  g_variant_unref(r);
  ASSERT_TRUE(WaitFor(&WindowShown));
  ExpectPanelFocused();

  // Hidden again, then Exit from the icon's menu: the normal shutdown.
  ASSERT_EQ(testenv::Run("xdotool key ctrl+h"), 0);
  ASSERT_TRUE(WaitFor([] { return !WindowShown(); }));
  EXPECT_EQ(watcher_->items.size(), 1u);  // the item was kept, not added again
  r = testsni::Call(watcher_->Bus(), service, path.c_str(), "com.canonical.dbusmenu", "Event",
                    g_variant_new("(isvu)", entries[7].id, "clicked", g_variant_new_int32(0), 0u));
  ASSERT_NE(r, nullptr);
  g_variant_unref(r);
  EXPECT_EQ(testprog::WaitExit(pid_), 0);
  pid_ = -1;
  EXPECT_TRUE(testenv::Exists(dir_ + "/Tallowbrine.ini"));  // SaveSettings ran
  EXPECT_EQ(testenv::ReadFile(capture_), "");
}

// The ICCCM request a client sends to be minimised: what a window manager
// acts on (Xvfb runs none, so the window stays mapped either way).
class IconifyRequests {
 public:
  IconifyRequests() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    change_state_ = XInternAtom(display_, "WM_CHANGE_STATE", False);
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~IconifyRequests() {
    if (display_) XCloseDisplay(display_);
  }
  bool Seen() {
    while (display_ && XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == ClientMessage && e.xclient.message_type == change_state_ && e.xclient.data.l[0] == IconicState) {
        ++count_;
      }
    }
    return count_ > 0;
  }

 private:
  Display* display_;
  Atom change_state_ = 0;
  int count_ = 0;
};

TEST_F(TrayProgram, WithoutAHostOrATrayHideToTraySaysSoAndOnlyMinimises) {
  watcher_ = std::make_unique<testsni::Watcher>(Address(), false);
  ASSERT_TRUE(Serve([&] { return watcher_->Owned(); }));
  Start("No StatusNotifier host");
  IconifyRequests iconify;
  ASSERT_EQ(testenv::Run("xdotool key ctrl+h"), 0);
  EXPECT_TRUE(WaitFor([&] { return testenv::ReadFile(capture_) == "! No system tray: the window is only minimized.\n"; }))
      << testenv::ReadFile(capture_);
  EXPECT_TRUE(WaitFor([&] { return iconify.Seen(); }));
  EXPECT_TRUE(WindowShown());
  EXPECT_TRUE(watcher_->items.empty());
  kill(pid_, SIGTERM);
  EXPECT_EQ(testprog::WaitExit(pid_), 0);
  pid_ = -1;
}

// The program's icon window embedded in trayer's panel, in root coordinates
// of its middle; false while there is none.
bool FindIcon(Display* d, Window w, bool insideTrayer, int* x, int* y) {
  XClassHint hint{};
  bool ours = false;
  if (XGetClassHint(d, w, &hint)) {
    const std::string cls = hint.res_class ? hint.res_class : "";
    if (cls == "Trayer" || cls == "trayer") insideTrayer = true;
    ours = insideTrayer && (cls == "Tallowbrine" || cls == "tallowbrine");
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  XWindowAttributes a;
  if (ours && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
    Window child = 0;
    return XTranslateCoordinates(d, w, DefaultRootWindow(d), a.width / 2, a.height / 2, x, y, &child);
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return false;
  bool found = false;
  for (unsigned i = 0; i < n && !found; ++i) found = FindIcon(d, children[i], insideTrayer, x, y);
  if (children) XFree(children);
  return found;
}

// An XEmbed tray holds the screen's tray selection.
bool TrayOwned() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const bool owned = XGetSelectionOwner(d, XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False)) != None;
  XCloseDisplay(d);
  return owned;
}

// A popup menu is mapped: an override-redirect window of the menu type.
bool MenuShown() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  const Atom menu = XInternAtom(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned n = 0;
  bool shown = false;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !shown; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || !a.override_redirect) continue;
      Atom actual = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, children[i], type, 0, 1, False, XA_ATOM, &actual, &format, &count, &after, &data) ==
              Success &&
          data) {
        shown = count == 1 && *reinterpret_cast<Atom*>(data) == menu;
        XFree(data);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return shown;
}

TEST_F(TrayProgram, OnAnXEmbedTrayARightClickOpensTheMenuWhoseExitEnds) {
  // No watcher on the bus: the icon goes to the XEmbed tray.
  struct Trayer {
    pid_t pid = testprog::Spawn({"/usr/bin/trayer"});
    ~Trayer() {
      if (pid <= 0) return;
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } trayer;
  ASSERT_GT(trayer.pid, 0);
  ASSERT_TRUE(WaitFor(&TrayOwned));
  Start("No StatusNotifier watcher");
  ASSERT_EQ(testenv::Run("xdotool key ctrl+h"), 0);
  ASSERT_TRUE(WaitFor([] { return !WindowShown(); }));
  int x = 0, y = 0;
  ASSERT_TRUE(WaitFor([&] {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const bool found = FindIcon(d, DefaultRootWindow(d), false, &x, &y);
    XCloseDisplay(d);
    return found;
  }));
  // The menu is up while the button is still held, as a hand holds it, and
  // has the keys: its Exit's mnemonic ends the program as usual. The button
  // comes up only after: a release over an item would choose that item.
  struct Button {
    ~Button() { testenv::Run("xdotool mouseup 3"); }
  } held;
  ASSERT_EQ(testenv::Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 3"), 0);
  ASSERT_TRUE(WaitFor(&MenuShown));
  ASSERT_EQ(testenv::Run("xdotool key x"), 0);
  EXPECT_EQ(testprog::WaitExit(pid_), 0);
  pid_ = -1;
  EXPECT_TRUE(testenv::Exists(dir_ + "/Tallowbrine.ini"));
}

}  // namespace
