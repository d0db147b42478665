// The three public station directories (RadioBrowser, TuneIn, iHeartRadio):
// searches, the iHeartRadio stream lookups, and the readers of their answers
// (JSON through base/json, TuneIn's OPML through base/xml).
// Requests block the calling thread; the hosts come from the service table
// (net::ServiceUrl).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum StationSourceKind : int32_t {
  kSourceDirectUrl = 0,     // RadioBrowser: url is the stream
  kSourceTuneInLink = 1,    // TuneIn: url is fetched as a playlist
  kSourceIHeartStation = 2  // iHeartRadio: station_id whose streams are looked up
};

struct StationSearchResult {
  std::wstring name;
  std::wstring url;
  std::wstring station_id;
  std::wstring location;
  int32_t bitrate_kbps = 0;
  int32_t source_kind = kSourceDirectUrl;
};

// One playable stream and the text that names it in a menu.
struct StreamChoice {
  std::wstring url;
  std::wstring label;
};

// Each search empties results, appends the hits in the answer's order and
// says whether there is one. Hits without a name or an http(s) URL (or id)
// are left out.
bool SearchRadioBrowser(const std::wstring& name, const std::wstring& country, std::vector<StationSearchResult>& results);
bool SearchTuneIn(const std::wstring& query, std::vector<StationSearchResult>& results);
bool SearchIHeartRadio(const std::wstring& query, std::vector<StationSearchResult>& results);
// The first stream of a station (Shoutcast, secure Shoutcast, PLS, HLS).
std::wstring GetIHeartStreamUrl(const std::wstring& stationId);
// Every stream kind of a station, each URL once.
std::vector<StreamChoice> GetIHeartStreamList(const std::wstring& stationId);

// The readers of the answers, on text (tests, fuzzers, benchmarks).
std::vector<StationSearchResult> ReadRadioBrowserStations(std::wstring_view answer);
std::vector<StationSearchResult> ReadTuneInOutlines(std::wstring_view answer);
std::vector<StationSearchResult> ReadIHeartHits(std::wstring_view answer);
std::vector<StreamChoice> ReadIHeartStreams(std::wstring_view answer);
std::wstring ReadIHeartFirstStream(std::wstring_view answer);
std::vector<std::wstring> ReadCountryNames(std::wstring_view answer);
