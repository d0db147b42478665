// The list every dialog shows its rows in: a native GTK tree view, which the
// screen reader reads, filled from the owner's data on demand and giving the
// owner every key before GTK sees it.
//
//   auto* label = new wxStaticText(this, wxID_ANY, "&Bookmarks:");  // first: it names the list
//   auto* list = new KeyboardList(this, IDC_BOOKMARK_LIST, {{"Title", 300}, {"Position", 90}},
//                                 [this](unsigned row, unsigned column) { return Cell(row, column); });
//   list->ResetRows(static_cast<int>(bookmarks.size()));
//   list->SelectRow(0);
//   list->SetKeyHandler([this](const wxKeyEvent& key) { return OnListKey(key); });
//   list->SetActivateHandler([this](int row) { PlayBookmark(row); });
//   playButton->SetDefault();  // Enter on the list presses it
//
// Keys. Every key, modifiers and Escape included, goes to the key handler
// first; a key it takes goes nowhere else. A key it leaves:
//   Enter (either one, any modifiers) presses the dialog's default button
//     (wxTopLevelWindow::GetDefaultItem(), when shown and enabled) and does
//     nothing when there is none;
//   Space (without Ctrl or Alt) makes the focused row the one selected row;
//   any other key goes on as usual: Escape and Tab to the dialog; arrows,
//     Home, End, the page keys, Shift and Ctrl with them, Ctrl+Space
//     (toggles the focused row) and Ctrl+A (selects all) of a multiple list
//     to GTK.
// No key ever activates a row, and typing does not search the rows. Only a
// double click activates (the activate handler). A move key in a list
// without rows gives the empty-list notice (SetEmptyListNotice).
//
// Rows are the owner's: the list asks for the text of the cells it draws.
// Change the data first, then tell the list (RowsInserted, RowsRemoved,
// RowsChanged, ResetRows). Row numbers are 0-based, -1 means none; calls
// with rows out of range change nothing and return false. Select a row
// before the dialog shows: a list that takes the focus with no focused row
// gets its caret on the first row from GTK.
//
// Header. The columns' titles show above the rows; when no column has a
// title there is no header.
//
// Size. The list asks for its columns' width and about ten rows; a dialog
// that wants another size sets it (SetMinSize, the sizer).
//
// Name. Created just after a wxStaticText, the list is named by that label
// (without its mnemonic; the mnemonic moves the focus to the list), also
// once the label is translated; without one, give the name with
// SetAccessibleName, which the label then no longer changes.
#pragma once

#include <wx/dataview.h>

#include <functional>
#include <vector>

struct KeyboardListColumn {
  wxString title;
  int width = 100;  // pixels
};

class KeyboardList : public wxDataViewCtrl {
 public:
  enum class Selection { Single, Multiple };
  using CellText = std::function<wxString(unsigned row, unsigned column)>;
  // True when the owner took the key.
  using KeyHandler = std::function<bool(const wxKeyEvent& key)>;
  using RowHandler = std::function<void(int row)>;
  using SelectionHandler = std::function<void()>;

  KeyboardList(wxWindow* parent, wxWindowID id, const std::vector<KeyboardListColumn>& columns, CellText cellText,
               Selection selection = Selection::Single);
  ~KeyboardList() override;

  void SetKeyHandler(KeyHandler handler) { keyHandler_ = std::move(handler); }
  void SetActivateHandler(RowHandler handler) { activateHandler_ = std::move(handler); }
  // Called when the user changed the selection (keys, mouse); never during
  // the owner's own calls below, after which it reads GetSelectedRows.
  void SetSelectionHandler(SelectionHandler handler) { selectionHandler_ = std::move(handler); }
  // Called with the new focused row when the user moved the caret (keys,
  // mouse; in a multiple list Ctrl with an arrow moves it alone), never
  // during the owner's own calls.
  void SetFocusHandler(RowHandler handler) { focusHandler_ = std::move(handler); }
  // The screen reader's name of a list without a label before it.
  void SetAccessibleName(const wxString& name);
  // What every list says when a move key (an arrow, Home, End, a page key)
  // finds no row: GTK's tree view says nothing then. Set once at start.
  static void SetEmptyListNotice(void (*notice)());

  int GetRowCount() const;
  // The data gained `count` rows from row `first` on (first may be the count: appended).
  bool RowsInserted(int first, int count = 1);
  bool RowsRemoved(int first, int count = 1);
  // The texts of these rows changed.
  bool RowsChanged(int first, int count = 1);
  // The data is now `count` other rows: selection and focused row are gone.
  void ResetRows(int count);

  // Row `row` becomes the only selected row and the focused one, scrolled
  // into view; the screen reader reads it when the list has the focus.
  bool SelectRow(int row);
  // These rows selected (a multiple list; a single list takes one row), the
  // first one given focused and scrolled into view.
  bool SelectRows(const std::vector<int>& rows);
  // Ascending.
  std::vector<int> GetSelectedRows() const;
  // The row with the caret, the one the screen reader reads; -1 when none.
  int GetFocusedRow() const;

 private:
  class Model;

  void OnCharHook(wxKeyEvent& key);
  void PressDefaultButton();
  void NameFromLabelBefore();

  Model* model_ = nullptr;  // owned by the control (reference counted)
  bool multiple_ = false;
  bool ownCall_ = false;  // inside the owner's call: the change is not the user's
  KeyHandler keyHandler_;
  RowHandler activateHandler_;
  SelectionHandler selectionHandler_;
  RowHandler focusHandler_;
};
