/*
 * Tests the offline podcast formats: the RSS reader ParseFeedText with its FeedFetchDiagnostics
 * counts, iTunes durations, the chapters JSON reader, URL file extensions, OPML reading and
 * writing, search-result JSON and the diagnostics report. Hand-written cases pin the edge cases.
 * Published test data (podcastparser feeds, listparser OPML files, podcast-namespace examples) is
 * compared with recorded expectations. Rewritten re-serializes a document in an equivalent XML
 * form, and the feed and OPML readers must give identical results for it. Tests that read test
 * data begin with TB_NEEDS_TESTDATA.
 */
#include "online/podcast_formats.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <map>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"
#include "base/xml.h"
#include "online/text_decode.h"
#include "tests/support/json_forms.h"
#include "tests/support/test_env.h"

namespace {

std::wstring W(const std::string& s) { return Utf8ToWide(s); }

// Puts the channel title ahead of the items; a channel with no item leaves the caller's title
// untouched (see ItemsAndCounts).
std::wstring Feed(const std::wstring& items, const std::wstring& channelTitle = L"Show") {
  return L"<rss><channel><title>" + channelTitle + L"</title>" + items + L"</channel></rss>";
}

// One item's fields as XML defines them: CDATA taken as written, the
// predefined and numeric references decoded, undeclared named ones kept,
// names matched whole and by namespace, either attribute quote.
TEST(FeedReader, ReadsFieldsAsXmlDefines) {
  // An empty expected title means the item must give no episode; the other fields are then not
  // checked.
  struct Case {
    std::wstring item, title, url;
    int32_t duration;
    std::wstring chapters;
  };
  const std::wstring enc = L"<enclosure url=\"https://h/a.mp3\"/>";
  const std::wstring it = L" xmlns:it=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"";
  // Further rules below: blanks inside a title are kept while an enclosure URL is trimmed, nested
  // markup in a title is written back with double quotes, and a file URL gives no episode.
  // Durations: 1:02:03 is 3600 + 120 + 3 = 3723 seconds, and 62:30 is 62 × 60 + 30 = 3750.
  const Case cases[] = {
      {L"<title><![CDATA[Tom &amp; Jerry]]></title>" + enc, L"Tom &amp; Jerry", L"https://h/a.mp3", 0, L""},
      {L"<title>A &amp;lt; B</title>" + enc, L"A &lt; B", L"https://h/a.mp3", 0, L""},
      {L"<title> x\n</title>" + enc, L" x\n", L"https://h/a.mp3", 0, L""},
      {L"<titles>s</titles><title>t</title>" + enc, L"t", L"https://h/a.mp3", 0, L""},
      {L"<title>&#8217;&#x2019;&#x1F600;&eacute;&nbsp;.</title>" + enc, L"\u2019\u2019\U0001F600&eacute; .",
       L"https://h/a.mp3", 0, L""},
      {L"<title>a <b class='x'>bold</b></title>" + enc, L"a <b class=\"x\">bold</b>", L"https://h/a.mp3", 0, L""},
      {L"<title>t</title><enclosure type=\"audio/mpeg\" url='http://h/a.mp3?x=1&amp;y=2'/>", L"t",
       L"http://h/a.mp3?x=1&y=2", 0, L""},
      {L"<title>t</title><enclosure url=\"  http://h/a.mp3\n\"/>", L"t", L"http://h/a.mp3", 0, L""},
      // The first enclosure that names a file; a url elsewhere is no enclosure.
      {L"<title>t</title><enclosure length=\"1\"/><link url=\"https://h/x\"/><enclosure url=\"https://h/b.mp3\"/>", L"t",
       L"https://h/b.mp3", 0, L""},
      {L"<title>t</title><enclosure url=\"file:///etc/passwd\"/>", L"", L"", 0, L""},
      // Any prefix bound to the iTunes namespace; an unbound itunes: is taken
      // as that namespace; one bound elsewhere is not it.
      {L"<title>t</title>" + enc + L"<it:duration" + it + L">1:02:03</it:duration>", L"t", L"https://h/a.mp3", 3723, L""},
      {L"<title>t</title>" + enc + L"<itunes:duration>62:30</itunes:duration>", L"t", L"https://h/a.mp3", 3750, L""},
      {L"<title>t</title>" + enc + L"<itunes:duration xmlns:itunes=\"urn:x\">62:30</itunes:duration>", L"t",
       L"https://h/a.mp3", 0, L""},
      {L"<title>t</title>" + enc + L"<podcast:chapters url='https://h/c.json?a=1&amp;b=2'/>", L"t", L"https://h/a.mp3",
       0, L"https://h/c.json?a=1&b=2"},
      {L"<title>t</title>" + enc + L"<p:chapters xmlns:p=\"https://podcastindex.org/namespace/1.0\" url=\"https://h/c\"/>",
       L"t", L"https://h/a.mp3", 0, L"https://h/c"},
  };
  for (const Case& c : cases) {
    std::wstring title;
    std::vector<PodcastEpisode> episodes;
    // No diagnostics are wanted here, so nullptr is passed.
    ParseFeedText(Feed(L"<item>" + c.item + L"</item>"), title, episodes, nullptr);
    if (c.title.empty()) {
      EXPECT_TRUE(episodes.empty()) << WideToUtf8(c.item);
      continue;
    }
    ASSERT_EQ(episodes.size(), 1u) << WideToUtf8(c.item);
    EXPECT_EQ(episodes[0].title, c.title) << WideToUtf8(c.item);
    EXPECT_EQ(episodes[0].enclosure_url, c.url) << WideToUtf8(c.item);
    EXPECT_EQ(episodes[0].duration_seconds, c.duration) << WideToUtf8(c.item);
    EXPECT_EQ(episodes[0].chapters_url, c.chapters) << WideToUtf8(c.item);
  }
}

TEST(ItunesDuration, Forms) {
  TB_NEEDS_TESTDATA();
  struct Case {
    std::wstring text;
    int32_t seconds;
  };
  // A bare number is seconds; 01:02:03.5 drops its fraction (3723); " 90 " is trimmed to 90; 1:02:
  // still reads as 1 × 60 + 2 = 62 while 1: alone is 0; values past int32 saturate at INT32_MAX
  // instead of wrapping.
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
    // Only parse_time rows are used: the input sits between the first and last apostrophe, and the
    // expected seconds follow the last tab.
    if (line.rfind("parse_time\t", 0) != 0) continue;
    const size_t a = line.find('\'') + 1, b = line.rfind('\'');
    const std::string input = line.substr(a, b - a);
    EXPECT_EQ(ParseItunesDuration(W(input)), std::stoi(line.substr(line.rfind('\t') + 1))) << input;
    ++rows;
  }
  // Fixing the row count makes an empty or moved data file fail instead of passing with nothing
  // compared.
  EXPECT_EQ(rows, 14);
}

