// The read-only text viewer window.
#include "settings/text_viewer_ui.h"

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "core/translate_ui.h"
#include "platform/desktop/owner_window_ui.h"
#include "settings/text_viewer.h"

namespace {

class TextViewerDialog : public wxDialog {
 public:
  TextViewerDialog(wxWindow* owner, const std::wstring& caption, const std::wstring& text)
      : wxDialog(owner, IDD_TEXT_VIEWER, "Tag", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // A native multi-line text view: Orca reads it and the arrow keys move a
    // caret through it line by line.
    text_ = new wxTextCtrl(this, IDC_VIEWER_TEXT, wxEmptyString, wxDefaultPosition, wxSize(520, 200),
                           wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxBORDER_SUNKEN | wxVSCROLL);
    sizer->Add(text_, 1, wxALL | wxEXPAND, 6);
    SetSizerAndFit(sizer);
    TranslateDialog(this);
    // After the translation walk: the caller decides the caption's language,
    // and the text is shown exactly as given.
    SetTitle(wxString(caption));
    text_->ChangeValue(wxString(text));
    SetEscapeId(wxID_CANCEL);
    // Enter in a multi-line box never reaches a default button.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
      const int key = e.GetKeyCode();
      if (key == WXK_ESCAPE || key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        EndModal(wxID_CANCEL);
        return;
      }
      e.Skip();
    });
    text_->SelectAll();
    text_->SetFocus();
  }
  wxTextCtrl* text() const { return text_; }

 private:
  wxTextCtrl* text_;
};

void ShowViewer(const std::wstring& caption, const std::wstring& text) {
  TextViewerDialog dialog(GetOwnerWindow(), caption, text);
  dialog.ShowModal();
}

}  // namespace

void InstallTextViewer() { SetTextViewerWindow(&ShowViewer); }
