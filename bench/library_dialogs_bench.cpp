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

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/window_bench_ui.h"
#include "core/player_state.h"
#include "library/playlist_manager.h"
#include "platform/desktop/keyboard_list_ui.h"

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

}  // namespace

int main(int argc, char** argv) { return benchui::RunUnderToolkit(argc, argv, &InstallPlaylistManager); }