TEST(FeedReader, ItemsAndCounts) {
  FeedFetchDiagnostics d;
  std::wstring title = L"kept";
  std::vector<PodcastEpisode> episodes;
  // Six items, of which only One and Two have both a title and an http(s) enclosure. The untitled
  // item, the one without audio, the file URL and the unterminated last item are counted as item
  // tags but dropped. The channel title is passed as CDATA, so its & is read raw.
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
      L"<![CDATA[Tom & Jerry]]>");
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
  EXPECT_EQ(episodes[1].chapters_url, L"https://h/c.json");

  // No enclosures: false, the items counted. The caller's title stays when
  // the channel has no item, or there is no channel.
  struct Case {
    std::wstring feed;
    int32_t items;
    std::wstring title;
  };
  // Two enclosure-less items are counted and set the title; an Atom feed has no item tags at all;
  // an item outside any channel is counted while the caller's title stays.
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
    // In each case the return value matches whether any episode was extracted.
    EXPECT_EQ(any, cd.episodes_extracted > 0);
  }
  FeedFetchDiagnostics untouched;
  untouched.item_tags = 7;
  // Empty input returns false before any counting, so the diagnostics keep the caller's 7.
  EXPECT_FALSE(ParseFeedText(L"", title, episodes, &untouched));
  EXPECT_EQ(untouched.item_tags, 7);
}

