// The Playlist Manager, Bookmarks and Song History as real windows under
// Xvfb: generated media played by the real audio layer, a real database
// file, keys through the X server (xdotool) and what the accessibility bus
// tells a screen reader. The dialogs are modal: a timer inside their loop
// runs the steps of a test, each once its condition holds.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataview.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "core/command_ids.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/translate.h"
#include "library/bookmarks.h"
#include "library/bookmarks_ui.h"
#include "library/playlist_manager.h"
#include "library/playlist_manager_ui.h"
#include "library/song_history.h"
#include "library/song_history_ui.h"
#include "platform/desktop/keyboard_list_ui.h"
#include "platform/desktop/process.h"
#include "player/transport.h"
#include "tests/player/playback_fixture.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/wx_test_env.h"
#include "tests/support/x11_window.h"

namespace {

using playtest::Tone;

std::wstring W(const std::string& s) { return Utf8ToWide(s); }

wxDialog* ModalDialog() {
  for (wxWindow* w : wxTopLevelWindows) {
    auto* d = dynamic_cast<wxDialog*>(w);
    if (d && d->IsModal()) return d;
  }
  return nullptr;
}

KeyboardList* ListOf(wxDialog* d) {
  for (wxWindow* child : d->GetChildren()) {
    if (auto* list = dynamic_cast<KeyboardList*>(child)) return list;
  }
  return nullptr;
}

GtkWidget* GtkWindowOf(wxDialog* d) { return static_cast<GtkWidget*>(d->GetHandle()); }

// Key releases that reached the dialog, by key name: a key's press has been
// handled in full (and any window it closed is closed) once its release comes.
std::map<std::string, int> g_released;

void CountReleases(wxDialog* d) {
  g_signal_connect(GtkWindowOf(d), "key-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer) {
                     ++g_released[gdk_keyval_name(e->keyval)];
                     return FALSE;
                   }),
                   nullptr);
}

struct Step {
  std::function<bool(wxDialog*)> ready;
  std::function<void(wxDialog*)> act;
  bool inList = true;  // runs only while the dialog's list has the focus
};

bool Always(wxDialog*) { return true; }

void Key(const std::string& keys) { ASSERT_EQ(testenv::Run("xdotool key --delay 20 " + keys), 0) << keys; }

std::function<bool(wxDialog*)> Released(const std::string& key, int times = 1) {
  return [key, times](wxDialog*) { return g_released[key] >= times; };
}

// What a screen reader reads of a dialog (tests/library/atspi_controls.py
// with its rows), read while the dialog's loop runs: started by one step,
// compared by the next once the script ended.
struct ScreenReader {
  // Within the bound of a step, so a wrong report is printed before the dialog is ended.
  static constexpr const char* kReadLimitSeconds = "40";
  ~ScreenReader() {
    if (thread.joinable()) thread.join();
  }
  std::vector<Step> Reads(const std::string& window, const std::string& expected) {
    return {{Always,
             [this, window, expected](wxDialog*) {
               if (thread.joinable()) thread.join();
               done = false;
               thread = std::thread([this, window, expected] {
                 ProcessOptions options;
                 options.captureOutput = true;
                 options.timeoutMs = 120000;
                 result = RunProcess({"/usr/bin/python3", testenv::SourceDir() + "/tests/library/atspi_controls.py",
                                      g_get_prgname(), window, expected, "rows", kReadLimitSeconds},
                                     options);
                 done = true;
               });
             }},
            {[this](wxDialog*) { return done.load(); },
             [this, expected](wxDialog*) {
               thread.join();
               EXPECT_EQ(result.exitCode, 0);
               EXPECT_EQ(result.output, expected);
             }}};
  }
  std::thread thread;
  std::atomic<bool> done{false};
  ProcessResult result;
};

