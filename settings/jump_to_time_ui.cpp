// The jump-to-time dialog.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/main_window_ui.h"
#include "settings/jump_to_time.h"
#include "settings/translate_ui.h"

namespace {

class JumpToTimeDialog : public wxDialog {
 public:
  JumpToTimeDialog(wxWindow* owner, const std::wstring& initial) : wxDialog(owner, IDD_JUMP_TO_TIME, "Jump to Time") {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The label comes first so the screen reader names the edit by it.
    auto* label = new wxStaticText(this, wxID_ANY, "Enter &time (mm:ss or hh:mm:ss):");
    edit_ = new wxTextCtrl(this, IDC_JUMP_TIME_EDIT, wxEmptyString, wxDefaultPosition, wxSize(240, -1),
                           wxTE_PROCESS_ENTER);
    edit_->SetMaxLength(63);
    sizer->Add(label, 0, wxALL, 8);
    sizer->Add(edit_, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK, "OK");
    auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
    ok->SetDefault();
    buttons->Add(ok, 0, wxALL, 4);
    buttons->Add(cancel, 0, wxALL, 4);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 4);
    SetSizerAndFit(sizer);
    TranslateDialog(this);
    // Filled after the translation walk, which would look the time up as a text.
    edit_->ChangeValue(initial);
    edit_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { EndModal(wxID_OK); });
    edit_->SelectAll();
    edit_->SetFocus();
  }
  std::wstring Text() const { return edit_->GetValue().ToStdWstring(); }

 private:
  wxTextCtrl* edit_;
};

bool AskJumpTime(const std::wstring& initial, std::wstring* typed) {
  JumpToTimeDialog dialog(GetMainFrame(), initial);
  if (dialog.ShowModal() != wxID_OK) return false;
  *typed = dialog.Text();
  return true;
}

}  // namespace

void InstallJumpToTimeDialog() { SetJumpTimePrompt(&AskJumpTime); }
