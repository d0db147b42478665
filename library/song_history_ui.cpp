// The Song History window: title and time in two columns (GTK rows have no
// tab stops), Copy, Clear and Close.
#include "library/song_history_ui.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "base/memory.h"
#include "core/translate_ui.h"
#include "library/song_history.h"
#include "platform/desktop/keyboard_list_ui.h"
#include "platform/desktop/owner_window_ui.h"
#include "platform/desktop/ui_helpers_ui.h"

namespace {

// A modal dialog that keeps its own SongHistoryView. The list pulls each cell's text through Cell,
// so it shows view_ as loaded at opening or after a clear, not later database changes.
class SongHistoryDialog : public wxDialog {
 public:
  explicit SongHistoryDialog(wxWindow* owner)
      : wxDialog(owner, IDD_SONG_HISTORY, "Song History", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
        view_(OpenSongHistoryView()) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, "Recent songs captured from stream metadata (Ctrl+C to copy):"), 0,
               wxLEFT | wxRIGHT | wxTOP, 7);
    // Two columns, title 430 wide and time 170, with empty headings; the callback captures this,
    // so it reads the dialog's current view_.
    list_ = new KeyboardList(this, IDC_HISTORY_LIST, {{wxString(), 430}, {wxString(), 170}},
                             [this](unsigned row, unsigned column) { return Cell(row, column); });
    list_->SetMinSize(wxSize(640, 360));
    sizer->Add(list_, 1, wxALL | wxEXPAND, 7);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* copy = new wxButton(this, IDC_HISTORY_COPY, "&Copy");
    auto* clear = new wxButton(this, IDC_HISTORY_CLEAR, "C&lear");
    auto* close = new wxButton(this, wxID_CANCEL, "Close");
    buttons->Add(copy, 0, wxRIGHT, 5);
    buttons->Add(clear, 0);
    buttons->AddStretchSpacer();
    buttons->Add(close, 0);
    sizer->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 7);
    SetSizerAndFit(sizer);
    SetMinSize(wxSize(300, 200));
    TranslateDialog(this);
    close->SetDefault();  // Enter on the list closes

    copy->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CopySelected(); });
    clear->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      // The rows are refilled only when the history was emptied; on No they stay as they were.
      // Focus returns to the list either way.
      if (ClearSongHistoryView(view_)) Fill();
      list_->SetFocus();
    });
    list_->SetKeyHandler([this](const wxKeyEvent& key) {
      // Ctrl+C without Alt copies and consumes the key; returning false leaves every other key to
      // the list.
      if (key.GetKeyCode() == 'C' && key.ControlDown() && !key.AltDown()) {
        CopySelected();
        return true;
      }
      return false;
    });
    Fill();
    list_->SetFocus();
  }

  KeyboardList* list() const { return list_; }

 private:
  wxString Cell(unsigned row, unsigned column) const {
    // A row past the view gives an empty cell instead of indexing out of range.
    if (row >= view_.rows()) return wxString();
    return column == 0 ? wxString(view_.title(row)) : wxString(view_.time(row));
  }

  void Fill() {
    // The first row is selected so Copy works at once; an empty view selects nothing, and Copy
    // then does nothing.
    list_->ResetRows(static_cast<int>(view_.rows()));
    if (view_.rows() > 0) list_->SelectRow(0);
  }

  void CopySelected() {
    const std::vector<int> rows = list_->GetSelectedRows();
    // Only the first selected row is copied; with none, -1 is passed, which CopySongHistoryRow
    // refuses.
    CopySongHistoryRow(view_, rows.empty() ? -1 : rows.front(), &WriteClipboardText);
  }

  SongHistoryView view_;
  KeyboardList* list_ = nullptr;
};

void ShowDialog() {
  {
    SongHistoryDialog dialog(GetOwnerWindow());
    dialog.ShowModal();
  }
  // What the rows and the toolkit freed goes back to the system, not kept
  // for later by the C library.
  Database::ReleaseMemory();
  ReturnFreedMemory();
}

}  // namespace

// ShowSongHistoryDialog does nothing until this has run.
void InstallSongHistoryDialog() { SetSongHistoryDialogWindow(&ShowDialog); }
