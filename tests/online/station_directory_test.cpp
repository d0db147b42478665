#include "online/station_directory.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/net/hosts.h"
#include "tests/support/http_server.h"
#include "tests/support/test_env.h"

namespace {

using testhttp::HttpServer;

// The iHeartRadio requests add their own Accept line after "*/*".
bool AsksForJson(const testhttp::Request& req) {
  for (const auto& [name, value] : req.headers)
    if (EqualsNoCase(name, "Accept") && value == "application/json") return true;
  return false;
}

std::string Recorded(const std::string& name) {
  return testenv::ReadFile(testenv::TestData("station_apis/" + name));
}

// One server for a test, standing in for every directory.
struct Directories {
  HttpServer server;
  Directories() {
    EXPECT_TRUE(server.Start());
    for (net::Service s : {net::Service::RadioBrowser, net::Service::TuneIn, net::Service::IHeartRadio})
      net::SetServiceBase(s, server.Url(""));
  }
  ~Directories() {
    for (net::Service s : {net::Service::RadioBrowser, net::Service::TuneIn, net::Service::IHeartRadio})
      net::SetServiceBase(s, "");
  }
  std::string LastTarget() const { return server.Requests().empty() ? "" : server.Requests().back().target; }
};

TEST(SearchRadioBrowser, RequestLines) {
  Directories d;
  d.server.Handle("/json/stations/search", testhttp::Respond(200, "[]"));
  struct Case {
    std::wstring name, country;
    std::string target;
  };
  const std::string base = "/json/stations/search?limit=100&hidebroken=true";
  const Case cases[] = {
      {L"klara", L"", base + "&name=klara"},
      {L"", L"Belgium", base + "&country=Belgium&order=clickcount&reverse=true"},
      {L"jazz fm", L"The Netherlands", base + "&name=jazz+fm&country=The+Netherlands"},
      {L"", L"", base},
      {L"Rock & Roll", L"", base + "&name=Rock+%26+Roll"},
      {L"Caf\u00e9", L"", base + "&name=Caf%C3%A9"},
  };
  for (const Case& c : cases) {
    std::vector<StationSearchResult> results(1);
    EXPECT_FALSE(SearchRadioBrowser(c.name, c.country, results));
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(d.LastTarget(), c.target);
  }
}

TEST(SearchRadioBrowser, RecordedAnswers) {
  Directories d;
  d.server.Handle("/json/stations/search", [](const testhttp::Request& req, testhttp::Connection& c) {
    const std::string file = req.query.find("name=klara") != std::string::npos
                                 ? "radiobrowser/recorded/json_stations_search_limit_10_name_klara_nameExact_false.json"
                                 : "radiobrowser/recorded/json_stations_search_limit_10.json";
    testhttp::Respond(200, Recorded(file), {"Content-Type: application/json"})(req, c);
  });
  std::vector<StationSearchResult> klara;
  ASSERT_TRUE(SearchRadioBrowser(L"klara", L"", klara));
  ASSERT_EQ(klara.size(), 10u);
  EXPECT_EQ(klara[0].name, L"Klara");
  EXPECT_EQ(klara[0].location, L"Belgium");
  EXPECT_EQ(klara[0].source_kind, kSourceDirectUrl);
  EXPECT_EQ(klara[0].url.rfind(L"http://vrt.streamabc.net/vrt-klara-aac-128-6255505?", 0), 0u);
  // Its url_resolved is empty: the plain url stands in.
  EXPECT_EQ(klara[3].name, L"Klara Continuo");
  EXPECT_EQ(klara[3].url, L"http://icecast.vrtcdn.be/klaracontinuo-high.mp3");
  EXPECT_EQ(klara[7].name, L"Klara Klassika (128 kbps Ogg Opus) | Eesti Rahvusringh\u00e4\u00e4ling | err.ee");

  std::vector<StationSearchResult> top;
  ASSERT_TRUE(SearchRadioBrowser(L"", L"", top));
  ASSERT_EQ(top.size(), 10u);
  std::vector<int32_t> rates;
  for (const auto& r : top) rates.push_back(r.bitrate_kbps);
  EXPECT_EQ(rates, (std::vector<int32_t>{192, 128, 128, 128, 160, 128, 0, 122, 320, 0}));
  // The names begin with an escaped tab, spoken as a blank.
  EXPECT_EQ(top[0].name, L" Arrow Classic Rock");
  EXPECT_EQ(top[3].url, L"http://67.249.184.45:8015/");
}

TEST(SearchRadioBrowser, HitsNeedANameAndAnHttpUrl) {
  const auto got = ReadRadioBrowserStations(
      L"[{\"name\":\"ok\",\"url\":\"\",\"url_resolved\":\"https:\\/\\/s\\/a\",\"bitrate\":\"128\"},"
      L"{\"name\":\"\",\"url\":\"http://s/b\"},"
      L"{\"name\":\"no url\",\"url\":\"\",\"url_resolved\":\"\"},"
      L"{\"name\":\"local\",\"url_resolved\":\"file:///etc/passwd\",\"url\":\"\"},"
      L"{\"name\":\"fallback\",\"url_resolved\":\"rtsp://s/x\",\"url\":\" http://s/c\\n\"},"
      L"{\"name\":\"a } in it\",\"url\":\"http://s/d\"}]");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].url, L"https://s/a");
  EXPECT_EQ(got[0].bitrate_kbps, 0);  // a quoted bit rate
  EXPECT_EQ(got[1].url, L"http://s/c");
  EXPECT_EQ(got[2].name, L"a } in it");
}

