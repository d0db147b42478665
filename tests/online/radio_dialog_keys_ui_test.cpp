// The Internet Radio dialog from the keyboard under Xvfb, its directories on
// a loopback server: a hit played with Enter, the stream menu chosen from and
// cancelled, Ctrl+C after a cancelled menu, the favorites exported under a
// typed name, what a screen reader reads on both pages, and a country list
// request that the closing of the dialog ends.
#include <gtk/gtk.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "online/radio_countries.h"
#include "online/radio_dialog.h"
#include "online/radio_dialog_ui.h"
#include "online/radio_search.h"
#include "online/station_dialog_ui.h"
#include "platform/audiolib/bass.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/keyboard_list_ui.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/messages_ui.h"
#include "platform/desktop/process.h"
#include "platform/net/hosts.h"
#include "player/audio_engine.h"
#include "player/open_items.h"
#include "player/transport.h"
#include "tests/online/first_start.h"
#include "tests/support/posted_messages.h"
#include "tests/online/tone_mp3.h"
#include "tests/support/http_server.h"
#include "tests/support/modal_dialog_ui.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/wx_test_env.h"

namespace {

constexpr unsigned kSentinel = WM_USER + 900;
std::atomic<int> g_sentinels{0};
std::vector<std::string> g_boxes;

LRESULT Receiver(unsigned msg, WPARAM wParam, LPARAM lParam) {
  if (msg == MSG_FLUSH_SPEECH) FlushSpeechQueue();
  if (msg == MSG_ITEM_OPENED) ItemOpenedMessage(wParam, lParam);  // a stream's open ends on a worker
  if (msg == kSentinel) ++g_sentinels;
  return 0;
}

using testdialog::Control;
using testdialog::PumpUntil;

wxDialog* RadioWindow() { return testdialog::ShownDialog(IDD_RADIO); }

void WithRadioDialog(const std::function<void(wxDialog*)>& body) {
  testdialog::WithModalDialog(IDD_RADIO, [] { ShowRadioDialog(0, 0); }, body);
}

bool FocusIn(wxDialog* d, wxWindow* control) { return testdialog::FocusIn("Internet Radio", d, control); }

// Everything a test needs around the dialog: speech capture, the database,
// the three directories and the streams on one loopback server, audio on
// fake devices, failure boxes recorded.
struct RadioFixture : ::testing::Test, testonline::FirstStart {
  testhttp::HttpServer server;

  static const std::string& Mp3() { return ToneMp3(30); }

  void SetUp() override {
    BeginFirstStart("radio-keys");
    ASSERT_TRUE(Database::Open());
    ASSERT_TRUE(server.Start());
    for (const char* key : {"RADIOBROWSER", "TUNEIN", "IHEARTRADIO"})
      envs.push_back(std::make_unique<testenv::ScopedEnv>(("TALLOWBRINE_SERVICE_" + std::string(key)).c_str(),
                                                          server.Url("").c_str()));
    StartMessageDelivery();
    SetMainReceiver(&Receiver);
    InitSpeechQueue();
    g_boxes.clear();
    ShellOps ops;
    ops.messageBox = [](const std::wstring& text, const std::wstring& caption, MessageIcon, bool) {
      g_boxes.push_back(WideToUtf8(caption) + "|" + WideToUtf8(text));
      return 1;
    };
    SetShellOps(ops);
    InstallRadioDialog();
    InstallStationDialog();
  }

  void TearDown() override {
    SetShellOps(ShellOps{});
    ShutdownSpeechQueue();
    SetMainReceiver(nullptr);
    envs.clear();
    Database::Close();
    desktop::SetExecutablePathForTesting("");
  }

  // What was said since the last call.
  std::string Said() { return spoken.Fresh(); }

  // Every message posted before this call has been delivered.
  static bool PostsDelivered() {
    const int before = g_sentinels;
    return PostMainMessage(kSentinel) && PumpUntil([&] { return g_sentinels > before; });
  }