std::vector<Step> Steps(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Rows as the screen reader script prints them.
std::string Row(int row, const std::string& cells, const std::string& marks = "") {
  return "  row " + std::to_string(row) + " " + cells + (marks.empty() ? "" : " " + marks) + "\n";
}

// The Playlist Manager's rows for tones a<first>.wav...: one line a row.
std::string PlaylistRows(const std::vector<int>& tones, int focused, const std::vector<int>& selected = {}) {
  std::string out;
  for (int row = 0; row < static_cast<int>(tones.size()); ++row) {
    std::string marks;
    const bool isSelected = row == focused || std::find(selected.begin(), selected.end(), row) != selected.end();
    if (isSelected) marks = "selected";
    if (row == focused) marks += " focused";
    out += Row(row, "'" + std::to_string(row + 1) + ". a" + std::to_string(tones[row]) + ".wav'", marks);
  }
  return out;
}

std::wstring ClipboardText() {
  std::wstring text;
  if (!wxTheClipboard->Open()) return L"(unreadable)";
  wxTextDataObject data;
  if (wxTheClipboard->GetData(data)) text = data.GetText().ToStdWstring();
  wxTheClipboard->Close();
  return text;
}

void SetClipboardText(const std::wstring& text) {
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTheClipboard->SetData(new wxTextDataObject(wxString(text)));
  wxTheClipboard->Close();
}

// Runs `act` just before the program handles the next press of `key`: as if
// it happened between the press and its handling.
class BeforeKey : public wxEventFilter {
 public:
  BeforeKey(int key, std::function<void()> act) : key_(key), act_(std::move(act)) { wxEvtHandler::AddFilter(this); }
  ~BeforeKey() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (act_ && event.GetEventType() == wxEVT_CHAR_HOOK && static_cast<wxKeyEvent&>(event).GetKeyCode() == key_) {
      auto act = std::move(act_);
      act_ = nullptr;
      act();
    }
    return Event_Skip;
  }

 private:
  int key_;
  std::function<void()> act_;
};

}  // namespace

class LibraryDialogsUi : public playtest::PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    ASSERT_TRUE(Database::Open());
    InstallPlaylistManager();
    InstallBookmarksDialog();
    InstallSongHistoryDialog();
    g_released.clear();
  }
  void TearDown() override {
    SetPlaylistDialogWindow(nullptr);
    SetBookmarksDialogWindow(nullptr);
    SetSongHistoryDialogWindow(nullptr);
    Database::Close();
    PlaybackTest::TearDown();
  }

  // Opens a dialog with `open` and runs the steps inside its modal loop, each
  // once the dialog holds the keyboard focus (in its list, unless the step
  // says otherwise) and its `ready` holds; true when
  // every step ran and the dialog closed. A step that waits beyond the bound
  // ends the dialog (a fault).
  bool RunDialog(const std::function<void()>& open, std::vector<Step> steps) {
    std::size_t next = 0;
    bool focusGiven = false;
    bool timedOut = false;
    wxDialog* seen = nullptr;
    auto deadline = std::chrono::steady_clock::now() + testenv::kWaitBound;
    bool inside = false;  // a step that runs a nested loop (the clipboard) sees ticks too
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (inside) return;
      inside = true;
      struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
      } leave{inside};
      Pump();
      wxDialog* d = ModalDialog();
      if (!d) return;
      if (d != seen) {
        seen = d;
        CountReleases(d);
      }
      if (std::chrono::steady_clock::now() > deadline) {
        timedOut = true;
        ADD_FAILURE() << "step " << next << " never became ready";
        d->EndModal(wxID_ABORT);
        return;
      }
      if (!focusGiven) {
        // Xvfb runs no window manager: xdotool gives the window the focus.
        const std::string title = d->GetTitle().ToStdString();
        if (testx11::HasWindow(title))
          focusGiven = testenv::Run("xdotool search --name '^" + title + "$' windowfocus --sync") == 0;
        return;
      }
      KeyboardList* list = ListOf(d);
      if (next >= steps.size() || !d->IsActive() || !list) return;
      if (steps[next].inList && !gtk_widget_has_focus(list->GtkGetTreeView())) return;
      if (!steps[next].ready(d)) return;
      deadline = std::chrono::steady_clock::now() + testenv::kWaitBound;
      steps[next++].act(d);
    });
    timer.Start(10);
    open();
    timer.Stop();
    Pump();
    EXPECT_EQ(next, steps.size());
    EXPECT_EQ(ModalDialog(), nullptr);
    return !timedOut && next == steps.size();
  }

  // Tones a0.wav ... a{n-1}.wav made by ffmpeg.
  static std::vector<std::wstring> Tones(int n, double seconds) {
    std::vector<std::wstring> names;
    for (int i = 0; i < n; ++i) names.push_back(W(Tone("a" + std::to_string(i) + ".wav", seconds)));
    return names;
  }
};

