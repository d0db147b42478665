// The shared keyboard list in a real dialog under Xvfb: keys pressed through
// the X server (xdotool), what reaches the owner, the dialog and GTK, and
// what the accessibility bus reports to a screen reader.
#include "platform/desktop/keyboard_list_ui.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/process.h"
#include "tests/support/modal_dialog_ui.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/wx_test_env.h"
#include "tests/support/x11_window.h"

namespace {

using testenv::PumpUntil;

using Selection = KeyboardList::Selection;

const char* const kWords[] = {"Alpha", "Bravo",  "Charlie", "Delta",  "Echo",    "Foxtrot", "Golf",
                              "Hotel", "India",  "Juliett", "Kilo",   "Lima",    "Mike",    "November",
                              "Oscar", "Papa",   "Quebec",  "Romeo",  "Sierra",  "Tango",   "Uniform",
                              "Victor", "Whiskey", "Xray",  "Yankee", "Zulu"};

wxString RowName(int n) { return wxString::Format("%s %d", kWords[n % 26], n); }

std::vector<std::string> Split(const std::string& keys) {
  std::vector<std::string> out;
  std::istringstream in(keys);
  for (std::string k; in >> k;) out.push_back(k);
  return out;
}

// A key in xdotool's notation ("ctrl+Down"), as wx reports it.
std::string KeyName(const wxKeyEvent& key) {
  std::string name;
  if (key.ControlDown()) name += "ctrl+";
  if (key.AltDown()) name += "alt+";
  switch (key.GetKeyCode()) {
    case WXK_RETURN: return name + "Return";
    case WXK_NUMPAD_ENTER: return name + "KP_Enter";
    case WXK_SPACE: return name + "space";
    case WXK_DELETE: return name + "Delete";
    case WXK_ESCAPE: return name + "Escape";
    case WXK_UP: return name + "Up";
    case WXK_DOWN: return name + "Down";
    case WXK_F2: return name + "F2";
    case WXK_F12: return name + "F12";
    default: break;
  }
  const int code = key.GetKeyCode();
  if (code >= 'A' && code <= 'Z') return name + static_cast<char>(code - 'A' + 'a');
  return name + "code" + std::to_string(code);
}

bool IsModifierKey(int code) {
  return code == WXK_SHIFT || code == WXK_CONTROL || code == WXK_ALT || code == WXK_RAW_CONTROL ||
         code == WXK_WINDOWS_LEFT || code == WXK_WINDOWS_RIGHT;
}

int g_dialogs = 0;

// A dialog as the program's dialogs are built: a label, the list, a default
// button and Cancel, with every way out of the list counted.
struct ListDialog {
  ListDialog(Selection selection, int rows) : title("Keyboard list " + std::to_string(++g_dialogs)) {
    for (int i = 0; i < rows; ++i) names.push_back(RowName(i));
    dialog = new wxDialog(nullptr, wxID_ANY, title);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(dialog, wxID_ANY, "&Tracks:"));
    list = new KeyboardList(dialog, wxID_ANY, {{"Title", 200}, {"Number", 80}},
                            [this](unsigned row, unsigned column) {
                              return column == 0 ? names.at(row) : wxString::Format("%u", row);
                            },
                            selection);
    list->ResetRows(rows);
    list->SetMinSize(wxSize(320, 240));
    sizer->Add(list, 1, wxEXPAND);
    auto* play = new wxButton(dialog, wxID_ANY, "Play");
    auto* cancel = new wxButton(dialog, wxID_CANCEL, "Cancel");
    sizer->Add(play);
    sizer->Add(cancel);
    play->SetDefault();
    play->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ++defaultPresses; });
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
      ++cancelPresses;
      e.Skip();  // the dialog's own Cancel handling closes it
    });
    dialog->SetSizerAndFit(sizer);

    list->SetKeyHandler([this](const wxKeyEvent& key) {
      if (IsModifierKey(key.GetKeyCode())) return false;
      const std::string name = KeyName(key);
      if (name == "F12") {  // the last key of every press: all before it are handled
        ++sentinels;
        return true;
      }
      seen.push_back(name);
      return taken.count(name) > 0;
    });
    list->SetActivateHandler([this](int row) { activated.push_back(row); });
    list->SetSelectionHandler([this] { ++selectionNotes; });
    // What GTK's own handlers get: wx's handler on the tree view runs first
    // and stops the signal for a key it consumed.
    g_signal_connect(TreeView(), "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer self) {
                       if (e->is_modifier) return FALSE;
                       std::string name;
                       if (e->state & GDK_CONTROL_MASK) name += "ctrl+";
                       if (e->state & GDK_MOD1_MASK) name += "alt+";
                       static_cast<ListDialog*>(self)->gtkSaw.push_back(name + gdk_keyval_name(e->keyval));
                       return FALSE;
                     }),
                     this);
  }
  ~ListDialog() {
    dialog->Destroy();
    PumpUntil([this] { return !testx11::HasWindow(title); });
  }

  GtkWidget* TreeView() { return list->GtkGetTreeView(); }

  // Shown, and the list holds GTK's global focus, so keys from the X server
  // reach it (Xvfb runs no window manager: xdotool gives the focus). The
  // focus is given before the dialog shows, as a dialog's constructor does,
  // or after.
  bool ShowFocused(bool focusBeforeShow = false) {
    if (focusBeforeShow) list->SetFocus();
    dialog->Show();
    if (!focusBeforeShow) list->SetFocus();
    if (!PumpUntil([this] { return testx11::HasWindow(title); })) return false;
    if (testenv::Run("xdotool search --name '^" + title + "$' windowfocus --sync") != 0) return false;
    return PumpUntil([this] { return dialog->IsActive() && gtk_widget_has_focus(TreeView()); });
  }

  // Presses the keys, then F12, and waits until the list has seen F12.
  bool Press(const std::string& keys) {
    const int before = sentinels;
    if (testenv::Run("xdotool key --delay 20 " + keys + " F12") != 0) return false;
    return PumpUntil([&] { return sentinels > before; });
  }

  std::string title;
  std::vector<wxString> names;
  wxDialog* dialog = nullptr;
  KeyboardList* list = nullptr;
  std::set<std::string> taken;
  std::vector<std::string> seen;
  std::vector<std::string> gtkSaw;
  std::vector<int> activated;
  int sentinels = 0;
  int defaultPresses = 0;
  int cancelPresses = 0;
  int selectionNotes = 0;
};

