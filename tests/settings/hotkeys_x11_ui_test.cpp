// Global hotkeys against a real X server (Xvfb): grabs on GDK's display,
// keys sent through XTest (xdotool) while another client's window has the
// focus, presses posted as WM_HOTKEY to the hub.
#include <gtest/gtest.h>
#include <wx/evtloop.h>

#include <algorithm>
#include <vector>

#include "core/command_ids.h"
#include "core/settings.h"
#include "platform/desktop/global_keys.h"
#include "platform/desktop/global_keys_ui.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/messages_ui.h"
#include "settings/hotkeys.h"
#include "tests/support/wait.h"
#include "tests/support/wx_test_env.h"

// Last: Xlib's macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

using testenv::PumpUntil;

std::vector<WPARAM> g_hotkeys;

LRESULT Receive(unsigned msg, WPARAM wParam, LPARAM) {
  if (msg == WM_HOTKEY) g_hotkeys.push_back(wParam);
  return 0;
}

bool Seen(WPARAM id) { return std::find(g_hotkeys.begin(), g_hotkeys.end(), id) != g_hotkeys.end(); }

// Another client, as another program would be: its window has the focus,
// and it may hold a combination itself.
class OtherClient {
 public:
  OtherClient() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, 0, 0);
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  ~OtherClient() {
    if (display_) XCloseDisplay(display_);
  }
  bool Focus() {
    if (!display_) return false;
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
    return true;
  }
  void Grab(const char* keysym, unsigned mask) {
    XGrabKey(display_, XKeysymToKeycode(display_, XStringToKeysym(keysym)), mask, DefaultRootWindow(display_), False,
             GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

class HotkeysX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartMessageDelivery();
    ASSERT_TRUE(InstallGlobalKeys());
  }
  void SetUp() override {
    ASSERT_TRUE(other_.Focus());
    g_hotkeys.clear();
    SetMainReceiver(&Receive);
    Settings.Hotkeys = HotkeysSettings{};
  }
  void TearDown() override {
    UnregisterGlobalHotkeys();
    SetMainReceiver(nullptr);
  }
  // Sends the keys, then Ctrl+Shift+F12 as a sentinel that fires last (the
  // server keeps Ctrl+Alt+F-keys for switching terminals).
  bool Press(const std::string& keys) {
    EXPECT_TRUE(desktop::GrabHotkey(kSentinel, 6, 0x7B));
    const std::size_t before = std::count(g_hotkeys.begin(), g_hotkeys.end(), kSentinel);
    if (testenv::Run("xdotool key --clearmodifiers " + keys + " ctrl+shift+F12") != 0) return false;
    return PumpUntil([&] { return static_cast<std::size_t>(std::count(g_hotkeys.begin(), g_hotkeys.end(), kSentinel)) > before; });
  }
  static constexpr WPARAM kSentinel = 0x7000;
  OtherClient other_;
};

TEST_F(HotkeysX11Test, BoundCombinationFiresWithLockKeysAndAnotherLayout) {
  Settings.Hotkeys.Bindings = {HotkeyBinding{1, 3, 'A', 5}};
  RegisterGlobalHotkeys();
  ASSERT_TRUE(Press("ctrl+alt+a"));
  EXPECT_TRUE(Seen(1));
  EXPECT_EQ(HotkeyCommandForId(1), 204);
  for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
    g_hotkeys.clear();
    ASSERT_TRUE(Press(std::string(lock) + " ctrl+alt+a " + lock));
    EXPECT_TRUE(Seen(1)) << lock;
  }
  // Under AZERTY the symbol A sits on another key; the grab follows it.
  ASSERT_EQ(testenv::Run("setxkbmap fr"), 0);
  Display* d = XOpenDisplay(nullptr);
  const unsigned azertyA = XKeysymToKeycode(d, XStringToKeysym("a"));
  XCloseDisplay(d);
  EXPECT_TRUE(PumpUntil([&] { return desktop::HotkeyIdForKeyPress(azertyA, ControlMask | Mod1Mask) == 1; }));
  g_hotkeys.clear();
  ASSERT_TRUE(Press("ctrl+alt+a"));
  EXPECT_TRUE(Seen(1));
  ASSERT_EQ(testenv::Run("setxkbmap us"), 0);
  EXPECT_TRUE(PumpUntil([&] { return desktop::HotkeyIdForKeyPress(38, ControlMask | Mod1Mask) == 1; }));
}