  std::vector<std::unique_ptr<testenv::ScopedEnv>> envs;
};

// ---------------------------------------------------------------------------
// A dialog closed before its country list arrived. First in this program:
// the list is loaded once per process.

using RadioCountriesLate = RadioFixture;

TEST_F(RadioCountriesLate, ClosingEndsTheHeldRequestAndTheNextOpeningLoads) {
  ASSERT_FALSE(GetRadioCountryList().loaded.load());
  std::atomic<int> asked{0};
  std::atomic<bool> left{false};
  server.Handle("/json/countries", [&](const testhttp::Request& req, testhttp::Connection& c) {
    if (++asked == 1) {
      c.SendHead(200, {"Content-Length: 100000"});
      c.WaitForPeerClose(120000);
      left = true;
      return;
    }
    testhttp::Respond(200, "[{\"name\":\"France\"},{\"name\":\"Germany\"}]")(req, c);
  });
  WithRadioDialog([&](wxDialog*) { EXPECT_TRUE(PumpUntil([&] { return asked.load() == 1; })); });
  // The window took its request with it.
  EXPECT_TRUE(testenv::WaitUntil([&] { return left.load(); }));
  EXPECT_FALSE(GetRadioCountryList().loaded.load());

  WithRadioDialog([&](wxDialog* d) {
    auto* country = Control<wxComboBox>(d, IDC_RADIO_COUNTRY);
    ASSERT_TRUE(PumpUntil([&] { return country->GetCount() == 3u; }));
    EXPECT_EQ(country->GetString(1), "France");
    EXPECT_EQ(country->GetValue(), "(Any)");
  });
  // Loaded now: the next opening fills the box without asking.
  WithRadioDialog([&](wxDialog* d) { EXPECT_EQ(Control<wxComboBox>(d, IDC_RADIO_COUNTRY)->GetCount(), 3u); });
  EXPECT_EQ(server.RequestCount("/json/countries"), 2);
}

// ---------------------------------------------------------------------------
// Hits played, copied and chosen from the keyboard.

struct RadioKeys : RadioFixture {
  void SetUp() override {
    RadioFixture::SetUp();
    if (HasFatalFailure()) return;
    std::string base = server.Url("");
    if (!base.empty() && base.back() == '/') base.pop_back();
    server.Handle("/json/countries", testhttp::Respond(200, "[]"));
    server.Handle("/json/stations/search",
                  testhttp::Respond(200, "[{\"name\":\"Jazz FM\",\"url_resolved\":\"" + base +
                                             "/jazz.mp3\",\"country\":\"United Kingdom\",\"bitrate\":128},"
                                             "{\"name\":\"Plain\",\"url_resolved\":\"" + base +
                                             "/plain.mp3\",\"country\":\"\",\"bitrate\":0}]"));
    server.Handle("/Search.ashx",
                  testhttp::Respond(200, "<opml><body><outline type=\"audio\" text=\"Three Ways\" URL=\"" + base +
                                             "/tune.pls\"/></body></opml>",
                                    {"Content-Type: text/xml"}));
    server.Handle("/tune.pls", testhttp::Respond(200,
                                                 "[playlist]\nFile1=" + base + "/one.mp3\nTitle1=One\nFile2=" + base +
                                                     "/two.mp3\nTitle2=Two & Half\nFile3=" + base +
                                                     "/three.mp3\nTitle3=Three\nNumberOfEntries=3\n",
                                                 {"Content-Type: audio/x-scpls"}));
    const std::string mp3 = testenv::ReadFile(Mp3());
    ASSERT_FALSE(mp3.empty());
    for (const char* path : {"/jazz.mp3", "/plain.mp3", "/one.mp3", "/two.mp3", "/three.mp3"})
      server.Handle(path, testhttp::RespondWithRanges(mp3, "audio/mpeg"));
    BASS_SetConfigPtr(TB_CONFIG_FAKE_DEVICES, "*Speakers");
    ASSERT_TRUE(InitAudio());
    Playlist.clear();
    PlayerState = PlayerStateRecord{};
  }
  void TearDown() override {
    Stop();
    RadioFixture::TearDown();
    ShutdownAudio();
    BASS_SetConfigPtr(TB_CONFIG_FAKE_DEVICES, nullptr);
  }

