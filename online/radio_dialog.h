// The Internet Radio dialog (Ctrl+R): favourites on its first page, the
// directory search on its second. The rules are in radio_favorites.h and
// radio_search.h; each command takes the state of the dialog's run. Its
// window code installs itself at start.
#pragma once

#include <vector>

#include "core/database.h"
#include "online/station_directory.h"
#include "platform/desktop/messages.h"

constexpr int IDD_RADIO = 850;
constexpr int IDC_RADIO_TABS = 851;
constexpr int IDC_RADIO_FAVORITES = 852;
constexpr int IDC_RADIO_ADD = 853;
constexpr int IDC_RADIO_IMPORT = 854;
constexpr int IDC_RADIO_SEARCH_TEXT = 855;
constexpr int IDC_RADIO_SEARCH = 856;
constexpr int IDC_RADIO_RESULTS = 857;
constexpr int IDC_RADIO_ADD_TO_FAVORITES = 858;
constexpr int IDC_RADIO_SOURCE = 859;
constexpr int IDD_ADD_STATION = 860;
constexpr int IDC_STATION_NAME = 861;
constexpr int IDC_STATION_URL = 862;
constexpr int IDC_RADIO_EXPORT = 863;
constexpr int IDC_RADIO_COUNTRY = 864;
constexpr int IDC_RADIO_COUNTRY_LABEL = 865;
constexpr int IDC_RADIO_STATIONS_LABEL = 866;

// The data of one run of the dialog, which the window owns and hands to each
// command; row i of each list is entry i.
struct RadioDialogState {
  // Read from the database when the dialog opens and after every change;
  // only a move changes it before it is saved.
  std::vector<RadioFavorite> favorites;
  std::vector<StationSearchResult> results;  // the hits of the last search
};

using RadioDialogFn = void (*)();
void SetRadioDialog(RadioDialogFn dialog);

// Command 107: runs the dialog modally; returns when it closes.
void ShowRadioDialog(int offset, LPARAM lParam);
