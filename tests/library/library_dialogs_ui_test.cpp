// The Playlist Manager, Bookmarks and Song History as real windows under
// Xvfb: generated media played by the real audio layer, a real database
// file, keys through the X server (xdotool) and what the accessibility bus
// tells a screen reader. The dialogs are modal: a timer inside their loop
// runs the steps of a test, each once its condition holds.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataview.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "library/bookmarks.h"
#include "library/playlist_manager.h"
#include "library/song_history.h"
#include "platform/desktop/keyboard_list_ui.h"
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
};

bool Always(wxDialog*) { return true; }

void Key(const std::string& keys) { ASSERT_EQ(testenv::Run("xdotool key --delay 20 " + keys), 0) << keys; }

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
  // once the dialog holds the keyboard focus and its `ready` holds; true when
  // every step ran and the dialog closed. A step that waits beyond the bound
  // ends the dialog (a fault).
  bool RunDialog(const std::function<void()>& open, std::vector<Step> steps) {
    std::size_t next = 0;
    bool focusGiven = false;
    bool timedOut = false;
    wxDialog* seen = nullptr;
    auto deadline = std::chrono::steady_clock::now() + testenv::kWaitBound;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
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
      if (!d->IsActive() || !list || !gtk_widget_has_focus(list->GtkGetTreeView())) return;
      if (next >= steps.size() || !steps[next].ready(d)) return;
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
  const struct {
    const char* what;
    void (*open)();
  } cases[] = {
      {"Playlist Manager", ShowPlaylistDialog},
      {"Bookmarks", ShowBookmarksDialog},
      {"Song History", ShowSongHistoryDialog},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(RunDialog(c.open, {{Always, [](wxDialog*) { Key("Escape"); }}}));
  }
  EXPECT_EQ(PlayerState.current_index, 1);
}
