// The three public station directories (RadioBrowser, TuneIn, iHeartRadio):
// searches, the iHeartRadio stream lookups, and the small scanners that pick
// values out of their JSON and XML answers without a parser. Requests block
// the calling thread; the hosts come from the service table (net::ServiceUrl).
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

// Raw scanners: the first match anywhere in the text wins; keys are exact.
// Values come back as written (escapes kept); callers decode what they keep.
// Integer after "key": (64-bit read, clamped to 32 bits); 0 when absent.
int32_t JsonFindInt(std::wstring_view json, std::wstring_view key);
// Raw contents of the string after "key":", empty when absent.
std::wstring JsonFindString(std::wstring_view json, std::wstring_view key);
// A string's raw contents or a bare token (a number, true, null), empty when absent.
std::wstring JsonFindValue(std::wstring_view json, std::wstring_view key);
// Value of name="..." in an element's text; empty when absent or unclosed.
std::wstring GetXmlAttributeValue(std::wstring_view element, std::wstring_view name);

// The objects at the top of a JSON text, one after the other, each from its
// "{" through its matching "}" (strings skipped); nested objects are not
// visited on their own. A cut object ends the walk.
std::vector<std::wstring_view> JsonTopObjects(std::wstring_view json);
// The array after the first "key", from its "[" through the matching "]"
// (or to the end of a cut text); empty when there is none.
std::wstring_view JsonArrayAfterKey(std::wstring_view json, std::wstring_view key);
