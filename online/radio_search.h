// The Search page of the Internet Radio dialog: a search in one of the three
// directories, the rows it shows, and playing, copying or keeping a hit.
// User-interface thread only; the requests block it (the busy cursor shows),
// so "Searching" is said before they start.
#pragma once

#include <string>
#include <vector>

#include "online/station_directory.h"

enum RadioSource : int { kRadioBrowser = 0, kTuneIn = 1, kIHeartRadio = 2 };

// The hits of the last search; row i of the results list is entry i.
extern std::vector<StationSearchResult> RadioSearchResults;

// "Name (Location) [128k]"; the location and the bit rate only when known.
std::wstring RadioResultRowText(const StationSearchResult& result);

enum class RadioSearchOutcome { NeedTerm, Found, NoneFound };
// Reads the country only for RadioBrowser ("(Any)" counts as none). With no
// text and no country: "Enter a search term", the results kept. Otherwise
// the results are emptied, "Searching" is said at once, the directory asked,
// and "Found N stations" or "No stations found" said.
RadioSearchOutcome RunRadioSearch(int source, const std::wstring& text, const std::wstring& country);

// Each takes the selected row (-1 or a stale row: nothing happens) and
// resolves it with `owner` as the stream menu's window.
void PlaySearchResult(void* owner, int row);
void CopySearchResultUrl(void* owner, int row);
// True when a favourite was stored (the favourites list needs a refill).
bool AddSearchResultToFavorites(void* owner, int row);