struct KeyCase {
  const char* what;
  Selection selection;
  int startRow;
  const char* keys;
  std::set<std::string> taken;  // by the owner's handler
  std::vector<std::string> gtkSees;
  int defaultPresses;
  std::vector<int> selected;
  int focused;
  bool userChangedSelection;
};

TEST(KeyboardListUi, EveryKeyGoesToTheOwnerFirstAndNoKeyActivatesARow) {
  const KeyCase cases[] = {
      {"Enter left by the owner presses the default button", Selection::Single, 2, "Return KP_Enter", {}, {}, 2, {2},
       2, false},
      {"Enter taken by the owner goes nowhere else", Selection::Single, 2, "Return", {"Return"}, {}, 0, {2}, 2, false},
      {"Delete taken by the owner goes nowhere else", Selection::Single, 2, "Delete", {"Delete"}, {}, 0, {2}, 2, false},
      {"Alt+arrows, F2 and Ctrl+letters reach the owner", Selection::Single, 2, "alt+Down F2 ctrl+e",
       {"alt+Down", "F2", "ctrl+e"}, {}, 0, {2}, 2, false},
      {"arrows left by the owner move the caret", Selection::Single, 2, "Down Down", {}, {"Down", "Down"}, 0, {4}, 4,
       true},
      {"letters and Ctrl+F left by the owner do not search", Selection::Single, 2, "e ctrl+f", {}, {"e", "ctrl+f"}, 0,
       {2}, 2, false},
      {"Space selects the focused row only", Selection::Multiple, 2, "ctrl+Down ctrl+Down space", {},
       {"ctrl+Down", "ctrl+Down"}, 0, {4}, 4, true},
      {"Ctrl+Space adds the focused row, ascending", Selection::Multiple, 3, "ctrl+Up ctrl+Up ctrl+space", {},
       {"ctrl+Up", "ctrl+Up", "ctrl+space"}, 0, {1, 3}, 1, true},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    ListDialog d(c.selection, 30);
    d.taken = c.taken;
    ASSERT_TRUE(d.list->SelectRow(c.startRow));
    ASSERT_TRUE(d.ShowFocused());
    ASSERT_TRUE(d.Press(c.keys));
    EXPECT_EQ(d.seen, Split(c.keys));
    EXPECT_EQ(d.gtkSaw, c.gtkSees);
    EXPECT_EQ(d.defaultPresses, c.defaultPresses);
    EXPECT_EQ(d.activated, std::vector<int>{});
    EXPECT_EQ(d.list->GetSelectedRows(), c.selected);
    EXPECT_EQ(d.list->GetFocusedRow(), c.focused);
    EXPECT_EQ(d.selectionNotes > 0, c.userChangedSelection);
    // A search popup would have taken the focus.
    EXPECT_TRUE(gtk_widget_has_focus(d.TreeView()));
    EXPECT_EQ(d.cancelPresses, 0);
  }
}

