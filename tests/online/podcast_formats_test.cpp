#include "online/podcast_formats.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <map>
#include <set>

#include "base/text.h"
#include "online/station_directory.h"
#include "online/text_decode.h"
#include "tests/support/test_env.h"

namespace {

std::wstring W(const std::string& s) { return Utf8ToWide(s); }

std::wstring Feed(const std::wstring& items, const std::wstring& channelTitle = L"Show") {
  return L"<rss><channel><title>" + channelTitle + L"</title>" + items + L"</channel></rss>";
}

TEST(XmlHelpers, ElementTextAndAttributes) {
  struct Case {
    std::wstring xml, name, text;
  };
  const Case cases[] = {
      {L"<title><![CDATA[Tom &amp; Jerry]]></title>", L"title", L"Tom & Jerry"},
      {L"<title>A &amp;lt; B</title>", L"title", L"A &lt; B"},
      {L"<title> x\n</title>", L"title", L" x\n"},
      // The name is a prefix: "<titles" opens, and the content runs to the first "</title>".
      {L"<titles>s</titles><title>t</title>", L"title", L"s</titles><title>t"},
      {L"<title>open", L"title", L""},
      {L"<title", L"title", L""},
      {L"<t>before<![CDATA[in]]>after</t>", L"t", L"in"},
      {L"<t>&#8217;&#x2019;&#x1F600;&#0;</t>", L"t", L"\u2019\u2019&#x1F600;&#0;"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetXmlElementText(c.xml, c.name), c.text) << WideToUtf8(c.xml);

  EXPECT_EQ(GetXmlAttribute(L"<outline text='Tom &amp; Jerry'/>", L"text"), L"Tom & Jerry");
  EXPECT_EQ(GetXmlAttribute(L"<outline text=\"a\" title='b'/>", L"title"), L"b");
  EXPECT_EQ(GetXmlAttribute(L"<outline text=\"a", L"text"), L"");
  EXPECT_EQ(GetEnclosureUrl(L"<item><enclosure url='http://h/a.mp3?x=1&amp;y=2'/></item>"), L"http://h/a.mp3?x=1&y=2");
  EXPECT_EQ(GetEnclosureUrl(L"<item><enclosure url=\"file:///etc/passwd\"/></item>"), L"");
  EXPECT_EQ(GetEnclosureUrl(L"<item><enclosure url=\"  http://h/a.mp3\n\"/></item>"), L"http://h/a.mp3");
  EXPECT_EQ(GetEnclosureUrl(L"<item><link>x</link></item>"), L"");
}

TEST(ItunesDuration, Forms) {
  struct Case {
    std::wstring text;
    int32_t seconds;
  };
  const Case cases[] = {{L"1:02:03", 3723}, {L"62:30", 3750},   {L"3600", 3600},         {L"01:02:03.5", 3723},
                        {L"", 0},           {L"abc", 0},        {L"1:", 0},              {L" 90 ", 90},
                        {L"1:02:", 62},     {L"99999999999", INT32_MAX}, {L"9999999:00:00", INT32_MAX}};
  for (const Case& c : cases) EXPECT_EQ(ParseItunesDuration(c.text), c.seconds) << WideToUtf8(c.text);

  // podcastparser's parse_time examples agree with this reading.
  const std::string tsv = testenv::ReadFile(testenv::TestData("podcast_rss/podcastparser_function_examples.tsv"));
  int rows = 0;
  size_t pos = 0;
  while (pos < tsv.size()) {
    size_t end = tsv.find('\n', pos);
    if (end == std::string::npos) end = tsv.size();
    const std::string line = tsv.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind("parse_time\t", 0) != 0) continue;
    const size_t a = line.find('\'') + 1, b = line.rfind('\'');
    const std::string input = line.substr(a, b - a);
    EXPECT_EQ(ParseItunesDuration(W(input)), std::stoi(line.substr(line.rfind('\t') + 1))) << input;
    ++rows;
  }
  EXPECT_EQ(rows, 14);
}

TEST(FeedReader, ItemsAndCounts) {
  FeedFetchDiagnostics d;
  std::wstring title = L"kept";
  std::vector<PodcastEpisode> episodes;
  const std::wstring feed = Feed(
      L"<item><title>One</title><description><![CDATA[<p>Hi</p>]]></description>"
      L"<pubDate>Mon, 02 Jan 2006 15:04:05 GMT</pubDate><guid>g1</guid>"
      L"<itunes:duration>1:02:03</itunes:duration>"
      L"<enclosure url=\"https://h/1.mp3\" type=\"audio/mpeg\"/>"
      L"<podcast:chapters url=\"https://h/1.json?a=1&amp;b=2\" type=\"application/json+chapters\"/></item>"
      L"<item><enclosure url=\"https://h/untitled.mp3\"/></item>"
      L"<item><title>No audio</title></item>"
      L"<item><title>Local</title><enclosure url=\"file:///etc/passwd\"/></item>"
      L"<item><title>Two</title><enclosure url='https://h/2.mp3'/><podcast:chapters url='https://h/c.json'/></item>"
      L"<item><title>Unterminated</title><enclosure url=\"https://h/3.mp3\"/>",
      L"<![CDATA[Tom &amp; Jerry]]>");
  ASSERT_TRUE(ParseFeedText(feed, title, episodes, &d));
  EXPECT_EQ(title, L"Tom & Jerry");
  EXPECT_EQ(d.item_tags, 6);
  EXPECT_EQ(d.episodes_extracted, 2);
  ASSERT_EQ(episodes.size(), 2u);
  EXPECT_EQ(episodes[0].title, L"One");
  EXPECT_EQ(episodes[0].description, L"<p>Hi</p>");
  EXPECT_EQ(episodes[0].pub_date, L"Mon, 02 Jan 2006 15:04:05 GMT");
  EXPECT_EQ(episodes[0].guid, L"g1");
  EXPECT_EQ(episodes[0].duration_seconds, 3723);
  EXPECT_EQ(episodes[0].enclosure_url, L"https://h/1.mp3");
  EXPECT_EQ(episodes[0].chapters_url, L"https://h/1.json?a=1&b=2");
  EXPECT_EQ(episodes[1].title, L"Two");
  EXPECT_EQ(episodes[1].chapters_url, L"");  // only the double-quoted form is read

  // No enclosures: false, the items counted. The caller's title stays when
  // the channel has no item, or there is no channel.
  struct Case {
    std::wstring feed;
    int32_t items;
    std::wstring title;
  };
  const Case cases[] = {
      {Feed(L"<item><title>a</title></item><item><title>b</title></item>"), 2, L"Show"},
      {Feed(L""), 0, L"kept"},
      {L"<feed><title>Atom</title><entry><title>e</title><link href=\"https://h/e.mp3\"/></entry></feed>", 0, L"kept"},
      {L"<rss><item><title>x</title><enclosure url=\"https://h/x.mp3\"/></item></rss>", 1, L"kept"},
  };
  for (const Case& c : cases) {
    FeedFetchDiagnostics cd;
    std::wstring t = L"kept";
    const bool any = ParseFeedText(c.feed, t, episodes, &cd);
    EXPECT_EQ(cd.item_tags, c.items) << WideToUtf8(c.feed);
    EXPECT_EQ(t, c.title) << WideToUtf8(c.feed);
    EXPECT_EQ(any, cd.episodes_extracted > 0);
  }
  FeedFetchDiagnostics untouched;
  untouched.item_tags = 7;
  EXPECT_FALSE(ParseFeedText(L"", title, episodes, &untouched));
  EXPECT_EQ(untouched.item_tags, 7);
}

// Reads a string field of podcastparser's expected JSON (pretty-printed, so
// not with the directory scanners' exact "key":" marker).
std::wstring ExpectedField(std::wstring_view object, std::wstring_view key) {
  const std::wstring quoted = L"\"" + std::wstring(key) + L"\"";
  const size_t at = object.find(quoted);
  if (at == std::wstring_view::npos) return {};
  size_t i = object.find_first_not_of(L" \n:", at + quoted.size());
  if (i == std::wstring_view::npos || object[i] != L'"') return {};
  size_t end = i + 1;
  while (end < object.size() && !(object[end] == L'"' && object[end - 1] != L'\\')) ++end;
  return DecodeJsonString(object.substr(i + 1, end - i - 1));
}

std::vector<std::string> FeedNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".rss") == 0) names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// podcastparser's parse of its own test feeds. Where both keep an episode,
// its title, enclosure and guid agree; the feeds where the episode lists
// differ are listed with the reason, and must still differ.
TEST(FeedReader, PodcastparserFeeds) {
  const std::string dir = testenv::TestData("podcast_rss/podcastparser/tests/data/");
  const std::map<std::string, const char*> differing = {
      // Episodes without an enclosure element: podcastparser keeps them
      // (nothing to play here); media:content is not an enclosure.
      {"atom_content_encoded", "Atom"}, {"atom_published_updated", "Atom"}, {"atom_updated", "Atom"},
      {"yt-video-link", "Atom"}, {"chapters", "no enclosure"}, {"duration", "no enclosure"},
      {"itunes_duration", "no enclosure"}, {"itunes_episode_image", "no enclosure"},
      {"itunes_no_xmlns", "no enclosure"}, {"itunes_subtitle", "no enclosure"}, {"itunes_xmlns", "no enclosure"},
      {"media_episode_thumbnail", "no enclosure"}, {"media_episode_thumbnail_atom", "no enclosure"},
      {"media_episode_thumbnail_atom_group", "no enclosure"}, {"media_episode_thumbnail_group", "no enclosure"},
      {"mediarss", "media:content only"},
      // Untitled items take their file's name there.
      {"no_title", "untitled"}, {"no_guid", "untitled"},
      // Relative enclosure URLs are resolved there; here only http(s) counts.
      {"relative", "relative URL"}, {"no_enclosure", "relative URL"},
      // A cap on the episode count given to podcastparser.
      {"max_episodes", "parameter"},
  };
  const std::vector<std::string> names = FeedNames(dir);
  ASSERT_EQ(names.size(), 70u);
  int compared = 0;
  for (const std::string& name : names) {
    std::wstring title;
    std::vector<PodcastEpisode> ours;
    ParseFeedText(W(testenv::ReadFile(dir + name + ".rss")), title, ours, nullptr);
    const std::wstring expected = W(testenv::ReadFile(dir + name + ".json"));
    std::map<std::wstring, std::pair<std::wstring, std::wstring>> theirs;  // enclosure -> title, guid
    std::set<std::wstring> ourKeys, theirKeys;
    for (std::wstring_view e : JsonTopObjects(JsonArrayAfterKey(expected, L"episodes"))) {
      const auto enclosures = JsonTopObjects(JsonArrayAfterKey(e, L"enclosures"));
      const std::wstring url = enclosures.empty() ? L"" : ExpectedField(enclosures[0], L"url");
      theirs[url] = {ExpectedField(e, L"title"), ExpectedField(e, L"guid")};
      theirKeys.insert(url + L" " + ExpectedField(e, L"title"));
    }
    for (const PodcastEpisode& e : ours) {
      ourKeys.insert(e.enclosure_url + L" " + e.title);
      auto it = theirs.find(e.enclosure_url);
      if (it == theirs.end()) continue;
      EXPECT_EQ(e.title, it->second.first) << name;
      // Without a guid element podcastparser uses the enclosure; with
      // isPermaLink it resolves the guid against xml:base.
      if (!e.guid.empty() && name != "permalink") EXPECT_EQ(e.guid, it->second.second) << name;
      ++compared;
    }
    if (differing.count(name)) {
      EXPECT_NE(ourKeys, theirKeys) << name << " (" << differing.at(name) << ") now agrees";
    } else {
      EXPECT_EQ(ourKeys, theirKeys) << name;
    }
    // The channel title, where the feed has one before its first item.
    if (!title.empty()) EXPECT_EQ(title, ExpectedField(expected.substr(0, expected.find(L"\"episodes\"")), L"title")) << name;
  }
  EXPECT_GE(compared, 25);
}

