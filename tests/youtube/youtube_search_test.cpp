// The search back-ends: the Data API on a loopback HTTPS server, yt-dlp's
// search and playlists through a fake yt-dlp, paging, and the readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "core/settings.h"
#include "platform/net/hosts.h"
#include "tests/support/json_forms.h"
#include "tests/support/test_env.h"
#include "tests/support/fake_ytdlp.h"
#include "tests/support/https_loopback.h"
#include "youtube/youtube_search.h"

namespace {

// A line of yt-dlp's --flat-playlist --dump-json for a search entry, with
// non-ASCII written as \uXXXX as yt-dlp writes it.
std::string Line(const std::string& id, const std::string& title = "") {
  // Builds one flat-playlist line with the title defaulting to "Title " plus the id. The duration
  // is the number 212.0 and there is no duration string, which the readers turn into an empty
  // duration.
  return "{\"_type\": \"url\", \"ie_key\": \"Youtube\", \"id\": \"" + id + "\", \"url\": \"https://x/watch?v=" + id +
         "\", \"title\": \"" + (title.empty() ? "Title " + id : title) +
         "\", \"duration\": 212.0, \"channel\": \"Chan\", \"channel_id\": \"UC1\"}\n";
}

// Gives ids vid<from> up to vid<from+count-1>, one line each; for example, Lines(51, 30) runs from
// vid51 to vid80.
std::string Lines(int from, int count) {
  std::string out;
  for (int i = from; i < from + count; ++i) out += Line("vid" + std::to_string(i));
  return out;
}

// Keeps the answer's order. The result serves as the list of ids already shown that the next
// YouTubeSearch call must leave out.
std::vector<std::wstring> Ids(const std::vector<YouTubeResult>& results) {
  std::vector<std::wstring> ids;
  for (const auto& r : results) ids.push_back(r.videoId);
  return ids;
}

// A pretty-printed answer as the API gives it.
std::string ApiAnswer(int count, const std::string& nextToken) {
  std::string body = "{\n  \"kind\": \"youtube#searchListResponse\",\n";
  if (!nextToken.empty()) body += "  \"nextPageToken\": \"" + nextToken + "\",\n";
  body += "  \"items\": [\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    body += "    {\n      \"kind\": \"youtube#searchResult\",\n      \"id\": {\n        \"kind\": \"youtube#video\",\n"
            "        \"videoId\": \"api" + n + "\"\n      },\n      \"snippet\": {\n"
            "        \"channelId\": \"UC" + n + "\",\n        \"title\": \"Song " + n + "\",\n"
            "        \"description\": \"about \\\"videoId\\\" " + n + "\",\n"
            "        \"channelTitle\": \"Channel " + n + "\"\n      }\n    }" + (i + 1 < count ? "," : "") + "\n";
  }
  body += "  ]\n}\n";
  return body;
}

// The loopback HTTPS server answers for youtube-api.invalid, and the Data API's base is pointed at
// it. TearDown clears that base and the yt-dlp path, so each test starts with neither.
class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(https.Start({"youtube-api.invalid"}));
    net::SetServiceBase(net::Service::YouTubeDataApi, "https://youtube-api.invalid");
  }
  void TearDown() override {
    net::SetServiceBase(net::Service::YouTubeDataApi, "");
    SetYtdlpPath(L"");
  }
  void UseFake(const testenv::FakeYtdlp& fake) { SetYtdlpPath(Utf8ToWide(fake.path())); }
  testhttp::LoopbackHttps https;
};

