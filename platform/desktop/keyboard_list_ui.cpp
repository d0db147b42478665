#include "platform/desktop/keyboard_list_ui.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <algorithm>

#include "base/text.h"
#include "platform/desktop/ui_helpers_ui.h"

namespace {

// GLib's slice allocator (before GLib 2.76) keeps every block it has handed
// out for reuse and never gives a page back: the tree of rows the toolkit
// builds for a list of 100 000 rows stays resident, 6 MB, after the list is
// gone. Told before GLib's own start-up code runs (an executable's
// pre-initialisers come before every library's), it takes its blocks from
// malloc instead, whose freed pages a closing dialog hands back.
void SlicesFromMalloc(int, char**, char**) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  g_slice_set_config(G_SLICE_CONFIG_ALWAYS_MALLOC, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

// In every program that shows a list, as this file is linked into it.
__attribute__((section(".preinit_array"), used)) static void (*g_slices_from_malloc)(int, char**, char**) =
    &SlicesFromMalloc;

// Rows are asked for as they are drawn, so a long list costs only what shows.
class KeyboardList::Model : public wxDataViewVirtualListModel {
 public:
  Model(unsigned columns, CellText cellText) : columns_(columns), cellText_(std::move(cellText)) {}

  unsigned GetColumnCount() const override { return columns_; }
  wxString GetColumnType(unsigned) const override { return "string"; }
  void GetValueByRow(wxVariant& value, unsigned row, unsigned column) const override {
    wxString text = cellText_ ? cellText_(row, column) : wxString();
    // A file name that is not UTF-8 keeps its bytes as lone surrogates, which
    // GTK cannot show: they are read as Latin-1.
    const std::wstring_view wide(text.wc_str(), text.length());
    if (HasKeptBytes(wide)) text = wxString(ReadableText(wide));
    value = text;
  }
  bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }

 private:
  unsigned columns_;
  CellText cellText_;
};

namespace {

GtkTreeView* TreeViewOf(const KeyboardList* list) {
  return GTK_TREE_VIEW(const_cast<KeyboardList*>(list)->GtkGetTreeView());
}

// GTK reports selection changes of our own calls too (and some that change
// nothing, while rows are removed); the owner hears only the user's.
struct OwnChange {
  explicit OwnChange(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
  ~OwnChange() { flag_ = was_; }
  bool& flag_;
  bool was_;
};

// GTK reports as focused only the cursor's cell in its focus column. It
// picks that column, and the cell in it, when the tree view takes the focus
// while realized; a list given the focus before (in a dialog's constructor)
// would have none, so no row would be read as focused, and its first arrow
// key would go to focusing the cell instead of moving. The cursor is set
// with both, as GTK would have them.
void SetCursorOnFirstCell(GtkTreeView* view, GtkTreePath* path) {
  GtkTreeViewColumn* column = gtk_tree_view_get_column(view, 0);
  GtkCellRenderer* cell = nullptr;
  if (column) {
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
    if (cells) cell = GTK_CELL_RENDERER(cells->data);
    g_list_free(cells);
  }
  gtk_tree_view_set_cursor_on_cell(view, path, column, cell, FALSE);
}

// Set on the tree view while its name is the text of the label before it.
constexpr char kNamedByLabel[] = "tb-named-by-label";

// The id of the list's own "cursor-changed" handler, kept on the tree view.
constexpr char kCursorHandler[] = "tb-cursor-handler";

bool IsKeyEvent(const GdkEvent* event) {
  return event && (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE);
}

}  // namespace

KeyboardList::KeyboardList(wxWindow* parent, wxWindowID id, const std::vector<KeyboardListColumn>& columns,
                           CellText cellText, Selection selection)
    : wxDataViewCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                     selection == Selection::Multiple ? wxDV_MULTIPLE : wxDV_SINGLE),
      multiple_(selection == Selection::Multiple) {
  model_ = new Model(static_cast<unsigned>(columns.size()), std::move(cellText));
  AssociateModel(model_);
  model_->DecRef();
  int width = 0;
  for (unsigned i = 0; i < columns.size(); ++i) {
    AppendTextColumn(columns[i].title, i, wxDATAVIEW_CELL_INERT, columns[i].width, wxALIGN_NOT, wxDATAVIEW_COL_RESIZABLE);
    width += columns[i].width;
  }
  // Columns without titles get no header: GTK would put an unnamed header
  // button in the Tab chain, between the list and the control before it.
  if (std::all_of(columns.begin(), columns.end(), [](const KeyboardListColumn& c) { return c.title.empty(); }))
    gtk_tree_view_set_headers_visible(TreeViewOf(this), FALSE);
  // A titled header is read with the list but is no stop of its own:
  // Shift+Tab from the rows goes where Tab came from. GTK makes a header
  // focusable while it is clickable, which wx turns on again after us; the
  // list sorts by no column, so it stays off.
  for (unsigned i = 0; i < columns.size(); ++i) {
    GtkTreeViewColumn* column = gtk_tree_view_get_column(TreeViewOf(this), static_cast<gint>(i));
    if (!column) continue;
    gtk_tree_view_column_set_clickable(column, FALSE);
    g_signal_connect(column, "notify::clickable", G_CALLBACK(+[](GtkTreeViewColumn* c, GParamSpec*, gpointer) {
                       if (gtk_tree_view_column_get_clickable(c)) gtk_tree_view_column_set_clickable(c, FALSE);
                     }),
                     nullptr);
  }
  // Every column and a few rows show unless the dialog sizes the list itself;
  // wx's default would squeeze a short list below its scroll bars.
  SetInitialSize(wxSize(width + 2 * GetCharWidth(), 12 * GetCharHeight()));

  // GTK's type-ahead would move the caret on letters the owner leaves, and
  // its Ctrl+F search opens a popup that takes the keys, even with type-ahead off.
  gtk_tree_view_set_enable_search(TreeViewOf(this), FALSE);
  g_signal_connect(GtkGetTreeView(), "start-interactive-search", G_CALLBACK(+[](GtkWidget* view, gpointer) {
                     g_signal_stop_emission_by_name(view, "start-interactive-search");
                     return FALSE;
                   }),
                   nullptr);
  NameFromLabelBefore();

  Bind(wxEVT_CHAR_HOOK, &KeyboardList::OnCharHook, this);
  Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent& event) {
    // Keys never reach GTK's activation (the char hook keeps them), but a key
    // that slipped through must not activate either: only the mouse does.
    GdkEvent* current = gtk_get_current_event();
    const bool byKey = IsKeyEvent(current);
    if (current) gdk_event_free(current);
    if (byKey || !activateHandler_ || !event.GetItem().IsOk()) return;
    activateHandler_(static_cast<int>(model_->GetRow(event.GetItem())));
  });
  // wx reports no caret move that leaves the selection alone (Ctrl+Down in
  // a multiple list); GTK's tree view does.
  const gulong cursorHandler = g_signal_connect(
      GtkGetTreeView(), "cursor-changed", G_CALLBACK(+[](GtkTreeView*, gpointer data) {
        auto* list = static_cast<KeyboardList*>(data);
        if (!list->ownCall_ && list->focusHandler_) list->focusHandler_(list->GetFocusedRow());
      }),
      this);
  g_object_set_data(G_OBJECT(GtkGetTreeView()), kCursorHandler, GSIZE_TO_POINTER(cursorHandler));
  Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent&) {
    if (!ownCall_ && selectionHandler_) selectionHandler_();
  });
}