TEST(FeedReader, PodcastingNamespaceExample) {
  std::wstring title;
  std::vector<PodcastEpisode> episodes;
  ASSERT_TRUE(ParseFeedText(W(testenv::ReadFile(testenv::TestData("podcast_rss/podcast-namespace/example.xml"))), title,
                            episodes, nullptr));
  bool chapters = false;
  for (const PodcastEpisode& e : episodes) chapters = chapters || !e.chapters_url.empty();
  EXPECT_TRUE(chapters);
}

TEST(Chapters, ExampleFileAndEdgeCases) {
  const std::wstring example = W(testenv::ReadFile(testenv::TestData("chapters_json/podcast-namespace/example.json")));
  const std::vector<double> starts = {0, 168, 260, 410, 3990, 4600, 5510, 5854, 6089};
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  for (const char* locale : {"C", "fr_FR.UTF-8"}) {
    if (!std::setlocale(LC_NUMERIC, locale)) continue;
    std::vector<Chapter> chapters;
    ASSERT_TRUE(ParsePodcastChapters(example, chapters)) << locale;
    ASSERT_EQ(chapters.size(), starts.size()) << locale;
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(chapters[i].start_seconds, starts[i]) << locale;
    EXPECT_EQ(chapters[0].title, L"Intro");
    std::vector<Chapter> fractions;
    ASSERT_TRUE(ParsePodcastChapters(L"{\"chapters\":[{\"startTime\": 12.75e1,\"title\":\"t\"}]}", fractions));
    EXPECT_EQ(fractions[0].start_seconds, 127.5) << locale;
  }
  std::setlocale(LC_NUMERIC, saved.c_str());

  std::vector<Chapter> chapters;
  ASSERT_TRUE(ParsePodcastChapters(L"{\"chapters\":[{\"title\":\"No start\"},"
                                   L"{\"startTime\":5,\"title\":\"Say \\\"hi\\\" {live}\"},"
                                   L"{\"startTime\":9,\"title\":null,\"img\":\"x.jpg\"},"
                                   L"{\"startTime\":\"abc\",\"title\":\"Caf\\u00e9\"}],"
                                   L"\"after\":[{\"startTime\":1,\"title\":\"not read\"}]}",
                                   chapters));
  ASSERT_EQ(chapters.size(), 4u);
  EXPECT_EQ(chapters[0].start_seconds, 0);
  EXPECT_EQ(chapters[1].title, L"Say \"hi\" {live}");
  EXPECT_EQ(chapters[2].title, L"");  // null is no title
  EXPECT_EQ(chapters[3].start_seconds, 0);
  EXPECT_EQ(chapters[3].title, L"Caf\u00e9");
  for (const wchar_t* bad : {L"", L"{\"chapters\"}", L"{\"version\":\"1.2\"}", L"<html>404</html>", L"{\"chapters\":[{\"s"})
    EXPECT_FALSE(ParsePodcastChapters(bad, chapters)) << WideToUtf8(bad);
}