// Lists a folder's .rss files without the extension, sorted because readdir gives no fixed order.
// A missing folder gives an empty list, and a file named only .rss fails the length check.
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
  TB_NEEDS_TESTDATA();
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
  // The folder must hold exactly 70 feeds, so a changed data set is noticed.
  ASSERT_EQ(names.size(), 70u);
  int compared = 0;
  for (const std::string& name : names) {
    std::wstring title;
    std::vector<PodcastEpisode> ours;
    ParseFeedText(W(testenv::ReadFile(dir + name + ".rss")), title, ours, nullptr);
    const json::Document expected = json::Parse(testenv::ReadFile(dir + name + ".json"));
    ASSERT_TRUE(expected.ok()) << name << ": " << expected.error();
    std::map<std::wstring, std::pair<std::wstring, std::wstring>> theirs;  // enclosure -> title, guid
    std::set<std::wstring> ourKeys, theirKeys;
    // podcastparser's episodes are keyed by their first enclosure URL, which is empty when they
    // have none; each key set pairs that URL with the title.
    for (const json::Value e : expected.root()["episodes"].items()) {
      std::wstring url;
      for (const json::Value enclosure : e["enclosures"].items()) {
        url = JsonText(enclosure["url"]);
        break;
      }
      theirs[url] = {JsonText(e["title"]), JsonText(e["guid"])};
      theirKeys.insert(url + L" " + JsonText(e["title"]));
    }
    for (const PodcastEpisode& e : ours) {
      ourKeys.insert(e.enclosure_url + L" " + e.title);
      // Title and guid are compared only for episodes both sides have under the same enclosure
      // URL.
      auto it = theirs.find(e.enclosure_url);
      if (it == theirs.end()) continue;
      EXPECT_EQ(e.title, it->second.first) << name;
      // Without a guid element podcastparser uses the enclosure; with
      // isPermaLink it resolves the guid against xml:base.
      if (!e.guid.empty() && name != "permalink") {
        EXPECT_EQ(e.guid, it->second.second) << name;
      }
      ++compared;
    }
    if (differing.count(name)) {
      // A listed feed whose episode lists now match fails here, so the list of differences cannot
      // go stale.
      EXPECT_NE(ourKeys, theirKeys) << name << " (" << differing.at(name) << ") now agrees";
    } else {
      EXPECT_EQ(ourKeys, theirKeys) << name;
    }
    // The channel title, where the feed has one before its first item.
    if (!title.empty()) {
      EXPECT_EQ(title, JsonText(expected.root()["title"])) << name;
    }
  }
  // At least 25 shared episodes must have been compared across all the feeds.
  EXPECT_GE(compared, 25);
}

// The same document written again another way, as XML allows: other
// prefixes, attributes reversed in apostrophes, text in CDATA sections or as
// references, the structure indented.
enum class Form { Cdata, References };