  std::wstring Url(const std::string& path) const { return Utf8ToWide(server.Url(path)); }
};

// Picks a source as the user does, with the event the choice sends.
void PickSource(wxDialog* d, int source) {
  auto* choice = Control<wxChoice>(d, IDC_RADIO_SOURCE);
  choice->SetSelection(source);
  wxCommandEvent e(wxEVT_CHOICE, IDC_RADIO_SOURCE);
  e.SetInt(source);
  choice->GetEventHandler()->ProcessEvent(e);
}

// Types a search in the edit and presses Enter; true once the hits are
// listed with the first selected and the focus in the list.
bool SearchFromTheEdit(wxDialog* d, const std::string& text, int hits) {
  auto* edit = Control<wxTextCtrl>(d, IDC_RADIO_SEARCH_TEXT);
  auto* results = Control<KeyboardList>(d, IDC_RADIO_RESULTS);
  edit->Clear();
  if (!FocusIn(d, edit)) return false;
  if (testenv::Run("xdotool type --delay 20 '" + text + "'") != 0) return false;
  if (!PumpUntil([&] { return edit->GetValue() == text; })) return false;
  if (testenv::Run("xdotool key Return") != 0) return false;
  return PumpUntil([&] {
    return results->GetRowCount() == hits && results->GetSelectedRows() == std::vector<int>{0} &&
           wxWindow::FindFocus() == results;
  });
}

TEST_F(RadioKeys, EnterPlaysAHitAndTheStreamMenuChoosesOrCancels) {
  WithRadioDialog([&](wxDialog* d) {
    auto* tabs = Control<wxNotebook>(d, IDC_RADIO_TABS);
    auto* results = Control<KeyboardList>(d, IDC_RADIO_RESULTS);
    std::atomic<int> menusOpened{0};
    std::atomic<int> menusClosed{0};
    std::vector<wxString> menuLabels;
    d->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
      if (wxMenu* menu = e.GetMenu()) {
        menuLabels.clear();
        for (wxMenuItem* item : menu->GetMenuItems()) menuLabels.push_back(item->GetItemLabelText());
      }
      ++menusOpened;
      e.Skip();
    });
    d->Bind(wxEVT_MENU_CLOSE, [&](wxMenuEvent& e) {
      ++menusClosed;
      e.Skip();
    });
    tabs->SetSelection(1);

    // Enter on a RadioBrowser hit plays its stream, and the dialog stays.
    ASSERT_TRUE(SearchFromTheEdit(d, "jazz", 2));
    EXPECT_NE(server.Requests().back().target.find("name=jazz"), std::string::npos);
    Said();
    ASSERT_EQ(testenv::Run("xdotool key Return"), 0);
    ASSERT_TRUE(PumpUntil([&] { return PlayerState.output_stream != 0; })) << ::testing::PrintToString(g_boxes);
    EXPECT_EQ(Playlist, std::vector<std::wstring>{Url("/jazz.mp3")});
    EXPECT_EQ(PlayerState.current_index, 0);
    EXPECT_GE(server.RequestCount("/jazz.mp3"), 1);
    EXPECT_EQ(menusOpened, 0);  // one stream: no menu
    EXPECT_EQ(RadioWindow(), d);
    EXPECT_EQ(g_boxes, std::vector<std::string>{});
    const HSTREAM playing = PlayerState.output_stream;

    // A TuneIn hit with three streams: Enter opens the menu; keys pressed
    // while it is open go to it.
    PickSource(d, kTuneIn);
    ASSERT_TRUE(SearchFromTheEdit(d, "three", 1));
    EXPECT_EQ(server.Requests().back().target, "/Search.ashx?query=three");
    const auto pressWithMenuOpen = [&](const std::string& key, const std::string& inMenu) {
      const int opened = menusOpened;
      const int closed = menusClosed;
      std::atomic<int> rc{-1};
      std::thread keys([&] {
        if (testenv::WaitUntil([&] { return menusOpened > opened; }))
          rc = testenv::Run("xdotool key --delay 50 " + inMenu);
      });
      const bool pressed = FocusIn(d, results) && testenv::Run("xdotool key " + key) == 0;
      const bool done = pressed && PumpUntil([&] { return menusClosed > closed; });
      keys.join();
      return done && rc == 0 && menusOpened == opened + 1;
    };

    // Escape closes the menu only: nothing said, nothing played, the dialog open.
    Said();
    ASSERT_TRUE(pressWithMenuOpen("Return", "Escape"));
    EXPECT_EQ(menuLabels, (std::vector<wxString>{"One", "Two & Half", "Three"}));
    // Ctrl+C with the menu cancelled cannot copy a URL.
    ASSERT_TRUE(pressWithMenuOpen("ctrl+c", "Escape"));
    ASSERT_TRUE(PostsDelivered());
    // Each press says it waits for the playlist, before its menu opens.
    EXPECT_EQ(Said(), "! Loading\n! Loading\n! Could not get stream URL\n");
    EXPECT_EQ(PlayerState.output_stream, playing);
    EXPECT_EQ(Playlist, std::vector<std::wstring>{Url("/jazz.mp3")});
    EXPECT_EQ(server.RequestCount("/one.mp3") + server.RequestCount("/two.mp3") + server.RequestCount("/three.mp3"),
              0);
    EXPECT_EQ(RadioWindow(), d);

    // The menu opens on its first item: Down once and Enter play the second.
    ASSERT_TRUE(pressWithMenuOpen("Return", "Down Return"));
    ASSERT_TRUE(PumpUntil([&] { return Playlist == std::vector<std::wstring>{Url("/two.mp3")}; }));
    EXPECT_NE(PlayerState.output_stream, 0u);
    EXPECT_NE(PlayerState.output_stream, playing);
    EXPECT_GE(server.RequestCount("/two.mp3"), 1);
    EXPECT_EQ(server.RequestCount("/one.mp3") + server.RequestCount("/three.mp3"), 0);
    EXPECT_EQ(RadioWindow(), d);
    EXPECT_EQ(g_boxes, std::vector<std::string>{});
    ASSERT_TRUE(PostsDelivered());
    EXPECT_EQ(Said().find("Could not"), std::string::npos);
  });
}

