/*
 * Drives the Radio Browser, TuneIn and iHeartRadio readers against a local test HTTP server and
 * against recorded or inline answers. Directories starts one server and points all three service
 * bases at it, so each Search call's request line can be read back through LastTarget, and each
 * answer comes from a handler registered for a path. The plain readers (ReadRadioBrowserStations,
 * ReadCountryNames, ReadTuneInOutlines, ReadIHeartHits, ReadIHeartStreams) are also called
 * directly on strings. Those calls pin down which entries are kept, which member fills each field,
 * and that cut or junk input gives an empty list.
 */
#include "online/station_directory.h"

#include <gtest/gtest.h>

#include <climits>

#include "base/text.h"
#include "platform/net/hosts.h"
#include "tests/support/http_server.h"
#include "tests/support/json_forms.h"
#include "tests/support/test_env.h"

namespace {

using testhttp::HttpServer;

// The iHeartRadio requests add their own Accept line after "*/*".
bool AsksForJson(const testhttp::Request& req) {
  for (const auto& [name, value] : req.headers)
    if (EqualsNoCase(name, "Accept") && value == "application/json") return true;
  return false;
}

// Loads a recorded answer from the station_apis test data as raw UTF-8 bytes; callers convert with
// Utf8ToWide where a reader takes wide text.
std::string Recorded(const std::string& name) {
  return testenv::ReadFile(testenv::TestData("station_apis/" + name));
}

// One server for a test, standing in for every directory.
struct Directories {
  // One server answers for all three services; each test registers the paths it needs.
  HttpServer server;
  Directories() {
    // A failed start is recorded but construction goes on, so the test still runs and fails on its
    // own checks.
    EXPECT_TRUE(server.Start());
    // Points each service at the server's root, so paths such as /json/stations/search land on the
    // handlers registered here.
    for (net::Service s : {net::Service::RadioBrowser, net::Service::TuneIn, net::Service::IHeartRadio})
      net::SetServiceBase(s, server.Url(""));
  }
  ~Directories() {
    // Overwrites each base set in the constructor, so nothing after this fixture keeps the URL of
    // a server that is gone.
    for (net::Service s : {net::Service::RadioBrowser, net::Service::TuneIn, net::Service::IHeartRadio})
      net::SetServiceBase(s, "");
  }
  // Path and query of the latest request, or empty when none has been made.
  std::string LastTarget() const { return server.Requests().empty() ? "" : server.Requests().back().target; }
};

TEST(SearchRadioBrowser, RequestLines) {
  Directories d;
  // Every search gets an empty array, so only the request line each name and country pair produces
  // is under test.
  d.server.Handle("/json/stations/search", testhttp::Respond(200, "[]"));
  struct Case {
    std::wstring name, country;
    std::string target;
  };
  // A limit of 100 and hidebroken lead every request; name and country are added only when
  // non-empty, and a country-only search also asks for click-count order, reversed.
  const std::string base = "/json/stations/search?limit=100&hidebroken=true";
  // Spaces become '+', '&' is sent as %26, é as its UTF-8 bytes %C3%A9, and with both fields empty
  // only the base is left.
  const Case cases[] = {
      {L"klara", L"", base + "&name=klara"},
      {L"", L"Belgium", base + "&country=Belgium&order=clickcount&reverse=true"},
      {L"jazz fm", L"The Netherlands", base + "&name=jazz+fm&country=The+Netherlands"},
      {L"", L"", base},
      {L"Rock & Roll", L"", base + "&name=Rock+%26+Roll"},
      {L"Caf\u00e9", L"", base + "&name=Caf%C3%A9"},
  };
  for (const Case& c : cases) {
    // Starts with one element to show the call clears the output even when nothing is found.
    std::vector<StationSearchResult> results(1);
    // An empty array makes the call return false.
    EXPECT_FALSE(SearchRadioBrowser(c.name, c.country, results));
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(d.LastTarget(), c.target);
  }
}

TEST(SearchRadioBrowser, RecordedAnswers) {
  TB_NEEDS_TESTDATA();
  Directories d;
  d.server.Handle("/json/stations/search", [](const testhttp::Request& req, testhttp::Connection& c) {
    // The answer file depends only on whether the query holds name=klara; the search with no name
    // gets the top-ten recording.
    const std::string file = req.query.find("name=klara") != std::string::npos
                                 ? "radiobrowser/recorded/json_stations_search_limit_10_name_klara_nameExact_false.json"
                                 : "radiobrowser/recorded/json_stations_search_limit_10.json";
    testhttp::Respond(200, Recorded(file), {"Content-Type: application/json"})(req, c);
  });
  std::vector<StationSearchResult> klara;
  // Ten hits although 100 were asked for: the count follows the answer, not the limit.
  ASSERT_TRUE(SearchRadioBrowser(L"klara", L"", klara));
  ASSERT_EQ(klara.size(), 10u);
  EXPECT_EQ(klara[0].name, L"Klara");
  EXPECT_EQ(klara[0].location, L"Belgium");
  EXPECT_EQ(klara[0].source_kind, kSourceDirectUrl);
  // rfind from position 0 is a prefix test, leaving the query string unchecked.
  EXPECT_EQ(klara[0].url.rfind(L"http://vrt.streamabc.net/vrt-klara-aac-128-6255505?", 0), 0u);
  // Its url_resolved is empty: the plain url stands in.
  EXPECT_EQ(klara[3].name, L"Klara Continuo");
  EXPECT_EQ(klara[3].url, L"http://icecast.vrtcdn.be/klaracontinuo-high.mp3");
  // Non-ASCII letters in the UTF-8 answer come out as single wide characters.
  EXPECT_EQ(klara[7].name, L"Klara Klassika (128 kbps Ogg Opus) | Eesti Rahvusringh\u00e4\u00e4ling | err.ee");

  std::vector<StationSearchResult> top;
  ASSERT_TRUE(SearchRadioBrowser(L"", L"", top));
  ASSERT_EQ(top.size(), 10u);
  std::vector<int32_t> rates;
  // Bit rates are copied in answer order, zeros included, so both order and count are checked.
  for (const auto& r : top) rates.push_back(r.bitrate_kbps);
  EXPECT_EQ(rates, (std::vector<int32_t>{192, 128, 128, 128, 160, 128, 0, 122, 320, 0}));
  // The names begin with an escaped tab, spoken as a blank.
  EXPECT_EQ(top[0].name, L" Arrow Classic Rock");
  EXPECT_EQ(top[3].url, L"http://67.249.184.45:8015/");
}

// Joins the compared fields with '|' so two results are compared in one assertion and a mismatch
// prints them whole; an empty station_id shows as "||".
std::wstring Row(const StationSearchResult& r) {
  return r.name + L"|" + r.url + L"|" + r.station_id + L"|" + r.location + L"|" + std::to_wstring(r.bitrate_kbps) + L"|" +
         std::to_wstring(r.source_kind);
}

// Every recorded answer gives the stations and names the directory readers
// have always given, and so do the same answers pretty-printed and with
// their keys in reverse order.
TEST(SearchRadioBrowser, RecordedAnswersInEveryLayout) {
  TB_NEEDS_TESTDATA();
  struct Case {
    const char* file;
    // stations and names are the counts each reader must find; first and last are the expected end
    // names, which for station files are also the end stations' names.
    size_t stations, names;
    const wchar_t* first;
    const wchar_t* last;
  };
  // The codec, country code, language, state and tag files give no stations but still give names,
  // so ReadCountryNames accepts answers that the station reader finds empty.
  const Case cases[] = {
      {"json_codecs.json", 0, 10, L"AAC", L"UNKNOWN,H.264"},
      {"json_codecs_mp3.json", 0, 2, L"MP3", L"MP3,H.264"},
      {"json_countrycodes_BR.json", 0, 1, L"BR", L"BR"},
      {"json_languages_portuguese.json", 0, 2, L"brazilian portuguese", L"portuguese"},
      {"json_states_Brazil_Paran_C3_A1.json", 0, 3, L"Cascavel, Parana", L"Paran\u00e1(Brazil)"},
      {"json_stations_search_countrycode_be.json", 402, 402, L"' t Is Vloms Affligem, be", L"Zoe FM"},
      {"json_stations_search_countrycode_be_language_dutch.json", 109, 109, L"' t Is Vloms Affligem, be", L"Zoe FM"},
      {"json_stations_search_countrycode_be_language_dutch_limit_10.json", 10, 10, L"' t Is Vloms Affligem, be",
       L"CityMusic"},
      {"json_stations_search_countrycode_be_language_dutch_limit_10_name_klara_nameExact_false.json", 5, 5, L"Klara",
       L"vrt klara high quality"},
      {"json_stations_search_limit_10.json", 10, 10, L" Arrow Classic Rock", L" Radio Record - Russian Gold"},
      {"json_stations_search_limit_10_name_klara_nameExact_false.json", 10, 10, L"Klara",
       L"Klara Nostalgia (128 kbps Ogg Opus) | Eesti Rahvusringh\u00e4\u00e4ling | err.ee"},
      {"json_stations_search_limit_10_name_klara_nameExact_false_tag_classical.json", 6, 6, L"Klara",
       L"KlaRa Nostalgia"},
      {"json_stations_topvote_1.json", 1, 1, L"MANGORADIO", L"MANGORADIO"},
      {"json_tags_drum_20and_20bass.json", 0, 1, L"drum and bass", L"drum and bass"},
  };
  for (const Case& c : cases) {
    // All files share the loop, so each failure is tagged with its file name.
    SCOPED_TRACE(c.file);
    const std::string compact = Recorded(std::string("radiobrowser/recorded/") + c.file);
    // Guards against a missing file, which would otherwise pass as an answer with nothing in it.
    ASSERT_FALSE(compact.empty());
    const std::vector<StationSearchResult> stations = ReadRadioBrowserStations(Utf8ToWide(compact));
    const std::vector<std::wstring> names = ReadCountryNames(Utf8ToWide(compact));
    ASSERT_EQ(stations.size(), c.stations);
    ASSERT_EQ(names.size(), c.names);
    EXPECT_EQ(names.front(), c.first);
    EXPECT_EQ(names.back(), c.last);
    // Only station files are checked against names here, as the others give no stations.
    if (!stations.empty()) {
      EXPECT_EQ(stations.front().name, c.first);
      EXPECT_EQ(stations.back().name, c.last);
    }
    // A pretty-printed copy and one with each object's keys reversed must give the same rows and
    // names, so neither reader may depend on spacing or member order.
    for (const std::string& form : {testjson::Pretty(compact), testjson::KeysReversed(compact)}) {
      ASSERT_FALSE(form.empty());
      // Each layout must really differ from the compact text, or the comparison would prove
      // nothing.
      ASSERT_NE(form, compact);
      const std::vector<StationSearchResult> again = ReadRadioBrowserStations(Utf8ToWide(form));
      ASSERT_EQ(again.size(), stations.size());
      // Streams the index so a mismatch names its position.
      for (size_t i = 0; i < stations.size(); ++i) EXPECT_EQ(Row(again[i]), Row(stations[i])) << i;
      EXPECT_EQ(ReadCountryNames(Utf8ToWide(form)), names);
    }
  }
  // The first Belgian station, field by field.
  const auto be = ReadRadioBrowserStations(
      Utf8ToWide(Recorded("radiobrowser/recorded/json_stations_search_countrycode_be.json")));
  ASSERT_FALSE(be.empty());
  // The empty field is station_id, which this result leaves empty.
  EXPECT_EQ(Row(be[0]), L"' t Is Vloms Affligem, be|http://bluford.torontocast.com:8093/stream||Belgium|128|0");
  // One station is named with JSON text itself; it is read whole.
  bool found = false;
  // The name holds quotes, a colon and a comma; finding it whole shows string values are read by
  // JSON rules, not cut at the next delimiter.
  for (const auto& r : be) found = found || r.name == L"\"name\": \"'undefined' -> 'AFN 360 Benelux'\",";
  EXPECT_TRUE(found);

  // The documentation's example station.
  const auto documented = ReadRadioBrowserStations(Utf8ToWide(Recorded("radiobrowser/docs-examples/station.docs-fixed.json")));
  ASSERT_EQ(documented.size(), 1u);
  // Row covers only these six fields, so the example's other members are not checked.
  EXPECT_EQ(Row(documented[0]), L"Best Radio|http://stream.example.com/mp3_128||Switzerland|128|0");
}

TEST(SearchRadioBrowser, HitsNeedANameAndAnHttpUrl) {
  // Six objects, three kept: "ok" takes url_resolved with its escaped slashes undone, https
  // counting as http; the nameless, URL-less and file-only entries are dropped; "fallback" skips
  // an rtsp url_resolved for url, trimmed of its space and newline; and a brace inside a string
  // does not end the object.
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

  // Members are the station's own, wherever they stand and however spaced;
  // a nested "url" is not the station's.
  const auto parsed = ReadRadioBrowserStations(
      L"[ { \"bitrate\" : 128.9 , \"name\" : \"Spaced\" , \"url\" : \"http://s/e\" } ,"
      L"{\"name\":\"Nested\",\"extra\":{\"url\":\"http://s/f\"}},"
      L"{\"name\":\"Big\",\"url\":\"http://s/g\",\"bitrate\":99999999999},"
      L"{\"name\":\"Twice\",\"url\":\"http://s/h\",\"name\":\"Later\"}, 5, \"text\"]");
  // Nested has a URL only inside another object, and the number and string elements are not
  // objects, so three entries remain.
  ASSERT_EQ(parsed.size(), 3u);
  // A bit rate of 128.9 is cut to 128, not rounded.
  EXPECT_EQ(Row(parsed[0]), L"Spaced|http://s/e|||128|0");
  // A bit rate beyond the int32 range is clamped to INT32_MAX.
  EXPECT_EQ(parsed[1].bitrate_kbps, INT32_MAX);
  // When name appears twice, the later value wins.
  EXPECT_EQ(parsed[2].name, L"Later");
}

TEST(SearchTuneIn, RecordedAndInlineAnswers) {
  TB_NEEDS_TESTDATA();
  Directories d;
  d.server.Handle("/Search.ashx", [](const testhttp::Request& req, testhttp::Connection& c) {
    // Only the first outline of the inline answer survives: the others have no URL, are a link
    // outline, or point at a local file.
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
  // A space in the query is sent as '+'.
  ASSERT_TRUE(SearchTuneIn(L"git fm", hits));
  EXPECT_EQ(d.LastTarget(), "/Search.ashx?query=git+fm");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].name, L"GitFM");
  EXPECT_EQ(hits[0].url, L"http://opml.radiotime.com/Tune.ashx?id=a12345");
  EXPECT_EQ(hits[0].location, L"Octo - Git gud");
  EXPECT_EQ(hits[0].bitrate_kbps, 128);
  EXPECT_EQ(hits[0].source_kind, kSourceTuneInLink);

  // The same vector is reused, and the size check shows the call replaces earlier hits rather than
  // appending.
  ASSERT_TRUE(SearchTuneIn(L"rock", hits));
  ASSERT_EQ(hits.size(), 1u);
  // Entities are decoded once: &amp; becomes &, and &amp;quot; becomes the literal text &quot;,
  // not a quote mark.
  EXPECT_EQ(hits[0].name, L"Rock & Roll &quot;1&quot;");
  EXPECT_EQ(hits[0].url, L"http://t/Tune.ashx?id=s1&formats=mp3");
  // subtext fills location, with &apos; decoded to an apostrophe.
  EXPECT_EQ(hits[0].location, L"Joe's");
  // The inline outline gives no bit rate, so it stays zero.
  EXPECT_EQ(hits[0].bitrate_kbps, 0);

  // An answer with no results gives an empty list.
  EXPECT_TRUE(ReadTuneInOutlines(Utf8ToWide(Recorded("tunein/search-no-results.core-hacked.opml"))).empty());
}

// Four stations under results.stations: the one with no id is dropped, the third has an empty name
// so its description stands in, and the fourth's id has spaces around it.
const char kIHeartSecondAnswer[] =
    "{\"results\":{\"stations\":["
    "{\"id\":1234,\"name\":\"Hits 97\",\"callLetters\":\"WXYZ-FM\",\"city\":\"Boston\",\"state\":\"MA\"},"
    "{\"name\":\"No id\",\"callLetters\":\"KNID\"},"
    "{\"id\":\"55\",\"name\":\"\",\"description\":\"Caf\\u00e9 Radio\",\"callLetters\":\"KABC\",\"city\":\"\",\"state\":\"CA\"},"
    "{\"id\": 9 ,\"name\":\"KQED-FM Public\",\"callLetters\":\"KQED-FM\",\"city\":\"SF\",\"state\":\"\"}]}}";

TEST(SearchIHeartRadio, FallsBackToTheSecondPath) {
  Directories d;
  // The first path answers with an empty results list, which makes the search ask the second path.
  d.server.Handle("/api/v2/content/liveStations",
                  testhttp::Respond(200, "{\"total\":0,\"results\":[]}", {"Content-Type: application/json"}));
  d.server.Handle("/api/v3/search/all", testhttp::Respond(200, kIHeartSecondAnswer));
  std::vector<StationSearchResult> hits;
  ASSERT_TRUE(SearchIHeartRadio(L"hits & more", hits));
  const auto requests = d.server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Both paths send spaces as '+' and '&' as %26 and ask for 20 rows; the first also fixes the
  // country to US.
  EXPECT_EQ(requests[0].target, "/api/v2/content/liveStations?countryCode=US&limit=20&q=hits+%26+more");
  EXPECT_EQ(requests[1].target, "/api/v3/search/all?keywords=hits+%26+more&startIndex=0&maxRows=20");
  // Each request on either path must send the separate JSON Accept line.
  for (const auto& r : requests) EXPECT_TRUE(AsksForJson(r));

  ASSERT_EQ(hits.size(), 3u);
  // Call letters are put before the name with " - ".
  EXPECT_EQ(hits[0].name, L"WXYZ-FM - Hits 97");
  EXPECT_EQ(hits[0].station_id, L"1234");
  // City and state are joined with ", "; when either is empty it is left out with the comma, as
  // the next two hits show.
  EXPECT_EQ(hits[0].location, L"Boston, MA");
  EXPECT_EQ(hits[0].source_kind, kSourceIHeartStation);
  EXPECT_EQ(hits[1].name, L"KABC - Caf\u00e9 Radio");
  EXPECT_EQ(hits[1].location, L"CA");
  EXPECT_EQ(hits[2].name, L"KQED-FM Public");  // holds its call letters already
  // The id, a number with spaces around it, becomes the text 9.
  EXPECT_EQ(hits[2].station_id, L"9");
  EXPECT_EQ(hits[2].location, L"SF");
}

TEST(SearchIHeartRadio, HitListsAndIds) {
  struct Case {
    std::wstring answer;
    std::vector<std::wstring> rows;
  };
  // Hit lists are found under stations.results, a stations array or hits; ids count only as
  // integers or digit strings, so null, true and 12.5 are dropped; a nested streams id is not the
  // station's; a hits member that is not a list falls through to stations; and a top-level array
  // gives nothing.
  const Case cases[] = {
      {L"{\"stations\":{\"results\":[{\"id\":1,\"name\":\"A\"}]}}", {L"A|1"}},
      {L"{\"stations\":[{\"id\":\"2\",\"name\":\"B\"}],\"total\":1}", {L"B|2"}},
      {L"{\"hits\":[{\"id\":null,\"name\":\"Null id\"},{\"id\":true,\"name\":\"T\"},{\"id\":12.5,\"name\":\"F\"},"
       L"{\"name\":\"N\",\"id\":3,\"streams\":{\"id\":9}}]}",
       {L"N|3"}},
      {L"{\"hits\":\"none\",\"stations\":[{\"id\":4,\"name\":\"S\"}]}", {L"S|4"}},
      {L"[{\"id\":5,\"name\":\"top list\"}]", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::wstring> rows;
    for (const auto& r : ReadIHeartHits(c.answer)) rows.push_back(r.name + L"|" + r.station_id);
    // Prints the answer as UTF-8 so a failing case is named.
    EXPECT_EQ(rows, c.rows) << WideToUtf8(c.answer);
  }
  // The second path's answer in other layouts reads the same.
  std::vector<std::wstring> compact;
  // Compares whole rows, so location and kind must match too, not just name and id.
  for (const auto& r : ReadIHeartHits(Utf8ToWide(kIHeartSecondAnswer))) compact.push_back(Row(r));
  ASSERT_EQ(compact.size(), 3u);
  // Pretty-printed and key-reversed copies must read the same as the compact answer.
  for (const std::string& form : {testjson::Pretty(kIHeartSecondAnswer), testjson::KeysReversed(kIHeartSecondAnswer)}) {
    std::vector<std::wstring> rows;
    for (const auto& r : ReadIHeartHits(Utf8ToWide(form))) rows.push_back(Row(r));
    EXPECT_EQ(rows, compact) << form;
  }
}

TEST(SearchIHeartRadio, FirstPathWithHits) {
  Directories d;
  // The first path's answer has hits, so its stations list is ignored.
  d.server.Handle("/api/v2/content/liveStations",
                  testhttp::Respond(200, "{\"hits\":[{\"id\":7,\"name\":\"One\",\"streams\":{}}],\"stations\":[{\"id\":8,\"name\":\"No\"}]}"));
  std::vector<StationSearchResult> hits;
  ASSERT_TRUE(SearchIHeartRadio(L"one", hits));
  // Hits on the first path mean no second request is made.
  EXPECT_EQ(d.server.Requests().size(), 1u);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].name, L"One");
}

