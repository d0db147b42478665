// The Add Radio Station dialog, in its two modes: Add stores the station
// itself; Edit hands the typed texts back under the caption "Edit Station".
#include "online/station_dialog_ui.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/shell_ops.h"
#include "core/translate.h"
#include "core/translate_ui.h"
#include "online/radio_dialog.h"
#include "online/radio_favorites.h"
#include "platform/desktop/owner_window_ui.h"
#include "platform/desktop/ui_helpers_ui.h"

namespace {

class StationDialog : public wxDialog {
 public:
  StationDialog(wxWindow* owner, StationDialogMode mode) : wxDialog(owner, IDD_ADD_STATION, "Add Radio Station"), mode_(mode) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, 4, 6);
    grid->AddGrowableCol(1);
    auto* nameLabel = new wxStaticText(this, wxID_ANY, "Station &name:");
    name_ = new wxTextCtrl(this, IDC_STATION_NAME, wxEmptyString, wxDefaultPosition, wxSize(340, -1));
    auto* urlLabel = new wxStaticText(this, wxID_ANY, "Stream &URL:");
    url_ = new wxTextCtrl(this, IDC_STATION_URL, wxEmptyString, wxDefaultPosition, wxSize(340, -1));
    auto* hint = new wxStaticText(this, wxID_ANY, "(e.g., http://stream.example.com:8000/radio.mp3)");
    grid->Add(nameLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(name_, 1, wxEXPAND);
    grid->Add(urlLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(url_, 1, wxEXPAND);
    grid->AddSpacer(0);
    grid->Add(hint);
    sizer->Add(grid, 1, wxEXPAND | wxALL, 8);
    wxButton* ok = AddOkCancelRow(this, sizer, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    SetSizerAndFit(sizer);
    TranslateDialog(this);
    if (mode_ == StationDialogMode::Edit) {
      SetTitle(Translate("Edit Station"));
      name_->SetMaxLength(511);
      url_->SetMaxLength(4095);
    } else {
      name_->SetMaxLength(255);
      url_->SetMaxLength(511);
    }
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); });
  }

  void SetTexts(const std::wstring& name, const std::wstring& url) {
    name_->ChangeValue(name);
    url_->ChangeValue(url);
    name_->SetFocus();
    if (mode_ == StationDialogMode::Edit) name_->SelectAll();
  }
  std::wstring Name() const { return name_->GetValue().ToStdWstring(); }
  std::wstring Url() const { return url_->GetValue().ToStdWstring(); }

 private:
  void OnOk() {
    if (mode_ == StationDialogMode::Edit) {
      EndModal(wxID_OK);
      return;
    }
    const std::wstring caption = Translate("Add Station");
    switch (StoreNewStation(Name(), Url())) {
      case StoreStationResult::Stored:
        EndModal(wxID_OK);
        return;
      case StoreStationResult::EmptyName:
        ShowMessage(Translate("Please enter a station name."), MessageIcon::Warning, caption);
        name_->SetFocus();
        return;
      case StoreStationResult::EmptyUrl:
        ShowMessage(Translate("Please enter a stream URL."), MessageIcon::Warning, caption);
        url_->SetFocus();
        return;
      case StoreStationResult::Failed:
        ShowMessage(Translate("Failed to add station."), MessageIcon::Error, caption);
        return;
    }
  }

  StationDialogMode mode_;
  wxTextCtrl* name_ = nullptr;
  wxTextCtrl* url_ = nullptr;
};

bool RunStationDialog(void* owner, StationDialogMode mode, std::wstring* name, std::wstring* url) {
  wxWindow* parent = owner ? static_cast<wxWindow*>(owner) : GetOwnerWindow();
  StationDialog dialog(parent, mode);
  dialog.SetTexts(*name, *url);
  if (dialog.ShowModal() != wxID_OK) return false;
  *name = dialog.Name();
  *url = dialog.Url();
  return true;
}

}  // namespace

void InstallStationDialog() { SetStationDialog(&RunStationDialog); }
