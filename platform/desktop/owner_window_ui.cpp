#include "platform/desktop/owner_window_ui.h"

#include <wx/toplevel.h>
#include <wx/window.h>

namespace {
wxWindow* g_main = nullptr;

bool Usable(wxWindow* w) { return w && w->IsShown() && !w->IsBeingDeleted(); }
}  // namespace

void SetMainWindow(wxWindow* window) { g_main = window; }
wxWindow* GetMainWindow() { return g_main; }

wxWindow* GetOwnerWindow() {
  // The focus tells best which of our windows the user is in.
  if (wxWindow* focus = wxWindow::FindFocus()) {
    wxWindow* top = wxGetTopLevelParent(focus);
    if (Usable(top)) return top;
  }
  for (wxWindow* w : wxTopLevelWindows) {
    auto* top = dynamic_cast<wxTopLevelWindow*>(w);
    if (Usable(top) && top->IsActive()) return top;
  }
  return g_main;
}
