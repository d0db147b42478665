// The real main window under Xvfb: keys pressed through the X server reach
// their commands under two layouts, every way out runs the shutdown, posts
// from threads arrive on the user-interface thread.
#include "app/main_window_ui.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <wx/taskbar.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "core/command_ids.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/owner_window_ui.h"
#include "resources/accelerators.h"
#include "tests/support/main_window_focus_ui.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/wx_pump.h"
#include "tests/support/x11_window.h"
#include "settings/tray.h"

extern char** environ;

namespace {

using testenv::PumpUntil;

using testenv::KeyPanelHasFocus;

// GDK has taken the layout setxkbmap set: the digit row's first key gives
// "&" under the French layout and "1" under the US one, and the key beside
// Tab gives "a" or "q".
bool LayoutInForce(bool french) {
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  const auto symbol = [keymap](guint keycode) {
    guint keyval = 0;
    gdk_keymap_translate_keyboard_state(keymap, keycode, GdkModifierType(0), 0, &keyval, nullptr, nullptr, nullptr);
    return keyval;
  };
  return symbol(10) == (french ? GDK_KEY_ampersand : GDK_KEY_1) && symbol(24) == (french ? GDK_KEY_a : GDK_KEY_q);
}


std::vector<int> g_commands;
bool g_run_handlers = false;
int g_boxes = 0;

class MainWindowUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char name[] = "tallowbrine";
    static char* argv[] = {name, nullptr};
    static int argc = 1;
    dir_ = new std::string(testenv::MakeTempDir("ui"));
    desktop::SetExecutablePathForTesting(*dir_ + "/tallowbrine");
    InitIniPath();
    ASSERT_TRUE(StartToolkit(argc, argv));
    wxTheApp->SetExitOnFrameDelete(false);
    loop_ = new wxEventLoop;
    wxEventLoopBase::SetActive(loop_);
  }

  void SetUp() override {
    capture_ = testenv::MakeTempDir("speech") + "/speech.txt";
    env_ = std::make_unique<testenv::ScopedEnv>("TALLOWBRINE_SPEECH", ("file:" + capture_).c_str());
    // A modal box would stop the test: count it instead.
    g_boxes = 0;
    SetMessageBoxForTesting([](const std::wstring&, const std::wstring&, MessageIcon, bool) {
      ++g_boxes;
      return 1;
    });
    ASSERT_TRUE(CreateMainWindow());
    g_commands.clear();
    // Seen, and run only where a test asks for it.
    SetCommandObserverForTesting([](int id, LPARAM) {
      g_commands.push_back(id);
      return !g_run_handlers;
    });
    g_run_handlers = false;
    ASSERT_TRUE(PumpUntil([] { return testx11::HasWindow("Tallowbrine"); }));
    ASSERT_TRUE(PumpUntil(&KeyPanelHasFocus));
  }

  void TearDown() override {
    SetCommandObserverForTesting(nullptr);
    if (wxFrame* frame = GetMainFrame()) frame->Close(true);
    PumpUntil([] { return GetMainFrame() == nullptr; });
    SetShutdownStepsForTesting(nullptr, 0);
    EXPECT_EQ(g_boxes, 0);
  }

  static std::string* dir_;
  static wxEventLoop* loop_;
  std::string capture_;
  std::unique_ptr<testenv::ScopedEnv> env_;
};

std::string* MainWindowUi::dir_ = nullptr;
wxEventLoop* MainWindowUi::loop_ = nullptr;