TEST(UrlFileExtension, Cases) {
  struct Case {
    const wchar_t* url;
    const wchar_t* ext;
  };
  const Case cases[] = {
      {L"https://host/show/ep1.m4a?id=3", L".m4a"}, {L"https://host/show/episode", L".mp3"},
      {L"https://host.example.com", L".com"},       {L"https://h/a.b/file", L".mp3"},
      {L"https://h/ep.OGG#t=10", L".OGG"},          {L"https://h/ep.mp3%2F..%2Fx", L".mp3"},
      {L"https://h/ep.averyverylongext", L".mp3"},  {L"https://h/ep.", L".mp3"},
      {L"https://h/ep.mp3#t=1", L".mp3"},           {L"https://h/run.desktop", L".mp3"},
      {L"https://h/ep.flac", L".flac"},             {L"https://h/ep.mp3:x", L".mp3"},
      {L"https://h/ep.tar.gz?x=.sh", L".gz"},       {L"https://h/x.opus5", L".opus5"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetUrlFileExtension(c.url), c.ext) << WideToUtf8(c.url);
}

TEST(Opml, ReadWriteRoundTrip) {
  const std::string dir = testenv::MakeTempDir("opml");
  const std::wstring path = W(dir + "/subs.opml");
  std::vector<PodcastSubscription> subs(3);
  subs[0].name = L"Tom & Jerry's <Show> \"1\"";
  subs[0].feed_url = L"https://host/feed?a=1&b=2&c='x'";
  subs[1].name = L"Caf\u00e9 \U0001F600 line\nbreak\ttab";
  subs[1].feed_url = L"http://h/f.xml";
  subs[2].name = L"";
  subs[2].feed_url = L"https://h/empty-name";
  ASSERT_TRUE(WriteOpmlFile(path, subs));
  const std::string bytes = testenv::ReadFile(dir + "/subs.opml");
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(bytes.find("    <outline type=\"rss\" text=\"Tom &amp; Jerry&apos;s &lt;Show&gt; &quot;1&quot;\" "
                       "xmlUrl=\"https://host/feed?a=1&amp;b=2&amp;c='x'\"/>\n"),
            std::string::npos);
  EXPECT_EQ(bytes.find('\t'), std::string::npos);
  EXPECT_EQ(bytes.find("\r"), std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 18), "  </body>\n</opml>\n");

  const auto read = ParseOpmlFile(path);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].title, subs[0].name);
  EXPECT_EQ(read[0].feed_url, subs[0].feed_url);
  EXPECT_EQ(read[1].title, L"Caf\u00e9 \U0001F600 line break tab");
  EXPECT_EQ(read[2].title, L"");
  // Written again from what was read: the same bytes.
  std::vector<PodcastSubscription> again(read.size());
  for (size_t i = 0; i < read.size(); ++i) {
    again[i].name = read[i].title;
    again[i].feed_url = read[i].feed_url;
  }
  ASSERT_TRUE(WriteOpmlFile(W(dir + "/again.opml"), again));
  EXPECT_EQ(testenv::ReadFile(dir + "/again.opml"), bytes);

  // Nothing to read: missing, empty, above 10 MiB.
  EXPECT_TRUE(ParseOpmlFile(W(dir + "/missing.opml")).empty());
  ASSERT_TRUE(testenv::WriteFile(dir + "/empty.opml", ""));
  EXPECT_TRUE(ParseOpmlFile(W(dir + "/empty.opml")).empty());
  std::string big = "<opml><body><outline text=\"a\" xmlUrl=\"https://h/a\"/></body></opml>";
  big.resize(10 * 1024 * 1024 + 1, ' ');
  ASSERT_TRUE(testenv::WriteFile(dir + "/big.opml", big));
  EXPECT_TRUE(ParseOpmlFile(W(dir + "/big.opml")).empty());
  big.resize(10 * 1024 * 1024);
  ASSERT_TRUE(testenv::WriteFile(dir + "/limit.opml", big));
  EXPECT_EQ(ParseOpmlFile(W(dir + "/limit.opml")).size(), 1u);

  // Unwritable: no folder, a folder in the way, a full disk.
  EXPECT_FALSE(WriteOpmlFile(W(dir + "/no/such/folder.opml"), subs));
  EXPECT_FALSE(WriteOpmlFile(W(dir), subs));
  struct stat st;
  if (stat("/dev/full", &st) == 0) EXPECT_FALSE(WriteOpmlFile(L"/dev/full", subs));
}