TEST(SearchTuneIn, RecordedAndInlineAnswers) {
  Directories d;
  d.server.Handle("/Search.ashx", [](const testhttp::Request& req, testhttp::Connection& c) {
    std::string body = req.query == "query=rock"
                           ? "<opml><body><outline type=\"audio\" text=\"Rock &amp; Roll &amp;quot;1&amp;quot;\" "
                             "URL=\"http://t/Tune.ashx?id=s1&amp;formats=mp3\" subtext=\"Joe&apos;s\"/>"
                             "<outline type=\"audio\" text=\"No link\"/>"
                             "<outline type=\"link\" text=\"Category\" URL=\"http://t/Browse.ashx?c=1\"/>"
                             "<outline type=\"audio\" text=\"Local\" URL=\"file:///etc/passwd\"/></body></opml>"
                           : Recorded("tunein/search-results.core-hacked.opml");
    testhttp::Respond(200, body, {"Content-Type: text/xml"})(req, c);
  });
  std::vector<StationSearchResult> hits;
  ASSERT_TRUE(SearchTuneIn(L"git fm", hits));
  EXPECT_EQ(d.LastTarget(), "/Search.ashx?query=git+fm");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].name, L"GitFM");
  EXPECT_EQ(hits[0].url, L"http://opml.radiotime.com/Tune.ashx?id=a12345");
  EXPECT_EQ(hits[0].location, L"Octo - Git gud");
  EXPECT_EQ(hits[0].bitrate_kbps, 128);
  EXPECT_EQ(hits[0].source_kind, kSourceTuneInLink);

  ASSERT_TRUE(SearchTuneIn(L"rock", hits));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].name, L"Rock & Roll &quot;1&quot;");
  EXPECT_EQ(hits[0].url, L"http://t/Tune.ashx?id=s1&formats=mp3");
  EXPECT_EQ(hits[0].location, L"Joe's");
  EXPECT_EQ(hits[0].bitrate_kbps, 0);

  EXPECT_TRUE(ReadTuneInOutlines(Utf8ToWide(Recorded("tunein/search-no-results.core-hacked.opml"))).empty());
}

const char kIHeartSecondAnswer[] =
    "{\"results\":{\"stations\":["
    "{\"id\":1234,\"name\":\"Hits 97\",\"callLetters\":\"WXYZ-FM\",\"city\":\"Boston\",\"state\":\"MA\"},"
    "{\"name\":\"No id\",\"callLetters\":\"KNID\"},"
    "{\"id\":\"55\",\"name\":\"\",\"description\":\"Caf\\u00e9 Radio\",\"callLetters\":\"KABC\",\"city\":\"\",\"state\":\"CA\"},"
    "{\"id\": 9 ,\"name\":\"KQED-FM Public\",\"callLetters\":\"KQED-FM\",\"city\":\"SF\",\"state\":\"\"}]}}";

TEST(SearchIHeartRadio, FallsBackToTheSecondPath) {
  Directories d;
  d.server.Handle("/api/v2/content/liveStations",
                  testhttp::Respond(200, "{\"total\":0,\"results\":[]}", {"Content-Type: application/json"}));
  d.server.Handle("/api/v3/search/all", testhttp::Respond(200, kIHeartSecondAnswer));
  std::vector<StationSearchResult> hits;
  ASSERT_TRUE(SearchIHeartRadio(L"hits & more", hits));
  const auto requests = d.server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/api/v2/content/liveStations?countryCode=US&limit=20&q=hits+%26+more");
  EXPECT_EQ(requests[1].target, "/api/v3/search/all?keywords=hits+%26+more&startIndex=0&maxRows=20");
  for (const auto& r : requests) EXPECT_TRUE(AsksForJson(r));

  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].name, L"WXYZ-FM - Hits 97");
  EXPECT_EQ(hits[0].station_id, L"1234");
  EXPECT_EQ(hits[0].location, L"Boston, MA");
  EXPECT_EQ(hits[0].source_kind, kSourceIHeartStation);
  EXPECT_EQ(hits[1].name, L"KABC - Caf\u00e9 Radio");
  EXPECT_EQ(hits[1].location, L"CA");
  EXPECT_EQ(hits[2].name, L"KQED-FM Public");  // holds its call letters already
  EXPECT_EQ(hits[2].station_id, L"9");
  EXPECT_EQ(hits[2].location, L"SF");
}