// The xdotool name of an accelerator's key on a layout: the digit row is
// named by the symbol the layout prints on it, so the key pressed is the row's.
std::string XdoKey(const Accelerator& a, bool french) {
  static const char* const kFrenchRow[] = {"agrave",     "ampersand", "eacute", "quotedbl", "apostrophe",
                                           "parenleft", "minus",     "egrave", "underscore", "ccedilla"};
  static const std::map<unsigned, std::string> named = {
      {kKeySpace, "space"}, {kKeyLeft, "Left"},  {kKeyRight, "Right"}, {kKeyUp, "Up"},
      {kKeyDown, "Down"},   {kKeyHome, "Home"},  {kKeyEnd, "End"},     {kKeyF1, "F1"},
      {kKeyF11, "F11"},     {kKeyBackspace, "BackSpace"}, {',', "comma"}, {'.', "period"},
      {'[', "bracketleft"}, {']', "bracketright"}, {'=', "equal"},    {'-', "minus"}};
  std::string key;
  if (a.key >= '0' && a.key <= '9') {
    key = french ? kFrenchRow[a.key - '0'] : std::string(1, static_cast<char>(a.key));
  } else if (a.key >= 'A' && a.key <= 'Z') {
    key = std::string(1, static_cast<char>(a.key - 'A' + 'a'));
  } else if (french && a.key == '-') {
    key = "KP_Subtract";  // AZERTY's only "-" of the main block is the digit row's 6
  } else {
    key = named.at(a.key);
  }
  std::string mods;
  if (a.modifiers & kModCtrl) mods += "ctrl+";
  if (a.modifiers & kModAlt) mods += "alt+";
  if (a.modifiers & kModShift) mods += "shift+";
  return mods + key;
}

// Presses `keys` (whose own commands include the marker's `ownMarkers`
// times) and then the table's first key as a marker; true once the marker's
// command has come. X delivers the keys in order, so every key before the
// marker has been answered by then, twice if it were answered twice.
bool PressThenMarker(const std::string& keys, bool french, long ownMarkers) {
  const int marker = kAcceleratorTable[0].command;
  if (testenv::Run("xdotool key --delay 15 " + keys + " " + XdoKey(kAcceleratorTable[0], french)) != 0) return false;
  return PumpUntil([&] { return std::count(g_commands.begin(), g_commands.end(), marker) > ownMarkers; });
}

TEST_F(MainWindowUi, EveryKeyOfTheTableReachesItsCommandOnceUnderUsAndFrench) {
  std::vector<int> expected;
  for (std::size_t i = 0; i < kAcceleratorCount; ++i) expected.push_back(kAcceleratorTable[i].command);
  // Whatever happens here, the tests after this one get the US layout back.
  struct RestoreLayout {
    ~RestoreLayout() {
      testenv::Run("setxkbmap us");
      EXPECT_TRUE(PumpUntil([] { return LayoutInForce(false); }));
    }
  } restore;
  // A repeat of the last command just before the marker would look like the marker itself.
  ASSERT_NE(kAcceleratorTable[kAcceleratorCount - 1].command, kAcceleratorTable[0].command);
  const long markers = std::count(expected.begin(), expected.end(), kAcceleratorTable[0].command);
  expected.push_back(kAcceleratorTable[0].command);
  for (bool french : {false, true}) {
    ASSERT_EQ(testenv::Run(french ? "setxkbmap fr" : "setxkbmap us"), 0);
    ASSERT_TRUE(PumpUntil([french] { return LayoutInForce(french); })) << french;
    std::string keys;
    for (std::size_t i = 0; i < kAcceleratorCount; ++i) keys += " " + XdoKey(kAcceleratorTable[i], french);
    g_commands.clear();
    EXPECT_TRUE(PressThenMarker(keys, french, markers));
    std::string diff;
    for (std::size_t i = 0; i < std::max(g_commands.size(), expected.size()); ++i) {
      const int got = i < g_commands.size() ? g_commands[i] : -1;
      const int want = i < expected.size() ? expected[i] : -1;
      if (got != want) diff += " [" + std::to_string(i) + "] got " + std::to_string(got) + " want " + std::to_string(want);
    }
    EXPECT_EQ(g_commands, expected) << (french ? "French layout:" : "US layout:") << diff;
  }
}