std::string Rewritten(const std::string& doc, Form form) {
  // The kept-element limit is raised for large feeds, and knownPrefixes lets the itunes and
  // podcast prefixes resolve even where a feed never declares them.
  xml::Options o;
  o.maxKeptElements = 1000000;
  o.knownPrefixes = {{"itunes", "http://www.itunes.com/dtds/podcast-1.0.dtd"},
                     {"podcast", "https://podcastindex.org/namespace/1.0"}};
  const xml::Element root = xml::ReadTree(doc, nullptr, o);
  // Gives each namespace URI a fresh prefix n0, n1 and so on, in the order the depth-first walk
  // first meets it. All declarations are later written on the root, so every prefix is in scope
  // everywhere.
  std::map<std::string, std::string> prefixes;
  std::vector<const xml::Element*> stack = {&root};
  while (!stack.empty()) {
    const xml::Element* e = stack.back();
    stack.pop_back();
    if (!e->ns.empty() && !prefixes.count(e->ns)) prefixes[e->ns] = "n" + std::to_string(prefixes.size());
    for (const xml::Element& c : e->children) stack.push_back(&c);
  }
  auto text = [&](std::string& out, const std::string& t) {
    if (t.empty()) return;
    // CDATA form: a ]]> in the text would end the section, so it is split across two sections, and
    // the search resumes 15 characters on, past the inserted text. For example a]]>b becomes
    // <![CDATA[a]]]]><![CDATA[>b]]>.
    if (form == Form::Cdata) {
      std::string body = t;
      for (size_t at = body.find("]]>"); at != std::string::npos; at = body.find("]]>", at + 15))
        body.replace(at, 3, "]]]]><![CDATA[>");
      out += "<![CDATA[" + body + "]]>";
      return;
    }
    // Reference form: ASCII other than & < > is copied as is, and every other character becomes a
    // hex reference, so é is written &#xE9;.
    for (wchar_t c : Utf8ToWide(t)) {
      if (c < 0x80 && c != L'&' && c != L'<' && c != L'>') out += static_cast<char>(c);
      else out += "&#x" + fmt::format("{:X}", static_cast<unsigned>(c)) + ";";
    }
  };
  // Container elements whose own text is only blanks are indented in place of copying that text.
  const std::set<std::string> structural = {"rss", "channel", "item", "RDF", "opml", "head", "body", "outline"};
  std::function<void(const xml::Element&, int)> write;
  std::string out;
  write = [&](const xml::Element& e, int depth) {
    const std::string name = e.ns.empty() ? e.local : prefixes[e.ns] + ":" + e.local;
    out += "<" + name;
    if (depth == 0)
      for (const auto& [uri, prefix] : prefixes) out += " xmlns:" + prefix + "=\"" + uri + "\"";
    // Attributes are written in reverse order between apostrophes, with ', & and < escaped.
    for (auto it = e.attributes.rbegin(); it != e.attributes.rend(); ++it) {
      out += " " + it->first + "='";
      for (char c : it->second) out += c == '\'' ? "&apos;" : c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
      out += "'";
    }
    out += ">";
    const bool indent = structural.count(e.local) && e.text.find_first_not_of(" \t\r\n") == std::string::npos;
    size_t pos = 0;
    // childAt[i] is the offset in the element's text where child i sits, so the text is cut into
    // the slices before each child and written between the children.
    for (size_t i = 0; i < e.children.size(); ++i) {
      if (indent) out += "\n" + std::string(2 * depth + 2, ' ');
      else text(out, e.text.substr(pos, e.childAt[i] - pos));
      pos = e.childAt[i];
      write(e.children[i], depth + 1);
    }
    if (indent) out += "\n" + std::string(2 * depth, ' ');
    else text(out, e.text.substr(pos));
    out += "</" + name + ">";
  };
  write(root, 0);
  return out;
}

// Flattens one parse into comparable strings: the title (starting from a marker that shows whether
// the feed set one), the item-tag count, six text fields per episode, then every duration.
std::vector<std::wstring> FeedResult(const std::string& doc) {
  std::wstring title = L"(caller's)";
  std::vector<PodcastEpisode> episodes;
  FeedFetchDiagnostics d;
  ParseFeedText(W(doc), title, episodes, &d);
  std::vector<std::wstring> out = {title, std::to_wstring(d.item_tags)};
  for (const PodcastEpisode& e : episodes)
    for (const std::wstring* f : {&e.title, &e.description, &e.enclosure_url, &e.pub_date, &e.guid, &e.chapters_url})
      out.push_back(*f);
  for (const PodcastEpisode& e : episodes) out.push_back(std::to_wstring(e.duration_seconds));
  return out;
}

