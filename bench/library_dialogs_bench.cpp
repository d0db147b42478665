// The Playlist Manager on a 10 000-entry playlist, the real modal dialog,
// each figure beside its goal and beside the shared keyboard list alone (the
// peer: a dialog with only that list and the same rows), so the ratio is
// what the Playlist Manager adds:
// - opened to the current entry: from the command until the dialog shows
//   the focused row drawn (goal: under 0.5 s);
// - one Delete, one Alt+Down: the key's handling, the events it caused and
//   the list's next draw (goal: under 20 ms); until_drawn_ms adds the wait
//   for GTK's frame clock, which draws at most 60 times a second. Each Delete
//   removes the entry that the previous one selected, so the playlist ends
//   the run a few hundred entries shorter.
// And the Bookmarks and Song History dialogs on a database holding 100 000
// rows of each, the real modal dialogs beside the sqlite3 shell running the
// same query on the same file, in paired rounds:
// - opened: from the command until the first row is drawn (goal: under
//   0.5 s), and its ratio to the shell's run of the query;
// - memory: resident size before the first open, at its largest while the
//   dialog shows, and once closed (goal: back within 4 MB of before, the
//   toolkit's code and files the first open read; nothing more after later
//   opens); and the anonymous memory (heaps, no file's
//   pages) the first close keeps, as a share of what the open took (goal:
//   at most a tenth: the rows, their strings, the toolkit's tree of them and
//   SQLite's cache all go back; the toolkit's code and files read on the
//   first open stay mapped).
// Run under a display, for example:
//   xvfb-run -a dbus-run-session -- build/bench/bench_library_dialogs
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/proc_reading.h"
#include "bench/ratio_report.h"
#include "bench/window_bench_ui.h"
#include "core/database.h"
#include "core/player_state.h"
#include "library/bookmarks.h"
#include "library/bookmarks_ui.h"
#include "library/playlist_manager.h"
#include "library/playlist_manager_ui.h"
#include "library/song_history.h"
#include "library/song_history_ui.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/keyboard_list_ui.h"

extern char** environ;

namespace {

constexpr int kEntries = 10000;
constexpr int kCurrent = 7500;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Events of the loop that runs now (the dialog's own), without its idle
// handlers: the benchmark runs inside one.
using benchui::RunPendingEvents;
using benchui::RunUntil;
using benchui::RowDrawn;

void FillPlaylist() {
  std::vector<std::wstring> entries;
  for (int i = 0; i < kEntries; ++i) entries.push_back(L"/music/album/track " + std::to_wstring(i) + L".flac");
  ReplacePlaylist(std::move(entries));
  PlayerState.current_index = kCurrent;
}

wxDialog* ModalDialog() {
  for (wxWindow* w : wxTopLevelWindows) {
    auto* d = dynamic_cast<wxDialog*>(w);
    if (d && d->IsModal()) return d;
  }
  return nullptr;
}

KeyboardList* ListOf(wxWindow* d) {
  for (wxWindow* child : d->GetChildren()) {
    if (auto* list = dynamic_cast<KeyboardList*>(child)) return list;
  }
  return nullptr;
}

// Runs `open` (which shows a modal dialog) and, in the dialog's loop once its
// list shows `row` drawn, `body`; then ends the dialog.
void InModalDialog(const std::function<void()>& open, int row, const std::function<void(wxDialog*)>& body) {
  bool inside = false;
  const auto onIdle = [&](wxIdleEvent& event) {
    if (inside) return;
    wxDialog* d = ModalDialog();
    KeyboardList* list = d ? ListOf(d) : nullptr;
    if (!list || !RowDrawn(list, row)) {
      event.RequestMore();
      return;
    }
    inside = true;
    body(d);
    d->EndModal(wxID_CANCEL);
  };
  wxTheApp->Bind(wxEVT_IDLE, onIdle);
  open();
  wxTheApp->Unbind(wxEVT_IDLE, onIdle);
}

// The peer: the shared list with the same rows, alone in a modal dialog.
void ShowPeerDialog() {
  wxDialog dialog(nullptr, wxID_ANY, "Keyboard list");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* list = new KeyboardList(&dialog, wxID_ANY, {{wxString(), 560}},
                                [](unsigned row, unsigned) {
                                  return row < Playlist.size() ? wxString(PlaylistRowText(static_cast<int>(row), Playlist[row]))
                                                               : wxString();
                                },
                                KeyboardList::Selection::Multiple);
  list->SetMinSize(wxSize(580, 360));
  sizer->Add(list, 1, wxEXPAND);
  dialog.SetSizerAndFit(sizer);
  list->ResetRows(static_cast<int>(Playlist.size()));
  list->SelectRow(PlayerState.current_index);
  list->SetFocus();
  dialog.ShowModal();
}

void Open(benchmark::State& state, void (*show)()) {
  FillPlaylist();
  for (auto _ : state) {
    const auto start = Clock::now();
    double seconds = 0;
    InModalDialog(show, kCurrent, [&](wxDialog*) { seconds = Since(start); });
    state.SetIterationTime(seconds);
  }
  state.counters["goal_ms"] = 500;
}

void BM_PlaylistManagerOpen(benchmark::State& state) { Open(state, &ShowPlaylistDialog); }
void BM_PeerListOpen(benchmark::State& state) { Open(state, &ShowPeerDialog); }
BENCHMARK(BM_PlaylistManagerOpen)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerListOpen)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The list's draws and the time they took.
struct DrawClock {
  explicit DrawClock(KeyboardList* list) : view(list->GtkGetTreeView()) {
    before = g_signal_connect(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, DrawClock* c) {
                                c->began = Clock::now();
                                return FALSE;
                              }),
                              this);
    after = g_signal_connect_after(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, DrawClock* c) {
                                     ++c->draws;
                                     c->seconds += Since(c->began);
                                     return FALSE;
                                   }),
                                   this);
  }
  ~DrawClock() {
    g_signal_handler_disconnect(view, before);
    g_signal_handler_disconnect(view, after);
  }
  GtkWidget* view;
  gulong before = 0;
  gulong after = 0;
  int draws = 0;
  Clock::time_point began;
  double seconds = 0;
};

