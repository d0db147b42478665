// The preset popup menu and the save-preset dialog.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "app/main_window_ui.h"
#include "audio/presets.h"
#include "settings/preset_menu.h"
#include "settings/translate.h"
#include "settings/translate_ui.h"

namespace {

class SavePresetDialog : public wxDialog {
 public:
  explicit SavePresetDialog(wxWindow* owner) : wxDialog(owner, IDD_SAVE_PRESET, "Save Effect Preset") {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The label comes first so the screen reader names the edit by it.
    auto* label = new wxStaticText(this, wxID_ANY, "Preset &name:");
    edit_ = new wxTextCtrl(this, IDC_PRESET_NAME, wxEmptyString, wxDefaultPosition, wxSize(300, -1),
                           wxTE_PROCESS_ENTER);
    edit_->SetMaxLength(127);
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
    edit_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { EndModal(wxID_OK); });
    edit_->SetFocus();
  }
  std::wstring Name() const { return edit_->GetValue().ToStdWstring(); }

 private:
  wxTextCtrl* edit_;
};

bool AskPresetName(std::wstring* typed) {
  SavePresetDialog dialog(GetMainFrame());
  if (dialog.ShowModal() != wxID_OK) return false;
  *typed = dialog.Name();
  return true;
}

void ShowPresetMenu(const PresetMenu& model) {
  wxFrame* frame = GetMainFrame();
  if (!frame) return;
  wxMenu menu;
  for (const PresetMenuItem& item : model.load) {
    if (item.command == 0) {
      wxMenuItem* grayed = menu.Append(wxID_ANY, wxString(item.label));
      grayed->Enable(false);
    } else {
      menu.Append(item.command, wxString(item.label));
    }
  }
  if (!model.remove.empty()) {
    menu.AppendSeparator();
    auto* sub = new wxMenu;
    for (const PresetMenuItem& item : model.remove) sub->Append(item.command, wxString(item.label));
    menu.AppendSubMenu(sub, wxString(Translate("&Delete preset")));
  }
  menu.AppendSeparator();
  menu.Append(model.saveNew.command, wxString(model.saveNew.label));
  // Beside the pointer when it is over the window, else near its top-left
  // corner (the key was pressed with the pointer elsewhere).
  const wxPoint mouse = wxGetMousePosition();
  wxPoint at(20, 40);
  if (frame->GetScreenRect().Contains(mouse)) at = frame->ScreenToClient(mouse);
  frame->PopupMenu(&menu, at);
}

}  // namespace

void InstallPresetWindows() { SetPresetWindows(&AskPresetName, &ShowPresetMenu); }