TEST_F(RadioKeys, ExportGivesATypedNameItsExtension) {
  ASSERT_GE(Database::InsertRadioFavorite(L"Alpha", L"http://radio.test/a"), 0);
  ASSERT_GE(Database::InsertRadioFavorite(L"Beta", L"http://radio.test/b"), 0);
  const std::string typed = folder + "/favorites";
  WithRadioDialog([&](wxDialog* d) {
    testdialog::ClickWithChooser(d, IDC_RADIO_EXPORT, [&] {
      EXPECT_EQ(testenv::Run("xdotool key ctrl+a"), 0);
      EXPECT_EQ(testenv::Run("xdotool type --delay 10 '" + typed + "'"), 0);
      EXPECT_EQ(testenv::Run("xdotool key Return"), 0);
    });
    const std::string saved = testenv::ReadFile(typed + ".m3u");
    EXPECT_NE(saved.find("http://radio.test/a"), std::string::npos) << saved;
    EXPECT_NE(saved.find("http://radio.test/b"), std::string::npos) << saved;
    EXPECT_FALSE(testenv::Exists(typed));
    // Said once the speech queue's flush is delivered.
    std::string said;
    EXPECT_TRUE(PumpUntil([&] { return (said += Said()) == "! Exported 2 stations\n"; })) << said;
  });
}

// ---------------------------------------------------------------------------
// The dialog opened as the main window opens it: inside the handler of the
// key press that asked for it, so for as long as the dialog runs the
// toolkit's current event is that press, released long ago.

void WithRadioDialogFromAKey(const std::function<void(wxDialog*)>& body) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Opener");
  auto* panel = new wxPanel(frame, wxID_ANY);
  bool ran = false;
  bool ended = false;
  panel->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& e) {
    if (e.GetKeyCode() != 'R' || !e.ControlDown()) {
      e.Skip();
      return;
    }
    wxTheApp->CallAfter([&] {
      if (PumpUntil([] { return RadioWindow() != nullptr; })) {
        body(RadioWindow());
        ran = true;
      }
      wxTheApp->CallAfter([] {
        if (wxDialog* open = RadioWindow()) open->EndModal(wxID_CANCEL);
      });
    });
    ShowRadioDialog(0, 0);
    ended = true;
  });
  frame->Show();
  panel->SetFocus();
  EXPECT_EQ(testenv::Run("xdotool search --name '^Opener$' windowfocus --sync"), 0);
  EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == panel; }));
  EXPECT_EQ(testenv::Run("xdotool key ctrl+r"), 0);
  EXPECT_TRUE(PumpUntil([&] { return ended; }));
  EXPECT_TRUE(ran);
  frame->Destroy();
}

// What the accessibility bus says of the popup menu shown now.
ProcessResult ReadPopupMenu() {
  return RunProcess({"/usr/bin/python3", testenv::SourceDir() + "/tests/online/atspi_popup_menu.py", g_get_prgname()},
                    [] {
                      ProcessOptions o;
                      o.captureOutput = true;
                      o.timeoutMs = 120000;
                      return o;
                    }());
}