TEST(KeyboardListUi, EscapeLeftByTheOwnerReachesTheDialog) {
  ListDialog d(Selection::Single, 30);
  ASSERT_TRUE(d.ShowFocused());
  ASSERT_EQ(testenv::Run("xdotool key Escape"), 0);
  ASSERT_TRUE(PumpUntil([&] { return !d.dialog->IsShown(); }));
  EXPECT_EQ(d.seen, std::vector<std::string>{"Escape"});
  EXPECT_EQ(d.cancelPresses, 1);
  EXPECT_EQ(d.defaultPresses, 0);
}

// GTK's tree view says nothing for a move key that finds no row.
TEST(KeyboardListUi, AMoveKeyInAnEmptyListGivesTheEmptyListNoticeAndInAFullOneNone) {
  static int notices = 0;
  notices = 0;
  KeyboardList::SetEmptyListNotice([] { ++notices; });
  {
    ListDialog empty(Selection::Single, 0);
    ASSERT_TRUE(empty.ShowFocused());
    ASSERT_TRUE(empty.Press("Down Home Prior"));
    EXPECT_EQ(notices, 3);
  }
  {
    ListDialog full(Selection::Single, 30);
    ASSERT_TRUE(full.list->SelectRow(0));
    ASSERT_TRUE(full.ShowFocused());
    ASSERT_TRUE(full.Press("Down"));
    EXPECT_EQ(full.list->GetFocusedRow(), 1);
    EXPECT_EQ(notices, 3);
  }
  KeyboardList::SetEmptyListNotice(nullptr);
}

TEST(KeyboardListUi, EnterWithoutADefaultButtonDoesNothing) {
  ListDialog d(Selection::Single, 30);
  d.dialog->SetDefaultItem(nullptr);
  ASSERT_TRUE(d.list->SelectRow(5));
  ASSERT_TRUE(d.ShowFocused());
  ASSERT_TRUE(d.Press("Return"));
  EXPECT_EQ(d.defaultPresses, 0);
  EXPECT_EQ(d.activated, std::vector<int>{});
  EXPECT_EQ(d.gtkSaw, std::vector<std::string>{});
  EXPECT_TRUE(d.dialog->IsShown());
}

// Where row `row` is drawn, in root window coordinates.
wxPoint RowOnScreen(GtkWidget* view, int row) {
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  GdkRectangle cell;
  gtk_tree_view_get_cell_area(GTK_TREE_VIEW(view), path, gtk_tree_view_get_column(GTK_TREE_VIEW(view), 0), &cell);
  gtk_tree_path_free(path);
  gint x = 0, y = 0;
  gdk_window_get_origin(gtk_tree_view_get_bin_window(GTK_TREE_VIEW(view)), &x, &y);
  return wxPoint(x + cell.x + cell.width / 2, y + cell.y + cell.height / 2);
}

TEST(KeyboardListUi, ADoubleClickActivatesTheRowUnderIt) {
  // Two clicks are one double click however long a busy machine takes between them.
  GtkSettings* settings = gtk_settings_get_default();
  gint doubleClickTime = 0;
  g_object_get(settings, "gtk-double-click-time", &doubleClickTime, nullptr);
  g_object_set(settings, "gtk-double-click-time", 30000, nullptr);

  ListDialog d(Selection::Single, 30);
  ASSERT_TRUE(d.list->SelectRow(0));
  ASSERT_TRUE(d.ShowFocused());
  const wxPoint at = RowOnScreen(d.TreeView(), 3);
  ASSERT_EQ(testenv::Run("xdotool mousemove --sync " + std::to_string(at.x) + " " + std::to_string(at.y) +
                         " click --repeat 2 --delay 50 1"),
            0);
  EXPECT_TRUE(PumpUntil([&] { return !d.activated.empty(); }));
  // One more key: every event of the clicks was handled before it.
  ASSERT_TRUE(d.Press(""));
  EXPECT_EQ(d.activated, std::vector<int>{3});
  EXPECT_EQ(d.list->GetSelectedRows(), std::vector<int>{3});
  EXPECT_EQ(d.list->GetFocusedRow(), 3);
  EXPECT_EQ(d.defaultPresses, 0);

  g_object_set(settings, "gtk-double-click-time", doubleClickTime, nullptr);
}

