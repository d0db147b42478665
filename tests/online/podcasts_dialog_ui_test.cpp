// The Podcasts dialog under Xvfb from the keyboard and the mouse, its feeds
// and directory on a loopback server: Enter loads a subscription, Ctrl+Down
// moves the caret alone and the description follows it, Ctrl+Space adds the
// caret row, Enter plays the selection, a double click plays one episode;
// F5 refreshes; Delete asks and is answered No, then Yes; on the search page
// Enter previews and a double click subscribes; Add URL keeps its dialog open
// on a blank URL; and a screen-reader walk of both pages finds every control
// named and every row read.
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <atomic>
#include <deque>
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
#include "online/download_manager.h"
#include "online/podcasts_dialog.h"
#include "online/podcasts_dialog_ui.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/keyboard_list_ui.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/messages_ui.h"
#include "platform/desktop/owner_window_ui.h"
#include "platform/desktop/process.h"
#include "platform/net/hosts.h"
#include "tests/online/first_start.h"
#include "tests/support/posted_messages.h"
#include "tests/support/http_server.h"
#include "tests/support/modal_dialog_ui.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/wx_test_env.h"

namespace {

// Converts between the wide strings the application's API takes and the UTF-8 that the server
// URLs, spoken log and expected texts use.
std::string U(const std::wstring& s) { return WideToUtf8(s); }
std::wstring W(const std::string& s) { return Utf8ToWide(s); }

// Installed as the main receiver in SetUp, so posted speech flushes and finished downloads are
// acted on while the tests run; any other message is ignored and answered with 0.
LRESULT Receiver(unsigned msg, WPARAM wParam, LPARAM lParam) {
  if (msg == MSG_FLUSH_SPEECH) FlushSpeechQueue();
  if (msg == MSG_DOWNLOAD_FINISHED) OnDownloadFinished(wParam, lParam != 0);
  return 0;
}

using testdialog::Control;
using testdialog::PumpUntil;
using testdialog::ShownDialog;

// Returns the shown Podcasts dialog, so a test can check that playing an episode left that same
// window open.
wxDialog* PodcastsWindow() { return ShownDialog(IDD_PODCASTS); }

// Boxes asked for: who owned them, what they said; answered from the queue.
struct Box {
  // Whatever GetOwnerWindow reported when the box was asked for, compared with the dialog that is
  // meant to own it.
  wxWindow* owner;
  // Caption and text joined by a bar, so one comparison checks both.
  std::string text;
};
// Every box asked for since the last clear; SetUp and the tests clear it before they count.
std::vector<Box> g_boxes;
// Answers handed out front first, one for each box asked.
std::deque<int> g_answers;
// Shows nothing and returns at once: it records the box and pops the next queued answer, or
// answers 1 when the queue is empty, so a box nobody expected can't stall a test.
int AskBox(const std::wstring& text, const std::wstring& caption, MessageIcon, bool) {
  g_boxes.push_back({GetOwnerWindow(), U(caption) + "|" + U(text)});
  if (g_answers.empty()) return 1;
  const int a = g_answers.front();
  g_answers.pop_front();
  return a;
}

// Opens the dialog through ShowPodcastsDialog(0, 0) and runs body while it is shown modal.
void WithPodcastsDialog(const std::function<void(wxDialog*)>& body) {
  testdialog::WithModalDialog(IDD_PODCASTS, [] { ShowPodcastsDialog(0, 0); }, body);
}

// Its result is asserted before each key press, because xdotool types into whichever control holds
// the focus.
bool FocusIn(wxDialog* d, wxWindow* control) { return testdialog::FocusIn("Podcasts", d, control); }

// What a list shows in its row: the window's text, not the rules' copy.
std::wstring RowText(KeyboardList* list, int row) {
  // Reads column 0 through the virtual model, which addresses items by row number; in the search
  // test, row 0 of the results reads "Gamma - Ann".
  auto* model = static_cast<wxDataViewVirtualListModel*>(list->GetModel());
  wxVariant value;
  model->GetValue(value, model->GetItem(static_cast<unsigned>(row)), 0);
  return value.GetString().ToStdWstring();
}

// Sends key names through xdotool with 40 ms between keys, such as "ctrl+Down" or "alt+d"; true
// only when xdotool exits with 0.
bool Press(const std::string& keys) { return testenv::Run("xdotool key --delay 40 " + keys) == 0; }

// Where row `row` is drawn, in root window coordinates.
wxPoint RowOnScreen(KeyboardList* list, int row) {
  // The cell area is given in the bin window's coordinates, so the bin window's root origin is
  // added; with origin (100, 200) and a cell at x 0, y 24, 300 by 24, the point is (250, 236).
  GtkTreeView* view = GTK_TREE_VIEW(list->GtkGetTreeView());
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  GdkRectangle cell;
  gtk_tree_view_get_cell_area(view, path, gtk_tree_view_get_column(view, 0), &cell);
  gtk_tree_path_free(path);
  gint x = 0, y = 0;
  gdk_window_get_origin(gtk_tree_view_get_bin_window(view), &x, &y);
  return wxPoint(x + cell.x + cell.width / 2, y + cell.y + cell.height / 2);
}

// --sync waits until the pointer has reached the row before clicking, and the two button-1 clicks
// 50 ms apart count as one double click under the long double-click time set in SetUp.
bool DoubleClick(KeyboardList* list, int row) {
  const wxPoint at = RowOnScreen(list, row);
  return testenv::Run("xdotool mousemove --sync " + std::to_string(at.x) + " " + std::to_string(at.y) +
                      " click --repeat 2 --delay 50 1") == 0;
}

// Builds RSS with items numbered from 1; Feed("Beta", 2, base, "") gives "Beta 1" and "Beta 2",
// described as "About Beta 1" and "About Beta 2", with enclosures base/Beta1.mp3 and
// base/Beta2.mp3, and with no chapters link because chapters is empty.
std::string Feed(const std::string& title, int episodes, const std::string& base, const std::string& chapters) {
  std::string xml = "<rss><channel><title>" + title + "</title>";
  for (int i = 1; i <= episodes; ++i) {
    xml += "<item><title>" + title + " " + std::to_string(i) + "</title><description>About " + title + " " +
           std::to_string(i) + "</description><enclosure url=\"" + base + "/" + title + std::to_string(i) +
           ".mp3\"/>";
    if (!chapters.empty()) xml += "<podcast:chapters url=\"" + chapters + "\" type=\"application/json\"/>";
    xml += "</item>";
  }
  return xml + "</channel></rss>";
}

// FirstStart supplies the folder and the spoken log the tests read; the fixture adds the loopback
// server and the environment variable that points the search service at it.
struct PodcastsUi : ::testing::Test, testonline::FirstStart {
  testhttp::HttpServer server;
  std::unique_ptr<testenv::ScopedEnv> itunes;