TEST_F(RadioKeys, AStationOfTwoStreamsOpensItsMenuOnTheFirstItemInADialogAKeyOpened) {
  std::string base = server.Url("");
  if (!base.empty() && base.back() == '/') base.pop_back();
  server.Handle("/Search.ashx",
                testhttp::Respond(200, "<opml><body><outline type=\"audio\" text=\"Two Ways\" URL=\"" + base +
                                           "/two.pls\"/></body></opml>",
                                  {"Content-Type: text/xml"}));
  server.Handle("/two.pls", testhttp::Respond(200,
                                              "[playlist]\nFile1=" + base + "/one.mp3\nTitle1=One\nFile2=" + base +
                                                  "/two.mp3\nTitle2=Two\nNumberOfEntries=2\n",
                                              {"Content-Type: audio/x-scpls"}));
  WithRadioDialogFromAKey([&](wxDialog* d) {
    auto* results = Control<KeyboardList>(d, IDC_RADIO_RESULTS);
    std::atomic<int> menusOpened{0};
    std::atomic<int> menusClosed{0};
    d->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
      ++menusOpened;
      e.Skip();
    });
    d->Bind(wxEVT_MENU_CLOSE, [&](wxMenuEvent& e) {
      ++menusClosed;
      e.Skip();
    });
    Control<wxNotebook>(d, IDC_RADIO_TABS)->SetSelection(1);
    PickSource(d, kTuneIn);
    ASSERT_TRUE(SearchFromTheEdit(d, "two", 1));
    // Enter: the menu comes once the playlist is read, on its first item,
    // which Enter then plays.
    for (const char* inMenu : {"Escape", "Return"}) {
      ProcessResult read;
      std::atomic<bool> opened{false};
      std::atomic<bool> finished{false};
      menusOpened = 0;
      std::thread keys([&] {
        opened = testenv::WaitUntil([&] { return menusOpened > 0; });
        if (opened) {
          read = ReadPopupMenu();
          testenv::Run(std::string("xdotool key ") + inMenu);
        } else {
          // Ends a wait for that key's release, then the menu it lets open,
          // so the failure is reported.
          testenv::Run("xdotool key r");
          if (testenv::WaitUntil([&] { return menusOpened > 0; })) testenv::Run("xdotool key Escape");
        }
        finished = true;
      });
      const int closed = menusClosed;
      const bool pressed = FocusIn(d, results) && testenv::Run("xdotool key Return") == 0;
      EXPECT_TRUE(pressed && PumpUntil([&] { return finished && (menusClosed > closed || !opened); }));
      keys.join();
      ASSERT_TRUE(opened) << inMenu;
      EXPECT_EQ(read.exitCode, 0) << read.output;
      EXPECT_EQ(read.output, "selected One\nitem One\nitem Two\n");
    }
    ASSERT_TRUE(PumpUntil([&] { return Playlist == std::vector<std::wstring>{Url("/one.mp3")}; }));
    EXPECT_EQ(server.RequestCount("/two.mp3"), 0);
    EXPECT_EQ(g_boxes, std::vector<std::string>{});
  });
}

// ---------------------------------------------------------------------------
// What a screen reader reads on each page.

// The accessibility script against this process while its events go on.
ProcessResult ReadPage(const std::string& page, const std::vector<int>& rows) {
  std::vector<std::string> argv = {"/usr/bin/python3", testenv::SourceDir() + "/tests/online/atspi_radio_dialog.py",
                                   g_get_prgname(), "Internet Radio", page};
  for (int n : rows) argv.push_back(std::to_string(n));
  return testdialog::RunWhilePumping(argv);
}

TEST_F(RadioKeys, EveryControlIsNamedEveryRowReadAndEachHintOnItsOwnPage) {
  ASSERT_GE(Database::InsertRadioFavorite(L"Alpha", L"http://radio.test/a"), 0);
  ASSERT_GE(Database::InsertRadioFavorite(L"Beta & Co", L"http://radio.test/b"), 0);
  WithRadioDialog([&](wxDialog* d) {
    // Both tabs, the page's own controls in tab order, Close: no other
    // page's label and no unnamed control.
    ProcessResult r = ReadPage("Favorites", {2});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output,
              "page tab Favorites\n"
              "table Favorites\nrow Alpha\nrow Beta & Co\n"
              "label Enter = play, Delete = remove, Escape = close\n"
              "push button Add...\npush button Import...\npush button Export...\n"
              "page tab Search\n"
              "push button Close\n");

    Control<wxNotebook>(d, IDC_RADIO_TABS)->SetSelection(1);
    ASSERT_TRUE(SearchFromTheEdit(d, "jazz", 2));
    r = ReadPage("Search", {2});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output,
              "page tab Favorites\npage tab Search\n"
              "label Source:\ncombo box Source\ntext Search\npush button Search\n"
              "label Country:\ncombo box Country\ntext Country\n"
              "label Stations:\ntable Stations:\nrow Jazz FM (United Kingdom) [128k]\nrow Plain\n"
              "label Enter = play, Escape = close\n"
              "push button Add to Favorites\n"
              "push button Close\n");
  });
}

}  // namespace
