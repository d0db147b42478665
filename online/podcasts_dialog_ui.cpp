// The Podcasts dialog's window: a notebook with the Subscriptions and Search
// pages, Close below, and the Add Podcast dialog. The rules are in
// podcasts_dialog and episode_downloads; this file builds the controls,
// forwards their keys and clicks, and shows what the rules say.
#include "online/podcasts_dialog_ui.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "core/shell_ops.h"
#include "core/translate.h"
#include "core/translate_ui.h"
#include "online/export_path_ui.h"
#include "online/podcasts_dialog.h"
#include "platform/desktop/keyboard_list_ui.h"
#include "platform/desktop/owner_window_ui.h"
#include "platform/desktop/screen_reader_ui.h"
#include "platform/desktop/ui_helpers_ui.h"

namespace {

constexpr unsigned kMaxSearchLength = 255;
constexpr unsigned kMaxUrlLength = 511;
constexpr unsigned kMaxCredentialLength = 127;

// A label's text as a name: no mnemonic, no closing colon.
wxString PlainLabel(const char* key) {
  wxString text = wxStripMenuCodes(Translate(key));
  text.Trim();
  if (text.EndsWith(":")) text.RemoveLast();
  return text.Trim();
}

bool IsEnter(const wxKeyEvent& key) {
  // Clearing `loading` and `mine_` together means a finished load gives the destructor nothing to
  // undo.
  return key.GetKeyCode() == WXK_RETURN || key.GetKeyCode() == WXK_NUMPAD_ENTER;
}

int FirstSelected(const KeyboardList* list) {
  const std::vector<int> rows = list->GetSelectedRows();
  return rows.empty() ? -1 : rows.front();
}

// The Add Podcast dialog: true with the request filled on OK.
class AddPodcastDialog : public wxDialog {
 public:
  explicit AddPodcastDialog(wxWindow* owner) : wxDialog(owner, IDD_ADD_PODCAST, "Add Podcast") {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, 6, 6);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, "Feed &URL:"), 0, wxALIGN_CENTER_VERTICAL);
    url_ = new wxTextCtrl(this, IDC_FEED_URL, wxEmptyString, wxDefaultPosition, wxSize(360, -1));
    url_->SetMaxLength(kMaxUrlLength);
    grid->Add(url_, 1, wxEXPAND);
    grid->AddSpacer(0);
    grid->Add(new wxStaticText(this, wxID_ANY, "(RSS feed URL, e.g. https://podcast.example.com/feed.xml)"));
    grid->Add(new wxStaticText(this, wxID_ANY, "&Username:"), 0, wxALIGN_CENTER_VERTICAL);
    user_ = new wxTextCtrl(this, IDC_FEED_USERNAME);
    user_->SetMaxLength(kMaxCredentialLength);
    grid->Add(user_, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "&Password:"), 0, wxALIGN_CENTER_VERTICAL);
    password_ = new wxTextCtrl(this, IDC_FEED_PASSWORD, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    password_->SetMaxLength(kMaxCredentialLength);
    grid->Add(password_, 1, wxEXPAND);
    grid->AddSpacer(0);
    grid->Add(new wxStaticText(this, wxID_ANY, "(Leave blank if feed doesn't require authentication)"));
    sizer->Add(grid, 1, wxEXPAND | wxALL, 8);
    wxButton* ok = AddOkCancelRow(this, sizer, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    SetSizerAndFit(sizer);
    TranslateDialog(this);
    // GTK ties no label to an entry: the screen reader needs the names.
    SetAccessibleName(url_, PlainLabel("Feed &URL:"));
    SetAccessibleName(user_, PlainLabel("&Username:"));
    SetAccessibleName(password_, PlainLabel("&Password:"));
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); });
    url_->SetFocus();
  }

  AddPodcastRequest request;

 private:
  void OnOk() {
    const std::wstring url = TrimFeedUrl(url_->GetValue().ToStdWstring());
    if (url.empty()) {
      // Over this dialog, which stays open.
      ShowMessage(Translate("Please enter a feed URL."), MessageIcon::Warning, Translate("Add Podcast"));
      url_->SetFocus();
      return;
    }
    request.feed_url = url;
    request.username = user_->GetValue().ToStdWstring();
    request.password = password_->GetValue().ToStdWstring();
    EndModal(wxID_OK);
  }

  wxTextCtrl* url_ = nullptr;
  wxTextCtrl* user_ = nullptr;
  wxTextCtrl* password_ = nullptr;
};

