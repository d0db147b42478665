/*
 * Shows a save dialog in a loop until the user cancels or the completed path either equals the
 * choice or names no existing file.
 */
#include "online/export_path_ui.h"

#include <wx/filedlg.h>
#include <wx/filename.h>

#include "platform/desktop/ui_helpers_ui.h"

std::wstring AskExportPath(wxWindow* parent, const wxString& title, const wxString& name, const wxString& filter,
                           std::wstring (*complete)(const std::wstring&)) {
  wxString file = name;
  wxString folder;
  for (;;) {
    wxFileDialog dialog(parent, title, folder, file, CaseFoldedFilter(filter), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return {};
    const std::wstring chosen = dialog.GetPath().ToStdWstring();
    const std::wstring path = complete(chosen);
    // The dialog reopens on the completed name and its folder, so that its overwrite prompt covers
    // that file.
    if (path != chosen && wxFileName::FileExists(path)) {
      const wxFileName completed(path);
      folder = completed.GetPath();
      file = completed.GetFullName();
      continue;
    }
    return path;
  }
}
