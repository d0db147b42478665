// Keys from the X server (xdotool) in a dialog with a notebook: Ctrl+Tab and
// its kin turn the pages from anywhere in it and focus the new page's first
// control; a text field entered from the keyboard ends up selected.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <string>

#include "platform/desktop/keyboard_list_ui.h"
#include "platform/desktop/page_keys_ui.h"
#include "platform/desktop/screen_reader_ui.h"
#include "tests/support/test_env.h"
#include "tests/support/wx_test_env.h"
#include "tests/support/x11_window.h"

namespace {

using testenv::PumpUntil;

// Builds a three-page notebook dialog and drives it through real X key events. Page zero holds two
// text fields. Page one starts with a hidden checkbox, followed by a choice and a visible
// checkbox. Page two holds a KeyboardList. An OK button sits outside the notebook.
struct BookDialog {
  BookDialog() {
    // The key handlers are installed before any window is made, so the dialog built below gets
    // them.
    InstallNotebookPageKeys();
    InstallFieldSelectionAfterFocus();
    dialog = new wxDialog(nullptr, wxID_ANY, title);
    book = new wxNotebook(dialog, wxID_ANY);
    auto* p0 = new wxPanel(book);
    first = new wxTextCtrl(p0, wxID_ANY, "1000", wxPoint(0, 0));
    second = new wxTextCtrl(p0, wxID_ANY, "2000", wxPoint(0, 40));
    book->AddPage(p0, "Zero");
    auto* p1 = new wxPanel(book);
    // Comes first on the page, so the tests can check that a page turn passes over a hidden
    // control.
    auto* hidden = new wxCheckBox(p1, wxID_ANY, "hidden");
    hidden->Hide();
    choice = new wxChoice(p1, wxID_ANY, wxPoint(0, 40));
    choice->Append("a");
    choice->SetSelection(0);
    check = new wxCheckBox(p1, wxID_ANY, "One", wxPoint(0, 80));
    book->AddPage(p1, "One");
    auto* p2 = new wxPanel(book);
    // One column 200 pixels wide, whose cell callback returns "row" for every row and column.
    list = new KeyboardList(p2, wxID_ANY, {{"Title", 200}}, [](unsigned, unsigned) { return wxString("row"); });
    list->ResetRows(3);
    list->SelectRow(0);
    book->AddPage(p2, "Two");
    ok = new wxButton(dialog, wxID_OK, "OK");
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(book, 1, wxEXPAND);
    top->Add(ok);
    dialog->SetSizerAndFit(top);
  }
  ~BookDialog() {
    // Destroy is deferred to the event loop, so the pump waits for the X window to go before the
    // next test looks for a window of the same title.
    dialog->Destroy();
    PumpUntil([this] { return !testx11::HasWindow(title); });
  }
  bool ShowWithFocusOn(wxWindow* w) {
    dialog->Show();
    if (!PumpUntil([this] { return testx11::HasWindow(title); })) return false;
    // The title is anchored with ^ and $ so that xdotool matches only this exact window name;
    // --sync waits until the focus has really moved.
    if (testenv::Run("xdotool search --name '^" + title + "$' windowfocus --sync") != 0) return false;
    w->SetFocus();
    // Both conditions are needed: the dialog must be active as well, or keys sent by xdotool would
    // go elsewhere.
    return PumpUntil([this, w] { return dialog->IsActive() && wxWindow::FindFocus() == w; });
  }
  // A zero exit status from xdotool counts as success; the 20 ms gap keeps the toolkit from
  // merging the keys.
  static bool Press(const std::string& keys) { return testenv::Run("xdotool key --delay 20 " + keys) == 0; }
  // Returns false if the page and the focus do not both match before PumpUntil gives up.
  bool OnPage(int page, wxWindow* focus) {
    return PumpUntil([&] { return book->GetSelection() == page && wxWindow::FindFocus() == focus; });
  }

  std::string title = "Page keys";
  wxDialog* dialog = nullptr;
  wxNotebook* book = nullptr;
  wxTextCtrl* first = nullptr;
  wxTextCtrl* second = nullptr;
  wxChoice* choice = nullptr;
  wxCheckBox* check = nullptr;
  KeyboardList* list = nullptr;
  wxButton* ok = nullptr;
};

TEST(DialogKeysUi, PageKeysTurnTheNotebookFromAnywhereAndFocusTheFirstControl) {
  BookDialog d;
  // Focus starts on OK, outside every page, to show the keys work from anywhere in the dialog.
  ASSERT_TRUE(d.ShowWithFocusOn(d.ok));  // outside the pages
  ASSERT_TRUE(d.Press("ctrl+Tab"));
  EXPECT_TRUE(d.OnPage(1, d.choice)) << "the hidden box is skipped";
  ASSERT_TRUE(d.Press("ctrl+shift+Tab"));
  EXPECT_TRUE(d.OnPage(0, d.first)) << "from a choice too";
  ASSERT_TRUE(d.Press("ctrl+Tab"));
  ASSERT_TRUE(d.OnPage(1, d.choice));
  ASSERT_TRUE(d.Press("ctrl+Next"));
  EXPECT_TRUE(d.OnPage(2, d.list));
  ASSERT_TRUE(d.Press("ctrl+Tab"));
  EXPECT_TRUE(d.OnPage(0, d.first)) << "the last page wraps to the first";
  ASSERT_TRUE(d.Press("ctrl+shift+Tab"));
  EXPECT_TRUE(d.OnPage(2, d.list)) << "and back";
  // Two presses step back from page two to page one and then to page zero.
  ASSERT_TRUE(d.Press("ctrl+Prior ctrl+Prior"));
  EXPECT_TRUE(d.OnPage(0, d.first));
  // Plain Tab still walks the controls.
  ASSERT_TRUE(d.Press("Tab"));
  EXPECT_TRUE(d.OnPage(0, d.second));
}

TEST(DialogKeysUi, AFieldEnteredByTabIsSelectedWholeAndAListHeaderIsNoStop) {
  BookDialog d;
  ASSERT_TRUE(d.ShowWithFocusOn(d.first));
  EXPECT_FALSE(d.second->HasSelection());
  ASSERT_TRUE(d.Press("Tab"));
  EXPECT_TRUE(PumpUntil([&] {
    long from = -1, to = -1;
    d.second->GetSelection(&from, &to);
    // 0 to 4 covers the whole of "2000".
    return wxWindow::FindFocus() == d.second && from == 0 && to == 4;
  }));
  // Shift+Tab from the rows leaves the list for the page tabs, not its header.
  d.book->SetSelection(2);
  d.list->SetFocus();
  // Keyboard focus sits in the list's GTK tree view, so the wait is on that widget.
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_has_focus(d.list->GtkGetTreeView()); }));
  ASSERT_TRUE(d.Press("shift+Tab"));

  // The failure message names the class of whatever holds focus, to show where Shift+Tab landed.
  EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == d.book; }))
      << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetClassInfo()->GetClassName() : L"nothing");
}

}  // namespace