TEST_F(MainWindowUi, ShiftedLettersAndUnknownKeysDoNothing) {
  ASSERT_TRUE(PressThenMarker("q shift+h ctrl+alt+o F5 Tab", false, 0));
  EXPECT_EQ(g_commands, std::vector<int>{kAcceleratorTable[0].command});  // the marker alone
}

TEST_F(MainWindowUi, ShuffleKeySpeaksAndChecksTheMenuItem) {
  Settings.Playback.Shuffle = false;
  g_run_handlers = true;
  ASSERT_EQ(testenv::Run("xdotool key h"), 0);
  ASSERT_TRUE(PumpUntil([&] { return !testenv::ReadFile(capture_).empty(); }));
  EXPECT_EQ(testenv::ReadFile(capture_), "! Shuffle on\n");
  EXPECT_TRUE(GetMainFrame()->GetMenuBar()->IsChecked(IDM_PLAYBACK_SHUFFLE));
}

// The menus get their items once the window is on its way to the screen: a
// check mark set while they had none is there when they come.
TEST_F(MainWindowUi, TheMenusComeWithTheCheckMarkSetBeforeTheyHadItems) {
  GetMainFrame()->Close(true);
  ASSERT_TRUE(PumpUntil([] { return GetMainFrame() == nullptr; }));
  Settings.Playback.Shuffle = true;  // checked by the window's creation
  ASSERT_TRUE(CreateMainWindow());
  ASSERT_TRUE(PumpUntil([] { return GetMainFrame()->GetMenuBar()->FindItem(IDM_FILE_OPEN) != nullptr; }));
  EXPECT_TRUE(GetMainFrame()->GetMenuBar()->IsChecked(IDM_PLAYBACK_SHUFFLE));
  ASSERT_TRUE(PumpUntil([] { return testx11::HasWindow("Tallowbrine"); }));
  Settings.Playback.Shuffle = false;
}

// The real shutdown steps, each noted as it runs.
std::vector<std::string> g_steps;
const ShutdownStep* g_real_steps = nullptr;
std::size_t g_real_count = 0;
template <std::size_t N>
void Noted() {
  g_steps.push_back(g_real_steps[N].name);
  g_real_steps[N].run();
}
template <std::size_t... I>
std::vector<ShutdownStep> NotedSteps(std::index_sequence<I...>) {
  std::vector<ShutdownStep> steps = {ShutdownStep{I < g_real_count ? g_real_steps[I].name : "", &Noted<I>}...};
  steps.resize(g_real_count);
  return steps;
}
std::vector<ShutdownStep> g_noted;

void NoteShutdownSteps() {
  SetShutdownStepsForTesting(nullptr, 0);
  g_real_count = GetShutdownSteps(&g_real_steps);
  ASSERT_LE(g_real_count, 24u);
  g_noted = NotedSteps(std::make_index_sequence<24>());
  SetShutdownStepsForTesting(g_noted.data(), g_noted.size());
  g_steps.clear();
}

std::vector<std::string> RealStepNames() {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < g_real_count; ++i) names.push_back(g_real_steps[i].name);
  return names;
}

TEST_F(MainWindowUi, KeysWalkTheMenusWhileTheyAreOpenAndReachThePlayerAfter) {
  // F10 puts the menu bar in charge; Alt+F opens File. Down and Right are the
  // player's volume and seek keys everywhere else.
  for (const char* keys : {"F10 Down Down Right Escape Escape Escape", "alt+f Down Right Escape Escape"}) {
    g_commands.clear();
    ASSERT_TRUE(PressThenMarker(keys, false, 0)) << keys;
    EXPECT_EQ(g_commands, std::vector<int>{kAcceleratorTable[0].command}) << keys;
  }
}

