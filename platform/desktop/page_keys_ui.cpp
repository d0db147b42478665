#include "platform/desktop/page_keys_ui.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/notebook.h>
#include <wx/window.h>

namespace {

wxNotebook* FirstNotebook(wxWindow* window) {
  if (auto* book = dynamic_cast<wxNotebook*>(window)) return book;
  for (wxWindow* child : window->GetChildren()) {
    if (wxNotebook* book = FirstNotebook(child)) return book;
  }
  return nullptr;
}

// The notebook holding the focus, else the dialog's first one.
wxNotebook* BookFor(wxWindow* focus) {
  wxWindow* top = wxGetTopLevelParent(focus);
  if (!dynamic_cast<wxDialog*>(top)) return nullptr;
  for (wxWindow* w = focus; w && w != top; w = w->GetParent()) {
    if (auto* book = dynamic_cast<wxNotebook*>(w)) return book;
  }
  return FirstNotebook(top);
}

// The first control of the page that takes the focus; GTK refuses some that
// wx would offer (an empty choice), so the focus is asked for, not assumed.
bool FocusFirstControl(wxWindow* parent) {
  for (wxWindow* child : parent->GetChildren()) {
    if (!child->IsShown() || !child->IsEnabled() || child->IsTopLevel()) continue;
    if (child->AcceptsFocusFromKeyboard() && child->CanAcceptFocus()) {
      child->SetFocusFromKbd();
      if (wxWindow::FindFocus() == child || (wxWindow::FindFocus() && child->IsDescendant(wxWindow::FindFocus())))
        return true;
    }
    if (FocusFirstControl(child)) return true;
  }
  return false;
}

class PageKeys : public wxEventFilter {
 public:
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_CHAR_HOOK) return Event_Skip;
    auto& key = static_cast<wxKeyEvent&>(event);
    const int code = key.GetKeyCode();
    if (key.GetModifiers() != wxMOD_CONTROL && key.GetModifiers() != (wxMOD_CONTROL | wxMOD_SHIFT)) return Event_Skip;
    int step = 0;
    if (code == WXK_TAB) step = key.ShiftDown() ? -1 : 1;
    else if (!key.ShiftDown() && (code == WXK_PAGEDOWN || code == WXK_NUMPAD_PAGEDOWN)) step = 1;
    else if (!key.ShiftDown() && (code == WXK_PAGEUP || code == WXK_NUMPAD_PAGEUP)) step = -1;
    if (step == 0) return Event_Skip;
    // The window the key came to: wx's idea of the focus can lag behind a
    // move GTK made itself (Tab from a page's tab into the page).
    wxWindow* focus = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (!focus) focus = wxWindow::FindFocus();
    wxNotebook* book = focus ? BookFor(focus) : nullptr;
    if (!book || book->GetPageCount() < 2) return Event_Skip;
    const int count = static_cast<int>(book->GetPageCount());
    const int page = ((book->GetSelection() + step) % count + count) % count;
    book->SetSelection(static_cast<size_t>(page));
    if (!FocusFirstControl(book->GetPage(static_cast<size_t>(page)))) book->SetFocus();
    return Event_Processed;
  }
};

}  // namespace

void InstallNotebookPageKeys() {
  static PageKeys* keys = nullptr;
  if (keys) return;
  keys = new PageKeys;  // lives as long as the program
  wxEvtHandler::AddFilter(keys);
}