  void SetUp() override {
    // Two clicks are one double click however long a busy machine takes between them.
    g_object_set(gtk_settings_get_default(), "gtk-double-click-time", 30000, nullptr);
    BeginFirstStart("podcasts-ui");
    ASSERT_TRUE(Database::Open());
    ASSERT_TRUE(server.Start());
    // Sets the environment variable to the server's root, so search requests reach the /search
    // handler below; resetting the pointer in TearDown ends the override.
    itunes = std::make_unique<testenv::ScopedEnv>("TALLOWBRINE_SERVICE_ITUNES", server.Url("").c_str());
    // The root URL ends in a slash; dropping it lets Feed join base and file name with exactly one
    // slash.
    std::string base = server.Url("/");
    base.pop_back();
    const std::string chapters = server.Url("/chapters.json");
    // Only Alpha's episodes link the chapters file, so only playing Alpha should ever request it.
    server.Handle("/alpha.xml", testhttp::Respond(200, Feed("Alpha", 3, base, chapters)));
    server.Handle("/beta.xml", testhttp::Respond(200, Feed("Beta", 2, base, "")));
    server.Handle("/chapters.json", testhttp::Respond(200, "{\"chapters\":[{\"startTime\":0,\"title\":\"Intro\"}]}"));
    // Gamma has an artist and Delta has none, so their rows read "Gamma - Ann" and just "Delta";
    // no handler is given for /delta.xml.
    server.Handle("/search",
                  testhttp::Respond(200, "{\"results\":[{\"collectionName\":\"Gamma\",\"artistName\":\"Ann\","
                                         "\"feedUrl\":\"" + server.Url("/gamma.xml") + "\"},{\"collectionName\":"
                                         "\"Delta\",\"feedUrl\":\"" + server.Url("/delta.xml") + "\"}]}"));
    server.Handle("/gamma.xml", testhttp::Respond(200, Feed("Gamma", 2, base, "")));
    // Only Beta's audio is served, and the download check reads Beta 2 back from disk.
    server.Handle("/Beta1.mp3", testhttp::Respond(200, "audio 1"));
    server.Handle("/Beta2.mp3", testhttp::Respond(200, "audio 2"));
    // Inserted in this order, Alpha and Beta are rows 0 and 1 of the subscription list.
    ASSERT_GE(Database::InsertPodcastSubscription(L"Alpha", W(server.Url("/alpha.xml")), L""), 1);
    ASSERT_GE(Database::InsertPodcastSubscription(L"Beta", W(server.Url("/beta.xml")), L""), 1);
    // Message delivery, the receiver and the speech queue are all set up before any dialog opens.
    StartMessageDelivery();
    SetMainReceiver(&Receiver);
    InitSpeechQueue();
    // Box records and queued answers are cleared before every message box is routed to AskBox.
    g_boxes.clear();
    g_answers.clear();
    ShellOps ops;
    ops.messageBox = &AskBox;
    SetShellOps(ops);
    InstallPodcastsDialog();
    // Emptied so each playback check sees only what this test queued.
    Playlist.clear();
  }
  void TearDown() override {
    // Puts back the default shell operations, then stops speech, unhooks the receiver, drops the
    // environment override and closes the database.
    SetShellOps(ShellOps{});
    ShutdownSpeechQueue();
    SetMainReceiver(nullptr);
    itunes.reset();
    Database::Close();
    desktop::SetExecutablePathForTesting("");
  }
  // Runs PumpUntil with a predicate that is already true, then returns the speech logged since the
  // last call; each call consumes what it returns.
  std::string Said() {
    PumpUntil([] { return true; });
    return spoken.Fresh();
  }
  // Wide form of a server URL, for comparing with Playlist entries.
  std::wstring Url(const std::string& path) const { return W(server.Url(path)); }
};

TEST_F(PodcastsUi, SubscriptionsAndEpisodesFromTheKeyboardAndTheMouse) {
  WithPodcastsDialog([&](wxDialog* d) {
    auto* tabs = Control<wxNotebook>(d, IDC_PODCAST_TABS);
    auto* subs = Control<KeyboardList>(d, IDC_PODCAST_SUBSCRIPTIONS);
    auto* episodes = Control<KeyboardList>(d, IDC_PODCAST_EPISODES);
    auto* description = Control<wxTextCtrl>(d, IDC_PODCAST_DESCRIPTION);
    ASSERT_TRUE(subs && episodes && description);
    // The dialog opens on the Subscriptions page with the focus in the two-row list and no
    // episodes loaded yet.
    EXPECT_EQ(tabs->GetSelection(), 0);
    EXPECT_EQ(tabs->GetPageText(0), "Subscriptions");
    EXPECT_EQ(wxWindow::FindFocus(), subs);
    EXPECT_EQ(subs->GetRowCount(), 2);
    EXPECT_EQ(episodes->GetRowCount(), 0);
    EXPECT_EQ(description->GetValue(), "");
    EXPECT_GE(d->GetMinSize().x, 400);

    // Enter on a subscription loads it and moves to its episodes.
    subs->SelectRow(0);
    ASSERT_TRUE(FocusIn(d, subs));
    ASSERT_TRUE(Press("Return"));
    // Waits for both the three Alpha episodes and the focus move, since the feed arrives over
    // HTTP.
    ASSERT_TRUE(PumpUntil([&] { return episodes->GetRowCount() == 3 && wxWindow::FindFocus() == episodes; }));
    EXPECT_EQ(episodes->GetSelectedRows(), std::vector<int>{0});
    EXPECT_EQ(episodes->GetFocusedRow(), 0);
    EXPECT_EQ(description->GetValue(), "About Alpha 1");
    EXPECT_EQ(Said(), "! Loading episodes\n! 3 episodes\n");

    // Ctrl+Down moves the caret alone; the description follows it.
    ASSERT_TRUE(Press("ctrl+Down"));
    // Only the caret row moves; the selection stays on row 0.
    ASSERT_TRUE(PumpUntil([&] { return episodes->GetFocusedRow() == 1; }));
    EXPECT_EQ(episodes->GetSelectedRows(), std::vector<int>{0});
    EXPECT_TRUE(PumpUntil([&] { return description->GetValue() == "About Alpha 2"; }));
    // The description is reset with its caret at the start, so it reads from the top.
    EXPECT_EQ(description->GetInsertionPoint(), 0);
    // Ctrl+Space adds it; Enter plays both, with the first one's chapters.
    ASSERT_TRUE(Press("ctrl+space"));
    // Ctrl+Space adds the caret row to the selection instead of replacing it.
    ASSERT_TRUE(PumpUntil([&] { return episodes->GetSelectedRows() == std::vector<int>{0, 1}; }));
    ASSERT_TRUE(Press("Return"));
    ASSERT_TRUE(PumpUntil([&] { return Playlist.size() == 2; }));
    // Playlist order follows the selected rows: Alpha 1, then Alpha 2.
    EXPECT_EQ(Playlist, (std::vector<std::wstring>{Url("/Alpha1.mp3"), Url("/Alpha2.mp3")}));
    // The play starts at once; the chapters file is fetched beside it, once.
    std::string said;
    // Speech may come in several pieces, so it is gathered across pumps and printed if the wait
    // fails.
    EXPECT_TRUE(PumpUntil([&] { return (said += Said()).find("Playing 2 episodes") != std::string::npos; })) << said;
    // Both episodes link the same chapters URL, and exactly one request is expected.
    EXPECT_TRUE(PumpUntil([&] { return server.RequestCount("/chapters.json") == 1; }));
    // Playing leaves the Podcasts dialog open.
    EXPECT_EQ(PodcastsWindow(), d);

    // A double click plays the row under it alone.
    ASSERT_TRUE(DoubleClick(episodes, 2));
    ASSERT_TRUE(PumpUntil([&] { return Playlist == std::vector<std::wstring>{Url("/Alpha3.mp3")}; }));
    EXPECT_EQ(server.RequestCount("/chapters.json"), 1);

    // F5 loads the selected subscription; the focus stays.
    subs->SelectRow(1);
    ASSERT_TRUE(FocusIn(d, subs));
    ASSERT_TRUE(Press("F5"));
    ASSERT_TRUE(PumpUntil([&] { return episodes->GetRowCount() == 2; }));
    EXPECT_EQ(wxWindow::FindFocus(), subs);
    // Only the start is checked, because the row text goes on with the episode's description.
    EXPECT_EQ(RowText(episodes, 0).substr(0, 6), L"Beta 1");
    // Drops the refresh's speech so later checks start fresh.
    Said();

    // Tab from the episodes reaches the description with its caret at the
    // start, and Tab leaves it for Download: the box takes no Tab itself.
    ASSERT_TRUE(FocusIn(d, episodes));
    // The caret is put at the end first, so finding it at 0 shows that moving focus in put it back
    // at the start.
    description->SetInsertionPointEnd();
    ASSERT_TRUE(Press("Tab"));
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == description; }));
    EXPECT_TRUE(PumpUntil([&] { return description->GetInsertionPoint() == 0; }));
    ASSERT_TRUE(Press("Tab"));
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == Control<wxWindow>(d, IDC_PODCAST_DOWNLOAD); }));

    // Ctrl+A selects every episode (GTK's own); Alt+D presses Download.
    Settings.Downloads.Path = W(folder + "/downloads");
    ASSERT_TRUE(FocusIn(d, episodes));
    ASSERT_TRUE(Press("ctrl+a"));
    ASSERT_TRUE(PumpUntil([&] { return episodes->GetSelectedRows() == std::vector<int>{0, 1}; }));
    ASSERT_TRUE(Press("alt+d"));
    // Waits on the spoken file itself, because calling Said here would consume the speech checked
    // next.
    ASSERT_TRUE(PumpUntil([&] { return testenv::ReadFile(spoken.path).find("2 downloads complete") != std::string::npos; }));
    EXPECT_EQ(Said(), "! Downloading 2 episodes\n! 2 downloads complete\n");
    EXPECT_EQ(testenv::ReadFile(folder + "/downloads/Beta 2.mp3"), "audio 2");
    // The finished download leaves no .part file beside it.
    EXPECT_FALSE(testenv::Exists(folder + "/downloads/Beta 2.mp3.part"));
    subs->SelectRow(1);
    ASSERT_TRUE(FocusIn(d, subs));

    // Delete asks over the dialog: No keeps the subscription, Yes removes it.
    g_boxes.clear();  // a failed open may have shown its own
    // The first Delete takes the first answer and keeps the row; the second takes the next and
    // removes it.
    g_answers = {7, 6};
    ASSERT_TRUE(Press("Delete"));
    ASSERT_TRUE(PumpUntil([&] { return g_boxes.size() == 1; }));
    EXPECT_EQ(subs->GetRowCount(), 2);
    ASSERT_TRUE(Press("Delete"));
    ASSERT_TRUE(PumpUntil([&] { return subs->GetRowCount() == 1; }));
    ASSERT_EQ(g_boxes.size(), 2u);
    // Both boxes are owned by the dialog and name the selected subscription.
    for (const Box& box : g_boxes) {
      EXPECT_EQ(box.owner, d);
      EXPECT_EQ(box.text, "Unsubscribe|Unsubscribe from \"Beta\"?");
    }
    EXPECT_EQ(Said(), "! Unsubscribed\n");
    // The database agrees with the list.
    EXPECT_EQ(Database::LoadPodcastSubscriptions().size(), 1u);
  });
}

