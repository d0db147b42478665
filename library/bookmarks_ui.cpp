// The Bookmarks window: a choice between the current file's bookmarks and
// all of them, and the list to jump from or delete in.
#include "library/bookmarks_ui.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "base/memory.h"
#include "core/database.h"
#include "core/translate.h"
#include "core/translate_ui.h"
#include "library/bookmarks.h"
#include "platform/desktop/keyboard_list_ui.h"
#include "platform/desktop/owner_window_ui.h"
#include "platform/desktop/ui_helpers_ui.h"

namespace {

// A label's text as a control's name: no mnemonic, no closing colon.
wxString LabelName(const wxStaticText* label) {
  wxString name = label->GetLabelText();
  name.Trim();
  if (name.EndsWith(":")) name.RemoveLast();
  return name.Trim();
}

class BookmarksDialog : public wxDialog {
 public:
  explicit BookmarksDialog(wxWindow* owner)
      : wxDialog(owner, IDD_BOOKMARKS, "Bookmarks", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
        view_(OpenBookmarksView()) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, "Enter = jump, Delete = remove, Escape = close"), 0,
               wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 7);
    list_ = new KeyboardList(this, IDC_BOOKMARK_LIST, {{wxString(), 540}}, [this](unsigned row, unsigned) {
      return row < view_.shown.size() ? wxString(view_.display(row)) : wxString();
    });
    list_->SetMinSize(wxSize(560, 330));
    sizer->Add(list_, 1, wxALL | wxEXPAND, 7);
    // The choice below the list it filters: the dialog opens on the list, and
    // Tab goes on down the window (the choice, then Close) as it is laid out.
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    auto* filterLabel = new wxStaticText(this, wxID_ANY, "&Show:");
    bottom->Add(filterLabel, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
    filter_ = new wxChoice(this, IDC_BOOKMARK_FILTER);
    filter_->Append(wxString(Translate("Current file")));
    filter_->Append(wxString(Translate("All bookmarks")));
    filter_->SetSelection(view_.showAll ? 1 : 0);
    bottom->Add(filter_, 0, wxALIGN_CENTER_VERTICAL);
    bottom->AddStretchSpacer();
    auto* close = new wxButton(this, wxID_CANCEL, "Close");
    bottom->Add(close, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(bottom, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 7);
    SetSizerAndFit(sizer);
    SetMinSize(wxSize(300, 200));
    TranslateDialog(this);
    list_->SetAccessibleName(Translate("Bookmarks"));
    // GTK names a drop-down by its chosen item: the screen reader would say
    // "Current file" with nothing to tell what it chooses.
    SetAccessibleName(filter_, LabelName(filterLabel));
    SetDefaultItem(nullptr);

    filter_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
      view_.showAll = filter_->GetSelection() == 1;
      Refill();
      list_->SetFocus();
    });
    list_->SetKeyHandler([this](const wxKeyEvent& key) { return OnKey(key); });
    list_->SetActivateHandler([this](int row) { Jump(row); });
    Refill();
    list_->SetFocus();
  }

  KeyboardList* list() const { return list_; }

 private:
  void Refill() {
    FillBookmarks(view_);
    list_->ResetRows(static_cast<int>(view_.shown.size()));
    if (!view_.shown.empty()) list_->SelectRow(0);
  }

  int SelectedRow() const {
    const std::vector<int> rows = list_->GetSelectedRows();
    return rows.empty() ? -1 : rows.front();
  }

  void Jump(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= view_.shown.size()) return;
    const Bookmark bookmark = view_.bookmark(static_cast<std::size_t>(row));
    JumpToBookmark(bookmark);
    EndModal(wxID_OK);
  }

  bool OnKey(const wxKeyEvent& key) {
    const int code = key.GetKeyCode();
    if (key.HasAnyModifiers()) return false;
    if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER) {
      Jump(SelectedRow());
      return true;
    }
    if (code == WXK_DELETE || code == WXK_NUMPAD_DELETE) {
      const int row = SelectedRow();
      const int next = DeleteBookmarkRow(view_, row);
      if (next == -2) return true;
      list_->RowsRemoved(row);
      if (next >= 0) list_->SelectRow(next);
      return true;
    }
    return false;
  }

  BookmarksView view_;
  wxChoice* filter_ = nullptr;
  KeyboardList* list_ = nullptr;
};

void ShowDialog() {
  {
    BookmarksDialog dialog(GetOwnerWindow());
    dialog.ShowModal();
  }
  // What the rows and the toolkit freed goes back to the system, not kept
  // for later by the C library.
  Database::ReleaseMemory();
  ReturnFreedMemory();
}

}  // namespace

void InstallBookmarksDialog() { SetBookmarksDialogWindow(&ShowDialog); }