wxKeyEvent KeyPress(int code, bool alt) {
  wxKeyEvent key(wxEVT_CHAR_HOOK);
  key.m_keyCode = code;
  key.SetAltDown(alt);
  return key;
}

// One key on the list, timed to the list's next draw, over and over; the
// Playlist Manager's own dialog or the peer, where the same change is made
// to the rows directly (what the shared list costs without the dialog).
void Keys(benchmark::State& state, void (*show)(), int code, bool alt,
          const std::function<void(KeyboardList*)>& peerChange) {
  FillPlaylist();
  double toFrame = 0;
  InModalDialog(show, kCurrent, [&](wxDialog* d) {
    KeyboardList* list = ListOf(d);
    DrawClock clock(list);
    for (auto _ : state) {
      const int drawsBefore = clock.draws;
      clock.seconds = 0;
      const auto start = Clock::now();
      if (peerChange) {
        peerChange(list);
      } else {
        wxKeyEvent key = KeyPress(code, alt);
        list->HandleWindowEvent(key);
      }
      RunPendingEvents();
      const double handled = Since(start);
      if (!RunUntil([&] { return clock.draws > drawsBefore; })) state.SkipWithError("never drawn again");
      toFrame += Since(start);
      state.SetIterationTime(handled + clock.seconds);
    }
  });
  state.counters["goal_ms"] = 20;
  state.counters["entries_after"] = static_cast<double>(Playlist.size());
  state.counters["until_drawn_ms"] = 1000 * toFrame / static_cast<double>(state.iterations());
}

void BM_PlaylistManagerDelete(benchmark::State& state) { Keys(state, &ShowPlaylistDialog, WXK_DELETE, false, {}); }
void BM_PlaylistManagerAltDown(benchmark::State& state) { Keys(state, &ShowPlaylistDialog, WXK_DOWN, true, {}); }
// The rows a Delete changes: one removed, every one below renumbered.
void BM_PeerListDelete(benchmark::State& state) {
  Keys(state, &ShowPeerDialog, 0, false, [](KeyboardList* list) {
    const int row = list->GetFocusedRow();
    Playlist.erase(Playlist.begin() + row);
    list->RowsRemoved(row);
    list->RowsChanged(row, list->GetRowCount() - row);
    list->SelectRow(row);
  });
}
// The rows an Alt+Down changes: two swapped, the selection one lower.
void BM_PeerListAltDown(benchmark::State& state) {
  Keys(state, &ShowPeerDialog, 0, false, [](KeyboardList* list) {
    const int row = list->GetFocusedRow();
    std::swap(Playlist[row], Playlist[row + 1]);
    list->RowsChanged(row, 2);
    list->SelectRow(row + 1);
  });
}
BENCHMARK(BM_PlaylistManagerDelete)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerListDelete)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaylistManagerAltDown)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerListAltDown)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// ---- the long lists of the database ----

constexpr int kStoredRows = 100000;

// The database of the program's portable copy in a private folder, with
// 100 000 bookmarks (paths of 100 albums, a year apart in time) and 100 000
// song titles; its path.
const std::string& LongDatabase() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/tbbench-lists-XXXXXX";
    const char* folder = mkdtemp(tmpl);
    if (!folder) return std::string();
    // The 20 MB database goes at exit.
    static std::string made;
    made = folder;
    std::atexit(+[] {
      std::error_code error;
      std::filesystem::remove_all(made, error);
    });
    desktop::SetExecutablePathForTesting(std::string(folder) + "/tallowbrine");
    if (!Database::Open()) return std::string();
    const std::string db = Database::DatabasePath();
    const std::string fill =
        "sqlite3 '" + db +
        "' \"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kStoredRows) +
        ") INSERT INTO bookmarks (path, position, created) SELECT '/home/listener/Music/Artist ' || (i % 100) || "
        "'/Album/' || i || ' - Some song title.flac', (i * 7) % 3600, 1700000000 + i * 300 FROM n; "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kStoredRows) +
        ") INSERT INTO song_history (title, timestamp) SELECT 'Artist ' || (i % 100) || ' - Song number ' || i, "
        "1700000000 + i * 180 FROM n;\"";
    if (std::system(fill.c_str()) != 0) return std::string();
    return db;
  }();
  return path;
}