TEST_F(Search, ApiPageGivesEachItemItsOwnTitleAndChannel) {
  std::string body = ApiAnswer(25, "CDIQAA");
  // An escaped title, and entities as the API writes them.
  const std::string plain = "\"title\": \"Song 3\"";
  body.replace(body.find(plain), plain.size(),
               "\"title\": \"Say \\\"hi\\\" &amp; caf\\u00e9 &#39;\\ud83d\\ude00&#39; C:\\\\\"");
  https.server.Handle("/youtube/v3/search", testhttp::Respond(200, body, {"Content-Type: application/json"}));
  std::vector<YouTubeResult> results;
  YouTubeCursor next;
  ASSERT_TRUE(YouTubeSearch(L"a&b caf\u00e9", L"k#y&1", results, next, {}, {}));
  ASSERT_EQ(results.size(), 25u);
  for (int i = 0; i < 25; ++i) {
    const std::wstring n = std::to_wstring(i);
    EXPECT_EQ(results[i].videoId, L"api" + n);
    if (i != 3) {
      EXPECT_EQ(results[i].title, L"Song " + n);
    }
    EXPECT_EQ(results[i].channel, L"Channel " + n);
    EXPECT_EQ(results[i].duration, L"");
  }
  EXPECT_EQ(results[3].title, L"Say \"hi\" & caf\u00e9 '\U0001F600' C:\\");
  EXPECT_EQ(next.pageToken, L"CDIQAA");
  const auto requests = https.server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Both the search words and the key are percent-encoded as UTF-8: & becomes %26, the space %20,
  // é %C3%A9 and # %23.
  EXPECT_EQ(requests[0].query, "part=snippet&type=video&maxResults=25&q=a%26b%20caf%C3%A9&key=k%23y%261");

  // The next page carries the token.
  ASSERT_TRUE(YouTubeSearch(L"a&b caf\u00e9", L"k", results, next, next, Ids(results)));
  EXPECT_NE(https.server.Requests().back().query.find("&pageToken=CDIQAA"), std::string::npos);
}

// A 403 from the API sends a first-page search to yt-dlp instead. Three results give no
// continuation token.
TEST_F(Search, AFailedApiRequestFallsBackOnAFirstPageOnly) {
  https.server.Handle("/youtube/v3/search",
                      testhttp::Respond(403, "{\n \"error\": {\n  \"code\": 403,\n  \"message\": \"quota\"\n }\n}\n"));
  testenv::FakeYtdlp fake({Lines(0, 3)});
  UseFake(fake);
  std::vector<YouTubeResult> results;
  YouTubeCursor next;
  ASSERT_TRUE(YouTubeSearch(L"q", L"key", results, next, {}, {}));
  EXPECT_EQ(Ids(results), (std::vector<std::wstring>{L"vid0", L"vid1", L"vid2"}));
  EXPECT_EQ(next.pageToken, L"");
  EXPECT_EQ(fake.Runs(), 1);
  // An API token cannot be continued by yt-dlp.
  YouTubeCursor apiPage{L"CDIQAA", 0};
  EXPECT_FALSE(YouTubeSearch(L"q", L"key", results, next, apiPage, {}));
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(fake.Runs(), 1);
  EXPECT_EQ(https.server.Requests().size(), 2u);
}

// With no key, yt-dlp alone is used, and no API request is made. The & is dropped from the query,
// giving ytsearch50:ab. Fifty results give kYtdlpPageToken and a fetched count of 50.
TEST_F(Search, YtdlpPagesByAskingForFiftyMore) {
  testenv::FakeYtdlp fake({Lines(0, 50)});
  UseFake(fake);
  std::vector<YouTubeResult> first;
  YouTubeCursor next;
  ASSERT_TRUE(YouTubeSearch(L"a&b", L"", first, next, {}, {}));
  EXPECT_EQ(first.size(), 50u);
  EXPECT_EQ(next.pageToken, kYtdlpPageToken);
  EXPECT_EQ(next.fetchedCount, 50);
  EXPECT_EQ(fake.LastArgs(), (std::vector<std::string>{"--flat-playlist", "--dump-json", "--", "ytsearch50:ab"}));
  EXPECT_TRUE(https.server.Requests().empty());  // no key, no API request

  // The repeated search: the 50 shown, a duplicate inside the answer, and
  // yt-dlp's own messages between the lines.
  fake.Rewrite({Lines(0, 50) + "WARNING: slow\r\n" + Line("vid50") + Line("vid50") + "\n" + Lines(51, 30)});
  std::vector<YouTubeResult> more;
  YouTubeCursor after;
  ASSERT_TRUE(YouTubeSearch(L"a&b", L"", more, after, next, Ids(first)));
  EXPECT_EQ(fake.LastArgs().back(), "ytsearch100:ab");
  ASSERT_EQ(more.size(), 31u);
  EXPECT_EQ(more.front().videoId, L"vid50");
  EXPECT_EQ(more.back().videoId, L"vid80");
  EXPECT_EQ(after.pageToken, kYtdlpPageToken);
  EXPECT_EQ(after.fetchedCount, 100);

  // Nothing new: true, and the end of the list.
  std::vector<std::wstring> shown = Ids(first);
  for (const auto& r : more) shown.push_back(r.videoId);
  std::vector<YouTubeResult> none;
  YouTubeCursor end;
  EXPECT_TRUE(YouTubeSearch(L"a&b", L"", none, end, after, shown));
  EXPECT_EQ(fake.LastArgs().back(), "ytsearch150:ab");
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(end.pageToken, L"");

  // A failed repetition keeps the count the caller had.
  fake.Rewrite({""});
  EXPECT_FALSE(YouTubeSearch(L"a&b", L"", none, end, after, shown));
  EXPECT_EQ(end.fetchedCount, 100);
}