TEST_F(MainWindowUi, FileExitRunsTheShutdownOnceWhileTheWindowStillExists) {
  NoteShutdownSteps();
  g_run_handlers = true;
  // Alt+F4 is File/Exit's own key: GTK's accelerator of the menu item.
  ASSERT_EQ(testenv::Run("xdotool key alt+F4"), 0);
  ASSERT_TRUE(PumpUntil([] { return GetMainFrame() == nullptr; }));
  EXPECT_EQ(g_commands, std::vector<int>{IDM_FILE_EXIT});
  EXPECT_EQ(g_steps, RealStepNames());
  EXPECT_EQ(g_steps.back(), "PostQuitMessage");
  EXPECT_FALSE(HasMainWindow());
}

TEST_F(MainWindowUi, TheCloseButtonRunsTheSameShutdown) {
  NoteShutdownSteps();
  ASSERT_TRUE(testx11::SendDeleteWindow("Tallowbrine"));
  ASSERT_TRUE(PumpUntil([] { return GetMainFrame() == nullptr; }));
  EXPECT_EQ(g_steps, RealStepNames());
  EXPECT_TRUE(g_commands.empty());
}

// Ctrl+H with no notification area keeps the window reachable; with one
// (trayer) it hides the window, and the tray's Restore brings it back.
TEST_F(MainWindowUi, CtrlHHidesToTheTrayOnlyWhenThereIsOneAndRestoreBringsItBack) {
  g_run_handlers = true;
  ASSERT_FALSE(wxTaskBarIcon::IsAvailable());
  ASSERT_EQ(testenv::Run("xdotool key ctrl+h"), 0);
  ASSERT_TRUE(PumpUntil([] { return std::count(g_commands.begin(), g_commands.end(), IDM_FILE_HIDE_TO_TRAY) == 1; }));
  EXPECT_TRUE(GetMainFrame()->IsShown());
  EXPECT_FALSE(TrayIconAdded());

  pid_t trayer = 0;
  char arg0[] = "trayer";
  char* argv[] = {arg0, nullptr};
  ASSERT_EQ(posix_spawnp(&trayer, "trayer", nullptr, nullptr, argv, environ), 0);
  ASSERT_TRUE(PumpUntil([] { return wxTaskBarIcon::IsAvailable(); }));
  ASSERT_TRUE(PumpUntil(&KeyPanelHasFocus));
  ASSERT_EQ(testenv::Run("xdotool key ctrl+h"), 0);
  EXPECT_TRUE(PumpUntil([] { return !testx11::HasWindow("Tallowbrine"); }));
  EXPECT_TRUE(TrayIconAdded());
  PostMainMessage(WM_COMMAND, IDM_TRAY_RESTORE, 0);
  EXPECT_TRUE(PumpUntil([] { return testx11::HasWindow("Tallowbrine"); }));
  // Toggle Window (a hotkey's action) hides it again and brings it back.
  PostMainMessage(WM_COMMAND, IDM_TOGGLE_WINDOW, 0);
  EXPECT_TRUE(PumpUntil([] { return !testx11::HasWindow("Tallowbrine"); }));
  PostMainMessage(WM_COMMAND, IDM_TOGGLE_WINDOW, 0);
  EXPECT_TRUE(PumpUntil([] { return testx11::HasWindow("Tallowbrine"); }));
  kill(trayer, SIGTERM);
  waitpid(trayer, nullptr, 0);
}

std::atomic<int> g_payloads{0};
struct Counted : MessagePayload {
  Counted() { ++g_payloads; }
  ~Counted() override { --g_payloads; }
};

TEST_F(MainWindowUi, ThreadsPostIntoTheWindowAndLatePostsAreFreed) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i) {
        SpeakString("x", false);
        PostMainMessage(MSG_YT_CACHE_READY, 0, std::make_unique<Counted>());
      }
    });
  }
  for (std::thread& th : threads) th.join();
  ASSERT_TRUE(PumpUntil([] { return g_payloads.load() == 0; }));
  const std::string spoken = testenv::ReadFile(capture_);
  std::size_t xs = 0;
  for (char c : spoken) xs += c == 'x';
  EXPECT_EQ(xs, 100u);

  // Queued while the window goes: freed, never delivered to a dead window.
  for (int i = 0; i < 10; ++i) PostMainMessage(MSG_YT_CACHE_READY, 0, std::make_unique<Counted>());
  GetMainFrame()->Close(true);
  ASSERT_TRUE(PumpUntil([] { return GetMainFrame() == nullptr && g_payloads.load() == 0; }));
  EXPECT_FALSE(PostMainMessage(MSG_YT_CACHE_READY, 0, std::make_unique<Counted>()));
  EXPECT_EQ(g_payloads.load(), 0);
}

