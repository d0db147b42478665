#include "online/radio_search.h"

#include <fmt/printf.h>
#include <fmt/xchar.h>

#include "core/database.h"
#include "core/player_state.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "online/radio_favorites.h"
#include "online/stream_resolution.h"
#include "player/transport.h"

std::vector<StationSearchResult> RadioSearchResults;

namespace {

void Say(const char* key) { SpeakWide(Translate(key), true); }

const StationSearchResult* ResultAt(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= RadioSearchResults.size()) return nullptr;
  return &RadioSearchResults[row];
}

}  // namespace

std::wstring RadioResultRowText(const StationSearchResult& result) {
  std::wstring row = result.name;
  if (!result.location.empty()) row += L" (" + result.location + L")";
  if (result.bitrate_kbps > 0) row += fmt::format(L" [{}k]", result.bitrate_kbps);
  return row;
}

RadioSearchOutcome RunRadioSearch(int source, const std::wstring& text, const std::wstring& country) {
  std::wstring searchCountry;
  if (source == kRadioBrowser && country != L"(Any)") searchCountry = country;
  if (text.empty() && searchCountry.empty()) {
    Say("Enter a search term");
    return RadioSearchOutcome::NeedTerm;
  }
  RadioSearchResults.clear();
  Say("Searching");
  // The requests below hold this thread: say it now, not with the results.
  FlushSpeechQueue();
  bool found = false;
  std::vector<StationSearchResult> hits;
  switch (source) {
    case kTuneIn:
      found = SearchTuneIn(text, hits);
      break;
    case kIHeartRadio:
      found = SearchIHeartRadio(text, hits);
      break;
    default:
      found = SearchRadioBrowser(text, searchCountry, hits);
      break;
  }
  RadioSearchResults = std::move(hits);
  if (!found || RadioSearchResults.empty()) {
    Say("No stations found");
    return RadioSearchOutcome::NoneFound;
  }
  SpeakWString(fmt::sprintf(std::wstring(Translate("Found %d stations")), static_cast<int>(RadioSearchResults.size())),
               true);
  return RadioSearchOutcome::Found;
}

void PlaySearchResult(void* owner, int row) {
  if (!ResultAt(row)) return;
  const StationSearchResult result = *ResultAt(row);  // the menu's events may run a new search
  const StreamResolution stream = ResolveSearchResult(owner, result);
  if (!stream.url.empty()) {
    ReplacePlaylist({stream.url});
    PlayTrack(0, true);
  } else if (!stream.found) {
    Say("Could not get stream URL");
  }
}

void CopySearchResultUrl(void* owner, int row) {
  if (!ResultAt(row)) return;
  const StationSearchResult result = *ResultAt(row);
  const StreamResolution stream = ResolveSearchResult(owner, result);
  if (stream.url.empty()) {
    Say("Could not get stream URL");
    return;
  }
  if (CopyTextToClipboard(stream.url)) Say("URL copied");
}

bool AddSearchResultToFavorites(void* owner, int row) {
  const StationSearchResult* found = ResultAt(row);
  if (!found) {
    Say("Select a station first");
    return false;
  }
  const StationSearchResult result = *found;  // the menu's events may run a new search
  const StreamResolution stream = ResolveSearchResult(owner, result);
  if (stream.url.empty()) {
    if (!stream.found) Say("Could not get stream URL");
    return false;
  }
  if (Database::InsertRadioFavorite(result.name, stream.url) < 0) {
    Say("Failed to add station");
    return false;
  }
  RefreshFavoritesList();
  Say("Added to favorites");
  return true;
}
