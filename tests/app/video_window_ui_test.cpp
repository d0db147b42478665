// The real main window under Xvfb with the real libmpv (no sound output): a
// generated video is drawn into the window's host, F11 goes in and out of
// fullscreen with the translated menu bar coming back, Escape acts only in
// fullscreen, and Stop gives back the window's normal layout, in English
// and in French.
#include "app/main_window_ui.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/menu.h>
// After GoogleTest: Xlib's macros would rename its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#undef Bool
#undef None
#undef Status

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "base/text.h"
#include "core/command_ids.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/translate.h"
#include "platform/desktop/folders.h"
#include "player/open_items.h"
#include "tests/support/main_window_focus_ui.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/wx_pump.h"
#include "tests/support/x11_window.h"
#include "video/video_engine.h"

namespace {

using testenv::PumpUntil;

using testenv::KeyPanelHasFocus;

wxWindow* Host() { return static_cast<wxWindow*>(PlayerState.video_host); }

// The number of different strong colours on the screen where the host is:
// none while it is black or shows the window's grey widgets and text, many
// once the test picture's colour bars and gradients are drawn. Read from the
// root window, since a fullscreen frame without a window manager reaches a
// pixel past the screen's edges.
std::size_t HostColours() {
  wxWindow* host = Host();
  if (!host || !host->IsShown()) return 0;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const Window root = gdk_x11_get_default_root_xwindow();
  XWindowAttributes screen{};
  if (!XGetWindowAttributes(display, root, &screen)) return 0;
  const wxRect shown = wxRect(host->GetScreenPosition(), host->GetSize()).Intersect(wxRect(0, 0, screen.width, screen.height));
  if (shown.IsEmpty()) return 0;
  XImage* image = XGetImage(display, root, shown.x, shown.y, shown.width, shown.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  const auto channel = [](unsigned long pixel, unsigned long mask) {
    return static_cast<int>((pixel & mask) >> __builtin_ctzl(mask)) * 255 / static_cast<int>(mask >> __builtin_ctzl(mask));
  };
  std::set<unsigned long> colours;
  for (int y = 0; y < shown.height; y += 2) {
    for (int x = 0; x < shown.width; x += 2) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const int r = channel(pixel, image->red_mask);
      const int g = channel(pixel, image->green_mask);
      const int b = channel(pixel, image->blue_mask);
      if (std::max({r, g, b}) - std::min({r, g, b}) >= 96) colours.insert(pixel);
    }
  }
  XDestroyImage(image);
  return colours.size();
}

// Every top menu's item is on screen: the bar is shown.
bool MenuBarMapped() {
  wxMenuBar* bar = GetMainFrame()->GetMenuBar();
  if (!bar || bar->GetMenuCount() == 0) return false;
  for (std::size_t i = 0; i < bar->GetMenuCount(); ++i) {
    if (!gtk_widget_get_mapped(bar->GetMenu(i)->m_owner)) return false;
  }
  return true;
}

// The label GTK shows (and the screen reader reads) for a top menu, without
// its mnemonic mark.
std::string ShownTopLabel(std::size_t i) {
  std::string label = gtk_menu_item_get_label(GTK_MENU_ITEM(GetMainFrame()->GetMenuBar()->GetMenu(i)->m_owner));
  label.erase(std::remove(label.begin(), label.end(), '_'), label.end());
  return label;
}

struct Language {
  const char* code;
  std::vector<std::string> menus;  // the bar's top labels
  const char* fullscreenItem;      // the Video menu's first item
  const char* fullscreenSaid;
  const char* windowedSaid;
};

const Language kLanguages[] = {
    {"en", {"File", "Playback", "Video", "Help"}, "Fullscreen", "Fullscreen", "Windowed"},
    {"fr", {"Fichier", "Lecture", "Vid\xC3\xA9o", "Aide"}, "Plein \xC3\xA9" "cran", "Plein \xC3\xA9" "cran",
     "Mode fen\xC3\xAAtr\xC3\xA9"},
};

// Noted, and let through except the marker (which would only speak) and the
// engine's own Next at a video's end (a short video must not end the test).
std::vector<int> g_commands;
constexpr int kMarker = IDM_PLAYBACK_SPEAK_ELAPSED;
constexpr const char* kMarkerKey = "ctrl+shift+e";

class VideoWindowUi : public ::testing::TestWithParam<Language> {
 protected:
  static void SetUpTestSuite() {
    static char name[] = "tallowbrine";
    static char* argv[] = {name, nullptr};
    static int argc = 1;
    dir_ = new std::string(testenv::MakeTempDir("vwin"));
    desktop::SetExecutablePathForTesting(*dir_ + "/tallowbrine");
    InitIniPath();
    InitTranslations();
    ASSERT_EQ(testenv::Run("ffmpeg -loglevel error -y -f lavfi -i testsrc=duration=20:size=320x240:rate=10 '" +
                           *dir_ + "/clip.mkv'"),
              0);
    // The picture goes to the window through the configured output; only the sound is silenced.
    SetVideoExtraOptionsForTesting({{"ao", "null"}});
    ASSERT_TRUE(StartToolkit(argc, argv));
    wxTheApp->SetExitOnFrameDelete(false);
    loop_ = new wxEventLoop;
    wxEventLoopBase::SetActive(loop_);
  }

