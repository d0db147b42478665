// Translation of a real dialog and menu bar under Xvfb.
#include "core/translate_ui.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/statbox.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/translate.h"
#include "tests/support/wx_test_env.h"

namespace {

// Registering again replaces rows with the same text, so each test can call this without harm;
// "&File" also gets an English row.
void RegisterFrench() {
  AddTranslation("en", "&File", L"&File");
  AddTranslation("fr", "&File", L"&Fichier");
  AddTranslation("fr", "&Open...\tCtrl+O", L"&Ouvrir...\tCtrl+O");
  AddTranslation("fr", "&Recent Files", L"Fichiers &r\u00e9cents");
  AddTranslation("fr", "(empty)", L"(vide)");
  AddTranslation("fr", "Cancel", L"Annuler");
  AddTranslation("fr", "Volume:", L"Volume :");
  AddTranslation("fr", "Jump to Time", L"Aller au temps");
  AddTranslation("fr", "Playing", L"Lecture");
  AddTranslation("fr", "General", L"G\u00e9n\u00e9ral");
  AddTranslation("fr", "Playback", L"Lecture audio");
  AddTranslation("fr", "Output", L"Sortie");
}

}  // namespace

// Covers the dialog caption, a static label, a text field whose value is a key, and a button
// inside a child panel. A value that is not a key, such as "1:02:03", is left unchanged.
TEST(TranslateUi, DialogChildrenEditContentAndCaption) {
  RegisterFrench();
  SetLanguage("fr");
  wxDialog dialog(nullptr, wxID_ANY, "Jump to Time");
  auto* label = new wxStaticText(&dialog, wxID_ANY, "Volume:");
  auto* key_edit = new wxTextCtrl(&dialog, wxID_ANY, "Playing");
  auto* other_edit = new wxTextCtrl(&dialog, wxID_ANY, "1:02:03");
  auto* panel = new wxPanel(&dialog);
  auto* nested = new wxButton(panel, wxID_ANY, "Cancel");
  TranslateDialog(&dialog);
  EXPECT_EQ(dialog.GetTitle(), "Aller au temps");
  EXPECT_EQ(label->GetLabel(), L"Volume :");
  EXPECT_EQ(key_edit->GetValue(), "Lecture");
  EXPECT_EQ(other_edit->GetValue(), "1:02:03");
  EXPECT_EQ(nested->GetLabel(), "Annuler");
  // A null dialog returns without doing anything.
  TranslateDialog(nullptr);
  // Switching back to English stops the French choice leaking into later tests in this binary.
  SetLanguage("en");
}

// Tab titles are translated, and the walk also reaches each page's controls, including a button
// inside a static box.
TEST(TranslateUi, NotebookTabsAndThePagesControls) {
  RegisterFrench();
  SetLanguage("fr");
  wxDialog dialog(nullptr, wxID_ANY, "Jump to Time");
  auto* book = new wxNotebook(&dialog, wxID_ANY);
  auto* general = new wxPanel(book);
  auto* label = new wxStaticText(general, wxID_ANY, "Volume:");
  auto* playback = new wxPanel(book);
  auto* box = new wxStaticBox(playback, wxID_ANY, "Output");
  auto* inBox = new wxButton(box, wxID_ANY, "Cancel");
  book->AddPage(general, "General");
  book->AddPage(playback, "Playback");
  TranslateDialog(&dialog);
  EXPECT_EQ(book->GetPageText(0), L"G\u00e9n\u00e9ral");
  EXPECT_EQ(book->GetPageText(1), "Lecture audio");
  EXPECT_EQ(label->GetLabel(), L"Volume :");
  EXPECT_EQ(box->GetLabel(), "Sortie");
  EXPECT_EQ(inBox->GetLabel(), "Annuler");
  SetLanguage("en");
}

// A menu label is looked up whole, so the "\tCtrl+O" key text is part of the key. The same words
// without it find no row.
TEST(TranslateUi, MenuLabelsWithKeyTextAndSubmenus) {
  RegisterFrench();
  SetLanguage("fr");
  auto* bar = new wxMenuBar;
  auto* file = new wxMenu;
  file->Append(101, "&Open...\tCtrl+O");
  file->AppendSeparator();
  auto* recent = new wxMenu;
  recent->Append(102, "(empty)");
  file->AppendSubMenu(recent, "&Recent Files");
  file->Append(103, "&Open...");  // not a key without its key text
  bar->Append(file, "&File");
  wxFrame frame(nullptr, wxID_ANY, "Tallowbrine");
  frame.SetMenuBar(bar);
  TranslateMenu(bar);
  EXPECT_EQ(bar->GetMenuLabel(0), "&Fichier");
  EXPECT_EQ(file->FindItem(101)->GetItemLabel(), "&Ouvrir...\tCtrl+O");
  EXPECT_EQ(file->FindItem(103)->GetItemLabel(), "&Open...");
  EXPECT_EQ(recent->FindItem(102)->GetItemLabel(), "(vide)");
  // Position 2 follows the Open item at 0 and the separator at 1.
  EXPECT_EQ(file->FindItemByPosition(2)->GetItemLabel(), L"Fichiers &r\u00e9cents");
  SetLanguage("en");
  // A frame deletes the menu bar it owns, so the bar is detached first. Otherwise it would be
  // deleted twice.
  frame.SetMenuBar(nullptr);
  delete bar;
}

#include "core/recent_files.h"
#include "settings/recent_files_ui.h"

// The menu is translated before UpdateRecentFilesMenu runs, so the submenu already has its French
// label when it is filled.
TEST(RecentFilesMenu, FilledInTheActiveLanguage) {
  AddTranslation("fr", "Recent &Files", L"&Fichiers r\u00e9cents");
  AddTranslation("fr", "(Empty)", L"(Vide)");
  SetLanguage("fr");
  auto* bar = new wxMenuBar;
  auto* file = new wxMenu;
  auto* recent = new wxMenu;
  recent->Append(wxID_ANY, "(Empty)");
  file->AppendSubMenu(recent, "Recent &Files");
  bar->Append(file, "&File");
  wxFrame frame(nullptr, wxID_ANY, "Tallowbrine");
  frame.SetMenuBar(bar);
  TranslateMenu(bar);
  RecentFiles.clear();
  UpdateRecentFilesMenu(bar);
  // With no recent files, the list shows only the translated placeholder item, and that item is
  // disabled.
  ASSERT_EQ(recent->GetMenuItemCount(), 1u);
  EXPECT_EQ(recent->FindItemByPosition(0)->GetItemLabel(), "(Vide)");
  EXPECT_FALSE(recent->FindItemByPosition(0)->IsEnabled());
  // The files are added oldest first. The newest, 9.mp3, is listed first with mnemonic "&1" and no
  // directory. The tenth entry gets "&0" and the id IDM_RECENT_FILE_FIRST + 9.
  for (int i = 0; i < 10; ++i) AddRecentFile(L"/m/" + std::to_wstring(i) + L".mp3");
  UpdateRecentFilesMenu(bar);
  ASSERT_EQ(recent->GetMenuItemCount(), 10u);
  EXPECT_EQ(recent->FindItemByPosition(0)->GetItemLabel(), "&1 9.mp3");
  EXPECT_EQ(recent->FindItemByPosition(9)->GetItemLabel(), "&0 0.mp3");
  EXPECT_EQ(recent->FindItemByPosition(9)->GetId(), IDM_RECENT_FILE_FIRST + 9);
  SetLanguage("en");
  frame.SetMenuBar(nullptr);
  delete bar;
}
