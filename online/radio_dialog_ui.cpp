// The Internet Radio dialog's window: a notebook with the Favorites and
// Search pages, Close below. The behaviour is in radio_favorites and
// radio_search; this file builds the controls, forwards their events with
// the state of this run, and redraws what it is told.
#include "online/radio_dialog_ui.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "core/translate.h"
#include "core/translate_ui.h"
#include "online/export_path_ui.h"
#include "online/radio_countries.h"
#include "online/radio_dialog.h"
#include "online/radio_favorites.h"
#include "online/radio_search.h"
#include "online/stream_resolution.h"
#include "platform/desktop/keyboard_list_ui.h"
#include "platform/desktop/owner_window_ui.h"
#include "platform/desktop/screen_reader_ui.h"
#include "platform/desktop/ui_helpers_ui.h"

namespace {

constexpr int kFirstStreamMenuId = 20000;
constexpr unsigned kMaxFieldLength = 255;

// A label's text as a name: no mnemonic, no closing colon.
wxString PlainLabel(const char* key) {
  wxString text = wxStripMenuCodes(Translate(key));
  text.Trim();
  if (text.EndsWith(":")) text.RemoveLast();
  return text.Trim();
}

class RadioDialog : public wxDialog {
 public:
  explicit RadioDialog(wxWindow* owner)
      : wxDialog(owner, IDD_RADIO, "Internet Radio", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    BuildControls();
    TranslateDialog(this);
    // Added after the walk: the walk would look up these names as keys.
    tabs_->SetPageText(0, Translate("Favorites"));
    tabs_->SetPageText(1, Translate("Search"));
    source_->Append("RadioBrowser");
    source_->Append("TuneIn");
    source_->Append("iHeartRadio");
    source_->SetSelection(kRadioBrowser);
    country_->Append(Translate("(Any)"));
    country_->SetSelection(0);
    if (countries_.Start([this] { FillCountryCombo(); })) FillCountryCombo();
    RefreshFavorites(0);
    ShowCountryPair();
    favorites_->SetFocus();
  }

 private:
  void BuildControls() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    tabs_ = new wxNotebook(this, IDC_RADIO_TABS);

