// Fuzzes the JSON readers of the online features: the station, country and
// stream readers, the chapters reader and the podcast directory reader (and
// the TuneIn outline reader beside them). No crash, no lone surrogate, no
// control character in a name, only http(s) URLs.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "online/podcast_formats.h"
#include "online/station_directory.h"
#include "online/text_decode.h"
#include "tests/fuzz/online/fuzz_props.h"

namespace {

void CheckStations(const std::vector<StationSearchResult>& results) {
  for (const StationSearchResult& r : results) {
    FUZZ_CHECK(!r.name.empty());
    CheckText(r.name);
    CheckText(r.location);
    CheckText(r.station_id);
    if (r.source_kind == kSourceIHeartStation) {
      FUZZ_CHECK(!r.station_id.empty());
    } else {
      CheckUrl(r.url, false);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring text = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  const json::Document doc = json::Parse(text);
  for (const json::Member m : doc.root().members()) {
    const std::wstring value = JsonText(m.value);
    CheckText(value);
    for (const wchar_t c : value) FUZZ_CHECK(c >= 0x20);
  }
  CheckStations(ReadRadioBrowserStations(text));
  CheckStations(ReadIHeartHits(text));
  CheckStations(ReadTuneInOutlines(text));
  for (const std::wstring& name : ReadCountryNames(text)) {
    FUZZ_CHECK(!name.empty());
    CheckText(name);
  }
  for (const StreamChoice& c : ReadIHeartStreams(text)) CheckUrl(c.url, false);
  CheckUrl(ReadIHeartFirstStream(text));

  std::vector<Chapter> chapters;
  FUZZ_CHECK(ParsePodcastChapters(text, chapters) == !chapters.empty());
  for (const Chapter& c : chapters) CheckText(c.title);
  std::vector<PodcastSearchResult> hits;
  FUZZ_CHECK(ReadPodcastSearchResults(text, hits) == !hits.empty());
  for (const PodcastSearchResult& h : hits) {
    FUZZ_CHECK(!h.name.empty());
    CheckUrl(h.feed_url, false);
    CheckText(h.name);
    CheckText(h.artist);
  }
  return 0;
}