double ResidentMb() { return benchproc::ResidentMb(getpid()); }

// The peer: the sqlite3 shell running `query` on the file, its rows written
// to /dev/null; seconds from spawn to exit, -1 when it could not run.
double ShellQuerySeconds(const std::string& db, const std::string& query) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<const char*> argv = {"sqlite3", db.c_str(), query.c_str(), nullptr};
  const auto start = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Since(start) : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Opens the dialog `show` over and over until its first row is drawn, each
// time beside the shell's run of `query`.
void LongListOpen(benchmark::State& state, const char* name, void (*show)(), const std::string& query) {
  const std::string& db = LongDatabase();
  if (db.empty()) {
    state.SkipWithError("no database with long lists");
    return;
  }
  ReplacePlaylist({});
  PlayerState.current_index = -1;  // no current entry: the Bookmarks show all
  // Untimed: the toolkit's first dialog loads its own pieces (a short list
  // of the other kind), and the file's pages come into the cache for both.
  InModalDialog(&ShowSongHistoryDialog, 0, [](wxDialog*) {});
  ShellQuerySeconds(db, query);
  RunPendingEvents();
  const double before = ResidentMb();
  const double anonymousBefore = benchproc::AnonymousMb(getpid());
  double anonymousAfter = anonymousBefore;
  double largest = before;
  std::vector<double> closed;  // resident once each close has settled
  int rows = 0;
  std::vector<double> ours, shell, ratios;
  for (auto _ : state) {
    const double peer = ShellQuerySeconds(db, query);
    const auto start = Clock::now();
    double seconds = 0;
    InModalDialog(show, 0, [&](wxDialog* d) {
      seconds = Since(start);
      largest = std::max(largest, ResidentMb());
      rows = ListOf(d)->GetRowCount();
    });
    state.SetIterationTime(seconds);
    // The first close and the last settled: the program gives the memory
    // back half a second after a close.
    if (closed.empty() || static_cast<int64_t>(ours.size()) + 1 == state.max_iterations) {
      const auto until = Clock::now() + std::chrono::seconds(2);
      RunUntil([&] { return Clock::now() > until; });
      closed.push_back(ResidentMb());
      if (closed.size() == 1) anonymousAfter = benchproc::AnonymousMb(getpid());
    }
    ours.push_back(seconds);
    shell.push_back(peer);
    if (peer > 0) ratios.push_back(seconds / peer);
  }
  if (closed.empty()) return;
  state.counters["rows"] = rows;
  state.counters["open_ms"] = 1000 * Median(ours);
  state.counters["sqlite3_shell_ms"] = 1000 * Median(shell);
  state.counters["ratio_to_sqlite3_shell"] = Median(ratios);
  state.counters["goal_open_ms_at_most"] = 500;
  state.counters["resident_mb_before"] = before;
  state.counters["resident_mb_open"] = largest;
  state.counters["resident_mb_after_close"] = closed.back();
  // The first open leaves the toolkit's code and files it read mapped (2 to
  // 3 MB); later opens must leave nothing more.
  state.counters["kept_mb"] = closed.back() - before;
  state.counters["goal_kept_mb_at_most"] = 4;
  state.counters["kept_mb_by_later_opens"] = closed.back() - closed.front();
  state.counters["goal_later_kept_mb_at_most"] = 1;
  state.counters["kept_anonymous_mb"] = anonymousAfter - anonymousBefore;
  // A close that gave back more than the open took keeps nothing: the
  // smallest share the table shows, not 0, which it reads as unmeasured.
  const double kept = std::max(1e-4, anonymousAfter - anonymousBefore);
  benchratio::ReportRatio(state, name, "kept_anonymous_share_of_open", largest > before ? kept / (largest - before) : 0,
                          0.1, benchratio::Goal::AtMost);
}

void BM_BookmarksOpen100k(benchmark::State& state) {
  LongListOpen(state, "BookmarksOpen100k", &ShowBookmarksDialog,
               "SELECT id, path, position, created FROM bookmarks ORDER BY created DESC, id DESC;");
}
void BM_SongHistoryOpen100k(benchmark::State& state) {
  LongListOpen(state, "SongHistoryOpen100k", &ShowSongHistoryDialog, "SELECT id, title, timestamp FROM song_history ORDER BY id DESC LIMIT 100;");
}
BENCHMARK(BM_BookmarksOpen100k)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SongHistoryOpen100k)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return benchui::RunUnderToolkit(argc, argv, [] {
    InstallPlaylistManager();
    InstallBookmarksDialog();
    InstallSongHistoryDialog();
  });
}
