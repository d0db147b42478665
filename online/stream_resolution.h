// Turning a directory hit into one playable URL or a list to choose from:
// stream playlists (PLS, M3U, M3U8) that arrive as HTTP bodies, chains of
// them, and the iHeartRadio lookups. Requests block the calling thread; the
// dialog makes them on a worker (FetchResultStreams) and opens the menu back
// on its own thread (ChooseResolvedStream).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "online/station_directory.h"

// True when the URL's path (before any "?") ends in .pls, .m3u or .m3u8.
bool IsPlaylistUrl(const std::wstring& url);
// True for an HLS answer (a line starting "#EXT-X-"): its lines name variants
// or segments, which the player must not be given one by one.
bool IsHlsPlaylist(std::string_view body);

// Readers of a playlist body (UTF-8 bytes). Only http(s) URLs are taken.
std::wstring ExtractFirstStreamUrl(std::string_view body);
std::vector<StreamChoice> ParsePlaylistEntries(std::string_view body);

// The first stream behind a playlist URL, following at most 3 fetches; an
// HLS answer gives the URL that answered. Empty when nothing is found.
std::wstring ResolvePlaylistUrl(const std::wstring& url);
// The entries behind a playlist URL (one nested playlist followed), without
// playlist URLs and repeats; an HLS answer gives that URL as its one entry.
std::vector<StreamChoice> FetchPlaylistEntries(const std::wstring& url);

std::wstring ResolveStationStreamUrl(const StationSearchResult& result);
std::vector<StreamChoice> ResolveStationStreams(const StationSearchResult& result);

// What resolution shows on screen, installed by the radio dialog's window
// code (tests install fakes). `owner` is the dialog's window, handed on as is.
struct StreamResolveUi {
  // True while requests run (the busy cursor), false before any menu opens.
  std::function<void(bool busy)> setBusy;
  // Offers two or more choices; the index chosen, or -1 when cancelled.
  std::function<int(void* owner, const std::vector<StreamChoice>& choices)> choose;
};
void SetStreamResolveUi(StreamResolveUi ui);

// No choice: empty; one: its URL; more: the user's pick, empty on cancel.
// Without an installed chooser the first URL is taken.
std::wstring ChooseStreamFromMenu(void* owner, const std::vector<StreamChoice>& choices);

struct StreamResolution {
  std::wstring url;    // empty: nothing to play (or the menu was cancelled)
  bool found = false;  // some stream was found
};
// The one procedure the radio dialog uses for a hit (play, copy, favourite):
// FetchResultStreams with the busy cursor shown, then ChooseResolvedStream.
StreamResolution ResolveSearchResult(void* owner, const StationSearchResult& result);

// The two halves of ResolveSearchResult. The requests, on any thread (they
// read only the hit):
struct ResolvedStreams {
  bool offered = false;               // TuneIn and iHeartRadio hits: `choices` go through the menu
  std::vector<StreamChoice> choices;  // when offered
  std::wstring url;                   // otherwise
};
ResolvedStreams FetchResultStreams(const StationSearchResult& result);
// The menu when there are several, on the user-interface thread.
StreamResolution ChooseResolvedStream(void* owner, const ResolvedStreams& streams);
// False when resolving the hit asks no server (a direct stream URL).
bool ResolutionFetches(const StationSearchResult& result);