  void SetUp() override {
    capture_ = testenv::MakeTempDir("speech") + "/speech.txt";
    env_ = std::make_unique<testenv::ScopedEnv>("TALLOWBRINE_SPEECH", ("file:" + capture_).c_str());
    SetMessageBoxForTesting([](const std::wstring& text, const std::wstring&, MessageIcon, bool) {
      ADD_FAILURE() << "message box: " << WideToUtf8(text);
      return 1;
    });
    SetLanguage(GetParam().code);
    ASSERT_TRUE(CreateMainWindow());
    g_commands.clear();
    SetCommandObserverForTesting([](int id, LPARAM lParam) {
      g_commands.push_back(id);
      return id == kMarker || (id == IDM_PLAYBACK_NEXT && lParam == 0);
    });
    ASSERT_TRUE(PumpUntil([] { return testx11::HasWindow("Tallowbrine"); }));
    ASSERT_TRUE(PumpUntil(&KeyPanelHasFocus));
  }

  void TearDown() override {
    SetCommandObserverForTesting(nullptr);
    if (wxFrame* frame = GetMainFrame()) frame->Close(true);
    PumpUntil([] { return GetMainFrame() == nullptr; });
    EXPECT_FALSE(IsVideoEngineRunning());
    SetLanguage("en");
  }

  std::string Spoken() const { return testenv::ReadFile(capture_); }

  // Presses `keys` and then the marker; once the marker's command has come,
  // every key before it has been answered, and what those keys posted
  // has been delivered.
  bool PressThenMarker(const std::string& keys) {
    g_commands.clear();
    if (testenv::Run("xdotool key --delay 15 " + keys + " " + kMarkerKey) != 0) return false;
    return PumpUntil([] { return std::count(g_commands.begin(), g_commands.end(), kMarker) == 1; });
  }

  // Presses one key and waits for the window to reach `fullscreen`, the
  // key's sentence said last.
  bool PressAndReach(const char* key, bool fullscreen, const char* said) {
    const std::string before = Spoken();
    if (testenv::Run(std::string("xdotool key ") + key) != 0) return false;
    const std::string want = before + "! " + said + "\n";
    return PumpUntil([&] {
      return PlayerState.fullscreen == fullscreen && GetMainFrame()->IsFullScreen() == fullscreen && Spoken() == want;
    });
  }