// Runs the accessibility script against this process while its events go
// on, so the accessibility bridge answers it.
ProcessResult ReadAsScreenReader(const std::string& window, int focusedRow) {
  return testdialog::RunWhilePumping({"/usr/bin/python3",
                                      testenv::SourceDir() + "/tests/platform/desktop/atspi_keyboard_list.py",
                                      g_get_prgname(), window, std::to_string(focusedRow)});
}

TEST(KeyboardListUi, TheScreenReaderReadsTheNamesAndTheFocusedRow) {
  ListDialog d(Selection::Single, 10000);
  // A second list with no label before it, named by its owner.
  auto* results = new KeyboardList(d.dialog, wxID_ANY, {{"Result", 100}},
                                   [](unsigned row, unsigned) { return wxString::Format("Result %u", row); });
  results->ResetRows(3);
  results->SetAccessibleName("Search results");
  d.dialog->GetSizer()->Add(results);
  d.dialog->Fit();
  ASSERT_TRUE(d.list->SelectRow(5));
  ASSERT_TRUE(d.ShowFocused());
  const auto report = [](const std::string& focused) {
    return "table Tracks: labelled-by Tracks:\nfocused " + focused + "\ntable Search results labelled-by \n";
  };

  ProcessResult r = ReadAsScreenReader(d.title, 5);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, report("5 Foxtrot 5"));

  ASSERT_TRUE(d.Press("Down"));
  r = ReadAsScreenReader(d.title, 6);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, report("6 Golf 6"));

  ASSERT_TRUE(d.list->SelectRow(9999));
  r = ReadAsScreenReader(d.title, 9999);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, report("9999 Papa 9999"));
}

// Dialogs give their list the focus in their constructor, before GTK has
// realized it; the row selected then is still the one read as focused, and
// the first arrow key moves on from it.
TEST(KeyboardListUi, AListFocusedBeforeItsDialogShowsReportsItsFocusedRow) {
  ListDialog d(Selection::Multiple, 30);
  ASSERT_TRUE(d.list->SelectRow(5));
  ASSERT_TRUE(d.ShowFocused(/*focusBeforeShow=*/true));
  const std::string table = "table Tracks: labelled-by Tracks:\n";
  ProcessResult r = ReadAsScreenReader(d.title, 5);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, table + "focused 5 Foxtrot 5\n");

  ASSERT_TRUE(d.Press("Down"));
  r = ReadAsScreenReader(d.title, 6);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, table + "focused 6 Golf 6\n");
}

// Dialogs translate their labels once built.
TEST(KeyboardListUi, TheNameFollowsTheLabelUntilTheOwnerNamesTheList) {
  ListDialog d(Selection::Single, 3);
  auto* label = dynamic_cast<wxStaticText*>(d.list->GetPrevSibling());
  ASSERT_NE(label, nullptr);
  AtkObject* atk = gtk_widget_get_accessible(d.TreeView());
  EXPECT_STREQ(atk_object_get_name(atk), "Tracks:");
  label->SetLabel("&Pistes :");
  EXPECT_STREQ(atk_object_get_name(atk), "Pistes :");
  d.list->SetAccessibleName("Own name");
  label->SetLabel("&Tracks:");
  EXPECT_STREQ(atk_object_get_name(atk), "Own name");
}

TEST(KeyboardListUi, TheLabelsMnemonicFocusesTheList) {
  ListDialog d(Selection::Single, 30);
  ASSERT_TRUE(d.ShowFocused());
  wxWindow* play = d.list->GetNextSibling();
  play->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_has_focus(static_cast<GtkWidget*>(play->GetHandle())); }));
  ASSERT_EQ(testenv::Run("xdotool key alt+t"), 0);
  EXPECT_TRUE(PumpUntil([&] { return gtk_widget_has_focus(d.TreeView()); }));
  EXPECT_EQ(d.defaultPresses, 0);
}

// Rows [first, last] of the tree view are drawn.
bool RowsShown(GtkWidget* view, int first, int last) {
  GtkTreePath* start = nullptr;
  GtkTreePath* end = nullptr;
  if (!gtk_tree_view_get_visible_range(GTK_TREE_VIEW(view), &start, &end)) return false;
  const bool shown = gtk_tree_path_get_indices(start)[0] <= first && gtk_tree_path_get_indices(end)[0] >= last;
  gtk_tree_path_free(start);
  gtk_tree_path_free(end);
  return shown;
}

