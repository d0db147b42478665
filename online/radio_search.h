// The Search page of the Internet Radio dialog: a search in one of the three
// directories, the rows it shows, and playing, copying or keeping a hit.
// User-interface thread only. With the window's job a request waits on a
// worker: its progress text is said as it starts, a newer one on the same job
// stops it, and its answer is applied only while the window is open. Without
// a job it runs on this thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "online/radio_dialog.h"
#include "online/station_directory.h"
#include "platform/desktop/dialog_job.h"

enum RadioSource : int { kRadioBrowser = 0, kTuneIn = 1, kIHeartRadio = 2 };

// "Name (Location) [128k]"; the location and the bit rate only when known.
std::wstring RadioResultRowText(const StationSearchResult& result);

enum class RadioSearchOutcome { NeedTerm, Found, NoneFound, Waiting };
// Reads the country only for RadioBrowser ("(Any)" counts as none). With no
// text and no country: "Enter a search term", the state's results kept.
// Otherwise they are emptied, "Searching" is said at once, the directory
// asked, the hits put in the state's results, and "Found N stations" or "No
// stations found" said. On `job` the call answers Waiting; `then` gets Found
// or NoneFound once the hits are listed. The state outlives the job.
RadioSearchOutcome RunRadioSearch(RadioDialogState& state, int source, const std::wstring& text,
                                  const std::wstring& country, DialogJob* job = nullptr,
                                  std::function<void(RadioSearchOutcome)> then = {});

// Each takes the selected row of the state's results (-1 or a stale row:
// nothing happens) and resolves it with `owner` as the stream menu's window.
// On `job` a hit whose resolution asks a server says "Loading" first; the
// menu opens, and the stream plays, once the answer is back.
void PlaySearchResult(void* owner, const RadioDialogState& state, int row, DialogJob* job = nullptr);
void CopySearchResultUrl(void* owner, const RadioDialogState& state, int row, DialogJob* job = nullptr);
// True when a favourite was stored (the state's favourites are then read
// again; the list needs a refill); `then` gets the same answer when it is
// known (on `job`, the call answers false).
bool AddSearchResultToFavorites(void* owner, RadioDialogState& state, int row, DialogJob* job = nullptr,
                                std::function<void(bool)> then = {});