// The tree view goes after this object's members: GTK must not call back into them.
KeyboardList::~KeyboardList() {
  const gulong handler = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(GtkGetTreeView()), kCursorHandler));
  if (handler) g_signal_handler_disconnect(GtkGetTreeView(), handler);
}

void KeyboardList::NameFromLabelBefore() {
  auto* label = dynamic_cast<wxStaticText*>(GetPrevSibling());
  if (!label) return;
  SetAccessibleName(label->GetLabelText());
  // wx points the label's mnemonic (and so GTK's label-for relation) at the
  // scrolled window around the tree view, whenever it orders the dialog's tab
  // chain; the tree view is what takes the focus and what Orca reads.
  auto* widget = static_cast<GtkWidget*>(label->GetHandle());
  if (!GTK_IS_LABEL(widget)) return;
  gtk_label_set_mnemonic_widget(GTK_LABEL(widget), GtkGetTreeView());
  g_signal_connect_object(widget, "notify::mnemonic-widget", G_CALLBACK(+[](GtkLabel* l, GParamSpec*, GtkWidget* view) {
                            if (gtk_label_get_mnemonic_widget(l) == gtk_widget_get_parent(view))
                              gtk_label_set_mnemonic_widget(l, view);
                          }),
                          GtkGetTreeView(), GConnectFlags(0));
  // Dialogs translate their labels after building: the name follows the
  // label's text until the owner names the list itself.
  g_object_set_data(G_OBJECT(GtkGetTreeView()), kNamedByLabel, GINT_TO_POINTER(1));
  g_signal_connect_object(widget, "notify::label", G_CALLBACK(+[](GtkLabel* l, GParamSpec*, GtkWidget* view) {
                            if (g_object_get_data(G_OBJECT(view), kNamedByLabel))
                              atk_object_set_name(gtk_widget_get_accessible(view), gtk_label_get_text(l));
                          }),
                          GtkGetTreeView(), GConnectFlags(0));
}

void KeyboardList::SetAccessibleName(const wxString& name) {
  g_object_set_data(G_OBJECT(GtkGetTreeView()), kNamedByLabel, nullptr);
  ::SetAccessibleName(this, name);
}