// Answers every message box as OK pressed, noting whom it belonged to: GTK
// runs the box's own loop, where this timer still fires.
class BoxAnswerer : public wxTimer {
 public:
  BoxAnswerer() { Start(10); }
  void Notify() override {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_mapped(GTK_WIDGET(w->data))) continue;
      owners.push_back(gtk_window_get_transient_for(GTK_WINDOW(w->data)));
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
    }
    g_list_free(windows);
  }
  std::vector<GtkWindow*> owners;
};

bool HasGtkFocus(wxWindow* w) { return gtk_widget_has_focus(GTK_WIDGET(w->GetHandle())); }

TEST_F(MainWindowUi, AFailureBoxBelongsToTheOpenDialogAndTheFocusReturnsThere) {
  // The real boxes, in a window made anew with them.
  GetMainFrame()->Close(true);
  ASSERT_TRUE(PumpUntil([] { return GetMainFrame() == nullptr; }));
  SetMessageBoxForTesting(nullptr);
  ASSERT_TRUE(CreateMainWindow());
  ASSERT_TRUE(PumpUntil(&KeyPanelHasFocus));
  BoxAnswerer answerer;

  wxDialog dialog(GetOwnerWindow(), wxID_ANY, "Internet Radio");
  auto* other = new wxTextCtrl(&dialog, wxID_ANY, "first", wxPoint(0, 0));
  auto* edit = new wxTextCtrl(&dialog, wxID_ANY, "second", wxPoint(0, 40));
  (void)other;
  bool focusedBefore = false;
  bool focusedAfter = false;
  int answer = 0;
  dialog.CallAfter([&] {
    edit->SetFocus();
    focusedBefore = PumpUntil([&] { return HasGtkFocus(edit); });
    answer = ShowMessage(L"Failed to play", MessageIcon::Error);
    focusedAfter = PumpUntil([&] { return HasGtkFocus(edit); });
    dialog.EndModal(wxID_OK);
  });
  dialog.ShowModal();
  ASSERT_TRUE(focusedBefore);
  EXPECT_EQ(answer, 1);
  ASSERT_EQ(answerer.owners.size(), 1u);
  EXPECT_EQ(answerer.owners[0], GTK_WINDOW(dialog.GetHandle()));
  EXPECT_TRUE(focusedAfter) << "the focus left the dialog the box was raised from";

  // With no dialog open the box is the main window's, and its key panel has
  // the focus after. Xvfb has no window manager to give the window back the
  // focus the closed dialog had.
  GetMainFrame()->Raise();
  ASSERT_TRUE(PumpUntil(&KeyPanelHasFocus));
  EXPECT_EQ(ShowMessage(L"Failed to play", MessageIcon::Error), 1);
  ASSERT_EQ(answerer.owners.size(), 2u);
  EXPECT_EQ(answerer.owners[1], GTK_WINDOW(GetMainFrame()->GetHandle()));
  EXPECT_TRUE(PumpUntil(&KeyPanelHasFocus));
}

