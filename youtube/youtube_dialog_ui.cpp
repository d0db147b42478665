// The YouTube dialog's window: the edit field, the results list, and Load
// More, Download and Close on one row at the bottom. Modeless: it is created
// at each opening and destroyed by Close, Escape or its close box (a
// modeless wx dialog's Cancel would only hide it). The behaviour is in
// youtube_dialog.cpp.
#include "youtube/youtube_dialog_ui.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/menuitem.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/translate.h"
#include "core/translate_ui.h"
#include "platform/desktop/keyboard_list_ui.h"
#include "platform/desktop/owner_window_ui.h"
#include "platform/desktop/ui_helpers_ui.h"
#include "youtube/youtube_dialog.h"

namespace {

// The same limit that SubmitYouTubeQuery cuts the text to.
constexpr unsigned kMaxQueryLength = 511;

class YouTubeWindow;
// The one live window, or null; cleared by Forget before Destroy, so RaiseOpenDialog never reaches
// a closing window.
YouTubeWindow* g_open = nullptr;

// The translated label without its "&" mnemonic, for accessible and column names.
wxString LabelName(const char* key) { return wxStripMenuCodes(Translate(key)); }

class YouTubeWindow : public wxDialog {
 public:
  // The view's hooks are captureless lambdas turned into function pointers; each casts the window
  // pointer back, so view_.window must be this before any hook runs.
  explicit YouTubeWindow(wxWindow* owner)
      : wxDialog(owner, IDD_YOUTUBE, "YouTube", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    view_.window = this;
    view_.search = &search_;
    view_.more = &more_;
    view_.download = &download_;
    view_.refresh = [](void* w) { static_cast<YouTubeWindow*>(w)->RefreshResults(); };
    view_.select = [](void* w, int row) { static_cast<YouTubeWindow*>(w)->results_->SelectRow(row); };
    view_.selection = [](void* w) {
      const std::vector<int> rows = static_cast<YouTubeWindow*>(w)->results_->GetSelectedRows();
      // The first selected row, or -1 when none.
      return rows.empty() ? -1 : rows.front();
    };
    // Emptied before the list is built and counted, so an earlier session's results never show.
    OnYouTubeDialogOpened();
    BuildControls();
    TranslateDialog(this);
    SetAccessibleName(query_, LabelName("&Search or paste URL:"));
    RefreshResults();
    // The close box takes the same path as Close, so the window is destroyed, not hidden.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { CloseWindow(); });
  }
  // After CloseWindow, g_open is no longer this, so this second Forget does nothing.
  ~YouTubeWindow() override { Forget(); }

  void FocusQuery() { query_->SetFocus(); }

 private:
  // Forgotten at once: Destroy() deletes the window only later, and Ctrl+Y
  // meanwhile must open a new one. Its runs end with it.
  void Forget() {
    if (g_open != this) return;
    g_open = nullptr;
    // All three jobs end here, so no completion reaches a window that is going.
    search_.Cancel();
    more_.Cancel();
    EndYouTubeDownload(download_);
    OnYouTubeDialogClosed();
  }
  void CloseWindow() {
    Forget();
    // Destroy deletes only later; g_open is already null, so Ctrl+Y opens a new window meanwhile.
    Destroy();
  }

  void BuildControls() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, "&Search or paste URL:"), 0, wxLEFT | wxRIGHT | wxTOP, 7);
    // Enter raises wxEVT_TEXT_ENTER for the handler below instead of reaching the dialog.
    query_ = new wxTextCtrl(this, IDC_YT_QUERY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    query_->SetMaxLength(kMaxQueryLength);
    sizer->Add(query_, 0, wxEXPAND | wxALL, 7);
    sizer->Add(new wxStaticText(this, wxID_ANY, "&Results:"), 0, wxLEFT | wxRIGHT, 7);
    // The list asks for each row's text by index from the shared state, with an empty string for a
    // row beyond it.
    results_ = new KeyboardList(this, IDC_YT_RESULTS, {{LabelName("&Results:"), 520}}, [](unsigned row, unsigned) {
      const auto& results = YouTubeDialog().results;
      return row < results.size() ? wxString(YouTubeResultLine(results[row])) : wxString();
    });
    sizer->Add(results_, 1, wxEXPAND | wxALL, 7);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    loadMore_ = new wxButton(this, IDC_YT_LOAD_MORE, "&Load More");
    auto* download = new wxButton(this, IDC_YT_DOWNLOAD, "&Download");
    // The cancel id makes Escape press this button, whose handler destroys the window.
    auto* close = new wxButton(this, wxID_CANCEL, "Close");
    buttons->Add(loadMore_, 0, wxRIGHT, 6);
    buttons->Add(download, 0);
    buttons->AddStretchSpacer();
    buttons->Add(close, 0);
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 7);
    SetSizer(sizer);
    SetMinSize(wxSize(400, 300));
    SetSize(ConvertDialogToPixels(wxSize(350, 280)));
    // No default button: GTK's list would press it on Enter as well.
    SetDefaultItem(nullptr);

    query_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { SubmitYouTubeQuery(view_, query_->GetValue().ToStdWstring()); });
    results_->SetKeyHandler([this](const wxKeyEvent& key) {
      const int code = key.GetKeyCode();
      // Other keys return false and are handled as usual.
      if (code != WXK_RETURN && code != WXK_NUMPAD_ENTER) return false;
      PlaySelectedResult(view_);
      return true;
    });
    results_->SetActivateHandler([this](int) { PlaySelectedResult(view_); });
    results_->SetSelectionHandler([this] {
      const std::vector<int> rows = results_->GetSelectedRows();
      // Only a single selection of the last row starts the automatic load.
      if (rows.size() == 1 && rows.front() + 1 == results_->GetRowCount()) StartAutoLoadMore(view_, rows.front());
    });
    loadMore_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { LoadMoreResults(view_); });
    download->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { DownloadSelectedResult(view_); });
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CloseWindow(); });
  }

  void RefreshResults() {
    // The row count and Load More's state come from the shared state, never from the controls.
    results_->ResetRows(static_cast<int>(YouTubeDialog().results.size()));
    loadMore_->Enable(YouTubeCanLoadMore());
  }

  // Owned by the window; Forget cancels them before it goes.
  DialogJob search_;
  DialogJob more_;
  DialogJob download_;
  YouTubeDialogView view_;
  wxTextCtrl* query_ = nullptr;
  KeyboardList* results_ = nullptr;
  wxButton* loadMore_ = nullptr;
};

bool RaiseOpenDialog() {
  if (!g_open) return false;
  g_open->Show();
  g_open->Raise();
  g_open->FocusQuery();
  return true;
}

void OpenDialog() {
  // Replaces g_open without a check: ShowYouTubeDialog calls this only after raise found no
  // window.
  g_open = new YouTubeWindow(GetMainWindow());
  g_open->Show();
  // GTK gives the focus only once the window is mapped.
  YouTubeWindow* shown = g_open;
  // The focus is set on a later turn of the event loop, and only if this window is still the open
  // one.
  wxTheApp->CallAfter([shown] {
    if (g_open == shown) shown->FocusQuery();
  });
}

}  // namespace

void InstallYouTubeDialog() { SetYouTubeDialogWindow({&RaiseOpenDialog, &OpenDialog}); }