TEST(Opml, ListparserFiles) {
  const std::string dir = testenv::TestData("playlists/opml/listparser-tests/opml/");
  struct Case {
    std::string file;
    std::vector<std::pair<std::wstring, std::wstring>> entries;  // title, url
  };
  auto read = [&](const std::string& file) {
    std::vector<std::pair<std::wstring, std::wstring>> got;
    for (const OpmlFeedEntry& e : ParseOpmlBytes(testenv::ReadFile(dir + file))) got.emplace_back(e.title, e.feed_url);
    return got;
  };
  // Folder outlines hold feeds: all visited, in document order.
  using Entries = std::vector<std::pair<std::wstring, std::wstring>>;
  EXPECT_EQ(read("categories/hier-2-nested.xml"), (Entries{{L"feedname", L"http://domain/feed"}}));
  EXPECT_EQ(read("outline_text-overrides_title.xml"), (Entries{{L"text", L"http://domain/feed"}}));
  // Blanks around the URL are trimmed.
  const auto whitespace = read("outline_xmlUrl-whitespace.xml");
  ASSERT_EQ(whitespace.size(), 1u);
  EXPECT_EQ(whitespace[0].second.find_first_of(L" \t\r\n"), std::wstring::npos);
  // Only xmlUrl and xmlurl name a feed here; listparser also takes xmlURL.
  EXPECT_TRUE(read("outline_xmlUrl-miscapitalized.xml").empty());

  // Every listparser file reads without a fault, and every URL is http(s).
  std::vector<std::string> stack = {testenv::TestData("playlists/opml/listparser-tests")};
  int files = 0;
  while (!stack.empty()) {
    const std::string d = stack.back();
    stack.pop_back();
    DIR* h = opendir(d.c_str());
    if (!h) continue;
    while (dirent* e = readdir(h)) {
      const std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      const std::string p = d + "/" + n;
      struct stat st;
      if (stat(p.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        stack.push_back(p);
        continue;
      }
      ++files;
      for (const OpmlFeedEntry& entry : ParseOpmlFile(W(p))) EXPECT_FALSE(TakeHttpUrl(entry.feed_url).empty()) << p;
    }
    closedir(h);
  }
  EXPECT_GT(files, 50);
}

TEST(PodcastSearch, FieldsComeFromTheHitsOwnObject) {
  std::vector<PodcastSearchResult> results;
  ASSERT_TRUE(ReadPodcastSearchResults(
      L"{\"resultCount\":3,\"results\":["
      L"{\"collectionName\":\"First\",\"artistName\":\"A\",\"feedUrl\":\"https:\\/\\/f\\/1\"},"
      L"{\"collectionName\":\"No feed\",\"artistName\":\"B\"},"
      L"{\"artistName\":\"C \\\"quoted\\\"\",\"collectionName\":\"Caf\\u00e9\",\"feedUrl\":\"http://f/3\"},"
      L"{\"collectionName\":\"Local\",\"feedUrl\":\"file:///etc/passwd\"},"
      L"{\"collectionName\":\"No artist\",\"feedUrl\":\"https://f/5\"}]}",
      results));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].name, L"First");
  EXPECT_EQ(results[0].feed_url, L"https://f/1");
  EXPECT_EQ(results[0].artist, L"A");
  EXPECT_EQ(results[1].name, L"Caf\u00e9");
  EXPECT_EQ(results[1].artist, L"C \"quoted\"");
  EXPECT_EQ(results[2].artist, L"");
  EXPECT_TRUE(results[2].image_url.empty());
  for (const wchar_t* bad : {L"", L"<html>503</html>", L"{\"resultCount\":0,\"results\":[]}", L"{\"results\":[{\"coll"})
    EXPECT_FALSE(ReadPodcastSearchResults(bad, results)) << WideToUtf8(bad);
}