// What a command says once a dialog's menu or a sub-dialog has closed is heard
// whole: the dialog becoming active again cuts nothing. A dialog that opens
// says first what was waiting to be said.
TEST_F(MainWindowUi, SpeechAfterAMenuOrASubDialogOfADialogIsHeard) {
  const auto said = [this](const std::string& line) {
    return PumpUntil([&] { return testenv::ReadFile(capture_).find(line) != std::string::npos; });
  };
  wxDialog dialog(GetOwnerWindow(), wxID_ANY, "Internet Radio");
  auto* edit = new wxTextCtrl(&dialog, wxID_ANY, "", wxPoint(0, 0));
  std::atomic<bool> menuOpen{false};
  dialog.Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
    menuOpen = true;
    e.Skip();
  });
  int chosen = 0;
  bool afterMenu = false, afterSubDialog = false, insideSubDialog = false;
  dialog.CallAfter([&] {
    edit->SetFocus();
    EXPECT_TRUE(PumpUntil([&] { return HasGtkFocus(edit); }));
    // Down, Down, Return on the stream menu, then the command that speaks.
    wxMenu menu;
    menu.Append(wxID_HIGHEST + 1, "One");
    menu.Append(wxID_HIGHEST + 2, "Two");
    std::thread keys([&] {
      if (testenv::WaitUntil([&] { return menuOpen.load(); })) testenv::Run("xdotool key --delay 50 Down Down Return");
    });
    chosen = dialog.GetPopupMenuSelectionFromUser(menu, wxPoint(0, 0));
    keys.join();
    SpeakWString(L"Added to favorites", true);
    afterMenu = said("! Added to favorites\n");
    // A sub-dialog: what was queued before it opens is said before it (not
    // dropped), what is said inside it and after it closes is heard.
    SpeakWString(L"Queued before", true);
    wxDialog sub(&dialog, wxID_ANY, "Add Podcast");
    sub.CallAfter([&] {
      SpeakWString(L"Fetching feed", true);
      insideSubDialog = said("! Fetching feed\n");
      sub.EndModal(wxID_OK);
    });
    sub.ShowModal();
    SpeakWString(L"Podcast added", true);
    afterSubDialog = said("! Podcast added\n");
    dialog.EndModal(wxID_OK);
  });
  dialog.ShowModal();
  EXPECT_EQ(chosen, wxID_HIGHEST + 2);
  EXPECT_TRUE(afterMenu) << testenv::ReadFile(capture_);
  EXPECT_TRUE(insideSubDialog) << testenv::ReadFile(capture_);
  EXPECT_TRUE(afterSubDialog) << testenv::ReadFile(capture_);
  const std::string all = testenv::ReadFile(capture_);
  EXPECT_LT(all.find("! Queued before\n"), all.find("! Fetching feed\n")) << all;
}

// Notes which item of the open popup is selected, then closes it: the popup
// runs a loop of its own, where this timer still fires.
class PopupReader : public wxTimer {
 public:
  explicit PopupReader(wxMenu* menu) : menu_(menu) { Start(10); }
  void Notify() override {
    GtkMenuShell* shell = GTK_MENU_SHELL(menu_->m_menu);
    if (!gtk_widget_get_mapped(menu_->m_menu)) return;
    GtkWidget* chosen = gtk_menu_shell_get_selected_item(shell);
    for (wxMenuItem* item : menu_->GetMenuItems()) {
      if (item->GetMenuItem() == chosen) selected = item->GetItemLabelText().ToStdString();
    }
    Stop();
    gtk_menu_shell_cancel(shell);
  }
  std::string selected = "(none)";

 private:
  wxMenu* menu_;
};

TEST_F(MainWindowUi, PopupsOpenOnTheCheckedItemElseTheFirst) {
  for (bool withCheck : {true, false}) {
    wxMenu menu;
    menu.AppendCheckItem(wxID_HIGHEST + 1, "Speakers");
    menu.AppendCheckItem(wxID_HIGHEST + 2, "Headphones")->Check(withCheck);
    PopupReader reader(&menu);
    GetMainFrame()->PopupMenu(&menu, wxPoint(0, 0));
    EXPECT_EQ(reader.selected, withCheck ? "Headphones" : "Speakers");
  }
}

}  // namespace
