/*
 * Turns podcast feed text into episodes and a channel title. ParseFeedText hands the text as UTF-8
 * to a streaming XML reader: FeedReader's Open picks the elements worth keeping, Kept reads them,
 * and Close ends the channel's scope. Only items with both a title and an enclosure link become
 * episodes. The fetchers wrap ParseFeedText around the HTTP helpers, and the remaining functions
 * turn durations, enclosure links and diagnostics into seconds, extensions and a report.
 */
#include "online/podcast_formats.h"

#include <limits>

#include "base/text.h"
#include "base/url_secrets.h"
#include "base/xml.h"
#include "online/text_decode.h"

namespace {

constexpr size_t npos = std::wstring_view::npos;

constexpr std::string_view kItunesNamespaces[] = {"http://www.itunes.com/dtds/podcast-1.0.dtd",
                                                  "https://www.itunes.com/dtds/podcast-1.0.dtd"};
constexpr std::string_view kPodcastNamespaces[] = {
    "https://podcastindex.org/namespace/1.0",
    "https://github.com/Podcastindex-org/podcast-namespace/blob/main/docs/1.0.md"};

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f'; }

// One "%d" as sscanf reads it: white space, a sign, at least one digit.
// 64-bit, clamped, so a long digit run cannot overflow.
bool ScanInt(std::wstring_view s, size_t& pos, int64_t& out) {
  while (pos < s.size() && IsSpace(s[pos])) ++pos;
  bool negative = false;
  if (pos < s.size() && (s[pos] == L'+' || s[pos] == L'-')) negative = s[pos++] == L'-';
  // The start is marked after the sign, so a lone "+" or "-" reads as no number and fails.
  const size_t digits = pos;
  int64_t v = 0;
  for (; pos < s.size() && s[pos] >= L'0' && s[pos] <= L'9'; ++pos)
    if (v < (int64_t{1} << 40)) v = v * 10 + (s[pos] - L'0');
  if (pos == digits) return false;
  out = negative ? -v : v;
  return true;
}

int32_t Clamp32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

int32_t ParseItunesDuration(std::wstring_view text) {
  if (text.empty()) return 0;
  int64_t parts[3] = {0, 0, 0};
  size_t pos = 0;
  // With no colon the text is plain seconds, so "90" gives 90. With colons, "1:02:03" gives 3723
  // and "5:30" gives 330.
  if (text.find(L':') == npos) return ScanInt(text, pos, parts[0]) ? Clamp32(parts[0]) : 0;
  int read = 0;
  while (read < 3 && ScanInt(text, pos, parts[read])) {
    ++read;
    // Reading stops after three parts or at any character other than a colon, so "1:2:3:4" gives
    // 3723 and "1:2x" gives 62.
    if (read == 3 || pos >= text.size() || text[pos] != L':') break;
    ++pos;
  }
  if (read == 3) return Clamp32(parts[0] * 3600 + parts[1] * 60 + parts[2]);
  if (read == 2) return Clamp32(parts[0] * 60 + parts[1]);
  return 0;
}

namespace {

// The prefixes feeds use without declaring them; a declared one wins.
const xml::Options& FeedOptions() {
  static const xml::Options options = [] {
    xml::Options o;
    o.knownPrefixes = {{"itunes", std::string(kItunesNamespaces[0])},
                       {"podcast", std::string(kPodcastNamespaces[0])},
                       {"media", "http://search.yahoo.com/mrss/"}};
    return o;
  }();
  return options;
}

bool InAny(std::string_view ns, std::initializer_list<std::string_view> uris) {
  for (std::string_view u : uris)
    if (ns == u) return true;
  return false;
}

// RSS 2.0 has no namespace; RSS 1.0 and 0.90 have theirs, and some RSS 2.0
// feeds name one too.
bool IsRss(const xml::Name& name, std::string_view local) {
  return name.local == local && InAny(name.ns, {"", "http://purl.org/rss/1.0/", "http://my.netscape.com/rdf/simple/0.9/",
                                                 "http://backend.userland.com/rss2", "http://blogs.law.harvard.edu/tech/rss"});
}

// The first child of that name in any of the namespaces.
const xml::Element* ChildIn(const xml::Element& e, std::initializer_list<std::string_view> uris, std::string_view local) {
  for (const xml::Element& c : e.children)
    if (c.local == local && InAny(c.ns, uris)) return &c;
  return nullptr;
}

// A missing element gives empty text, which ReadItem treats as an absent field.
std::wstring TextOf(const xml::Element* e) { return e ? Utf8ToWide(e->Markup()) : std::wstring(); }

std::wstring UrlOf(const xml::Element& e) {
  const std::string* url = e.Attr("url");
  return url ? TakeHttpUrl(Utf8ToWide(*url)) : std::wstring();
}

// Open's answer picks the elements handed whole to Kept: each RSS item, and the channel's first
// direct title in the channel's namespace. The channel itself is only noted.
class FeedReader : public xml::Handler {
 public:
  // Must be set before reading, because ReadItem appends to it without checking.
  std::vector<PodcastEpisode>* episodes = nullptr;
  // Counts every item as it opens, kept or not, for the item_tags diagnostic.
  int32_t items = 0;
  bool channel = false;
  bool haveTitle = false;
  std::wstring channelTitle;