// Forty-nine results, one fewer than a page of 50, give no continuation token, and the fetched
// count is 49.
TEST_F(Search, FortyNineResultsEndTheSearch) {
  testenv::FakeYtdlp fake({Lines(0, 49)});
  UseFake(fake);
  std::vector<YouTubeResult> results;
  YouTubeCursor next;
  ASSERT_TRUE(YouTubeSearch(L"q", L"", results, next, {}, {}));
  EXPECT_EQ(results.size(), 49u);
  EXPECT_EQ(next.pageToken, L"");
  EXPECT_EQ(next.fetchedCount, 49);
}

// The call fails with neither a key nor a yt-dlp path. It also fails when yt-dlp runs once and
// prints nothing.
TEST_F(Search, NothingToSearchWith) {
  std::vector<YouTubeResult> results;
  YouTubeCursor next;
  EXPECT_FALSE(YouTubeSearch(L"q", L"", results, next, {}, {}));
  testenv::FakeYtdlp silent({""});
  UseFake(silent);
  EXPECT_FALSE(YouTubeSearch(L"q", L"", results, next, {}, {}));
  EXPECT_EQ(silent.Runs(), 1);
}

// All 230 entries come back from a single run, and the stale token is emptied. The list id loses
// its &, giving PLxy in the URL, which follows "--". Without a yt-dlp path the load fails and
// clears the results.
TEST_F(Search, PlaylistIsListedWholeWithoutAToken) {
  testenv::FakeYtdlp fake({Lines(0, 230)});
  UseFake(fake);
  std::vector<YouTubeResult> results;
  std::wstring token = L"stale";
  ASSERT_TRUE(LoadYouTubePlaylist(L"PLx&y", results, token));
  EXPECT_EQ(results.size(), 230u);
  EXPECT_EQ(token, L"");
  const auto args = fake.LastArgs();
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[2], "--");
  EXPECT_NE(args[3].find("/playlist?list=PLxy"), std::string::npos) << args[3];
  SetYtdlpPath(L"");
  EXPECT_FALSE(LoadYouTubePlaylist(L"PLx", results, token));
  EXPECT_TRUE(results.empty());
}

