// A small modal dialog asking for one line of text: a label, the edit it
// names, OK and Cancel. Enter in the edit is OK.
#pragma once

#include <wx/dialog.h>

#include <string>

class wxTextCtrl;

class TextPromptDialog : public wxDialog {
 public:
  // The dialog is translated before it returns; fill the edit afterwards, or
  // the translation walk would look its text up as a key.
  TextPromptDialog(wxWindow* owner, int id, const wxString& caption, const wxString& label, int editId, int width,
                   int maxLength);
  wxTextCtrl* Edit() const { return edit_; }
  std::wstring Text() const;

 private:
  wxTextCtrl* edit_;
};