  static std::string* dir_;
  static wxEventLoop* loop_;
  std::string capture_;
  std::unique_ptr<testenv::ScopedEnv> env_;
};

std::string* VideoWindowUi::dir_ = nullptr;
wxEventLoop* VideoWindowUi::loop_ = nullptr;

TEST_P(VideoWindowUi, AVideoPlaysInTheHostFullscreenKeepsTheMenusAndStopRestoresTheLayout) {
  const Language& lang = GetParam();
  wxFrame* frame = GetMainFrame();
  wxMenuBar* bar = frame->GetMenuBar();
  const wxSize normal = frame->GetSize();

  // No video: neither key does anything.
  ASSERT_TRUE(PressThenMarker("F11 Escape"));
  EXPECT_FALSE(PlayerState.fullscreen);
  EXPECT_FALSE(frame->IsFullScreen());

  // The video is drawn into the host, which fills the window above the status bar.
  ASSERT_TRUE(PlayFile(Utf8ToWide(*dir_ + "/clip.mkv")));
  EXPECT_EQ(PlayerState.mode, kModeVideo);
  ASSERT_TRUE(PumpUntil([] { return GetVideoPosition() > 0.5; })) << GetVideoPosition();
  EXPECT_TRUE(PumpUntil([] { return HostColours() >= 16; })) << HostColours() << " colours in the host";
  EXPECT_EQ(frame->GetSize(), wxSize(854, 530));
  EXPECT_TRUE(PumpUntil([&] {
    const wxSize client = frame->GetClientSize();
    return Host()->GetPosition() == wxPoint(0, 0) && Host()->GetSize().x == client.x &&
           Host()->GetSize().y > client.y / 2 && Host()->GetSize().y < client.y;
  })) << Host()->GetSize().x << "x" << Host()->GetSize().y;
  // Keys keep reaching the window with the pointer resting on the picture.
  const wxPoint centre = Host()->GetScreenPosition() + wxPoint(Host()->GetSize().x / 2, Host()->GetSize().y / 2);
  ASSERT_EQ(testenv::Run("xdotool mousemove " + std::to_string(centre.x) + " " + std::to_string(centre.y)), 0);
  EXPECT_TRUE(KeyPanelHasFocus());

  // Escape in a window does nothing.
  ASSERT_TRUE(PressThenMarker("Escape"));
  EXPECT_FALSE(PlayerState.fullscreen);
  EXPECT_FALSE(frame->IsFullScreen());
  EXPECT_EQ(std::count(g_commands.begin(), g_commands.end(), IDM_VIDEO_FULLSCREEN), 0);
  EXPECT_EQ(Spoken(), "");

  // F11 and back, then F11 and Escape: the bar hides and comes back the same
  // bar, translated, and the video takes the whole window meanwhile.
  for (const char* leave : {"F11", "Escape"}) {
    SCOPED_TRACE(leave);
    ASSERT_TRUE(PressAndReach("F11", true, lang.fullscreenSaid));
    EXPECT_TRUE(PumpUntil([&] { return !MenuBarMapped() && Host()->GetSize() == frame->GetClientSize(); }));
    EXPECT_GE(HostColours(), 16u);
    ASSERT_TRUE(PressAndReach(leave, false, lang.windowedSaid));
    EXPECT_TRUE(PumpUntil(&MenuBarMapped));
    EXPECT_TRUE(PumpUntil([&] { return Host()->GetSize().y < frame->GetClientSize().y; }));
    ASSERT_EQ(frame->GetMenuBar(), bar);
    ASSERT_EQ(bar->GetMenuCount(), lang.menus.size());
    for (std::size_t i = 0; i < lang.menus.size(); ++i) {
      EXPECT_EQ(bar->GetMenuLabelText(i).utf8_string(), lang.menus[i]);
      EXPECT_EQ(ShownTopLabel(i), lang.menus[i]);
    }
    wxMenuItem* item = bar->FindItem(IDM_VIDEO_FULLSCREEN);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetItemLabelText().utf8_string(), lang.fullscreenItem);
    EXPECT_TRUE(KeyPanelHasFocus());
  }

  // Stop from fullscreen: the menu bar, the status bar and the small window come back.
  ASSERT_TRUE(PressAndReach("F11", true, lang.fullscreenSaid));
  ASSERT_EQ(testenv::Run("xdotool key v"), 0);
  EXPECT_TRUE(PumpUntil([&] {
    return PlayerState.mode == kModeNone && !PlayerState.video_shown && !PlayerState.fullscreen &&
           !frame->IsFullScreen() && !Host()->IsShown() && frame->GetSize() == normal && MenuBarMapped();
  })) << frame->GetSize().x << "x" << frame->GetSize().y;
  EXPECT_FALSE(IsVideoPlaying());
  EXPECT_TRUE(PumpUntil(&KeyPanelHasFocus));
  for (std::size_t i = 0; i < lang.menus.size(); ++i) EXPECT_EQ(ShownTopLabel(i), lang.menus[i]);

  // With the video gone, F11 and Escape do nothing again.
  ASSERT_TRUE(PressThenMarker("F11 Escape"));
  EXPECT_FALSE(PlayerState.fullscreen);
  EXPECT_FALSE(frame->IsFullScreen());
  EXPECT_TRUE(MenuBarMapped());
  const std::string f = lang.fullscreenSaid;
  const std::string w = lang.windowedSaid;
  EXPECT_EQ(Spoken(), "! " + f + "\n! " + w + "\n! " + f + "\n! " + w + "\n! " + f + "\n");
}

INSTANTIATE_TEST_SUITE_P(Languages, VideoWindowUi, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.code); });

}  // namespace