TEST(SearchIHeartRadio, FirstPathWithHits) {
  Directories d;
  d.server.Handle("/api/v2/content/liveStations",
                  testhttp::Respond(200, "{\"hits\":[{\"id\":7,\"name\":\"One\",\"streams\":{}}],\"stations\":[{\"id\":8,\"name\":\"No\"}]}"));
  std::vector<StationSearchResult> hits;
  ASSERT_TRUE(SearchIHeartRadio(L"one", hits));
  EXPECT_EQ(d.server.Requests().size(), 1u);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].name, L"One");
}

TEST(IHeartStreams, LookupsByStationId) {
  Directories d;
  d.server.Handle("/api/v2/content/liveStations/1234",
                  testhttp::Respond(200, "{\"hits\":[{\"streams\":{\"hls_stream\":\"https:\\/\\/h\\/live.m3u8\"}}]}"));
  d.server.Handle("/api/v2/content/liveStations/55",
                  testhttp::Respond(200,
                                    "{\"hits\":[{\"streams\":{\"shoutcast_stream\":\"http://s/a\","
                                    "\"secure_shoutcast_stream\":\"http://s/a\",\"pls_stream\":\"file:///etc/passwd\","
                                    "\"hls_stream\":\"https://s/h.m3u8\",\"secure_hls_stream\":\"https://s/sh.m3u8\"}}]}"));
  d.server.Handle("/api/v2/content/liveStations/nostreams", testhttp::Respond(200, "{\"hits\":[{\"id\":1}]}"));
  EXPECT_EQ(GetIHeartStreamUrl(L"1234"), L"https://h/live.m3u8");
  EXPECT_TRUE(AsksForJson(d.server.Requests().back()));
  const auto list = GetIHeartStreamList(L"55");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].url, L"http://s/a");
  EXPECT_EQ(list[0].label, L"Shoutcast");
  EXPECT_EQ(list[1].label, L"HLS");
  EXPECT_EQ(list[2].label, L"HLS (Secure)");
  EXPECT_EQ(GetIHeartStreamUrl(L"nostreams"), L"");
  EXPECT_TRUE(GetIHeartStreamList(L"nostreams").empty());

  // An id from an answer cannot change the request.
  GetIHeartStreamUrl(L"a/b?c#d");
  EXPECT_EQ(d.LastTarget(), "/api/v2/content/liveStations/a%2Fb%3Fc%23d");
  const size_t before = d.server.Requests().size();
  EXPECT_EQ(GetIHeartStreamUrl(L""), L"");
  EXPECT_EQ(d.server.Requests().size(), before);
}

TEST(DirectorySearches, BrokenAnswersGiveFewerHitsOrNone) {
  const std::string klara =
      Recorded("radiobrowser/recorded/json_stations_search_limit_10_name_klara_nameExact_false.json");
  const std::wstring cut = Utf8ToWide(klara.substr(0, klara.size() / 2));
  const size_t cutHits = ReadRadioBrowserStations(cut).size();
  EXPECT_GT(cutHits, 0u);
  EXPECT_LT(cutHits, 10u);
  const std::wstring opml = Utf8ToWide(Recorded("tunein/search-results.core-hacked.opml"));
  EXPECT_TRUE(ReadTuneInOutlines(opml.substr(0, opml.find(L"bitrate"))).empty());
  EXPECT_EQ(ReadIHeartHits(Utf8ToWide(std::string(kIHeartSecondAnswer).substr(0, 120))).size(), 1u);
  for (const std::wstring& junk : {std::wstring(L""), std::wstring(L"<html><body>502 Bad Gateway</body></html>"),
                                   std::wstring(L"\uFFFD\x01{{{[[\"\\"), std::wstring(L"{\"hits\":\"none\"}")}) {
    EXPECT_TRUE(ReadRadioBrowserStations(junk).empty());
    EXPECT_TRUE(ReadTuneInOutlines(junk).empty());
    EXPECT_TRUE(ReadIHeartHits(junk).empty());
    EXPECT_TRUE(ReadIHeartStreams(junk).empty());
  }

  Directories d;
  d.server.Handle("/json/stations/search", testhttp::Garbage("\x16\x03\x01 not http"));
  d.server.Handle("/Search.ashx", testhttp::Respond(500, "<html>error</html>"));
  std::vector<StationSearchResult> hits;
  EXPECT_FALSE(SearchRadioBrowser(L"x", L"", hits));
  EXPECT_FALSE(SearchTuneIn(L"x", hits));
  EXPECT_FALSE(SearchIHeartRadio(L"x", hits));  // 404 pages on both paths
}

}  // namespace
