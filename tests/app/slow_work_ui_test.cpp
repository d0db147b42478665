// The real main window under Xvfb while a server or a tool is slow: a
// yt-dlp stand-in that prints for ever, one that sleeps, a feed that
// trickles, a station directory and a release feed that hold their answers.
// For each, a message posted meanwhile is answered, the heartbeat of the
// user-interface thread never falls more than 250 ms behind, and Escape ends
// the wait with no tool process and no connection left.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/main_window.h"
#include "app/main_window_ui.h"
#include "base/text.h"
#include "core/command_ids.h"
#include "core/database.h"
#include "core/settings.h"
#include "online/podcasts_dialog.h"
#include "online/radio_dialog.h"
#include "platform/desktop/dialog_job.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/heartbeat.h"
#include "platform/desktop/heartbeat_ui.h"
#include "platform/desktop/keyboard_list_ui.h"
#include "platform/desktop/messages.h"
#include "platform/net/hosts.h"
#include "tests/support/fake_ytdlp.h"
#include "tests/support/http_server.h"
#include "tests/support/https_loopback.h"
#include "tests/support/main_window_focus_ui.h"
#include "tests/support/modal_dialog_ui.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"
#include "update/release_feed.h"
#include "youtube/youtube_dialog.h"

namespace {

using testdialog::Control;
using testdialog::PumpUntil;
using testdialog::ShownDialog;

constexpr int kMostLateMs = 250;

// A connection the test's server holds: counted when it comes, and when the
// client has gone.
struct Held {
  std::atomic<int> came{0};
  std::atomic<int> left{0};
  // The head, then nothing until the client goes.
  testhttp::Handler Hold() { return testhttp::HoldUntilClientGoes(came, left, {"Content-Length: 1000000"}); }
  // The head, then one byte every 50 ms for as long as the client reads.
  testhttp::Handler Trickle() {
    return [this](const testhttp::Request&, testhttp::Connection& c) {
      c.SendHead(200, {"Content-Type: application/rss+xml", "Content-Length: 1000000"});
      ++came;
      while (c.Send("<") && c.Wait(50)) {
      }
      ++left;
    };
  }
};

// A stand-in tool that notes its process group, then `body`.
struct SlowTool {
  explicit SlowTool(const std::string& body) : fake({"", "", "", "", "echo $$ > \"$d/pid\"\n" + body}) {}
  pid_t Group() const { return static_cast<pid_t>(std::atoi(testenv::ReadFile(fake.dir() + "/pid").c_str())); }
  bool Started() const { return Group() > 0; }
  // Every process of its group is gone.
  bool Gone() const { return Started() && kill(-Group(), 0) != 0 && errno == ESRCH; }
  testenv::FakeYtdlp fake;
};

// The toplevel titled `title` holds the X focus with `control` focused in it.
bool FocusIn(const std::string& title, wxTopLevelWindow* w, wxWindow* control) {
  control->SetFocus();
  if (testenv::Run("xdotool search --name '^" + title + "$' windowfocus --sync") != 0) return false;
  return PumpUntil([&] { return w->IsActive() && wxWindow::FindFocus() == control; });
}

using testenv::KeyPanelHasFocus;

class SlowWork : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char name[] = "tallowbrine";
    static char* argv[] = {name, nullptr};
    static int argc = 1;
    desktop::SetExecutablePathForTesting(testenv::MakeTempDir("slow") + "/tallowbrine");
    InitIniPath();
    ASSERT_TRUE(StartToolkit(argc, argv));
    wxTheApp->SetExitOnFrameDelete(false);
    wxEventLoopBase::SetActive(new wxEventLoop);
    heartbeat::StartHeartbeat();
  }

  void SetUp() override {
    SetMessageBoxForTesting([](const std::wstring&, const std::wstring&, MessageIcon, bool) {
      ++boxes;
      return 1;
    });
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(https.Start({"api.release.invalid"}));
    for (net::Service s : {net::Service::RadioBrowser, net::Service::TuneIn, net::Service::IHeartRadio})
      net::SetServiceBase(s, server.Url(""));
    net::SetServiceBase(net::Service::ReleaseApi, "https://api.release.invalid");
    server.Handle("/json/countries", testhttp::Respond(200, "[]"));
    Settings.YouTube.ApiKey.clear();  // yt-dlp searches
    // The silent check 3 s after start would ask the holding release feed
    // too, and a slow machine puts it inside another case's count.
    Settings.Playback.CheckForUpdates = false;
    ASSERT_TRUE(CreateMainWindow());
    ASSERT_TRUE(PumpUntil([] { return testx11::HasWindow("Tallowbrine"); }));
  }

  void TearDown() override {
    if (wxFrame* frame = GetMainFrame()) frame->Close(true);
    PumpUntil([] { return GetMainFrame() == nullptr; });
    for (net::Service s : {net::Service::RadioBrowser, net::Service::TuneIn, net::Service::IHeartRadio,
                           net::Service::ReleaseApi})
      net::SetServiceBase(s, "");
    SetYtdlpPath(L"");
  }

  // While the slow thing holds: a message posted from another thread is
  // answered, and the heartbeat, reset once the wait began, beats on time.
  void ExpectAnswering() {
    heartbeat::ResetWorst();
    const std::uint64_t beats = heartbeat::Read().beats;
    std::atomic<bool> answered{false};
    DialogMessages receiver([&](unsigned, WPARAM, LPARAM) { answered = true; });
    std::thread([handle = receiver.handle()] { PostDialogMessage(handle, WM_USER + 77); }).join();
    EXPECT_TRUE(PumpUntil([&] { return answered.load() && heartbeat::Read().beats >= beats + 6; }));
    EXPECT_LE(heartbeat::Read().worstLateMs, kMostLateMs);
  }

  static bool PressEscape() { return testenv::Run("xdotool key Escape") == 0; }

  testhttp::HttpServer server;
  testhttp::LoopbackHttps https;
  static inline int boxes = 0;
};