TEST_F(LibraryDialogsUi, EnterOnAnEmptyPlaylistManagerKeepsItOpenAndEscapeClosesIt) {
  const struct {
    const char* what;
    bool emptiedWhileOpen;
  } cases[] = {{"empty when opened", false}, {"emptied while open", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_released.clear();
    ReplacePlaylist(c.emptiedWhileOpen ? Tones(3, 20.0) : std::vector<std::wstring>{});
    const bool ran = RunDialog(ShowPlaylistDialog, {
        {Always,
         [&](wxDialog*) {
           if (c.emptiedWhileOpen) ReplacePlaylist({});
         }},
        {[](wxDialog* d) { return ListOf(d)->GetRowCount() == 0; }, [](wxDialog*) { Key("Return"); }},
        {[](wxDialog*) { return g_released["Return"] == 1; },
         [](wxDialog* d) {
           EXPECT_TRUE(d->IsShown());
           Key("Escape");
         }},
    });
    EXPECT_TRUE(ran);
  }
}

TEST_F(LibraryDialogsUi, TheSelectionFollowsTheNextEntryOnlyWithPlaylistFollow) {
  for (const bool follow : {true, false}) {
    SCOPED_TRACE(follow ? "follow on" : "follow off");
    Settings.Playback.PlaylistFollow = follow;
    ReplacePlaylist({W(Tone("short.wav", 0.4)), W(Tone("long.wav", 20.0))});
    PlayerState.current_index = 0;
    bool flushed = false;
    const bool ran = RunDialog(ShowPlaylistDialog, {
        {Always,
         [](wxDialog* d) {
           EXPECT_EQ(ListOf(d)->GetSelectedRows(), std::vector<int>{0});
           PlayTrack(0, true);
         }},
        {[](wxDialog*) { return PlayerState.current_index == 1; },
         [&](wxDialog* d) {
           // After the follow the entry change queued.
           d->CallAfter([&] { flushed = true; });
         }},
        {[&](wxDialog*) { return flushed; },
         [&](wxDialog* d) {
           EXPECT_EQ(ListOf(d)->GetSelectedRows(), std::vector<int>{follow ? 1 : 0});
           EXPECT_EQ(ListOf(d)->GetFocusedRow(), follow ? 1 : 0);
           Key("Escape");
         }},
    });
    EXPECT_TRUE(ran);
  }
}

TEST_F(LibraryDialogsUi, EscapeClosesEachDialog) {
  ReplacePlaylist(Tones(2, 20.0));
  PlayerState.current_index = 1;
  Database::InsertBookmark(Playlist[1], 2.0);
  Database::AddSongToHistory(L"A title");
  // Opened by their commands, as Ctrl+P, Ctrl+M and Ctrl+Shift+H send them.
  const struct {
    const char* what;
    int command;
  } cases[] = {
      {"Playlist Manager", IDM_FILE_PLAYLIST},
      {"Bookmarks", IDM_BOOKMARK_LIST},
      {"Song History", IDM_FILE_SONG_HISTORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(RunDialog([&] { Command(c.command); },
                          {{[&](wxDialog* d) { return d->GetTitle() == c.what; }, [](wxDialog*) { Key("Escape"); }}}));
  }
  EXPECT_EQ(PlayerState.current_index, 1);
}

TEST_F(LibraryDialogsUi, PlaylistManagerOpensOnTheCurrentEntryAndDeleteRenumbersTheRowsRead) {
  ReplacePlaylist(Tones(8, 20.0));
  PlayerState.current_index = 5;
  const std::string table = "table 'Playlist Manager' labelled-by ''\n";
  const std::string save = "push button 'Save...' labelled-by ''\n";
  ScreenReader reader;
  const bool ran = RunDialog(
      ShowPlaylistDialog,
      Steps({
          reader.Reads("Playlist Manager", table + PlaylistRows({0, 1, 2, 3, 4, 5, 6, 7}, 5) + save),
          {{Always,
            [&](wxDialog*) {
              ClearSpoken();
              Key("Delete");
            }},
           {[&](wxDialog*) { return Spoken() == "! 1 removed, 6. a6.wav\n"; },
            [](wxDialog* d) {
              // The current entry went: it plays on with no index.
              EXPECT_EQ(PlayerState.current_index, -1);
              ASSERT_EQ(Playlist.size(), 7u);
              EXPECT_EQ(ListOf(d)->GetRowCount(), 7);
              EXPECT_EQ(ListOf(d)->GetSelectedRows(), std::vector<int>{5});
            }}},
          // The rows below the removed one are numbered again; the one that
          // took its place holds the focus.
          reader.Reads("Playlist Manager", table + PlaylistRows({0, 1, 2, 3, 4, 6, 7}, 5) + save),
          {{Always, [](wxDialog*) { Key("Escape"); }}},
      }));
  EXPECT_TRUE(ran);
}

TEST_F(LibraryDialogsUi, AltUpAndDownMoveTheSelectedEntriesWithTheCurrentIndex) {
  ReplacePlaylist(Tones(6, 20.0));
  const std::vector<std::wstring> original = Playlist;
  PlayerState.current_index = 3;
  const auto order = [&](std::vector<int> tones) {
    std::vector<std::wstring> entries;
    for (int i : tones) entries.push_back(original[i]);
    return entries;
  };
  const bool ran = RunDialog(ShowPlaylistDialog, {
      {Always,
       [](wxDialog* d) {
         ASSERT_TRUE(ListOf(d)->SelectRows({2, 3}));
         Key("alt+Up");
       }},
      {Released("Up"),
       [&](wxDialog* d) {
         // 3 played and moved up with the block; 1 went below it.
         EXPECT_EQ(Playlist, order({0, 2, 3, 1, 4, 5}));
         EXPECT_EQ(PlayerState.current_index, 2);
         EXPECT_EQ(ListOf(d)->GetSelectedRows(), (std::vector<int>{1, 2}));
         EXPECT_EQ(ListOf(d)->GetFocusedRow(), 1);
         Key("alt+Down alt+Down");
       }},
      {Released("Down", 2),
       [&](wxDialog* d) {
         EXPECT_EQ(Playlist, order({0, 1, 4, 2, 3, 5}));
         EXPECT_EQ(PlayerState.current_index, 4);
         EXPECT_EQ(ListOf(d)->GetSelectedRows(), (std::vector<int>{3, 4}));
         // The block at the last row: the key goes on to the list, nothing moves.
         ASSERT_TRUE(ListOf(d)->SelectRows({4, 5}));
         Key("alt+Down");
       }},
      {Released("Down", 3),
       [&](wxDialog* d) {
         EXPECT_EQ(Playlist, order({0, 1, 4, 2, 3, 5}));
         EXPECT_EQ(PlayerState.current_index, 4);
         EXPECT_EQ(ListOf(d)->GetSelectedRows(), (std::vector<int>{4, 5}));
         Key("Escape");
       }},
  });
  EXPECT_TRUE(ran);
}

TEST_F(LibraryDialogsUi, EnterPlaysTheFocusedRowAndSpacePlaysNothing) {
  ReplacePlaylist(Tones(6, 20.0));
  const bool ran = RunDialog(ShowPlaylistDialog, {
      {Always,
       [](wxDialog* d) {
         // Rows 1 and 4 selected, the focus on 4.
         ASSERT_TRUE(ListOf(d)->SelectRows({4, 1}));
         Key("space");
       }},
      {Released("space"),
       [](wxDialog* d) {
         EXPECT_TRUE(d->IsShown());
         EXPECT_EQ(PlayerState.current_index, -1);
         EXPECT_EQ(PlayerState.output_stream, 0u);
         EXPECT_EQ(ListOf(d)->GetSelectedRows(), std::vector<int>{4});
         ASSERT_TRUE(ListOf(d)->SelectRows({4, 1}));
         Key("Return");
       }},
  });
  EXPECT_TRUE(ran);
  // The focused row, not the first selected one; the dialog closed.
  EXPECT_EQ(PlayerState.current_index, 4);
  EXPECT_NE(PlayerState.output_stream, 0u);
}

TEST_F(LibraryDialogsUi, DeleteAfterThePlaylistWasReplacedRemovesNothing) {
  ReplacePlaylist(Tones(4, 20.0));
  PlayerState.current_index = 1;
  const std::vector<std::wstring> scheduled = {W(Tone("b0.wav", 20.0)), W(Tone("b1.wav", 20.0)),
                                               W(Tone("b2.wav", 20.0))};
  // Replaced (a scheduled event, a hand-off) after the rows were built and
  // before the key is handled, its follow message not yet delivered.
  BeforeKey replace(WXK_DELETE, [&] { ReplacePlaylist(scheduled); });
  const bool ran = RunDialog(ShowPlaylistDialog, {
      {Always,
       [&](wxDialog* d) {
         EXPECT_EQ(ListOf(d)->GetSelectedRows(), std::vector<int>{1});
         ClearSpoken();
         Key("Delete");
       }},
      {Released("Delete"),
       [&](wxDialog* d) {
         EXPECT_EQ(Playlist, scheduled);
         // The rows show the new playlist, nothing selected (no current entry).
         EXPECT_EQ(ListOf(d)->GetRowCount(), 3);
         EXPECT_EQ(ListOf(d)->GetSelectedRows(), std::vector<int>{});
         EXPECT_EQ(Spoken(), "");
         Key("Escape");
       }},
  });
  EXPECT_TRUE(ran);
}

TEST_F(LibraryDialogsUi, BookmarksAreReadByTheScreenReaderAndDeleteSelectsTheNewLastRow) {
  ReplacePlaylist(Tones(2, 20.0));
  PlayerState.current_index = 1;
  Database::InsertBookmark(Playlist[1], 10.0);
  Database::InsertBookmark(Playlist[0], 5.0);
  Database::InsertBookmark(Playlist[1], 83.4);
  Database::InsertBookmark(Playlist[1], 30.0);
  ScreenReader reader;
  // "Current file": the current entry's bookmarks, newest first.
  const std::string shown = "table 'Bookmarks' labelled-by 'Enter = jump, Delete = remove, Escape = close'\n" +
                            Row(0, "'a1.wav @ 0:30'", "selected focused") + Row(1, "'a1.wav @ 1:23'") +
                            Row(2, "'a1.wav @ 0:10'") + "combo box 'Show' labelled-by 'Show:'\n" +
                            "push button 'Close' labelled-by ''\n";
  const bool ran = RunDialog(
      ShowBookmarksDialog,
      Steps({
          reader.Reads("Bookmarks", shown),
          {{Always,
            [&](wxDialog*) {
              ClearSpoken();
              Key("End Delete");
            }},
           {[&](wxDialog*) { return Spoken() == "! Bookmark removed\n"; },
            [&](wxDialog* d) {
              EXPECT_EQ(ListOf(d)->GetRowCount(), 2);
              EXPECT_EQ(ListOf(d)->GetSelectedRows(), std::vector<int>{1});
              EXPECT_EQ(ListOf(d)->GetFocusedRow(), 1);
              EXPECT_EQ(Database::LoadBookmarks().size(), 3u);
              ClearSpoken();
              Key("Delete");
            }},
           {[&](wxDialog*) { return Spoken() == "! Bookmark removed\n"; },
            [&](wxDialog* d) {
              EXPECT_EQ(ListOf(d)->GetSelectedRows(), std::vector<int>{0});
              ClearSpoken();
              Key("Delete");
            }},
           {[&](wxDialog*) { return Spoken() == "! Bookmark removed\n"; },
            [&](wxDialog* d) {
              // The only row went: an empty list, and Delete or Enter on it does nothing.
              EXPECT_EQ(ListOf(d)->GetRowCount(), 0);
              ClearSpoken();
              Key("Delete Return");
            }},
           {Released("Return"),
            [&](wxDialog* d) {
              EXPECT_TRUE(d->IsShown());
              EXPECT_EQ(Spoken(), "");
              EXPECT_EQ(PlayerState.output_stream, 0u);
              ASSERT_EQ(Database::LoadBookmarks().size(), 1u);
              EXPECT_EQ(Database::LoadBookmarks()[0].path, Playlist[0]);
              Key("Escape");
            }}},
      }));
  EXPECT_TRUE(ran);
}

// The focus is in the window's control `w` (a drop-down holds it in its button).
bool HasFocusIn(wxWindow* w) {
  GtkWindow* top = GTK_WINDOW(wxGetTopLevelParent(w)->GetHandle());
  GtkWidget* focus = gtk_window_get_focus(top);
  auto* widget = static_cast<GtkWidget*>(w->GetHandle());
  return focus && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

// Tab follows the layout from the list the dialog opens on: the filter below
// it, then Close; Shift+Tab from the list stops on no header.
TEST_F(LibraryDialogsUi, TabFromTheBookmarksGoesDownToTheFilterAndAllShowsEveryFile) {
  ReplacePlaylist(Tones(2, 20.0));
  PlayerState.current_index = 0;
  Database::InsertBookmark(Playlist[0], 3.0);
  Database::InsertBookmark(Playlist[1], 12.0);
  const auto filterOf = [](wxDialog* d) { return dynamic_cast<wxChoice*>(d->FindWindow(IDC_BOOKMARK_FILTER)); };
  const bool ran = RunDialog(ShowBookmarksDialog, {
      {Always,
       [](wxDialog* d) {
         EXPECT_EQ(ListOf(d)->GetRowCount(), 1);
         Key("Tab");
       }},
      {[&](wxDialog* d) { return HasFocusIn(filterOf(d)); },
       [](wxDialog*) { Key("Down"); },  // "All bookmarks"
       false},
      {[&](wxDialog* d) { return filterOf(d)->GetSelection() == 1; },
       [](wxDialog* d) {
         // The list has the focus again, with both files' bookmarks.
         EXPECT_EQ(ListOf(d)->GetRowCount(), 2);
         EXPECT_EQ(ListOf(d)->GetSelectedRows(), std::vector<int>{0});
         Key("shift+Tab");
       }},
      {[](wxDialog* d) { return HasFocusIn(d->FindWindow(wxID_CANCEL)); }, [](wxDialog*) { Key("Escape"); }, false},
  });
  EXPECT_TRUE(ran);
}

TEST_F(LibraryDialogsUi, BookmarksWithoutACurrentEntryShowAllAndEnterJumps) {
  ReplacePlaylist(Tones(2, 20.0));
  Database::InsertBookmark(Playlist[0], 3.0);
  Database::InsertBookmark(Playlist[1], 12.0);
  const bool ran = RunDialog(ShowBookmarksDialog, {
      {Always,
       [](wxDialog* d) {
         auto* filter = dynamic_cast<wxChoice*>(d->FindWindow(IDC_BOOKMARK_FILTER));
         ASSERT_NE(filter, nullptr);
         EXPECT_EQ(filter->GetSelection(), 1);  // "All bookmarks"
         EXPECT_EQ(ListOf(d)->GetRowCount(), 2);
         EXPECT_EQ(ListOf(d)->GetSelectedRows(), std::vector<int>{0});
         Key("Return");
       }},
  });
  EXPECT_TRUE(ran);
  // The newest, a1.wav at 0:12: played, then sought.
  EXPECT_EQ(PlayerState.current_index, 1);
  EXPECT_NE(PlayerState.output_stream, 0u);
  EXPECT_GE(GetPlaybackPosition(), 12.0);
}

TEST_F(LibraryDialogsUi, SongHistoryCopiesTheTitleOnlyClearsOnYesAndEnterCloses) {
  const char* oldTz = std::getenv("TZ");
  const std::string savedTz = oldTz ? oldTz : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  Database::SetClockForTesting(+[]() -> std::int64_t { return 1700000000; });
  for (const wchar_t* t : {L"A", L"B", L"B", L"A"}) Database::AddSongToHistory(t);
  Database::SetClockForTesting(nullptr);
  static int answer = 0;
  static std::vector<std::string> asked;
  asked.clear();
  ShellOps ops = GetShellOps();
  ops.messageBox = [](const std::wstring& text, const std::wstring& caption, MessageIcon, bool yesNo) {
    asked.push_back(WideToUtf8(caption) + "|" + WideToUtf8(text) + (yesNo ? "|yes-no" : ""));
    return answer;
  };
  SetShellOps(ops);
  const std::string time = "'2023-11-14 22:13:20'";
  const std::string buttons = "push button 'Copy' labelled-by ''\n"
                              "push button 'Clear' labelled-by ''\n"
                              "push button 'Close' labelled-by ''\n";
  const std::string table =
      "table 'Recent songs captured from stream metadata (Ctrl+C to copy):' labelled-by "
      "'Recent songs captured from stream metadata (Ctrl+C to copy):'\n";
  ScreenReader reader;
  const bool ran = RunDialog(
      ShowSongHistoryDialog,
      Steps({
          reader.Reads("Song History", table + Row(0, "'A' " + time, "selected focused") + Row(1, "'B' " + time) +
                                           Row(2, "'A' " + time) + buttons),
          {{Always,
            [&](wxDialog*) {
              SetClipboardText(L"before");
              ClearSpoken();
              Key("ctrl+c");
            }},
           {[&](wxDialog*) { return Spoken() == "! Song copied\n"; },
            [&](wxDialog*) {
              EXPECT_EQ(ClipboardText(), L"A");
              ClearSpoken();
              Key("Down alt+c");  // the Copy button
            }},
           {[&](wxDialog*) { return Spoken() == "! Song copied\n"; },
            [&](wxDialog*) {
              EXPECT_EQ(ClipboardText(), L"B");
              answer = 7;  // No
              Key("alt+l");  // Clear
            }},
           {[&](wxDialog*) { return asked.size() == 1; },
            [&](wxDialog* d) {
              EXPECT_EQ(ListOf(d)->GetRowCount(), 3);
              EXPECT_EQ(Database::LoadSongHistory().size(), 3u);
              answer = 6;  // Yes
              Key("alt+l");
            }},
           {[&](wxDialog* d) { return asked.size() == 2 && ListOf(d)->GetRowCount() == 0; },
            [&](wxDialog*) {
              EXPECT_TRUE(Database::LoadSongHistory().empty());
              SetClipboardText(L"before");
              ClearSpoken();
              Key("ctrl+c alt+c");
            }},
           {Released("c", 4),
            [&](wxDialog* d) {
              // Nothing to copy: the clipboard keeps what it held, nothing is said.
              Pump();
              EXPECT_EQ(ClipboardText(), L"before");
              EXPECT_EQ(Spoken(), "");
              EXPECT_TRUE(d->IsShown());
              Key("Return");  // presses Close
            }}},
      }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(asked, std::vector<std::string>(2, "Song History|Clear all song history?|yes-no"));
  if (oldTz) {
    setenv("TZ", savedTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(LibraryDialogsUi, InFrenchTheHistoryListIsNamedByItsTranslatedLabel) {
  static const bool translations = [] {
    InitTranslations();
    return true;
  }();
  (void)translations;
  SetLanguage("fr");
  const std::string label = "Morceaux récents relevés dans les métadonnées du flux (Ctrl+C pour copier) :";
  const std::string shown = "table '" + label + "' labelled-by '" + label + "'\n" +
                            "push button 'Copier' labelled-by ''\n"
                            "push button 'Effacer' labelled-by ''\n"
                            "push button 'Fermer' labelled-by ''\n";
  ScreenReader reader;
  const bool ran = RunDialog(ShowSongHistoryDialog, Steps({
                                 reader.Reads(WideToUtf8(Translate("Song History")), shown),
                                 {{Always, [](wxDialog*) { Key("Escape"); }}},
                             }));
  SetLanguage("en");
  EXPECT_TRUE(ran);
}