// yt-dlp's real output (Debian's and a recent one, with non-ASCII as \u
// escapes or as UTF-8): entries without an id, a duration only as a number.
TEST(YtdlpLines, RealOutputIsDecodedAndEntriesWithoutIdSkipped) {
  TB_NEEDS_TESTDATA();
  // Each file's entries have no id of their own, so a plain read gives nothing.
  for (const char* file : {"yt_dlp/flat-playlist-j.debian-2023.03.04.jsonl", "yt_dlp/flat-playlist-j.master-2026.08.19.jsonl",
                           "yt_dlp/print-plus-j.master-2026.08.19.jsonl"}) {
    const std::string raw = testenv::ReadFile(testenv::TestData(file));
    ASSERT_FALSE(raw.empty()) << file;
    EXPECT_TRUE(ReadYtdlpJsonLines(Utf8ToWide(raw)).empty()) << file;
    // The same lines with an id of their own in front.
    std::string withIds;
    int n = 0;
    // Each line's leading { is replaced by { plus "id": "eN", . A last line without a newline is
    // taken up to the end of the text.
    for (size_t start = 0; start < raw.size();) {
      size_t lf = raw.find('\n', start);
      if (lf == std::string::npos) lf = raw.size();
      withIds += "{\"id\": \"e" + std::to_string(n++) + "\", " + raw.substr(start + 1, lf - start - 1) + "\n";
      start = lf + 1;
    }
    // And each of those lines with its keys in reverse order.
    std::string reversed;
    // Reversing the keys checks that fields are found in any order. Every line of withIds ends in
    // a newline, so find always succeeds.
    for (size_t start = 0; start < withIds.size();) {
      const size_t lf = withIds.find('\n', start);
      reversed += testjson::KeysReversed(std::string_view(withIds).substr(start, lf - start)) + "\n";
      start = lf + 1;
    }
    for (const std::string& lines : {withIds, reversed}) {
      const auto results = ReadYtdlpJsonLines(Utf8ToWide(lines));
      // Each file yields two entries. The first has a duration string, which is kept; the second
      // has only a numeric duration or none, which gives an empty duration.
      ASSERT_EQ(results.size(), 2u) << file;
      EXPECT_EQ(results[0].title, L"\u00c9pisode 1 \u2013 \u201cquotes\u201d & emoji \U0001F600") << file;
      EXPECT_EQ(results[0].duration, L"1:02:03");
      EXPECT_EQ(results[1].title, L"Plain ASCII");
      EXPECT_EQ(results[1].duration, L"");  // a number, or nothing
      EXPECT_EQ(results[1].channel, L"");
    }
  }
}

TEST(YtdlpLines, FieldsAndSkippedLines) {
  // Only ok1, ok2 and ok3 are read; the rest are skipped. The skipped lines are an id with path
  // characters, a 65-character id, an entry without a title, an indented line, an ERROR line and
  // an unterminated last line. A CRLF ending is accepted. The fulltitle, duration_string and
  // uploader fields fill the title, duration and channel, and video_id is read as the id.
  const std::wstring out =
      L"{\"id\": \"ok1\", \"title\": \"T\", \"duration\": 212.0}\r\n"
      L"{\"id\": \"ok2\", \"fulltitle\": \"F\", \"duration_string\": \"3:32\", \"uploader\": \"U\"}\n"
      L"{\"video_id\": \"ok3\", \"title\": \"line\\nbreak\\ttab\"}\n"
      L"{\"id\": \"../etc\", \"title\": \"bad id\"}\n"
      L"{\"id\": \"" + std::wstring(65, L'a') + L"\", \"title\": \"too long\"}\n"
      L"{\"id\": \"notitle\"}\n"
      L"  {\"id\": \"indented\", \"title\": \"x\"}\n"
      L"ERROR: [youtube] something\n"
      L"{\"id\": \"cut\", \"title\": \"unterminated";
  const auto results = ReadYtdlpJsonLines(out);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].duration, L"");
  EXPECT_EQ(results[1].title, L"F");
  EXPECT_EQ(results[1].duration, L"3:32");
  EXPECT_EQ(results[1].channel, L"U");
  EXPECT_EQ(results[2].videoId, L"ok3");
  // Escaped \n and \t inside the title become spaces.
  EXPECT_EQ(results[2].title, L"line break tab");  // a cut last line is no entry
}