    // Favorites page, in tab order: list, hint, Add, Import, Export.
    auto* favoritesPage = new wxPanel(tabs_);
    auto* favoritesSizer = new wxBoxSizer(wxVERTICAL);
    favorites_ = new KeyboardList(favoritesPage, IDC_RADIO_FAVORITES, {{PlainLabel("Favorites"), 360}},
                                  [this](unsigned row, unsigned) {
                                    return row < state_.favorites.size() ? wxString(state_.favorites[row].name)
                                                                         : wxString();
                                  });
    favorites_->SetAccessibleName(PlainLabel("Favorites"));
    favorites_->SetKeyHandler([this](const wxKeyEvent& key) { return OnFavoritesKey(key); });
    favorites_->SetActivateHandler([this](int row) { PlayFavorite(state_, row); });
    auto* favoritesHint = new wxStaticText(favoritesPage, wxID_ANY, "Enter = play, Delete = remove, Escape = close");
    DescribeByNote(favoritesHint, {favorites_});
    auto* add = new wxButton(favoritesPage, IDC_RADIO_ADD, "&Add...");
    auto* import = new wxButton(favoritesPage, IDC_RADIO_IMPORT, "&Import...");
    auto* exportButton = new wxButton(favoritesPage, IDC_RADIO_EXPORT, "&Export...");
    favoritesSizer->Add(favorites_, 1, wxEXPAND | wxALL, 6);
    auto* favoritesRow = new wxBoxSizer(wxHORIZONTAL);
    favoritesRow->Add(favoritesHint, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    favoritesRow->Add(add, 0, wxRIGHT, 4);
    favoritesRow->Add(import, 0, wxRIGHT, 4);
    favoritesRow->Add(exportButton, 0);
    favoritesSizer->Add(favoritesRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    favoritesPage->SetSizer(favoritesSizer);
    tabs_->AddPage(favoritesPage, wxString());

    // Search page: source, text, Search, country pair, stations, hint, Add to Favorites.
    auto* searchPage = new wxPanel(tabs_);
    auto* searchSizer = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    auto* sourceLabel = new wxStaticText(searchPage, wxID_ANY, "&Source:");
    source_ = new wxChoice(searchPage, IDC_RADIO_SOURCE);
    searchText_ = new wxTextCtrl(searchPage, IDC_RADIO_SEARCH_TEXT, wxEmptyString, wxDefaultPosition, wxSize(200, -1),
                                 wxTE_PROCESS_ENTER);
    searchText_->SetMaxLength(kMaxFieldLength);
    auto* search = new wxButton(searchPage, IDC_RADIO_SEARCH, "&Search");
    top->Add(sourceLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    top->Add(source_, 0, wxRIGHT, 6);
    top->Add(searchText_, 1, wxRIGHT, 6);
    top->Add(search, 0);
    searchSizer->Add(top, 0, wxEXPAND | wxALL, 6);
    countryRow_ = new wxBoxSizer(wxHORIZONTAL);
    countryLabel_ = new wxStaticText(searchPage, IDC_RADIO_COUNTRY_LABEL, "Co&untry:");
    country_ = new wxComboBox(searchPage, IDC_RADIO_COUNTRY, wxEmptyString, wxDefaultPosition, wxSize(220, -1));
    countryRow_->Add(countryLabel_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    countryRow_->Add(country_, 0);
    searchSizer->Add(countryRow_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);
    auto* stationsLabel = new wxStaticText(searchPage, IDC_RADIO_STATIONS_LABEL, "S&tations:");
    searchSizer->Add(stationsLabel, 0, wxLEFT | wxRIGHT, 6);
    results_ = new KeyboardList(searchPage, IDC_RADIO_RESULTS, {{PlainLabel("S&tations:"), 360}},
                                [this](unsigned row, unsigned) {
                                  return row < state_.results.size()
                                             ? wxString(RadioResultRowText(state_.results[row]))
                                             : wxString();
                                });
    results_->SetKeyHandler([this](const wxKeyEvent& key) { return OnResultsKey(key); });
    results_->SetActivateHandler([this](int row) { PlaySearchResult(this, state_, row, &resolve_); });
    searchSizer->Add(results_, 1, wxEXPAND | wxALL, 6);
    auto* searchHint = new wxStaticText(searchPage, wxID_ANY, "Enter = play, Escape = close");
    DescribeByNote(searchHint, {results_});
    auto* addToFavorites = new wxButton(searchPage, IDC_RADIO_ADD_TO_FAVORITES, "Add to &Favorites");
    auto* searchRow = new wxBoxSizer(wxHORIZONTAL);
    searchRow->Add(searchHint, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    searchRow->Add(addToFavorites, 0);
    searchSizer->Add(searchRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    searchPage->SetSizer(searchSizer);
    tabs_->AddPage(searchPage, wxString());

    sizer->Add(tabs_, 1, wxEXPAND | wxALL, 6);
    auto* close = new wxButton(this, wxID_CANCEL, "Close");
    sizer->Add(close, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    SetSizerAndFit(sizer);
    SetMinSize(wxSize(300, 200));

    add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      if (AddFavoriteFromDialog(this, state_)) RefreshFavorites(favorites_->GetFocusedRow());
    });
    import->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnImport(); });
    exportButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnExport(); });
    search->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSearch(); });
    searchText_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnSearch(); });
    addToFavorites->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      AddSearchResultToFavorites(this, state_, SelectedRow(results_), &resolve_, [this](bool added) {
        if (added) RefreshFavorites(favorites_->GetFocusedRow());
      });
    });
    source_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ShowCountryPair(); });

    // GTK ties no label to these: without a name the screen reader reads
    // the choice by its value, and the edits not at all.
    SetAccessibleName(source_, PlainLabel("&Source:"));
    SetAccessibleName(searchText_, PlainLabel("&Search"));
    SetAccessibleName(country_, PlainLabel("Co&untry:"));
  }

  static int SelectedRow(KeyboardList* list) {
    const std::vector<int> rows = list->GetSelectedRows();
    return rows.empty() ? -1 : rows.front();
  }

  // The country pair belongs to RadioBrowser; the page hides it otherwise.
  void ShowCountryPair() {
    const bool show = source_->GetSelection() == kRadioBrowser;
    countryLabel_->Show(show);
    country_->Show(show);
    country_->GetParent()->Layout();
  }

  void RefreshFavorites(int select) {
    RefreshFavoritesList(state_);
    const int count = static_cast<int>(state_.favorites.size());
    favorites_->ResetRows(count);
    if (count == 0) return;
    if (select < 0) select = 0;
    if (select >= count) select = count - 1;
    favorites_->SelectRow(select);
  }

  void FillCountryCombo() {
    const wxString typed = country_->GetValue().Left(kMaxFieldLength);
    const long caret = country_->GetInsertionPoint();
    country_->Clear();
    country_->Append(Translate("(Any)"));
    RadioCountryList& list = GetRadioCountryList();
    if (list.loaded.load(std::memory_order_acquire)) {
      wxArrayString names;
      for (const std::wstring& name : list.names) names.Add(name);
      country_->Append(names);
    }
    if (typed.empty()) {
      country_->SetSelection(0);
    } else {
      // A country the user typed or picked survives the refill, caret and all.
      country_->ChangeValue(typed);
      country_->SetInsertionPoint(caret);
    }
  }

  bool OnFavoritesKey(const wxKeyEvent& key) {
    const int code = key.GetKeyCode();
    const bool ctrl = key.ControlDown();
    FavoriteKey action;
    if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER) {
      action = FavoriteKey::Enter;
    } else if (code == WXK_F2 && !ctrl) {
      action = FavoriteKey::F2;
    } else if ((code == WXK_DELETE || code == WXK_NUMPAD_DELETE) && !ctrl) {
      action = FavoriteKey::Delete;
    } else if (ctrl && (code == WXK_UP || code == WXK_NUMPAD_UP)) {
      action = FavoriteKey::CtrlUp;
    } else if (ctrl && (code == WXK_DOWN || code == WXK_NUMPAD_DOWN)) {
      action = FavoriteKey::CtrlDown;
    } else if (ctrl && (code == 'C' || code == 'c')) {
      action = FavoriteKey::CtrlC;
    } else {
      return false;  // Escape closes through the dialog; arrows move
    }
    const FavoriteChange change = OnFavoriteKey(this, state_, action, SelectedRow(favorites_));
    if (change.changed) {
      favorites_->ResetRows(static_cast<int>(state_.favorites.size()));
      if (change.select >= 0) favorites_->SelectRow(change.select);
    }
    return true;
  }

  bool OnResultsKey(const wxKeyEvent& key) {
    const int code = key.GetKeyCode();
    if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER) {
      PlaySearchResult(this, state_, SelectedRow(results_), &resolve_);
      return true;
    }
    if (key.ControlDown() && (code == 'C' || code == 'c')) {
      CopySearchResultUrl(this, state_, SelectedRow(results_), &resolve_);
      return true;
    }
    return false;
  }

  void OnSearch() {
    const wxString country = country_->IsShown() ? country_->GetValue().Left(kMaxFieldLength) : wxString();
    const int source = source_->GetSelection();
    const std::wstring text = searchText_->GetValue().Left(kMaxFieldLength).ToStdWstring();
    // The directory answers on the search job; the keys keep working meanwhile.
    const RadioSearchOutcome outcome =
        RunRadioSearch(state_, source, text, country.ToStdWstring(), &search_,
                       [this](RadioSearchOutcome) { ShowResults(); });
    // Emptied as the search starts; filled when it ends.
    if (outcome == RadioSearchOutcome::Waiting) results_->ResetRows(0);
  }

  void ShowResults() {
    results_->ResetRows(static_cast<int>(state_.results.size()));
    if (!state_.results.empty()) {
      results_->SelectRow(0);
      results_->SetFocus();
    }
  }

  void OnImport() {
    wxFileDialog dialog(this, wxFileSelectorPromptStr, wxEmptyString, wxEmptyString,
                        CaseFoldedFilter("Playlist Files|*.m3u;*.m3u8;*.pls|M3U Playlists|*.m3u;*.m3u8|"
                                         "PLS Playlists|*.pls|All Files (*.*)|*"),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return;
    if (ImportRadioFavorites(state_, dialog.GetPath().ToStdWstring())) RefreshFavorites(SelectedRow(favorites_));
  }

  void OnExport() {
    if (state_.favorites.empty()) {
      ExportRadioFavorites(state_, std::wstring());  // says there is nothing to export
      return;
    }
    const std::wstring path = AskExportPath(this, wxFileSelectorPromptStr, "radio_favorites.m3u",
                                            "M3U Playlist|*.m3u|All Files (*.*)|*", &WithRadioExportExtension);
    if (!path.empty()) ExportRadioFavorites(state_, path);
  }

  wxNotebook* tabs_ = nullptr;
  KeyboardList* favorites_ = nullptr;
  wxChoice* source_ = nullptr;
  wxTextCtrl* searchText_ = nullptr;
  wxBoxSizer* countryRow_ = nullptr;
  wxStaticText* countryLabel_ = nullptr;
  wxComboBox* country_ = nullptr;
  KeyboardList* results_ = nullptr;
  // Before the jobs: a request's answer may write it until they are gone.
  RadioDialogState state_;
  // Last: gone first, so no answer meets a window half gone. A newer search
  // or resolution stops the one before; closing the window stops them all.
  RadioCountryLoad countries_;
  DialogJob search_;
  DialogJob resolve_;
};