TEST_F(PodcastsUi, SearchPageEnterPreviewsADoubleClickSubscribesAndAddUrlWantsAUrl) {
  WithPodcastsDialog([&](wxDialog* d) {
    auto* tabs = Control<wxNotebook>(d, IDC_PODCAST_TABS);
    // Switches to the Search page.
    tabs->SetSelection(1);
    auto* text = Control<wxTextCtrl>(d, IDC_PODCAST_SEARCH_TEXT);
    auto* results = Control<KeyboardList>(d, IDC_PODCAST_RESULTS);
    auto* subs = Control<KeyboardList>(d, IDC_PODCAST_SUBSCRIPTIONS);
    ASSERT_TRUE(FocusIn(d, text));
    ASSERT_EQ(testenv::Run("xdotool type --delay 20 'show'"), 0);
    ASSERT_TRUE(Press("Return"));
    // Enter runs the search, and focus moves to the results once they arrive.
    ASSERT_TRUE(PumpUntil([&] { return results->GetRowCount() == 2 && wxWindow::FindFocus() == results; }));
    EXPECT_EQ(results->GetSelectedRows(), std::vector<int>{0});
    EXPECT_EQ(RowText(results, 0), L"Gamma - Ann");
    EXPECT_EQ(Said(), "! Searching\n! 2 results\n");

    // Enter previews: the hit's first episode plays, nothing is subscribed.
    ASSERT_TRUE(Press("Return"));
    // Previewing queues only Gamma's first episode.
    ASSERT_TRUE(PumpUntil([&] { return Playlist == std::vector<std::wstring>{Url("/Gamma1.mp3")}; }));
    // Previewing adds no subscription.
    EXPECT_EQ(subs->GetRowCount(), 2);
    // A double click subscribes (Delta).
    ASSERT_TRUE(DoubleClick(results, 1));
    ASSERT_TRUE(PumpUntil([&] { return subs->GetRowCount() == 3; }));
    EXPECT_NE(Said().find("! Subscribed\n"), std::string::npos);

    // Add URL with only blanks warns over its own dialog, which stays open.
    wxDialog* add = nullptr;
    g_boxes.clear();
    Control<wxWindow>(d, IDC_PODCAST_ADD_URL)->SetFocus();
    // Clicking Add URL below doesn't return while its dialog is shown, so this queued lambda runs
    // inside that dialog's event loop and drives it.
    wxTheApp->CallAfter([&] {
      ASSERT_TRUE(PumpUntil([&] { return (add = ShownDialog(IDD_ADD_PODCAST)) != nullptr; }));
      // ChangeValue sets the text without sending a text-change event.
      Control<wxTextCtrl>(add, IDC_FEED_URL)->ChangeValue("  \t ");
      wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
      ok.SetEventObject(Control<wxWindow>(add, wxID_OK));
      // Pressing OK on a blank URL must warn and leave the dialog open, which the next checks
      // confirm.
      Control<wxWindow>(add, wxID_OK)->GetEventHandler()->ProcessEvent(ok);
      EXPECT_EQ(ShownDialog(IDD_ADD_PODCAST), add);
      ASSERT_EQ(g_boxes.size(), 1u);
      EXPECT_EQ(g_boxes[0].owner, add);
      EXPECT_EQ(g_boxes[0].text, "Add Podcast|Please enter a feed URL.");
      // A real one is fetched and subscribed.
      Control<wxTextCtrl>(add, IDC_FEED_URL)->ChangeValue(" " + server.Url("/gamma.xml").substr(0) + " ");
      Control<wxWindow>(add, wxID_OK)->GetEventHandler()->ProcessEvent(ok);
    });
    wxCommandEvent click(wxEVT_BUTTON, IDC_PODCAST_ADD_URL);
    click.SetEventObject(Control<wxWindow>(d, IDC_PODCAST_ADD_URL));
    Control<wxWindow>(d, IDC_PODCAST_ADD_URL)->GetEventHandler()->ProcessEvent(click);
    // By the time the click returns, the Add URL dialog has closed.
    EXPECT_EQ(ShownDialog(IDD_ADD_PODCAST), nullptr);
    // The fetch answers on its own time; the list shows the new row then.
    ASSERT_TRUE(PumpUntil([&] { return subs->GetRowCount() == 4; }));
    EXPECT_NE(Said().find("! Fetching feed\n! Podcast added\n"), std::string::npos);
    EXPECT_EQ(Database::LoadPodcastSubscriptions().size(), 4u);
  });
}