TEST_F(HotkeysX11Test, MediaKeysStayWhileBindingsAreOff) {
  Settings.Hotkeys.Enabled = false;
  Settings.Hotkeys.Bindings = {HotkeyBinding{2, 3, 'B', 0}};
  RegisterGlobalHotkeys();
  ASSERT_TRUE(Press("XF86AudioPlay ctrl+alt+b"));
  EXPECT_TRUE(Seen(HOTKEY_MEDIA_PLAY_PAUSE));
  EXPECT_EQ(HotkeyCommandForId(HOTKEY_MEDIA_PLAY_PAUSE), 201);
  EXPECT_FALSE(Seen(2));
  // An edit while off changes the binding and grabs nothing; switching on grabs it.
  HotkeyDlgParams p;
  p.modifiers = 3;
  p.key = 'C';
  EditHotkeyBinding(0, p);
  g_hotkeys.clear();
  ASSERT_TRUE(Press("ctrl+alt+c"));
  EXPECT_FALSE(Seen(2));
  SetGlobalHotkeysEnabled(true);
  g_hotkeys.clear();
  ASSERT_TRUE(Press("ctrl+alt+c"));
  EXPECT_TRUE(Seen(2));
  // Switched off again: the binding goes, the media keys stay.
  SetGlobalHotkeysEnabled(false);
  g_hotkeys.clear();
  ASSERT_TRUE(Press("ctrl+alt+c XF86AudioNext"));
  EXPECT_FALSE(Seen(2));
  EXPECT_TRUE(Seen(HOTKEY_MEDIA_NEXT));
}

TEST_F(HotkeysX11Test, RefusedAndDuplicateCombinations) {
  // Another program holds Ctrl+Alt+D: our grab is refused and never fires.
  other_.Grab("d", ControlMask | Mod1Mask);
  EXPECT_FALSE(desktop::GrabHotkey(3, 3, 'D'));
  // Bits beyond Alt, Ctrl, Shift and Win ("-1" in the file) are not grabbed.
  EXPECT_FALSE(desktop::GrabHotkey(4, 0xFFFFFFFF, 'E'));
  // Two bindings with one combination: only the first fires, and the second
  // takes over when the first goes.
  EXPECT_TRUE(desktop::GrabHotkey(5, 2 | 4, 'X'));
  EXPECT_TRUE(desktop::GrabHotkey(6, 2 | 4, 'X'));
  ASSERT_TRUE(Press("ctrl+alt+d ctrl+shift+x"));
  EXPECT_FALSE(Seen(3));
  EXPECT_TRUE(Seen(5));
  EXPECT_FALSE(Seen(6));
  desktop::UngrabHotkey(5);
  g_hotkeys.clear();
  ASSERT_TRUE(Press("ctrl+shift+x"));
  EXPECT_TRUE(Seen(6));
  desktop::UngrabHotkey(6);
}

TEST_F(HotkeysX11Test, OneBatchTellsEachGrabApart) {
  // The server answers the batch once: the refusal must still land on the
  // combination another program holds, and on its duplicate in the batch.
  other_.Grab("g", ControlMask | Mod1Mask);
  const std::vector<bool> taken = desktop::GrabHotkeys({{10, 2 | 4, 'J'},
                                                        {11, 3, 'G'},
                                                        {12, 3, 'G'},
                                                        {13, 0xFFFFFFFF, 'K'},
                                                        {14, 2 | 4, 'J'},
                                                        {15, 2 | 4, 'L'}});
  EXPECT_EQ(taken, (std::vector<bool>{true, false, false, false, true, true}));
  ASSERT_TRUE(Press("ctrl+alt+g ctrl+shift+j ctrl+shift+l"));
  EXPECT_FALSE(Seen(11));
  EXPECT_FALSE(Seen(12));
  EXPECT_TRUE(Seen(10));
  EXPECT_FALSE(Seen(14));
  EXPECT_TRUE(Seen(15));
  // The refused ones were not kept: nothing of theirs is left to release.
  desktop::UngrabHotkey(10);
  g_hotkeys.clear();
  ASSERT_TRUE(Press("ctrl+shift+j"));
  EXPECT_TRUE(Seen(14));
  for (int id : {14, 15}) desktop::UngrabHotkey(id);
}

}  // namespace