TEST(FeedReader, RewrittenFeedsReadTheSame) {
  TB_NEEDS_TESTDATA();
  const std::string dir = testenv::TestData("podcast_rss/podcastparser/tests/data/");
  std::vector<std::string> paths;
  for (const std::string& name : FeedNames(dir)) paths.push_back(dir + name + ".rss");
  for (const char* f : {"example.xml", "podcast-example.xml"})
    paths.push_back(testenv::TestData(std::string("podcast_rss/podcast-namespace/") + f));
  int episodes = 0;
  for (const std::string& path : paths) {
    const std::string doc = testenv::ReadFile(path);
    const std::vector<std::wstring> expected = FeedResult(doc);
    // Adds the length of each flattened result, the title and count entries included.
    episodes += static_cast<int>(expected.size());
    for (Form form : {Form::Cdata, Form::References}) {
      const std::string rewritten = Rewritten(doc, form);
      if (expected.size() > 2) {
        // With at least one episode, CDATA must appear in the CDATA form and nowhere in the
        // reference form, which shows the rewrite really changed the text.
        EXPECT_EQ(rewritten.find("<![CDATA[") != std::string::npos, form == Form::Cdata) << path;
      }
      EXPECT_EQ(FeedResult(rewritten), expected) << path << " form " << static_cast<int>(form);
    }
  }
  EXPECT_GT(episodes, 300);
}

TEST(Opml, RewrittenListsReadTheSame) {
  TB_NEEDS_TESTDATA();
  int entries = 0;
  for (const char* f : {"categories/hier-2-nested.xml", "outline_text-overrides_title.xml",
                        "outline_xmlUrl-whitespace.xml", "outline_text-whitespace.xml", "outline-duplication-1.xml"}) {
    const std::string doc = testenv::ReadFile(testenv::TestData("playlists/opml/listparser-tests/opml/") + f);
    std::vector<std::pair<std::wstring, std::wstring>> expected;
    // OPML entries are compared as title and URL pairs, read from the original and from each
    // rewritten form.
    for (const OpmlFeedEntry& e : ParseOpmlBytes(doc)) expected.emplace_back(e.title, e.feed_url);
    entries += static_cast<int>(expected.size());
    for (Form form : {Form::Cdata, Form::References}) {
      std::vector<std::pair<std::wstring, std::wstring>> got;
      for (const OpmlFeedEntry& e : ParseOpmlBytes(Rewritten(doc, form))) got.emplace_back(e.title, e.feed_url);
      EXPECT_EQ(got, expected) << f;
    }
  }
  EXPECT_GE(entries, 5);
}

TEST(FeedReader, PodcastingNamespaceExample) {
  TB_NEEDS_TESTDATA();
  std::wstring title;
  std::vector<PodcastEpisode> episodes;
  ASSERT_TRUE(ParseFeedText(W(testenv::ReadFile(testenv::TestData("podcast_rss/podcast-namespace/example.xml"))), title,
                            episodes, nullptr));
  bool chapters = false;
  // The example must carry a chapters link on at least one episode.
  for (const PodcastEpisode& e : episodes) chapters = chapters || !e.chapters_url.empty();
  EXPECT_TRUE(chapters);
}

