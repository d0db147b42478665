// What the window benchmarks share: running the toolkit's events until a
// figure's end is reached, telling when a list row is on screen, and a main
// that runs the benchmarks under the toolkit.
#pragma once

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "platform/desktop/keyboard_list_ui.h"

namespace benchui {

// Whether the idle handlers run with the events: not inside a benchmark
// that itself runs in an idle handler or in a dialog's modal loop.
enum class Idle { Skip, Run };

// Events of the loop that runs now (a modal dialog's own, inside one).
inline void RunPendingEvents(Idle idle = Idle::Skip) {
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  while (loop->Pending()) loop->Dispatch();
  wxTheApp->ProcessPendingEvents();
  if (idle == Idle::Run) wxTheApp->ProcessIdle();
}

// Runs events until `done`; false after `bound`, far beyond any goal.
template <typename Done>
bool RunUntil(Done done, std::chrono::seconds bound = std::chrono::seconds(10), Idle idle = Idle::Skip) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    RunPendingEvents(idle);
  }
  return true;
}

// Row `row` lies in the range the list's view has drawn.
inline bool RowDrawn(KeyboardList* list, int row) {
  GtkTreeView* view = GTK_TREE_VIEW(list->GtkGetTreeView());
  GtkTreePath* start = nullptr;
  GtkTreePath* end = nullptr;
  if (!gtk_widget_get_mapped(GTK_WIDGET(view)) || !gtk_tree_view_get_visible_range(view, &start, &end)) return false;
  const bool drawn = gtk_tree_path_get_indices(start)[0] <= row && row <= gtk_tree_path_get_indices(end)[0];
  gtk_tree_path_free(start);
  gtk_tree_path_free(end);
  return drawn;
}

// The benchmarks on a loop of their own, the toolkit already started (by
// RunUnderToolkit, or by the program's own start), `before` once the loop
// is active and `after` once they have run.
inline void RunBenchmarksOnLoop(const std::function<void()>& before = {}, const std::function<void()>& after = {}) {
  wxEventLoop loop;
  wxEventLoopBase::SetActive(&loop);
  if (before) before();
  benchmark::RunSpecifiedBenchmarks();
  if (after) after();
  benchmark::Shutdown();
  wxEventLoopBase::SetActive(nullptr);
}

// The benchmarks run on a loop of their own under the toolkit, `before`
// once it is up; 1 when there is no display.
inline int RunUnderToolkit(int argc, char** argv, const std::function<void()>& before = {}) {
  // First: wx would refuse the benchmark's options.
  benchmark::Initialize(&argc, argv);
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  RunBenchmarksOnLoop(before);
  wxEntryCleanup();
  return 0;
}

}  // namespace benchui