using testdialog::ClickWithChooser;

TEST_F(PodcastsUi, ExportGivesATypedNameItsExtensionAndImportReadsItBack) {
  // A name typed with no extension.
  const std::string typed = folder + "/subs";
  WithPodcastsDialog([&](wxDialog* d) {
    // Clicks Export and types into the file chooser while it is open.
    ClickWithChooser(d, IDC_PODCAST_EXPORT_OPML, [&] {
      // Ctrl+A first, so the typed path replaces whatever the name field holds.
      EXPECT_EQ(testenv::Run("xdotool key ctrl+a"), 0);
      EXPECT_EQ(testenv::Run("xdotool type --delay 10 '" + typed + "'"), 0);
      EXPECT_EQ(testenv::Run("xdotool key Return"), 0);
    });
    // The export adds ".opml" to the typed name and writes nothing under the bare name.
    EXPECT_TRUE(testenv::Exists(typed + ".opml"));
    EXPECT_FALSE(testenv::Exists(typed));
    EXPECT_EQ(Said(), "! Exported 2 subscriptions\n");

    // Both gone from the database, then back from the file.
    for (const PodcastSubscription& s : Database::LoadPodcastSubscriptions()) Database::DeletePodcastSubscription(s.id);
    ClickWithChooser(d, IDC_PODCAST_IMPORT_OPML, [&] {
      // Ctrl+L opens the GTK chooser's location entry, so a full path can be typed.
      EXPECT_EQ(testenv::Run("xdotool key ctrl+l"), 0);
      EXPECT_EQ(testenv::Run("xdotool type --delay 10 '" + typed + ".opml'"), 0);
      EXPECT_EQ(testenv::Run("xdotool key Return"), 0);
    });
    EXPECT_EQ(Said(), "! Importing feeds\n! Imported 2 feeds\n");
    // The list shows both imported feeds again.
    EXPECT_EQ(Control<KeyboardList>(d, IDC_PODCAST_SUBSCRIPTIONS)->GetRowCount(), 2);
  });
}