struct ToolCase {
  const char* name;
  const char* body;   // the tool's shell lines after noting its group
  const char* typed;  // in the YouTube dialog's field, then Enter
};

TEST_F(SlowWork, AToolThatNeverEndsHoldsNothingAndEscapeKillsIt) {
  const ToolCase cases[] = {
      {"prints for ever", "while :; do echo '{\"id\": \"x\", \"title\": \"t\"}'; done", "cats"},
      {"sleeps", "sleep 600 & wait", "https://www.youtube.com/playlist?list=PLslow"},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.name);
    SlowTool tool(c.body);
    SetYtdlpPath(Utf8ToWide(tool.fake.path()));
    MainWndProc(WM_COMMAND, IDM_FILE_YOUTUBE, 0);
    ASSERT_TRUE(PumpUntil([] { return ShownDialog(IDD_YOUTUBE) != nullptr; }));
    wxDialog* d = ShownDialog(IDD_YOUTUBE);
    auto* query = Control<wxTextCtrl>(d, IDC_YT_QUERY);
    query->ChangeValue(c.typed);
    ASSERT_TRUE(FocusIn("YouTube", d, query));
    ASSERT_EQ(testenv::Run("xdotool key Return"), 0);
    ASSERT_TRUE(PumpUntil([&] { return tool.Started(); }));
    ExpectAnswering();
    ASSERT_TRUE(PressEscape());
    EXPECT_TRUE(PumpUntil([] { return ShownDialog(IDD_YOUTUBE) == nullptr; }));
    EXPECT_TRUE(PumpUntil([&] { return tool.Gone(); }));
    EXPECT_TRUE(PumpUntil([] { return DialogJobThreadsRunning() == 0; }));
  }
  EXPECT_EQ(boxes, 0);
}

TEST_F(SlowWork, AServerThatHoldsOrTricklesHoldsNothingAndEscapeEndsTheRequest) {
  Held held;
  server.Handle("/trickle.xml", held.Trickle());
  server.Handle("/json/stations/search", held.Hold());
  https.server.Handle(kReleaseListPath, held.Hold());
  ASSERT_GE(Database::InsertPodcastSubscription(L"Slow", Utf8ToWide(server.Url("/trickle.xml")), L""), 1);

  struct Case {
    const char* name;
    int dialog;  // 0: the main window
    int command;
    std::function<void(wxDialog*)> start;  // in the dialog: starts the request
  };
  const Case cases[] = {
      {"a feed that trickles", IDD_PODCASTS, IDM_FILE_PODCASTS,
       [](wxDialog* d) {
         auto* subscriptions = Control<KeyboardList>(d, IDC_PODCAST_SUBSCRIPTIONS);
         ASSERT_TRUE(FocusIn("Podcasts", d, subscriptions));
         ASSERT_EQ(testenv::Run("xdotool key Return"), 0);
       }},
      {"a directory that holds", IDD_RADIO, IDM_FILE_RADIO,
       [](wxDialog* d) {
         Control<wxNotebook>(d, IDC_RADIO_TABS)->SetSelection(1);
         auto* text = Control<wxTextCtrl>(d, IDC_RADIO_SEARCH_TEXT);
         text->ChangeValue("jazz");
         ASSERT_TRUE(FocusIn("Internet Radio", d, text));
         ASSERT_EQ(testenv::Run("xdotool key Return"), 0);
       }},
      {"a release feed that holds", 0, IDM_HELP_CHECK_UPDATES, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = held.came;
    const auto wait = [&] {
      ASSERT_TRUE(PumpUntil([&] { return held.came > before; }));
      ExpectAnswering();
    };
    if (c.dialog) {
      testdialog::WithModalDialog(
          c.dialog, [&] { MainWndProc(WM_COMMAND, static_cast<WPARAM>(c.command), 0); },
          [&](wxDialog* d) {
            c.start(d);
            wait();
            ASSERT_TRUE(PressEscape());
            EXPECT_TRUE(PumpUntil([&] { return !d->IsShown(); }));
          });
    } else {
      MainWndProc(WM_COMMAND, static_cast<WPARAM>(c.command), 0);
      wait();
      ASSERT_EQ(testenv::Run("xdotool search --onlyvisible --name '^Tallowbrine$' windowfocus --sync"), 0);
      ASSERT_TRUE(PumpUntil(&KeyPanelHasFocus));
      ASSERT_TRUE(PressEscape());
    }
    EXPECT_TRUE(PumpUntil([&] { return held.left == held.came; }));
    EXPECT_TRUE(PumpUntil([] { return DialogJobThreadsRunning() == 0; }));
    EXPECT_EQ(held.came, before + 1);
  }
  EXPECT_EQ(boxes, 0);  // the stopped check shows no outcome
}

}  // namespace