TEST(IHeartStreams, LookupsByStationId) {
  Directories d;
  // Station 1234 has only an HLS stream, which comes back with its escaped slashes undone.
  d.server.Handle("/api/v2/content/liveStations/1234",
                  testhttp::Respond(200, "{\"hits\":[{\"streams\":{\"hls_stream\":\"https:\\/\\/h\\/live.m3u8\"}}]}"));
  // Five streams for station 55: the secure shoutcast entry repeats the shoutcast URL and the PLS
  // is a local file, so three remain, labelled in the order checked below.
  d.server.Handle("/api/v2/content/liveStations/55",
                  testhttp::Respond(200,
                                    "{\"hits\":[{\"streams\":{\"shoutcast_stream\":\"http://s/a\","
                                    "\"secure_shoutcast_stream\":\"http://s/a\",\"pls_stream\":\"file:///etc/passwd\","
                                    "\"hls_stream\":\"https://s/h.m3u8\",\"secure_hls_stream\":\"https://s/sh.m3u8\"}}]}"));
  // A hit with no streams object gives no URL and an empty list.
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
  // Slash, question mark and hash are percent-encoded, so the id stays one path segment and cannot
  // add a query or fragment.
  EXPECT_EQ(d.LastTarget(), "/api/v2/content/liveStations/a%2Fb%3Fc%23d");
  const size_t before = d.server.Requests().size();
  // An empty id returns at once, without any request.
  EXPECT_EQ(GetIHeartStreamUrl(L""), L"");
  EXPECT_EQ(d.server.Requests().size(), before);
}

