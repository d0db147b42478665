/*
 * Puts a modeless "Downloading Update" dialog behind the update download's progress view. The
 * functions registered by InstallUpdateWindows reach the one dialog through the weak reference
 * g_dialog. The download opens it, feeds it percentages and text, raises it, and closes it when it
 * is done. Each call finds g_dialog empty once the dialog is gone and then does nothing.
 */
#include "update/update_progress_ui.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <algorithm>

#include "core/translate.h"
#include "core/translate_ui.h"
#include "platform/desktop/owner_window_ui.h"
#include "platform/desktop/ui_helpers_ui.h"
#include "update/update_download.h"

namespace {

// Modeless: the main window keeps its keys while the package downloads.
class UpdateProgressDialog : public wxDialog {
 public:
  explicit UpdateProgressDialog(wxWindow* owner)
      : wxDialog(owner, IDD_UPDATE_PROGRESS, "Downloading Update", wxDefaultPosition, wxDefaultSize,
                 wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    gauge_ = new wxGauge(this, IDC_UPDATE_PROGRESS_BAR, 100, wxDefaultPosition, wxSize(370, -1),
                         wxGA_HORIZONTAL | wxGA_SMOOTH);
    text_ = new wxStaticText(this, IDC_UPDATE_PROGRESS_TEXT, "Preparing download...", wxDefaultPosition,
                             wxSize(370, -1), wxST_NO_AUTORESIZE);
    cancel_ = new wxButton(this, wxID_CANCEL, "Cancel");
    sizer->Add(gauge_, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 20);
    sizer->Add(text_, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 20);
    sizer->Add(cancel_, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 12);
    SetSizerAndFit(sizer);
    TranslateDialog(this);
    SetAccessibleName(gauge_, GetTitle());
    SetEscapeId(wxID_CANCEL);
    // Cancel and the close box only ask the download to stop; the dialog
    // closes when the worker has stopped and reported.
    Bind(wxEVT_BUTTON, [](wxCommandEvent&) { CancelUpdateDownload(); }, wxID_CANCEL);
    // When the close can be vetoed, the dialog stays until the worker reports. When it cannot be
    // vetoed, Skip lets the default close go on, after the cancel has still been asked for.
    Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& e) {
      CancelUpdateDownload();
      if (e.CanVeto()) {
        e.Veto();
      } else {
        e.Skip();
      }
    });
  }

  void ShowProgress(int percent, const std::wstring& text) {
    // Out-of-range values are pinned: 130 fills the bar and -5 empties it.
    gauge_->SetValue(std::clamp(percent, 0, 100));
    text_->SetLabel(wxString(text));
  }
  void FocusCancel() { cancel_->SetFocus(); }

 private:
  wxGauge* gauge_;
  wxStaticText* text_;
  wxButton* cancel_;
};

// Gone with its owner too, when the main window closes during a download.
wxWeakRef<UpdateProgressDialog> g_dialog;

// Focus goes to Cancel so that Escape or Enter reaches it at once. The function always reports
// success.
bool OpenDialog() {
  auto* dialog = new UpdateProgressDialog(GetOwnerWindow());
  g_dialog = dialog;
  dialog->Show();
  dialog->FocusCancel();
  return true;
}

void ShowProgress(int percent, const std::wstring& text) {
  if (g_dialog) g_dialog->ShowProgress(percent, text);
}

void RaiseDialog() {
  if (!g_dialog) return;
  g_dialog->Show();
  g_dialog->Raise();
  g_dialog->FocusCancel();
}

// Clearing the reference at once makes every later show or raise call a no-op, even before wx has
// deleted the window.
void CloseDialog() {
  if (g_dialog) g_dialog->Destroy();
  g_dialog = nullptr;
}

}  // namespace

// Call this once the main window exists, since OpenDialog parents the dialog on GetOwnerWindow.
void InstallUpdateWindows() {
  UpdateProgressView view;
  view.open = &OpenDialog;
  view.show = &ShowProgress;
  view.raise = &RaiseDialog;
  view.close = &CloseDialog;
  SetUpdateProgressView(view);
}
