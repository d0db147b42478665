/*
 * Runs the online podcast calls end to end against a local test server. FetchAndParseFeed fetches
 * with credentials, then parses and counts into FeedFetchDiagnostics. FetchPodcastChapters
 * downloads and reads a chapters file, and SearchPodcastDirectory queries a search service whose
 * base is pointed at the server for the test. Each test registers handlers per path, checks the
 * parsed results, and uses the server's request log to see what was sent, or that nothing was.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "online/podcast_formats.h"
#include "platform/net/hosts.h"
#include "tests/support/http_server.h"

namespace {

using testhttp::HttpServer;

// Unlike the byte-widening helper of the HTTP tests, this decodes UTF-8, so non-ASCII text keeps
// its characters.
std::wstring W(const std::string& s) { return Utf8ToWide(s); }

TEST(FetchAndParseFeed, FetchesWithCredentialsAndCounts) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  const std::string feed =
      "<rss><channel><title>Private</title><item><title>E1</title><enclosure url=\"https://h/1.mp3\"/></item>"
      "<item><title>No audio</title></item></channel></rss>";
  server.Handle("/feed.xml", [feed](const testhttp::Request& req, testhttp::Connection& c) {
    if (req.Header("Authorization") == "Basic dTpw") {  // "u:p"
      testhttp::Respond(200, feed, {"Content-Type: application/rss+xml"})(req, c);
    } else {
      testhttp::Respond(401, "<html>login</html>", {"WWW-Authenticate: Basic realm=\"f\""})(req, c);
    }
  });
  FeedFetchDiagnostics d;
  std::wstring title;
  std::vector<PodcastEpisode> episodes;
  // Both items count as item tags, but only the one with an enclosure becomes an episode;
  // bytes_received is the whole feed's size.
  ASSERT_TRUE(FetchAndParseFeed(W(server.Url("/feed.xml")), title, episodes, L"u", L"p", &d));
  EXPECT_EQ(title, L"Private");
  ASSERT_EQ(episodes.size(), 1u);
  EXPECT_EQ(d.http_status, 200u);
  EXPECT_EQ(d.item_tags, 2);
  EXPECT_EQ(d.episodes_extracted, 1);
  EXPECT_EQ(d.bytes_received, feed.size());

  // The login page is scanned like a feed and gives nothing.
  FeedFetchDiagnostics anonymous;
  // A marker title shows that a parse which finds no channel title leaves the caller's value
  // alone.
  title = L"kept";
  EXPECT_FALSE(FetchAndParseFeed(W(server.Url("/feed.xml")), title, episodes, L"", L"", &anonymous));
  EXPECT_EQ(anonymous.http_status, 401u);
  EXPECT_EQ(anonymous.item_tags, 0);
  EXPECT_EQ(title, L"kept");

  // Nothing fetched: the counts stay the caller's.
  FeedFetchDiagnostics refused;
  // -1 is a value no parse could produce, so it shows the counters were never written when the
  // scheme was refused.
  refused.item_tags = -1;
  EXPECT_FALSE(FetchAndParseFeed(L"ftp://h/feed", title, episodes, L"", L"", &refused));
  EXPECT_EQ(refused.item_tags, -1);
  EXPECT_FALSE(refused.error_message.empty());
}

TEST(FetchPodcastChapters, FetchesTheFile) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  server.Handle("/c.json", testhttp::Respond(200, "{\"chapters\":[{\"startTime\":1.5,\"title\":\"A\"}]}"));
  // Starting with three entries shows that a successful read replaces the list rather than
  // appending to it.
  std::vector<Chapter> chapters(3);
  ASSERT_TRUE(FetchPodcastChapters(W(server.Url("/c.json")), chapters));
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].start_seconds, 1.5);
  // An empty URL fails and clears the list without a request: the log still holds only the first
  // one.
  EXPECT_FALSE(FetchPodcastChapters(L"", chapters));
  EXPECT_TRUE(chapters.empty());
  EXPECT_EQ(server.Requests().size(), 1u);
  // The missing path gets the server's 404 page, which is not a chapters file.
  EXPECT_FALSE(FetchPodcastChapters(W(server.Url("/missing.json")), chapters));
}

TEST(SearchPodcastDirectory, RequestAndHits) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  // Sends the search service's requests to the local server so the query can be inspected.
  net::SetServiceBase(net::Service::ITunesSearch, server.Url(""));
  // The middle hit has no feedUrl: it is dropped, never given a neighbour's.
  server.Handle("/search", testhttp::Respond(200,
                                             "{\"resultCount\":3,\"results\":[\n"
                                             " {\"wrapperType\":\"track\",\"artistName\":\"One Artist\","
                                             "\"collectionName\":\"One\",\"feedUrl\":\"https://feeds.example/one\"},\n"
                                             " {\"wrapperType\":\"track\",\"artistName\":\"Two Artist\","
                                             "\"collectionName\":\"Two\"},\n"
                                             " {\"wrapperType\":\"track\",\"collectionName\":\"Three\","
                                             "\"feedUrl\":\"https://feeds.example/three\",\"artistName\":\"Three Artist\"}]}",
                                             {"Content-Type: text/javascript; charset=utf-8"}));
  std::vector<PodcastSearchResult> results;
  ASSERT_TRUE(SearchPodcastDirectory(L"caf\u00e9 & co", results));
  // The term goes out as UTF-8 percent-escapes, with the space as + and & as %26 so it cannot
  // split the query; media and limit are fixed.
  EXPECT_EQ(server.Requests().back().target, "/search?term=caf%C3%A9+%26+co&media=podcast&limit=25");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].name, L"One");
  EXPECT_EQ(results[0].feed_url, L"https://feeds.example/one");
  EXPECT_EQ(results[1].name, L"Three");
  EXPECT_EQ(results[1].feed_url, L"https://feeds.example/three");
  // The third hit lists feedUrl before artistName, so fields are matched by key, not by position.
  EXPECT_EQ(results[1].artist, L"Three Artist");

  server.Stop();
  // With the server gone the search fails and the earlier results are cleared.
  EXPECT_FALSE(SearchPodcastDirectory(L"x", results));
  EXPECT_TRUE(results.empty());
  net::SetServiceBase(net::Service::ITunesSearch, "");
}

}  // namespace