class PodcastsWindow : public wxDialog {
 public:
  explicit PodcastsWindow(wxWindow* owner)
      : wxDialog(owner, IDD_PODCASTS, "Podcasts", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    state_.job = &job_;
    state_.search_job = &searchJob_;
    state_.preview_job = &previewJob_;
    state_.add_job = &addJob_;
    state_.import_job = &importJob_;
    BuildControls();
    TranslateDialog(this);
    // Added after the walk: the walk would look up these names as keys.
    tabs_->SetPageText(0, Translate("Subscriptions"));
    tabs_->SetPageText(1, Translate("Search"));
    subscriptions_->ResetRows(static_cast<int>(state_.subscriptions.size()));
    ShowEpisodes();
    results_->ResetRows(0);
    subscriptions_->SetFocus();
  }
  // Before the jobs go: an import under way keeps what it fetched, and says so.
  ~PodcastsWindow() override { EndOpmlImport(state_); }

 private:
  void BuildControls() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    tabs_ = new wxNotebook(this, IDC_PODCAST_TABS);

    // Subscriptions page: the feeds, their episodes over the description,
    // the hint and the buttons, in tab order.
    auto* feedsPage = new wxPanel(tabs_);
    auto* feedsSizer = new wxBoxSizer(wxVERTICAL);
    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(new wxStaticText(feedsPage, wxID_ANY, "&Subscriptions:"), 0, wxBOTTOM, 2);
    subscriptions_ = new KeyboardList(feedsPage, IDC_PODCAST_SUBSCRIPTIONS, {{PlainLabel("&Subscriptions:"), 200}},
                                      [this](unsigned row, unsigned) {
                                        return row < state_.subscriptions.size()
                                                   ? wxString(state_.subscriptions[row].name)
                                                   : wxString();
                                      });
    subscriptions_->SetMinSize(wxSize(160, 120));
    left->Add(subscriptions_, 1, wxEXPAND);
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(new wxStaticText(feedsPage, wxID_ANY, "&Episodes:"), 0, wxBOTTOM, 2);
    episodes_ = new KeyboardList(feedsPage, IDC_PODCAST_EPISODES, {{PlainLabel("&Episodes:"), 420}},
                                 [this](unsigned row, unsigned) {
                                   return row < state_.episode_lines.size()
                                              ? wxString(state_.episode_lines[row])
                                              : wxString();
                                 },
                                 KeyboardList::Selection::Multiple);
    episodes_->SetMinSize(wxSize(240, 80));
    right->Add(episodes_, 55, wxEXPAND | wxBOTTOM, 4);
    description_ = new wxTextCtrl(feedsPage, IDC_PODCAST_DESCRIPTION, wxEmptyString, wxDefaultPosition,
                                  wxSize(-1, 80), wxTE_MULTILINE | wxTE_READONLY);
    right->Add(description_, 45, wxEXPAND);
    columns->Add(left, 1, wxEXPAND | wxRIGHT, 8);
    columns->Add(right, 2, wxEXPAND);
    feedsSizer->Add(columns, 1, wxEXPAND | wxALL, 6);
    auto* feedsRow = new wxBoxSizer(wxHORIZONTAL);
    auto* feedsHint =
        new wxStaticText(feedsPage, wxID_ANY, "Enter = load/play, Delete = unsubscribe, F5 = refresh, Escape = close");
    DescribeByNote(feedsHint, {subscriptions_});
    feedsRow->Add(feedsHint, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    auto* download = new wxButton(feedsPage, IDC_PODCAST_DOWNLOAD, "&Download");
    auto* downloadAll = new wxButton(feedsPage, IDC_PODCAST_DOWNLOAD_ALL, "Download &All");
    auto* exportButton = new wxButton(feedsPage, IDC_PODCAST_EXPORT_OPML, "&Export OPML...");
    auto* refresh = new wxButton(feedsPage, IDC_PODCAST_REFRESH, "&Refresh");
    for (wxButton* b : {download, downloadAll, exportButton}) feedsRow->Add(b, 0, wxRIGHT, 4);
    feedsRow->Add(refresh, 0);
    feedsSizer->Add(feedsRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    feedsPage->SetSizer(feedsSizer);
    tabs_->AddPage(feedsPage, wxString());

    // Search page: the edit, Search, the hits, the hint and the buttons.
    auto* searchPage = new wxPanel(tabs_);
    auto* searchSizer = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(new wxStaticText(searchPage, wxID_ANY, "&Search iTunes:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    searchText_ = new wxTextCtrl(searchPage, IDC_PODCAST_SEARCH_TEXT, wxEmptyString, wxDefaultPosition,
                                 wxSize(260, -1), wxTE_PROCESS_ENTER);
    searchText_->SetMaxLength(kMaxSearchLength);
    auto* search = new wxButton(searchPage, IDC_PODCAST_SEARCH, "&Search");
    top->Add(searchText_, 1, wxRIGHT, 6);
    top->Add(search, 0);
    searchSizer->Add(top, 0, wxEXPAND | wxALL, 6);
    results_ = new KeyboardList(searchPage, IDC_PODCAST_RESULTS, {{PlainLabel("Search results"), 480}},
                                [this](unsigned row, unsigned) { return wxString(PodcastSearchLineText(state_, row)); });
    results_->SetAccessibleName(Translate("Search results"));
    searchSizer->Add(results_, 1, wxEXPAND | wxLEFT | wxRIGHT, 6);
    auto* searchRow = new wxBoxSizer(wxHORIZONTAL);
    auto* searchHint = new wxStaticText(searchPage, wxID_ANY, "Enter = preview, Escape = close");
    DescribeByNote(searchHint, {results_});
    searchRow->Add(searchHint, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    auto* subscribe = new wxButton(searchPage, IDC_PODCAST_SUBSCRIBE, "S&ubscribe");
    auto* import = new wxButton(searchPage, IDC_PODCAST_IMPORT_OPML, "&Import OPML...");
    auto* addUrl = new wxButton(searchPage, IDC_PODCAST_ADD_URL, "&Add URL...");
    searchRow->Add(subscribe, 0, wxRIGHT, 4);
    searchRow->Add(import, 0, wxRIGHT, 4);
    searchRow->Add(addUrl, 0);
    searchSizer->Add(searchRow, 0, wxEXPAND | wxALL, 6);
    searchPage->SetSizer(searchSizer);
    tabs_->AddPage(searchPage, wxString());

    sizer->Add(tabs_, 1, wxEXPAND | wxALL, 6);
    sizer->Add(new wxButton(this, wxID_CANCEL, "Close"), 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    SetSizerAndFit(sizer);
    SetMinSize(wxSize(400, 250));

    // GTK ties no label to these.
    SetAccessibleName(description_, Translate("Episode description"));
    SetAccessibleName(searchText_, PlainLabel("&Search iTunes:"));

    subscriptions_->SetKeyHandler([this](const wxKeyEvent& key) { return OnSubscriptionsKey(key); });
    subscriptions_->SetActivateHandler([this](int row) { LoadRow(row); });
    episodes_->SetKeyHandler([this](const wxKeyEvent& key) {
      if (!IsEnter(key)) return false;  // Ctrl+arrows and Ctrl+Space are GTK's own
      PlaySelectedEpisodes(state_, episodes_->GetSelectedRows());
      return true;
    });
    episodes_->SetActivateHandler([this](int row) { PlayEpisodeAt(state_, row); });
    episodes_->SetFocusHandler([this](int row) { ShowDescription(row); });
    results_->SetKeyHandler([this](const wxKeyEvent& key) {
      if (!IsEnter(key)) return false;
      PreviewResult(state_, FirstSelected(results_));
      return true;
    });
    results_->SetActivateHandler([this](int row) {
      if (SubscribeResult(state_, row)) ShowSubscriptions();
    });
    // The caret at the start on every visit, after GTK has placed it.
    description_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
      event.Skip();
      CallAfter([this] { TopOfDescription(); });
    });

    download->Bind(wxEVT_BUTTON,
                   [this](wxCommandEvent&) { DownloadSelectedEpisodes(state_, episodes_->GetSelectedRows()); });
    downloadAll->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { DownloadAllEpisodes(state_); });
    exportButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnExport(); });
    refresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRefresh(); });
    search->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSearch(); });
    searchText_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnSearch(); });
    subscribe->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      if (SubscribeResult(state_, FirstSelected(results_))) ShowSubscriptions();
    });
    import->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnImport(); });
    addUrl->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddUrl(); });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& key) {
      if (key.GetKeyCode() == WXK_F5 && !key.HasAnyModifiers()) {
        OnRefresh();
        return;
      }
      key.Skip();
    });
  }

  // --- what the rules changed ----------------------------------------------------

  void ShowSubscriptions() { subscriptions_->ResetRows(static_cast<int>(state_.subscriptions.size())); }

  void ShowEpisodes() {
    episodes_->ResetRows(static_cast<int>(state_.episode_lines.size()));
    if (!state_.episode_lines.empty()) episodes_->SelectRow(0);
    ShowDescription(state_.episode_lines.empty() ? -1 : 0);
  }

  void ShowDescription(int row) {
    description_->ChangeValue(EpisodeDescription(state_, row));
    TopOfDescription();
  }

  void TopOfDescription() {
    description_->SetInsertionPoint(0);
    description_->ShowPosition(0);
  }

  // --- commands ------------------------------------------------------------------

  void LoadRow(int row) {
    // The list is emptied at once; the episodes come when the feed has.
    if (!LoadSubscription(state_, row, [this](bool) {
          ShowEpisodes();
          episodes_->SetFocus();
        }))
      return;
    ShowEpisodes();
  }

  void OnRefresh() {
    if (RefreshSubscription(state_, FirstSelected(subscriptions_), [this](bool) { ShowEpisodes(); })) ShowEpisodes();
  }

  bool OnSubscriptionsKey(const wxKeyEvent& key) {
    const int code = key.GetKeyCode();
    const int row = FirstSelected(subscriptions_);
    if (IsEnter(key)) {
      LoadRow(row);
      return true;
    }
    if ((code == WXK_DELETE || code == WXK_NUMPAD_DELETE) && !key.HasAnyModifiers()) {
      if (UnsubscribeRow(state_, row)) ShowSubscriptions();
      return true;
    }
    const bool up = code == WXK_UP || code == WXK_NUMPAD_UP;
    const bool down = code == WXK_DOWN || code == WXK_NUMPAD_DOWN;
    if (key.GetModifiers() == wxMOD_CONTROL && (up || down)) {
      const int target = MoveSubscription(state_, row, up ? -1 : 1);
      if (target >= 0) {
        ShowSubscriptions();
        subscriptions_->SelectRow(target);
      }
      return true;
    }
    return false;
  }

  void OnSearch() {
    const std::wstring text = searchText_->GetValue().Left(kMaxSearchLength).ToStdWstring();
    if (text.empty()) return;
    results_->ResetRows(0);
    SearchPodcasts(state_, text, [this](bool found) {
      results_->ResetRows(static_cast<int>(state_.results.size()));
      if (!found) return;
      results_->SelectRow(0);
      results_->SetFocus();
    });
  }

  void OnAddUrl() {
    AddPodcastRequest request;
    {
      AddPodcastDialog dialog(this);
      if (dialog.ShowModal() != wxID_OK) return;
      request = std::move(dialog.request);
    }
    AddPodcastFromRequest(state_, request, [this](bool added) {
      if (added) ShowSubscriptions();
    });
    // Used for that one fetch; not kept in this window either.
    request.password.assign(request.password.size(), L'\0');
  }

  void OnImport() {
    wxFileDialog dialog(this, Translate("Import OPML"), wxEmptyString, wxEmptyString,
                        CaseFoldedFilter("OPML Files (*.opml;*.xml)|*.opml;*.xml|All Files (*.*)|*"),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return;
    ImportOpmlFile(state_, dialog.GetPath().ToStdWstring(), [this](bool changed) {
      if (changed) ShowSubscriptions();
    });
  }

  void OnExport() {
    if (!CanExportOpml(state_)) return;
    const std::wstring path = AskExportPath(this, Translate("Export OPML"), "podcasts.opml",
                                            "OPML Files (*.opml)|*.opml|All Files (*.*)|*", &WithOpmlExtension);
    if (!path.empty()) ExportOpmlFile(state_, path);
  }

  wxNotebook* tabs_ = nullptr;
  KeyboardList* subscriptions_ = nullptr;
  KeyboardList* episodes_ = nullptr;
  wxTextCtrl* description_ = nullptr;
  wxTextCtrl* searchText_ = nullptr;
  KeyboardList* results_ = nullptr;
  PodcastsDialogState state_ = OpenPodcastsDialogState();  // this run's
  // After the state it fills: gone first, so no answer meets a state half gone.
  DialogJob job_;
  DialogJob searchJob_;
  DialogJob previewJob_;
  DialogJob addJob_;
  DialogJob importJob_;
};

void RunPodcastsDialog() {
  PodcastsWindow dialog(GetOwnerWindow());
  dialog.ShowModal();
}

}  // namespace

void InstallPodcastsDialog() { SetPodcastsDialog(&RunPodcastsDialog); }