TEST(DirectorySearches, BrokenAnswersGiveFewerHitsOrNone) {
  TB_NEEDS_TESTDATA();
  // A cut answer is no JSON: nothing of it is read, not even the stations
  // before the cut.
  const std::string klara =
      Recorded("radiobrowser/recorded/json_stations_search_limit_10_name_klara_nameExact_false.json");
  // Half the Klara recording, and the whole minus its last byte, both fail to parse, so neither
  // reader returns the stations before the cut.
  EXPECT_TRUE(ReadRadioBrowserStations(Utf8ToWide(klara.substr(0, klara.size() / 2))).empty());
  EXPECT_TRUE(ReadCountryNames(Utf8ToWide(klara.substr(0, klara.size() - 1))).empty());
  const std::wstring opml = Utf8ToWide(Recorded("tunein/search-results.core-hacked.opml"));
  // Cut just before the first "bitrate"; the outlines before the cut are not returned either.
  EXPECT_TRUE(ReadTuneInOutlines(opml.substr(0, opml.find(L"bitrate"))).empty());
  // The first 120 bytes give nothing, while the whole answer on the next line still gives three
  // hits.
  EXPECT_TRUE(ReadIHeartHits(Utf8ToWide(std::string(kIHeartSecondAnswer).substr(0, 120))).empty());
  EXPECT_EQ(ReadIHeartHits(Utf8ToWide(kIHeartSecondAnswer)).size(), 3u);
  // Empty text, an HTML error page, stray control and replacement characters with unbalanced
  // brackets, and a hits member that is not a list all give empty results from every reader.
  for (const std::wstring& junk : {std::wstring(L""), std::wstring(L"<html><body>502 Bad Gateway</body></html>"),
                                   std::wstring(L"\uFFFD\x01{{{[[\"\\"), std::wstring(L"{\"hits\":\"none\"}")}) {
    EXPECT_TRUE(ReadRadioBrowserStations(junk).empty());
    EXPECT_TRUE(ReadTuneInOutlines(junk).empty());
    EXPECT_TRUE(ReadIHeartHits(junk).empty());
    EXPECT_TRUE(ReadIHeartStreams(junk).empty());
  }

  Directories d;
  // The Radio Browser path answers with bytes that are not an HTTP reply and TuneIn answers 500;
  // every search must report failure.
  d.server.Handle("/json/stations/search", testhttp::Garbage("\x16\x03\x01 not http"));
  d.server.Handle("/Search.ashx", testhttp::Respond(500, "<html>error</html>"));
  std::vector<StationSearchResult> hits;
  EXPECT_FALSE(SearchRadioBrowser(L"x", L"", hits));
  EXPECT_FALSE(SearchTuneIn(L"x", hits));
  EXPECT_FALSE(SearchIHeartRadio(L"x", hits));  // 404 pages on both paths
}

}  // namespace