// ---------------------------------------------------------------------------
// What a screen reader reads on each page.

ProcessResult ReadPage(const std::string& page, const std::vector<int>& rows) {
  // Runs the AT-SPI script against this process's dialog titled Podcasts on the given page,
  // passing the row count of each table in turn; events are pumped meanwhile so the dialog can
  // answer the script's queries.
  std::vector<std::string> argv = {"/usr/bin/python3", testenv::SourceDir() + "/tests/online/atspi_radio_dialog.py",
                                   g_get_prgname(), "Podcasts", page};
  for (int n : rows) argv.push_back(std::to_string(n));
  return testdialog::RunWhilePumping(argv);
}

TEST_F(PodcastsUi, EveryControlIsNamedAndEveryRowRead) {
  WithPodcastsDialog([&](wxDialog* d) {
    auto* subs = Control<KeyboardList>(d, IDC_PODCAST_SUBSCRIPTIONS);
    subs->SelectRow(0);
    ASSERT_TRUE(FocusIn(d, subs));
    ASSERT_TRUE(Press("Return"));
    ASSERT_TRUE(PumpUntil([&] { return Control<KeyboardList>(d, IDC_PODCAST_EPISODES)->GetRowCount() == 3; }));
    // Two subscription rows, then three episode rows.
    ProcessResult r = ReadPage("Subscriptions", {2, 3});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // One line per control in tree order, each a role and an accessible name, with every table row
    // listed under its table.
    EXPECT_EQ(r.output,
              "page tab Subscriptions\n"
              "label Subscriptions:\ntable Subscriptions:\nrow Alpha\nrow Beta\n"
              "label Episodes:\ntable Episodes:\nrow Alpha 1 - About Alpha 1\nrow Alpha 2 - About Alpha 2\n"
              "row Alpha 3 - About Alpha 3\n"
              "text Episode description\n"
              "label Enter = load/play, Delete = unsubscribe, F5 = refresh, Escape = close\n"
              "push button Download\npush button Download All\npush button Export OPML...\npush button Refresh\n"
              "page tab Search\n"
              "push button Close\n");

    // Switches to the Search page and runs the same search as the search test, so the results
    // table has two rows.
    Control<wxNotebook>(d, IDC_PODCAST_TABS)->SetSelection(1);
    auto* text = Control<wxTextCtrl>(d, IDC_PODCAST_SEARCH_TEXT);
    ASSERT_TRUE(FocusIn(d, text));
    ASSERT_EQ(testenv::Run("xdotool type --delay 20 'show'"), 0);
    ASSERT_TRUE(Press("Return"));
    ASSERT_TRUE(PumpUntil([&] { return Control<KeyboardList>(d, IDC_PODCAST_RESULTS)->GetRowCount() == 2; }));
    // The results table is the only table on this page, with two rows.
    r = ReadPage("Search", {2});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output,
              "page tab Subscriptions\npage tab Search\n"
              "label Search iTunes:\ntext Search iTunes\npush button Search\n"
              "table Search results\nrow Gamma - Ann\nrow Delta\n"
              "label Enter = preview, Escape = close\n"
              "push button Subscribe\npush button Import OPML...\npush button Add URL...\n"
              "push button Close\n");
  });
}

}  // namespace
