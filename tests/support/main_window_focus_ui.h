// For window tests of the real main window under Xvfb.
#pragma once

#include <gtk/gtk.h>
#include <wx/frame.h>

#include "app/main_window_ui.h"

namespace testenv {

// The panel that takes the keys holds GTK's global focus (the focus of an
// active toplevel, which the screen reader reports as focused): from now on
// the X server's keys reach its char hook.
inline bool KeyPanelHasFocus() {
  wxFrame* frame = GetMainFrame();
  if (!frame) return false;
  for (wxWindow* child : frame->GetChildren())
    if (child->HasFlag(wxWANTS_CHARS) && gtk_widget_has_focus(GTK_WIDGET(child->GetHandle()))) return true;
  return false;
}

}  // namespace testenv