TEST(Chapters, ExampleFileAndEdgeCases) {
  TB_NEEDS_TESTDATA();
  const std::wstring example = W(testenv::ReadFile(testenv::TestData("chapters_json/podcast-namespace/example.json")));
  const std::vector<double> starts = {0, 168, 260, 410, 3990, 4600, 5510, 5854, 6089};
  // The current numeric locale is copied into a string first, because setlocale may overwrite the
  // text it returns; it is restored after the loop.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  // A French locale writes decimals with a comma, and chapters must still read the same there; a
  // locale that is not installed is skipped.
  for (const char* locale : {"C", "fr_FR.UTF-8"}) {
    if (!std::setlocale(LC_NUMERIC, locale)) continue;
    std::vector<Chapter> chapters;
    ASSERT_TRUE(ParsePodcastChapters(example, chapters)) << locale;
    ASSERT_EQ(chapters.size(), starts.size()) << locale;
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(chapters[i].start_seconds, starts[i]) << locale;
    EXPECT_EQ(chapters[0].title, L"Intro");
    std::vector<Chapter> fractions;
    // 12.75e1 is 127.5 seconds, which checks the exponent form.
    ASSERT_TRUE(ParsePodcastChapters(L"{\"chapters\":[{\"startTime\": 12.75e1,\"title\":\"t\"}]}", fractions));
    EXPECT_EQ(fractions[0].start_seconds, 127.5) << locale;
  }
  std::setlocale(LC_NUMERIC, saved.c_str());

  std::vector<Chapter> chapters;
  // A chapter with no startTime, or with a non-number one such as "abc", starts at 0. Escaped
  // quotes and braces inside strings do not confuse the reader, a null title is empty, and only
  // the top-level chapters array is read, not the later one.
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
  // A cut file, or one whose list is not at the top, gives no chapters.
  for (const wchar_t* bad :
       {L"", L"{\"chapters\"}", L"{\"version\":\"1.2\"}", L"<html>404</html>", L"{\"chapters\":[{\"s",
        L"{\"chapters\":[{\"startTime\":1,\"title\":\"a\"}", L"{\"show\":{\"chapters\":[{\"startTime\":1}]}}",
        L"{\"chapters\":[1,\"two\",[3]]}"})
    EXPECT_FALSE(ParsePodcastChapters(bad, chapters)) << WideToUtf8(bad);
  // Blanks anywhere, keys in any order, and a repeated key: the later counts.
  ASSERT_TRUE(ParsePodcastChapters(L"{ \"chapters\" : [ { \"title\" : \"T\" , \"startTime\" : 3 , \"startTime\" : 4 } ] }",
                                   chapters));
  EXPECT_EQ(chapters[0].start_seconds, 4);
  EXPECT_EQ(chapters[0].title, L"T");
}

// Both example files of the chapters format, as published, pretty-printed
// and with their keys reversed.
TEST(Chapters, ExampleFilesInEveryLayout) {
  TB_NEEDS_TESTDATA();
  struct Case {
    const char* file;
    std::vector<std::pair<double, std::wstring>> chapters;
  };
  // In exampleComplex the chapter at 4826 has no title and reads as an empty one.
  const Case cases[] = {
      {"example.json",
       {{0, L"Intro"}, {168, L"Hearing Aids"}, {260, L"Progress Report"}, {410, L"Namespace"}, {3990, L"Just Break Up"},
        {4600, L"Donations"}, {5510, L"The Big Players"}, {5854, L"Spread the Word"}, {6089, L"Outro"}}},
      {"exampleComplex.json",
       {{0, L"Intro"}, {168, L"Hearing Aids"}, {260, L"Progress Report"}, {410, L"Namespace"}, {3990, L"Just Break Up"},
        {4200, L"Played song by artist"}, {4600, L"Donations"}, {4826, L""}, {5510, L"The Big Players"},
        {5854, L"Spread the Word"}, {6089, L"Outro"}}},
  };
  for (const Case& c : cases) {
    const std::string text = testenv::ReadFile(testenv::TestData(std::string("chapters_json/podcast-namespace/") + c.file));
    // Each file is read as published, pretty-printed and with its keys reversed, and all three
    // must give the same chapters.
    for (const std::string& form : {text, testjson::Pretty(text), testjson::KeysReversed(text)}) {
      std::vector<Chapter> chapters;
      ASSERT_TRUE(ParsePodcastChapters(W(form), chapters)) << c.file;
      std::vector<std::pair<double, std::wstring>> got;
      for (const Chapter& ch : chapters) got.emplace_back(ch.start_seconds, ch.title);
      EXPECT_EQ(got, c.chapters) << c.file;
    }
  }
}

