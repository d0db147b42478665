// The Internet Radio dialog under Xvfb: what it opens on, where its controls
// sit, the country pair, the country refill while the user types, and
// Escape closing it.
#include <gtk/gtk.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

#include <functional>

#include "core/database.h"
#include "online/radio_countries.h"
#include "online/radio_dialog.h"
#include "online/radio_dialog_ui.h"
#include "online/radio_favorites.h"
#include "online/station_dialog_ui.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/keyboard_list_ui.h"
#include "platform/desktop/messages_ui.h"
#include "platform/net/hosts.h"
#include "tests/support/http_server.h"
#include "tests/support/modal_dialog_ui.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/wx_test_env.h"

namespace {

using testdialog::Control;
using testdialog::PumpUntil;

wxDialog* RadioWindow() { return testdialog::ShownDialog(IDD_RADIO); }

// The page a control sits on.
int PageOf(wxDialog* d, wxWindow* control) {
  auto* tabs = Control<wxNotebook>(d, IDC_RADIO_TABS);
  for (size_t i = 0; i < tabs->GetPageCount(); ++i)
    for (wxWindow* w = control; w; w = w->GetParent())
      if (w == tabs->GetPage(i)) return static_cast<int>(i);
  return -1;
}

// Builds the whole setting before the dialog opens: a temporary folder for the database holding
// two favorites, and a local HTTP server standing in for RadioBrowser whose countries answer waits
// on a gate.
TEST(RadioDialogUi, OpensOnFavoritesKeepsTypedCountryAndClosesOnEscape) {
  const std::string folder = testenv::MakeTempDir("radio-ui");
  desktop::SetExecutablePathForTesting(folder + "/tallowbrine");
  ASSERT_TRUE(Database::Open());
  ASSERT_GE(Database::InsertRadioFavorite(L"Alpha", L"http://radio.test/a"), 0);
  ASSERT_GE(Database::InsertRadioFavorite(L"Beta", L"http://radio.test/b"), 0);
  testhttp::HttpServer server;
  ASSERT_TRUE(server.Start());
  net::SetServiceBase(net::Service::RadioBrowser, server.Url(""));
  // The gate keeps the countries reply back until Open below, so the refill lands after "Fra" has
  // been typed rather than while the dialog starts.
  testenv::Gate countries;
  server.Handle("/json/countries", [&countries](const testhttp::Request& req, testhttp::Connection& c) {
    countries.Wait();
    testhttp::Respond(200, "[{\"name\":\"France\"},{\"name\":\"Germany\"}]")(req, c);
  });
  StartMessageDelivery();
  InstallRadioDialog();
  InstallStationDialog();

  bool checked = false;
  // ShowRadioDialog below runs a modal loop and does not return until the dialog closes, so the
  // checks are queued with CallAfter to run inside that loop.
  wxTheApp->CallAfter([&] {
    ASSERT_TRUE(PumpUntil([] { return RadioWindow() != nullptr; }));
    wxDialog* d = RadioWindow();
    auto* tabs = Control<wxNotebook>(d, IDC_RADIO_TABS);
    auto* favorites = Control<KeyboardList>(d, IDC_RADIO_FAVORITES);
    EXPECT_EQ(tabs->GetSelection(), 0);
    EXPECT_EQ(tabs->GetPageText(0), "Favorites");
    EXPECT_EQ(tabs->GetPageText(1), "Search");
    EXPECT_EQ(wxWindow::FindFocus(), favorites);
    // The first favorite comes up already selected, with focus in the list.
    EXPECT_EQ(favorites->GetSelectedRows(), std::vector<int>{0});
    EXPECT_EQ(favorites->GetRowCount(), 2);
    EXPECT_GE(d->GetMinSize().x, 300);

    // Each page holds its own controls, hints included.
    for (wxWindow* child : tabs->GetPage(0)->GetChildren())
      if (auto* text = dynamic_cast<wxStaticText*>(child)) {
        EXPECT_EQ(text->GetLabel(), "Enter = play, Delete = remove, Escape = close");
      }
    for (int id : {IDC_RADIO_SOURCE, IDC_RADIO_SEARCH_TEXT, IDC_RADIO_SEARCH, IDC_RADIO_COUNTRY, IDC_RADIO_RESULTS,
                   IDC_RADIO_ADD_TO_FAVORITES})
      EXPECT_EQ(PageOf(d, wxWindow::FindWindowById(id, d)), 1) << id;
    for (int id : {IDC_RADIO_ADD, IDC_RADIO_IMPORT, IDC_RADIO_EXPORT})
      EXPECT_EQ(PageOf(d, wxWindow::FindWindowById(id, d)), 0) << id;

    // TuneIn hides the country pair; RadioBrowser shows it again.
    auto* source = Control<wxChoice>(d, IDC_RADIO_SOURCE);
    auto* country = Control<wxComboBox>(d, IDC_RADIO_COUNTRY);
    EXPECT_EQ(source->GetStringSelection(), "RadioBrowser");
    EXPECT_EQ(country->GetValue(), "(Any)");
    // SetSelection alone sends no event, so pick also sends the wxEVT_CHOICE by hand; index 1 is
    // TuneIn and index 0 RadioBrowser.
    const auto pick = [&](int n) {
      source->SetSelection(n);
      wxCommandEvent e(wxEVT_CHOICE, IDC_RADIO_SOURCE);
      e.SetInt(n);
      source->GetEventHandler()->ProcessEvent(e);
    };
    pick(1);
    EXPECT_FALSE(country->IsShown());
    EXPECT_FALSE(wxWindow::FindWindowById(IDC_RADIO_COUNTRY_LABEL, d)->IsShown());
    pick(0);
    EXPECT_TRUE(country->IsShown());

    // Countries that arrive while "Fra" is typed keep "Fra".
    country->ChangeValue("Fra");
    country->SetInsertionPointEnd();
    countries.Open();
    // Three entries are "(Any)" followed by France and Germany; France at index 1 shows "(Any)"
    // keeps the first slot.
    EXPECT_TRUE(PumpUntil([&] { return country->GetCount() == 3; }));
    EXPECT_EQ(country->GetValue(), "Fra");
    EXPECT_EQ(country->GetString(1), "France");

    // Escape in the list closes the dialog.
    favorites->SetFocus();
    // xdotool sends a real key through the X server, so the window is focused by its title and the
    // test waits until the dialog is active before pressing Escape.
    EXPECT_EQ(testenv::Run("xdotool search --name '^Internet Radio$' windowfocus --sync"), 0);
    EXPECT_TRUE(PumpUntil([&] { return d->IsActive(); }));
    EXPECT_EQ(testenv::Run("xdotool key Escape"), 0);
    // Set before the closing wait, so the check after ShowRadioDialog shows the queued checks ran
    // this far.
    checked = true;
    // A test failure above must still end the modal loop.
    wxTheApp->CallAfter([] {
      if (wxDialog* open = RadioWindow()) {
        PumpUntil([] { return RadioWindow() == nullptr; });
        if (RadioWindow()) open->EndModal(wxID_CANCEL);
      }
    });
  });
  // Blocks here until the dialog closes.
  ShowRadioDialog(0, 0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(RadioWindow(), nullptr);

  // Clears the service base, the database and the executable path so later tests start from none
  // of this test's state.
  net::SetServiceBase(net::Service::RadioBrowser, "");
  Database::Close();
  desktop::SetExecutablePathForTesting("");
}

}  // namespace
