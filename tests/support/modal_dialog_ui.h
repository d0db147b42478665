// For window tests of a modal dialog under Xvfb: the dialog runs its own
// modal loop as in the program, and the test's body runs inside that loop.
#pragma once

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/window.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/desktop/process.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/wx_pump.h"

namespace testdialog {

using testenv::PumpUntil;

// The shown dialog with that id, or null.
inline wxDialog* ShownDialog(int id) {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* d = dynamic_cast<wxDialog*>(w); d && d->GetId() == id && d->IsShown()) return d;
  return nullptr;
}

template <typename T>
T* Control(wxWindow* d, int id) {
  return dynamic_cast<T*>(wxWindow::FindWindowById(id, d));
}

// Runs `body` inside the modal loop `show` starts for dialog `id`; the
// dialog is closed after it, whatever it asserted.
inline void WithModalDialog(int id, const std::function<void()>& show, const std::function<void(wxDialog*)>& body) {
  bool ran = false;
  wxTheApp->CallAfter([&] {
    if (PumpUntil([id] { return ShownDialog(id) != nullptr; })) {
      body(ShownDialog(id));
      ran = true;
    }
    wxTheApp->CallAfter([id] {
      if (wxDialog* open = ShownDialog(id)) open->EndModal(wxID_CANCEL);
    });
  });
  show();
  EXPECT_TRUE(ran);
  EXPECT_EQ(ShownDialog(id), nullptr);
}

// The dialog titled `title` holds the X focus with `control` focused inside
// it, so keys from the X server reach that control.
inline bool FocusIn(const std::string& title, wxDialog* d, wxWindow* control) {
  control->SetFocus();
  if (testenv::Run("xdotool search --name '^" + title + "$' windowfocus --sync") != 0) return false;
  return PumpUntil([&] { return d->IsActive() && wxWindow::FindFocus() == control; });
}

// The GTK file chooser on screen, once it holds the keyboard focus.
inline bool ChooserShown() {
  GList* windows = gtk_window_list_toplevels();
  bool shown = false;
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_FILE_CHOOSER(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)) &&
        gtk_window_has_toplevel_focus(GTK_WINDOW(w->data)))
      shown = true;
  g_list_free(windows);
  return shown;
}

// Clicks `button` of the dialog; `inChooser` runs inside the file chooser it opens.
inline void ClickWithChooser(wxDialog* d, int button, const std::function<void()>& inChooser) {
  bool ran = false;
  wxTheApp->CallAfter([&] {
    if (PumpUntil([] { return ChooserShown(); })) inChooser();
    ran = true;
  });
  wxCommandEvent click(wxEVT_BUTTON, button);
  click.SetEventObject(Control<wxWindow>(d, button));
  Control<wxWindow>(d, button)->GetEventHandler()->ProcessEvent(click);
  EXPECT_TRUE(ran);
}

// Runs a script of the accessibility bus (`argv`) against this process,
// whose bridge answers it from this thread's events: they go on meanwhile.
inline ProcessResult RunWhilePumping(const std::vector<std::string>& argv) {
  ProcessResult result;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    ProcessOptions options;
    options.captureOutput = true;
    options.timeoutMs = 120000;
    result = RunProcess(argv, options);
    done = true;
  });
  PumpUntil([&] { return done.load(); }, std::chrono::minutes(3));
  reader.join();
  return result;
}

}  // namespace testdialog