TEST(UrlFileExtension, Cases) {
  struct Case {
    const wchar_t* url;
    const wchar_t* ext;
  };
  // Query and fragment are left out, and where the last path segment gives no extension the reader
  // accepts, .mp3 comes back. A bare host counts as that segment, so host.example.com gives .com;
  // an extension keeps its case.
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
  // Names with XML special characters, a character beyond the BMP, a line break and a tab, plus an
  // empty name.
  std::vector<PodcastSubscription> subs(3);
  subs[0].name = L"Tom & Jerry's <Show> \"1\"";
  subs[0].feed_url = L"https://host/feed?a=1&b=2&c='x'";
  subs[1].name = L"Caf\u00e9 \U0001F600 line\nbreak\ttab";
  subs[1].feed_url = L"http://h/f.xml";
  subs[2].name = L"";
  subs[2].feed_url = L"https://h/empty-name";
  ASSERT_TRUE(WriteOpmlFile(path, subs));
  const std::string bytes = testenv::ReadFile(dir + "/subs.opml");
  // The file starts with the UTF-8 byte order mark.
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(bytes.find("    <outline type=\"rss\" text=\"Tom &amp; Jerry&apos;s &lt;Show&gt; &quot;1&quot;\" "
                       "xmlUrl=\"https://host/feed?a=1&amp;b=2&amp;c='x'\"/>\n"),
            std::string::npos);
  // The second name's tab is not written raw and no CR is used; when read back, the line break and
  // tab come out as spaces.
  EXPECT_EQ(bytes.find('\t'), std::string::npos);
  EXPECT_EQ(bytes.find("\r"), std::string::npos);
  // The file ends with these 18 characters: the closing body and opml tags, each followed by a
  // newline.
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
  // Writing back what was read reproduces the file byte for byte.
  EXPECT_EQ(testenv::ReadFile(dir + "/again.opml"), bytes);

  // Nothing to read: missing, empty, above 10 MiB.
  EXPECT_TRUE(ParseOpmlFile(W(dir + "/missing.opml")).empty());
  ASSERT_TRUE(testenv::WriteFile(dir + "/empty.opml", ""));
  EXPECT_TRUE(ParseOpmlFile(W(dir + "/empty.opml")).empty());
  std::string big = "<opml><body><outline text=\"a\" xmlUrl=\"https://h/a\"/></body></opml>";
  // 10 MiB plus one byte is refused; exactly 10 MiB, padded with blanks after the document, still
  // reads its one entry.
  big.resize(10 * 1024 * 1024 + 1, ' ');
  ASSERT_TRUE(testenv::WriteFile(dir + "/big.opml", big));
  EXPECT_TRUE(ParseOpmlFile(W(dir + "/big.opml")).empty());
  big.resize(10 * 1024 * 1024);
  ASSERT_TRUE(testenv::WriteFile(dir + "/limit.opml", big));
  EXPECT_EQ(ParseOpmlFile(W(dir + "/limit.opml")).size(), 1u);

  // Unwritable: no folder, a folder in the way, a full disk.
  EXPECT_FALSE(WriteOpmlFile(W(dir + "/no/such/folder.opml"), subs));
  // A folder's own path cannot be written as a file.
  EXPECT_FALSE(WriteOpmlFile(W(dir), subs));
  struct stat st;
  // /dev/full opens but fails every write, so WriteOpmlFile must report failure; it is tried only
  // where that device exists.
  if (stat("/dev/full", &st) == 0) {
    EXPECT_FALSE(WriteOpmlFile(L"/dev/full", subs));
  }
}