TEST(FeedDiagnostics, Report) {
  FeedFetchDiagnostics d;
  d.error_code = 12029;
  d.error_message = L"A connection with the server could not be established";
  EXPECT_EQ(FormatFeedDiagnostics(L"https://h/f", d),
            L"Feed URL:\r\nhttps://h/f\r\n\r\nHTTP status: (not reached)\r\n"
            L"Network error: 12029 - A connection with the server could not be established\r\n"
            L"Bytes received: 0\r\n<item> tags in XML: 0\r\nEpisodes extracted (had audio URL + title): 0\r\n");
  FeedFetchDiagnostics ok;
  ok.http_status = 200;
  ok.bytes_received = 12;
  ok.item_tags = 2;
  ok.error_message = L"Unsupported URL scheme (expected http:// or https://)";
  ok.preview = L"<rss>\r\n</rss>";
  EXPECT_EQ(FormatFeedDiagnostics(L"u", ok),
            L"Feed URL:\r\nu\r\n\r\nHTTP status: 200\r\nError: Unsupported URL scheme (expected http:// or https://)\r\n"
            L"Bytes received: 12\r\n<item> tags in XML: 2\r\nEpisodes extracted (had audio URL + title): 0\r\n"
            L"\r\nResponse preview (first 400 chars):\r\n<rss>\r\n</rss>");
}

}  // namespace