TEST(KeyboardListUi, TenThousandRowsKeepCountSelectionAndCaretTogether) {
  ListDialog d(Selection::Multiple, 10000);
  ASSERT_TRUE(d.list->SelectRow(9999));
  ASSERT_TRUE(d.ShowFocused());
  EXPECT_TRUE(PumpUntil([&] { return RowsShown(d.TreeView(), 9999, 9999); }));
  EXPECT_EQ(d.list->GetSelectedRows(), std::vector<int>{9999});
  EXPECT_EQ(d.list->GetFocusedRow(), 9999);

  // A row above goes: the same row, now one higher, stays selected and focused.
  d.names.erase(d.names.begin());
  ASSERT_TRUE(d.list->RowsRemoved(0));
  EXPECT_EQ(d.list->GetRowCount(), 9999);
  EXPECT_EQ(d.list->GetSelectedRows(), std::vector<int>{9998});
  EXPECT_EQ(d.list->GetFocusedRow(), 9998);

  // Rows come in above: the selection moves down with its rows.
  d.names.insert(d.names.begin(), {"New 1", "New 2"});
  ASSERT_TRUE(d.list->RowsInserted(0, 2));
  EXPECT_EQ(d.list->GetRowCount(), 10001);
  EXPECT_EQ(d.list->GetSelectedRows(), std::vector<int>{10000});
  EXPECT_EQ(d.list->GetFocusedRow(), 10000);
  EXPECT_EQ(d.names[10000], RowName(9999));

  // The user keeps working from there: Up moves to the row above and selects it.
  ASSERT_TRUE(d.Press("Up"));
  EXPECT_EQ(d.list->GetSelectedRows(), std::vector<int>{9999});
  EXPECT_EQ(d.list->GetFocusedRow(), 9999);

  ASSERT_TRUE(d.list->SelectRows({9999, 0, 5000}));
  EXPECT_EQ(d.list->GetSelectedRows(), (std::vector<int>{0, 5000, 9999}));
  EXPECT_EQ(d.list->GetFocusedRow(), 9999);
  EXPECT_TRUE(PumpUntil([&] { return RowsShown(d.TreeView(), 9999, 9999); }));

  // A run of rows between the selected ones goes.
  d.names.erase(d.names.begin() + 1, d.names.begin() + 11);
  ASSERT_TRUE(d.list->RowsRemoved(1, 10));
  EXPECT_EQ(d.list->GetRowCount(), 9991);
  EXPECT_EQ(d.list->GetSelectedRows(), (std::vector<int>{0, 4990, 9989}));
  EXPECT_EQ(d.list->GetFocusedRow(), 9989);

  // Calls out of range change nothing.
  EXPECT_FALSE(d.list->RowsRemoved(9990, 2));
  EXPECT_FALSE(d.list->RowsInserted(9992));
  EXPECT_FALSE(d.list->RowsChanged(-1));
  EXPECT_FALSE(d.list->SelectRow(9991));
  EXPECT_FALSE(d.list->SelectRows({}));
  EXPECT_EQ(d.list->GetRowCount(), 9991);
  EXPECT_EQ(d.list->GetSelectedRows(), (std::vector<int>{0, 4990, 9989}));

  // New data altogether: nothing selected, nothing focused.
  d.names.assign(10000, "Other");
  d.list->ResetRows(10000);
  EXPECT_EQ(d.list->GetRowCount(), 10000);
  EXPECT_EQ(d.list->GetSelectedRows(), std::vector<int>{});
  EXPECT_EQ(d.list->GetFocusedRow(), -1);
  // None of that was the user's doing.
  EXPECT_EQ(d.selectionNotes, 1);  // the Up key
}

TEST(KeyboardListUi, ASingleListTakesOneRow) {
  ListDialog d(Selection::Single, 10);
  EXPECT_FALSE(d.list->SelectRows({1, 3}));
  EXPECT_EQ(d.list->GetSelectedRows(), std::vector<int>{});
  EXPECT_EQ(d.list->GetFocusedRow(), -1);
  ASSERT_TRUE(d.list->SelectRow(3));
  ASSERT_TRUE(d.list->SelectRow(1));
  EXPECT_EQ(d.list->GetSelectedRows(), std::vector<int>{1});
  EXPECT_EQ(d.list->GetFocusedRow(), 1);
}

}  // namespace
