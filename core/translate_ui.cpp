/*
 * Walks a window's controls and a menu tree, swapping each label that is a registered key for the
 * active language's text. Lookup refuses empty or over-long text and text whose translation is
 * unchanged, so those controls are never touched. The child walk goes down only into books, panels
 * and static boxes. The window's own title or label is done after its children.
 */
#include "core/translate_ui.h"

#include <wx/bookctrl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "base/text.h"
#include "core/translate.h"

namespace {

// The display text for `text`, or false when it must be left alone.
bool Lookup(const wxString& text, std::size_t maxUnits, wxString* out) {
  if (text.empty()) return false;
  const std::wstring wide = text.ToStdWstring();
  // The limit is 511 units for controls and 255 for menu labels; longer text keeps its wording.
  if (Utf16Length(wide) > maxUnits) return false;
  const std::string key = WideToUtf8(wide);
  if (key.size() > 1024) return false;
  const wchar_t* translated = Translate(key.c_str());
  // A miss makes Translate return the key itself, so equal text means there is no entry. The miss
  // buffer is copied into out at once, before another lookup can overwrite it.
  if (!translated || wide == translated) return false;
  *out = wxString(translated);
  return true;
}

void TranslateChildren(wxWindow* parent) {
  for (wxWindow* child : parent->GetChildren()) {
    // Windows of their own, such as owned dialogs, are skipped here.
    if (child->IsTopLevel()) continue;
    wxString text;
    // A text control is matched on its value. ChangeValue sends no text-changed event.
    if (auto* edit = dynamic_cast<wxTextCtrl*>(child)) {
      if (Lookup(edit->GetValue(), 511, &text)) edit->ChangeValue(text);
    } else if (Lookup(child->GetLabel(), 511, &text)) {
      child->SetLabel(text);
    }
    if (auto* book = dynamic_cast<wxBookCtrlBase*>(child)) {
      // A book's tabs are its own texts, not labels of the pages.
      for (size_t i = 0; i < book->GetPageCount(); ++i) {
        if (Lookup(book->GetPageText(i), 511, &text)) book->SetPageText(i, text);
      }
      TranslateChildren(book);
    } else if (dynamic_cast<wxPanel*>(child) || dynamic_cast<wxStaticBox*>(child)) {
      TranslateChildren(child);
    }
  }
}

}  // namespace

void TranslateDialog(wxWindow* dialog) {
  if (!dialog) return;
  TranslateChildren(dialog);
  wxString text;
  if (auto* top = dynamic_cast<wxTopLevelWindow*>(dialog)) {
    if (Lookup(top->GetTitle(), 511, &text)) top->SetTitle(text);
  } else if (Lookup(dialog->GetLabel(), 511, &text)) {
    dialog->SetLabel(text);
  }
}

void TranslateMenu(wxMenu* menu) {
  if (!menu) return;
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsSeparator()) continue;
    wxString text;
    // wxWidgets returns the label with its mnemonic and accelerator, so the key must match that
    // whole string, "&" and tab part included.
    if (Lookup(item->GetItemLabel(), 255, &text)) item->SetItemLabel(text);
    if (item->GetSubMenu()) TranslateMenu(item->GetSubMenu());
  }
}

void TranslateMenu(wxMenuBar* bar) {
  if (!bar) return;
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
    wxString text;
    if (Lookup(bar->GetMenuLabel(i), 255, &text)) bar->SetMenuLabel(i, text);
    TranslateMenu(bar->GetMenu(i));
  }
  // Redraws the bar so the new top-level labels show.
  bar->Refresh();
}