namespace {
void (*g_empty_list_notice)() = nullptr;

bool IsMoveKey(int code) {
  switch (code) {
    case WXK_UP: case WXK_DOWN: case WXK_HOME: case WXK_END: case WXK_PAGEUP: case WXK_PAGEDOWN:
    case WXK_NUMPAD_UP: case WXK_NUMPAD_DOWN: case WXK_NUMPAD_HOME: case WXK_NUMPAD_END:
    case WXK_NUMPAD_PAGEUP: case WXK_NUMPAD_PAGEDOWN:
      return true;
    default:
      return false;
  }
}
}  // namespace

void KeyboardList::SetEmptyListNotice(void (*notice)()) { g_empty_list_notice = notice; }

void KeyboardList::OnCharHook(wxKeyEvent& key) {
  if (keyHandler_ && keyHandler_(key)) return;
  const int code = key.GetKeyCode();
  if (IsMoveKey(code) && !key.AltDown() && GetRowCount() == 0) {
    if (g_empty_list_notice) g_empty_list_notice();
    return;
  }
  if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER) {
    PressDefaultButton();
    return;
  }
  if ((code == WXK_SPACE || code == WXK_NUMPAD_SPACE) && !key.ControlDown() && !key.AltDown()) {
    const int focused = GetFocusedRow();
    if (focused < 0) return;
    const std::vector<int> before = GetSelectedRows();
    SelectRow(focused);
    if (selectionHandler_ && GetSelectedRows() != before) selectionHandler_();
    return;
  }
  key.Skip();
}

void KeyboardList::PressDefaultButton() {
  auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this));
  auto* button = top ? dynamic_cast<wxButton*>(top->GetDefaultItem()) : nullptr;
  if (!button || !button->IsShown() || !button->IsEnabled()) return;
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->HandleWindowEvent(click);
}

int KeyboardList::GetRowCount() const { return static_cast<int>(model_->GetCount()); }

bool KeyboardList::RowsInserted(int first, int count) {
  if (first < 0 || count < 0 || first > GetRowCount()) return false;
  const OwnChange own(ownCall_);
  for (int i = 0; i < count; ++i) model_->RowInserted(static_cast<unsigned>(first + i));
  return true;
}

bool KeyboardList::RowsRemoved(int first, int count) {
  if (first < 0 || count < 0 || first + count > GetRowCount()) return false;
  const OwnChange own(ownCall_);
  // From the last, so each removed row number is still what the caller meant.
  for (int row = first + count - 1; row >= first; --row) model_->RowDeleted(static_cast<unsigned>(row));
  return true;
}

bool KeyboardList::RowsChanged(int first, int count) {
  if (first < 0 || count < 0 || first + count > GetRowCount()) return false;
  const OwnChange own(ownCall_);
  for (int row = first; row < first + count; ++row) model_->RowChanged(static_cast<unsigned>(row));
  return true;
}

void KeyboardList::ResetRows(int count) {
  const OwnChange own(ownCall_);
  model_->Reset(static_cast<unsigned>(std::max(count, 0)));
}

bool KeyboardList::SelectRow(int row) { return SelectRows({row}); }

bool KeyboardList::SelectRows(const std::vector<int>& rows) {
  if (rows.empty() || (!multiple_ && rows.size() > 1)) return false;
  const int count = GetRowCount();
  for (int row : rows) {
    if (row < 0 || row >= count) return false;
  }
  GtkTreeView* view = TreeViewOf(this);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
  const OwnChange own(ownCall_);
  // Setting the cursor leaves its row the only one selected and moves the
  // accessible focus there, which Orca reads.
  GtkTreePath* focused = gtk_tree_path_new_from_indices(rows.front(), -1);
  SetCursorOnFirstCell(view, focused);
  for (size_t i = 1; i < rows.size(); ++i) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(rows[i], -1);
    gtk_tree_selection_select_path(selection, path);
    gtk_tree_path_free(path);
  }
  // Before the list is shown GTK keeps the request until it has a size.
  gtk_tree_view_scroll_to_cell(view, focused, nullptr, FALSE, 0, 0);
  gtk_tree_path_free(focused);
  return true;
}

std::vector<int> KeyboardList::GetSelectedRows() const {
  std::vector<int> rows;
  gtk_tree_selection_selected_foreach(
      gtk_tree_view_get_selection(TreeViewOf(this)),
      [](GtkTreeModel*, GtkTreePath* path, GtkTreeIter*, gpointer data) {
        static_cast<std::vector<int>*>(data)->push_back(gtk_tree_path_get_indices(path)[0]);
      },
      &rows);
  std::sort(rows.begin(), rows.end());
  return rows;
}

int KeyboardList::GetFocusedRow() const {
  GtkTreePath* path = nullptr;
  gtk_tree_view_get_cursor(TreeViewOf(this), &path, nullptr);
  if (!path) return -1;
  const int row = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  return row < GetRowCount() ? row : -1;
}