void RunRadioDialog() {
  RadioDialog dialog(GetOwnerWindow());
  dialog.ShowModal();
}

// The stream menu: untranslated labels, at the dialog rather than the pointer.
int ChooseStream(void* owner, const std::vector<StreamChoice>& choices) {
  auto* window = static_cast<wxWindow*>(owner);
  if (!window) window = GetOwnerWindow();
  if (!window || !WaitForOpeningKeyRelease(window)) return -1;
  wxMenu menu;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    wxString label(choices[i].label.empty() ? choices[i].url : choices[i].label);
    label.Replace("&", "&&");
    menu.Append(kFirstStreamMenuId + static_cast<int>(i), label);
  }
  SelectFirstItemWhenShown(&menu);
  const int chosen = window->GetPopupMenuSelectionFromUser(menu, wxPoint(0, 0));
  const int index = chosen - kFirstStreamMenuId;
  if (chosen == wxID_NONE || index < 0 || index >= static_cast<int>(choices.size())) return -1;
  return index;
}

void SetBusy(bool busy) {
  static bool shown = false;  // resolution may say "not busy" without having been busy
  if (busy == shown) return;
  shown = busy;
  if (busy)
    wxBeginBusyCursor();
  else
    wxEndBusyCursor();
}

}  // namespace

void InstallRadioDialog() {
  SetRadioDialog(&RunRadioDialog);
  SetStreamResolveUi({&SetBusy, &ChooseStream});
  SetRadioClipboardWriter(&WriteClipboardText);
}
