// Running the toolkit's events in a window test until the condition it
// needs holds.
#pragma once

#include <gtk/gtk.h>
#include <wx/app.h>

#include <chrono>
#include <functional>

#include "tests/support/wait.h"

namespace testenv {

// Runs the toolkit's events until `done`; false when it still fails after
// the bound. GTK's events are run by hand, so this works inside a modal
// dialog's loop as well as outside any loop.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = kWaitBound,
                      std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
  return WaitUntil(
      [&] {
        while (gtk_events_pending()) gtk_main_iteration_do(false);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        return done();
      },
      bound, poll);
}

}  // namespace testenv