TEST(ApiAnswer, ItemsInAnyLayoutEachWithItsOwnSnippet) {
  const std::string body = ApiAnswer(3, "NEXT");
  // Both the pretty-printed form and its key-reversed form must give each item its own title and
  // channel from its own snippet.
  for (const std::string& form : {body, testjson::KeysReversed(body)}) {
    std::vector<YouTubeResult> results;
    std::wstring next;
    ASSERT_TRUE(ReadYouTubeApiAnswer(Utf8ToWide(form), results, next)) << form;
    ASSERT_EQ(results.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(results[i].videoId, L"api" + std::to_wstring(i));
      EXPECT_EQ(results[i].title, L"Song " + std::to_wstring(i));
      EXPECT_EQ(results[i].channel, L"Channel " + std::to_wstring(i));
    }
    EXPECT_EQ(next, L"NEXT");
  }
  // An item without a snippet, a channel item (no video id), then a video.
  std::vector<YouTubeResult> results;
  std::wstring next = L"stale";
  // The first item has no snippet and the second has no videoId, so only v1 is read. A missing
  // nextPageToken resets the stale token to empty.
  ASSERT_TRUE(ReadYouTubeApiAnswer(
      L"{\"items\":[{\"id\":{\"videoId\":\"nosnip\"}},{\"id\":{\"channelId\":\"UC1\"},\"snippet\":{\"title\":\"Ch\"}},"
      L"{\"snippet\":{\"title\":\"A &amp; B\"},\"id\":{\"videoId\":\"v1\"}}]}",
      results, next));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].videoId, L"v1");
  EXPECT_EQ(results[0].title, L"A & B");
  EXPECT_EQ(next, L"");
  // The reader fails on an error object, even one holding an "items" key inside its errors, on an
  // HTML page and on a truncated body.
  for (const wchar_t* error : {L"{\"error\":{\"code\":403,\"errors\":[{\"items\":1}]}}", L"<html>403</html>",
                               L"{\"items\":[{\"id\":{\"videoId\":\"cut\"}"})
    EXPECT_FALSE(ReadYouTubeApiAnswer(error, results, next)) << WideToUtf8(error);
}

// Each line is read as JSON: the entry's own members, blanks anywhere,
// the later of repeated keys; a string only (a number is no text).
TEST(YtdlpLines, EntriesAreReadAsJson) {
  // Only a1, a2, a4 and a5 are read. In a2, id and title inside the thumbnails list are not taken
  // for the entry's own, and the same holds for the third line, which is skipped for lack of its
  // own id. A later repeated title overrides null. The lines with a bad escape (a6) or a lone
  // surrogate (a7) are dropped.
  const std::wstring out =
      L"{ \"title\" : \"T1\" , \"id\" :\t\"a1\" }\n"
      L"{\"id\":\"a2\",\"title\":\"T2\",\"thumbnails\":[{\"id\":\"0\",\"title\":\"thumb\"}],\"channel\":{\"name\":\"x\"},"
      L"\"uploader\":\"U2\"}\n"
      L"{\"thumbnails\":[{\"id\":\"nested\"}],\"title\":\"no own id\"}\n"
      L"{\"id\":\"a4\",\"title\":null,\"fulltitle\":\"F4\",\"title\":\"later\"}\n"
      L"{\"id\":\"a5\",\"title\":\"q\\\"q C:\\\\ \\ud83d\\ude00\",\"duration\":212.0}\n"
      L"{\"id\":\"a6\",\"title\":\"bad escape \\x\"}\n"
      L"{\"id\":\"a7\",\"title\":\"lone \\ud83d\"}\n";
  const auto results = ReadYtdlpJsonLines(out);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].videoId, L"a1");
  EXPECT_EQ(results[0].title, L"T1");
  EXPECT_EQ(results[1].title, L"T2");
  EXPECT_EQ(results[1].channel, L"U2");  // "channel" is an object here: the next key stands in
  EXPECT_EQ(results[2].videoId, L"a4");
  EXPECT_EQ(results[2].title, L"later");
  EXPECT_EQ(results[3].title, L"q\"q C:\\ \U0001F600");
  EXPECT_EQ(results[3].duration, L"");
}

// Unreserved ASCII letters, digits and -._~ pass through unchanged. Everything else, including +
// and %, becomes %XX for each UTF-8 byte; for example, U+1F600 becomes four bytes.
TEST(UrlEncode, PercentEncoding) {
  const struct {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"a&b", L"a%26b"},
      {L"a b", L"a%20b"},
      {L"\u00e9", L"%C3%A9"},
      {L"AZaz09-._~", L"AZaz09-._~"},
      {L"+/?#=%", L"%2B%2F%3F%23%3D%25"},
      {L"\U0001F600", L"%F0%9F%98%80"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlEncodePercent(c.in), c.out) << WideToUtf8(c.in);
}

}  // namespace
