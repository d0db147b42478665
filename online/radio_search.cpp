/*
 * Searches one of three station directories and acts on the hits: listing them as rows, playing
 * one, copying its stream URL or storing it as a favourite. RunRadioSearch empties the state's
 * results, then runs the directory request through RunOnJobAnswer, where the first lambda builds
 * the hits from copied arguments only and the second moves them into the state and speaks the
 * outcome. Play, copy and add share Resolve, which returns the stream at once when no server is
 * asked, or fetches it on the job and picks from the answer back on this thread. Each of them
 * copies the selected hit first, so a later search cannot change it.
 */
#include "online/radio_search.h"

#include <fmt/printf.h>
#include <fmt/xchar.h>

#include <memory>

#include "core/database.h"
#include "core/player_state.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "online/radio_favorites.h"
#include "online/stream_resolution.h"
#include "player/transport.h"

namespace {

// Null for -1 or for a row past the current results.
const StationSearchResult* ResultAt(const RadioDialogState& state, int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= state.results.size()) return nullptr;
  return &state.results[row];
}

}  // namespace

// A name "Jazz" in "Paris" at 128 kbps gives "Jazz (Paris) [128k]"; an empty location or a zero
// bit rate leaves its part out.
std::wstring RadioResultRowText(const StationSearchResult& result) {
  std::wstring row = result.name;
  if (!result.location.empty()) row += L" (" + result.location + L")";
  if (result.bitrate_kbps > 0) row += fmt::format(L" [{}k]", result.bitrate_kbps);
  return row;
}

RadioSearchOutcome RunRadioSearch(RadioDialogState& state, int source, const std::wstring& text,
                                  const std::wstring& country, DialogJob* job,
                                  std::function<void(RadioSearchOutcome)> then) {
  std::wstring searchCountry;
  // The box shows "(Any)" in the language of the dialog; either is no country.
  if (source == kRadioBrowser && country != L"(Any)" && country != Translate("(Any)")) searchCountry = country;
  // With RadioBrowser a country alone is enough to search.
  if (text.empty() && searchCountry.empty()) {
    Say("Enter a search term");
    return RadioSearchOutcome::NeedTerm;
  }
  // Emptied before the request so a row selected from the old results now finds nothing.
  state.results.clear();
  Say("Searching");
  // Heard now, whether the requests wait here or on the job.
  FlushSpeechQueue();
  struct Hits {
    bool found = false;
    std::vector<StationSearchResult> hits;
  };
  // Waiting is the call's answer when a job takes the work; the request lambda captures copies
  // only, while the state is touched only in the apply lambda.
  return RunOnJobAnswer<Hits, RadioSearchOutcome>(
      job, RadioSearchOutcome::Waiting,
      [source, text, searchCountry] {
        Hits h;
        // Any source number other than the two named ones searches RadioBrowser.
        switch (source) {
          case kTuneIn:
            h.found = SearchTuneIn(text, h.hits);
            break;
          case kIHeartRadio:
            h.found = SearchIHeartRadio(text, h.hits);
            break;
          default:
            h.found = SearchRadioBrowser(text, searchCountry, h.hits);
            break;
        }
        return h;
      },
      [&state](Hits& h) {
        state.results = std::move(h.hits);
        // Hits are moved in even when the search reports failure, and both failure and zero hits
        // answer NoneFound.
        if (!h.found || state.results.empty()) {
          Say("No stations found");
          return RadioSearchOutcome::NoneFound;
        }
        const int found = static_cast<int>(state.results.size());
        SpeakWString(fmt::sprintf(std::wstring(TranslateCount("Found %d stations", found)), found), true);
        return RadioSearchOutcome::Found;
      },
      std::move(then));
}

namespace {

// The hit's stream: at once when no server is asked, else on the job (said
// first), the menu opened back on this thread.
void Resolve(void* owner, const StationSearchResult& result, DialogJob* job,
             std::function<void(const StreamResolution&)> then) {
  // With no job, or a hit that needs no fetch, the callback runs before Resolve returns.
  if (!job || !ResolutionFetches(result)) {
    then(ResolveSearchResult(owner, result));
    return;
  }
  Say("Loading");
  FlushSpeechQueue();
  RunOnJob<ResolvedStreams>(
      job, [result] { return FetchResultStreams(result); },
      [owner, then = std::move(then)](ResolvedStreams& streams) { then(ChooseResolvedStream(owner, streams)); });
}

}  // namespace

void PlaySearchResult(void* owner, const RadioDialogState& state, int row, DialogJob* job) {
  if (!ResultAt(state, row)) return;
  // A copy: a search may replace the results while the stream is resolved.
  const StationSearchResult result = *ResultAt(state, row);
  // An empty URL with found set ends silently; only a hit not found is reported.
  Resolve(owner, result, job, [](const StreamResolution& stream) {
    if (!stream.url.empty()) {
      ReplacePlaylist({stream.url});
      PlayTrack(0, true);
    } else if (!stream.found) {
      Say("Could not get stream URL");
    }
  });
}

void CopySearchResultUrl(void* owner, const RadioDialogState& state, int row, DialogJob* job) {
  if (!ResultAt(state, row)) return;
  const StationSearchResult result = *ResultAt(state, row);
  // Unlike playing, any empty URL is reported here.
  Resolve(owner, result, job, [](const StreamResolution& stream) {
    if (stream.url.empty()) {
      Say("Could not get stream URL");
      return;
    }
    if (CopyTextToClipboard(stream.url)) Say("URL copied");
  });
}

bool AddSearchResultToFavorites(void* owner, RadioDialogState& state, int row, DialogJob* job,
                                std::function<void(bool)> then) {
  const StationSearchResult* found = ResultAt(state, row);
  if (!found) {
    Say("Select a station first");
    return false;
  }
  const StationSearchResult result = *found;
  // Shared so the callback can still write the answer after this call returns; without a job it is
  // set before the return below, and on a job the return sees false.
  auto answer = std::make_shared<bool>(false);
  Resolve(owner, result, job, [&state, result, answer, then = std::move(then)](const StreamResolution& stream) {
    *answer = [&] {
      if (stream.url.empty()) {
        if (!stream.found) Say("Could not get stream URL");
        return false;
      }
      // Stored under the directory's name but with the resolved stream URL.
      if (Database::InsertRadioFavorite(result.name, stream.url) < 0) {
        Say("Failed to add station");
        return false;
      }
      RefreshFavoritesList(state);
      Say("Added to favorites");
      return true;
    }();
    if (then) then(*answer);
  });
  return *answer;
}