TEST(Opml, ListparserFiles) {
  TB_NEEDS_TESTDATA();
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
  // More than 50 files must be found, so a missing tree cannot pass.
  EXPECT_GT(files, 50);
}

TEST(PodcastSearch, FieldsComeFromTheHitsOwnObject) {
  std::vector<PodcastSearchResult> results;
  // Escaped slashes in feedUrl are unescaped. The hits with no feedUrl or with a file URL are
  // dropped, which leaves three, and a missing artist reads as empty.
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
  // Each of these fails: empty text, an HTML page, zero results, a cut answer, and results nested
  // below the top level.
  for (const wchar_t* bad : {L"", L"<html>503</html>", L"{\"resultCount\":0,\"results\":[]}", L"{\"results\":[{\"coll",
                             L"{\"x\":{\"results\":[{\"collectionName\":\"Nested\",\"feedUrl\":\"https://f/n\"}]}}"})
    EXPECT_FALSE(ReadPodcastSearchResults(bad, results)) << WideToUtf8(bad);

  // An answer as the service sends it: pretty-printed, many fields, a hit's
  // nested objects holding keys of the same names.
  const std::string answer =
      "{\"resultCount\":2,\"results\":[{\"wrapperType\":\"track\",\"kind\":\"podcast\",\"artistName\":\"NPR\","
      "\"collectionName\":\"Up First\",\"feedUrl\":\"https://feeds.example.org/upfirst\",\"genreIds\":[\"1489\",\"26\"],"
      "\"extra\":{\"feedUrl\":\"https://not.this/\"}},{\"collectionName\":\"Only nested\",\"extra\":{\"feedUrl\":"
      "\"https://not.this/either\"}}]}";
  // Only a hit's own keys count: a feedUrl inside its nested extra object is ignored, so the
  // second hit, whose only feedUrl is nested, is dropped.
  for (const std::string& form : {answer, testjson::Pretty(answer), testjson::KeysReversed(answer)}) {
    ASSERT_TRUE(ReadPodcastSearchResults(W(form), results)) << form;
    ASSERT_EQ(results.size(), 1u) << form;
    EXPECT_EQ(results[0].name, L"Up First");
    EXPECT_EQ(results[0].feed_url, L"https://feeds.example.org/upfirst");
    EXPECT_EQ(results[0].artist, L"NPR");
  }
}

TEST(FeedDiagnostics, Report) {
  FeedFetchDiagnostics d;
  d.error_code = 12029;
  d.error_message = L"A connection with the server could not be established";
  // With no status the report says (not reached). A nonzero error code is shown as Network error
  // with its number and message. With no preview, the report ends after the episode count.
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
  // Without an error code the message is labelled Error, and a preview adds its own section at the
  // end.
  EXPECT_EQ(FormatFeedDiagnostics(L"u", ok),
            L"Feed URL:\r\nu\r\n\r\nHTTP status: 200\r\nError: Unsupported URL scheme (expected http:// or https://)\r\n"
            L"Bytes received: 12\r\n<item> tags in XML: 2\r\nEpisodes extracted (had audio URL + title): 0\r\n"
            L"\r\nResponse preview (first 400 chars):\r\n<rss>\r\n</rss>");
  // The report is shown and copied: a feed's password or token stays out of it.
  ok.preview = L"<a href=\"https://h/x?auth=zz9\">";
  const std::wstring masked = FormatFeedDiagnostics(L"https://me:Pw77@h/f?key=k5", ok);
  // The user name, password and query values become ***, in the URL line and in the preview alike.
  EXPECT_EQ(masked.rfind(L"Feed URL:\r\nhttps://***:***@h/f?key=***\r\n", 0), 0u);
  EXPECT_NE(masked.find(L"<a href=\"https://h/x?auth=***\">"), std::wstring::npos);
}

}  // namespace