  bool Open(int depth, const xml::Name& name, const std::vector<xml::Attribute>&) override {
    if (IsRss(name, "item")) {
      ++items;  // counted as it opens: an item cut short counts, unread
      return true;
    }
    if (IsRss(name, "channel")) {
      channel = true;
      channelDepth_ = depth;
      channelNs_ = name.ns;
      return false;
    }
    // The channel's own title, not an image's or an item's.
    return depth == channelDepth_ + 1 && !haveTitle && name.local == "title" && name.ns == channelNs_;
  }

  void Kept(int, xml::Element&& e) override {
    if (e.local == "title") {
      channelTitle = TextOf(&e);
      haveTitle = true;
      return;
    }
    ReadItem(e);
  }

  void Close(int depth, const xml::Name&) override {
    // RSS 1.0 items follow the channel as siblings. Clearing the depth here stops their titles,
    // one level down, from passing for a missing channel title.
    if (depth == channelDepth_) channelDepth_ = -2;
  }

 private:
  // Holds -2 outside a channel, so Open's title test then asks for depth -1.
  int channelDepth_ = -2;
  std::string channelNs_;

  void ReadItem(const xml::Element& item) {
    PodcastEpisode e;
    e.title = TextOf(item.Child(item.ns, "title"));
    // The first enclosure that names a file is the episode's audio.
    for (const xml::Element& c : item.children) {
      // The search ends at the first enclosure with a url attribute, even when UrlOf turns its
      // link down, and the item is then dropped.
      if (c.local == "enclosure" && c.ns == item.ns && c.Attr("url")) {
        e.enclosure_url = UrlOf(c);
        break;
      }
    }
    // An item lacking a title or a usable link is skipped but still counted in items, so the
    // diagnostics show more tags than episodes.
    if (e.title.empty() || e.enclosure_url.empty()) return;
    e.description = TextOf(item.Child(item.ns, "description"));
    e.pub_date = TextOf(item.Child(item.ns, "pubDate"));
    e.guid = TextOf(item.Child(item.ns, "guid"));
    // Either iTunes namespace URI is accepted; a missing tag gives empty text and so 0 seconds.
    e.duration_seconds = ParseItunesDuration(TextOf(ChildIn(item, {kItunesNamespaces[0], kItunesNamespaces[1]}, "duration")));
    if (const xml::Element* chapters = ChildIn(item, {kPodcastNamespaces[0], kPodcastNamespaces[1]}, "chapters"))
      e.chapters_url = UrlOf(*chapters);
    episodes->push_back(std::move(e));
  }
};

}  // namespace

bool ParseFeedText(std::wstring_view text, std::wstring& title, std::vector<PodcastEpisode>& episodes,
                   FeedFetchDiagnostics* diagnostics) {
  episodes.clear();
  if (text.empty()) return false;
  FeedReader reader;
  reader.episodes = &episodes;
  // A fault ends the reading; the episodes read before it stay.
  xml::Read(WideToUtf8(text), reader, FeedOptions());
  // The caller's title is replaced only when a channel and at least one item were seen, even if no
  // item became an episode.
  if (reader.channel && reader.items > 0) title = reader.channelTitle;
  if (diagnostics) {
    diagnostics->item_tags = reader.items;
    diagnostics->episodes_extracted = static_cast<int32_t>(episodes.size());
  }
  return !episodes.empty();
}

bool FetchAndParseFeed(const std::wstring& url, std::wstring& title, std::vector<PodcastEpisode>& episodes,
                       const std::wstring& user, const std::wstring& password, FeedFetchDiagnostics* diagnostics) {
  episodes.clear();
  const std::wstring body = HttpGetWithCredentials(url, user, password, diagnostics);
  return ParseFeedText(body, title, episodes, diagnostics);
}

std::wstring FetchFeedTitle(const std::wstring& url, long limitMs) {
  std::wstring title;
  std::vector<PodcastEpisode> episodes;
  // A failed fetch and a feed without items both give an empty title; the episodes read are
  // discarded.
  ParseFeedText(HttpGetWithin(url, limitMs), title, episodes, nullptr);
  return title;
}

std::wstring GetUrlFileExtension(const std::wstring& url) {
  // The extension becomes part of a file name: it is taken only when it is
  // a short run of letters and digits (a fragment or odd characters are not
  // an extension).
  const std::wstring_view rest = std::wstring_view(url).substr(0, url.find_first_of(L"?#"));
  const size_t dot = rest.rfind(L'.');
  const size_t slash = rest.rfind(L'/');
  // A dot that appears only in a folder name, as in ".../a.b/file", or no dot at all, gives
  // ".mp3".
  if (dot == npos || (slash != npos && dot < slash)) return L".mp3";
  const std::wstring_view ext = rest.substr(dot + 1);
  if (ext.empty() || ext.size() > 5) return L".mp3";
  for (wchar_t c : ext)
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'))) return L".mp3";
  // The dot is kept: "show.m4a?id=1" gives ".m4a", and "ep.part" gives ".part", which the download
  // naming replaces.
  return std::wstring(rest.substr(dot));
}

std::wstring FormatFeedDiagnostics(const std::wstring& url, const FeedFetchDiagnostics& d) {
  std::wstring out = L"Feed URL:\r\n" + url + L"\r\n\r\n";
  out += L"HTTP status: " + (d.http_status == 0 ? std::wstring(L"(not reached)") : std::to_wstring(d.http_status)) + L"\r\n";
  // A network failure shows its code and its text. A message without a code, such as the scheme or
  // size refusal, gets its own line.
  if (d.error_code != 0) {
    out += L"Network error: " + std::to_wstring(d.error_code);
    if (!d.error_message.empty()) out += L" - " + d.error_message;
    out += L"\r\n";
  } else if (!d.error_message.empty()) {
    out += L"Error: " + d.error_message + L"\r\n";
  }
  out += L"Bytes received: " + std::to_wstring(d.bytes_received) + L"\r\n";
  out += L"<item> tags in XML: " + std::to_wstring(d.item_tags) + L"\r\n";
  out += L"Episodes extracted (had audio URL + title): " + std::to_wstring(d.episodes_extracted) + L"\r\n";
  if (!d.preview.empty()) out += L"\r\nResponse preview (first 400 chars):\r\n" + d.preview;
  // Shown and copied by users: the feed's password or token stays out.
  return MaskUrlSecrets(out);
}
