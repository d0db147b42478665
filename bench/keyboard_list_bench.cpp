// The shared keyboard list with 10 000 rows, each figure against its goal:
// - a dialog opened to its focused row, from creation until the dialog is
//   mapped and the row drawn (goal: under 0.5 s);
// - one row removed while the dialog is shown: the removal, the events it
//   caused and the list's next draw (goal: under 20 ms); until_drawn_ms adds
//   the wait for GTK's frame clock, which draws at most 60 times a second.
// Run under a display, for example:
//   xvfb-run -a dbus-run-session -- build/bench/bench_keyboard_list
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
#include <vector>

#include "bench/window_bench_ui.h"
#include "platform/desktop/keyboard_list_ui.h"

namespace {

constexpr int kRows = 10000;

using benchui::RowDrawn;

// The list's dialog is modeless: its idle handlers run with the events.
void RunPendingEvents() { benchui::RunPendingEvents(benchui::Idle::Run); }

template <typename Done>
bool RunUntil(Done done) {
  return benchui::RunUntil(done, std::chrono::seconds(10), benchui::Idle::Run);
}

struct ListDialog {
  ListDialog() {
    for (int i = 0; i < kRows; ++i) titles.push_back(wxString::Format("Track %d", i));
    dialog = new wxDialog(nullptr, wxID_ANY, "Keyboard list bench");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(dialog, wxID_ANY, "&Tracks:"));
    list = new KeyboardList(dialog, wxID_ANY, {{"Title", 240}, {"Length", 80}},
                            [this](unsigned row, unsigned column) {
                              return column == 0 ? titles[row] : wxString::Format("%u:%02u", row / 60, row % 60);
                            });
    list->ResetRows(kRows);
    sizer->Add(list, 1, wxEXPAND);
    dialog->SetSizerAndFit(sizer);
  }
  ~ListDialog() {
    dialog->Destroy();
    RunPendingEvents();
  }
  std::vector<wxString> titles;
  wxDialog* dialog = nullptr;
  KeyboardList* list = nullptr;
};

void BM_OpenToFocusedRow(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ListDialog d;
    d.list->SelectRow(7500);
    d.dialog->Show();
    d.list->SetFocus();
    if (!RunUntil([&] { return RowDrawn(d.list, 7500); })) state.SkipWithError("the row was never drawn");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["goal_ms"] = 500;
}
BENCHMARK(BM_OpenToFocusedRow)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The draws of the list and the time they took.
struct DrawClock {
  int draws = 0;
  std::chrono::steady_clock::time_point began;
  double seconds = 0;
};

void BM_RemoveOneRow(benchmark::State& state) {
  ListDialog d;
  d.list->SelectRow(5000);
  d.dialog->Show();
  d.list->SetFocus();
  if (!RunUntil([&] { return RowDrawn(d.list, 5000); })) state.SkipWithError("the row was never drawn");
  DrawClock clock;
  GtkWidget* view = d.list->GtkGetTreeView();
  g_signal_connect(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, DrawClock* c) {
                     c->began = std::chrono::steady_clock::now();
                     return FALSE;
                   }),
                   &clock);
  g_signal_connect_after(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, DrawClock* c) {
                           ++c->draws;
                           c->seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - c->began).count();
                           return FALSE;
                         }),
                         &clock);
  double toFrame = 0;
  for (auto _ : state) {
    // A drawn row above the focused one, so the rows below move up.
    const int row = d.list->GetFocusedRow() - 1;
    const int drawsBefore = clock.draws;
    clock.seconds = 0;
    const auto start = std::chrono::steady_clock::now();
    d.titles.erase(d.titles.begin() + row);
    d.list->RowsRemoved(row);
    RunPendingEvents();
    const double removal = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // GTK draws on its next frame-clock tick: the wait for the tick is no work.
    if (!RunUntil([&] { return clock.draws > drawsBefore; })) state.SkipWithError("the list was never drawn again");
    toFrame += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(removal + clock.seconds);
    state.PauseTiming();
    // Back to 10 000 rows for the next removal.
    d.titles.insert(d.titles.begin() + row, "Track again");
    d.list->RowsInserted(row);
    RunPendingEvents();
    state.ResumeTiming();
  }
  state.counters["goal_ms"] = 20;
  state.counters["until_drawn_ms"] = 1000 * toFrame / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RemoveOneRow)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchui::RunUnderToolkit(argc, argv); }
