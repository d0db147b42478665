// The online readers on their largest inputs. Goals: a generated 5 MB feed
// of 5,000 items parsed from its text in under 50 ms; the recorded 475 KB
// RadioBrowser answer (every Belgian station) scanned in under 10 ms. Both
// on one core.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/text.h"
#include "online/podcast_formats.h"
#include "online/station_directory.h"

namespace {

// About 1 KB an item: the fields the reader takes, an HTML description and
// tags it skips, as a real show's feed has.
std::wstring GeneratedFeed(int items) {
  std::wstring feed =
      L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
      L"xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">\n<channel>\n<title>Generated Show</title>\n"
      L"<description>A show</description>\n";
  const std::wstring body(560, L'x');
  for (int i = 0; i < items; ++i) {
    const std::wstring n = std::to_wstring(i);
    feed += L"<item>\n<title>Episode " + n + L": caf\u00e9 &amp; talk</title>\n<description><![CDATA[<p>" + body +
            L"</p>]]></description>\n<pubDate>Mon, 02 Jan 2006 15:04:05 GMT</pubDate>\n<guid isPermaLink=\"false\">"
            L"guid-" + n + L"</guid>\n<itunes:duration>1:02:03</itunes:duration>\n<itunes:explicit>no</itunes:explicit>\n"
            L"<enclosure url=\"https://cdn.example.org/show/episode-" + n +
            L".mp3?src=feed&amp;n=1\" length=\"12345678\" type=\"audio/mpeg\"/>\n"
            L"<podcast:chapters url=\"https://cdn.example.org/show/" + n +
            L".json\" type=\"application/json+chapters\"/>\n</item>\n";
  }
  return feed + L"</channel>\n</rss>\n";
}

void BM_ParseFeed5000Items(benchmark::State& state) {
  const std::wstring feed = GeneratedFeed(5000);
  for (auto _ : state) {
    std::wstring title;
    std::vector<PodcastEpisode> episodes;
    ParseFeedText(feed, title, episodes, nullptr);
    if (episodes.size() != 5000) state.SkipWithError("wrong episode count");
    benchmark::DoNotOptimize(episodes.data());
  }
  state.counters["MB"] = static_cast<double>(WideToUtf8(feed).size()) / 1e6;
}
BENCHMARK(BM_ParseFeed5000Items)->Unit(benchmark::kMillisecond);

void BM_ScanRadioBrowserBelgium(benchmark::State& state) {
  std::ifstream in(TB_TESTDATA "/station_apis/radiobrowser/recorded/json_stations_search_countrycode_be.json",
                   std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::wstring answer = Utf8ToWide(bytes.str());
  for (auto _ : state) {
    const auto stations = ReadRadioBrowserStations(answer);
    if (stations.empty()) state.SkipWithError("no stations read");
    benchmark::DoNotOptimize(stations.data());
  }
  state.counters["KB"] = static_cast<double>(bytes.str().size()) / 1e3;
}
BENCHMARK(BM_ScanRadioBrowserBelgium)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
