// The Internet Radio dialog (Ctrl+R): favourites on its first page, the
// directory search on its second. Its window code installs itself at start.
#pragma once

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

using RadioDialogFn = void (*)();
void SetRadioDialog(RadioDialogFn dialog);

// Command 107: runs the dialog modally; returns when it closes.
void ShowRadioDialog(int offset, LPARAM lParam);
