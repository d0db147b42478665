/*
 * Builds a modal prompt for one line of text: a label over a fixed-width edit, with an OK and
 * Cancel row below. The dialog is laid out and translated before the caller fills the edit, Enter
 * in the edit closes it as OK, and Text reads the edit's value afterwards.
 */
#include "settings/text_prompt_ui.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/translate_ui.h"
#include "platform/desktop/ui_helpers_ui.h"

TextPromptDialog::TextPromptDialog(wxWindow* owner, int id, const wxString& caption, const wxString& label,
                                   int editId, int width, int maxLength)
    : wxDialog(owner, id, caption) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // The label comes first so the screen reader names the edit by it.
  auto* text = new wxStaticText(this, wxID_ANY, label);
  edit_ = new wxTextCtrl(this, editId, wxEmptyString, wxDefaultPosition, wxSize(width, -1), wxTE_PROCESS_ENTER);
  // The limit is set before any text is entered, so typed input longer than maxLength is refused.
  edit_->SetMaxLength(maxLength);
  sizer->Add(text, 0, wxALL, 8);
  sizer->Add(edit_, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
  AddOkCancelRow(this, sizer, wxALL, 8);
  SetSizerAndFit(sizer);
  TranslateDialog(this);
  // wxTE_PROCESS_ENTER makes the edit raise this event instead of passing Enter on, so this
  // handler is what ends the dialog with OK.
  edit_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { EndModal(wxID_OK); });
  edit_->SetFocus();
}

std::wstring TextPromptDialog::Text() const { return edit_->GetValue().ToStdWstring(); }
