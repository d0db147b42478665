#include "online/podcast_formats.h"

#include <limits>

#include "base/numbers.h"
#include "base/text.h"
#include "online/text_decode.h"

namespace {

constexpr size_t npos = std::wstring_view::npos;

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f'; }

// One "%d" as sscanf reads it: white space, a sign, at least one digit.
// 64-bit, clamped, so a long digit run cannot overflow.
bool ScanInt(std::wstring_view s, size_t& pos, int64_t& out) {
  while (pos < s.size() && IsSpace(s[pos])) ++pos;
  bool negative = false;
  if (pos < s.size() && (s[pos] == L'+' || s[pos] == L'-')) negative = s[pos++] == L'-';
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

// The quoted value after name= with the given quote; npos start when absent.
std::wstring_view QuotedAfter(std::wstring_view text, size_t from, std::wstring_view marker, wchar_t quote, bool* found) {
  const size_t at = text.find(marker, from);
  *found = false;
  if (at == npos) return {};
  const size_t start = at + marker.size();
  const size_t end = text.find(quote, start);
  *found = true;
  if (end == npos) return {};
  return text.substr(start, end - start);
}

}  // namespace

std::wstring GetXmlElementText(std::wstring_view xml, std::wstring_view name) {
  std::wstring open = L"<";
  open += name;
  const size_t at = xml.find(open);
  if (at == npos) return {};
  const size_t tagEnd = xml.find(L'>', at);
  if (tagEnd == npos) return {};
  const size_t start = tagEnd + 1;
  std::wstring close = L"</";
  close += name;
  close += L'>';
  const size_t end = xml.find(close, start);
  if (end == npos) return {};
  std::wstring_view content = xml.substr(start, end - start);
  if (content.size() >= 9) {
    const size_t cdata = content.find(L"<![CDATA[");
    const size_t cdataEnd = content.rfind(L"]]>");
    if (cdata != npos && cdataEnd != npos && cdataEnd >= cdata + 9) content = content.substr(cdata + 9, cdataEnd - cdata - 9);
  }
  return DecodeXmlEntities(content);
}

std::wstring GetXmlAttribute(std::wstring_view element, std::wstring_view name) {
  std::wstring marker(name);
  marker += L"=\"";
  const size_t dq = element.find(marker);
  size_t start;
  wchar_t quote;
  if (dq != npos) {
    start = dq + marker.size();
    quote = L'"';
  } else {
    marker.back() = L'\'';
    const size_t sq = element.find(marker);
    if (sq == npos) return {};
    start = sq + marker.size();
    quote = L'\'';
  }
  const size_t end = element.find(quote, start);
  if (end == npos) return {};
  return DecodeXmlEntities(element.substr(start, end - start));
}

std::wstring GetEnclosureUrl(std::wstring_view item) {
  if (item.size() < 10) return {};
  const size_t at = item.find(L"<enclosure");
  if (at == npos) return {};
  bool found = false;
  std::wstring_view value = QuotedAfter(item, at, L"url=\"", L'"', &found);
  if (!found) value = QuotedAfter(item, at, L"url='", L'\'', &found);
  return TakeHttpUrl(DecodeXmlEntities(value));
}

int32_t ParseItunesDuration(std::wstring_view text) {
  if (text.empty()) return 0;
  int64_t parts[3] = {0, 0, 0};
  size_t pos = 0;
  if (text.find(L':') == npos) return ScanInt(text, pos, parts[0]) ? Clamp32(parts[0]) : 0;
  int read = 0;
  while (read < 3 && ScanInt(text, pos, parts[read])) {
    ++read;
    if (read == 3 || pos >= text.size() || text[pos] != L':') break;
    ++pos;
  }
  if (read == 3) return Clamp32(parts[0] * 3600 + parts[1] * 60 + parts[2]);
  if (read == 2) return Clamp32(parts[0] * 60 + parts[1]);
  return 0;
}

bool ParseFeedText(std::wstring_view text, std::wstring& title, std::vector<PodcastEpisode>& episodes,
                   FeedFetchDiagnostics* diagnostics) {
  episodes.clear();
  if (text.empty()) return false;
  const size_t channel = text.find(L"<channel");
  if (channel != npos) {
    const size_t channelEnd = text.find(L"</channel>", channel);
    if (channelEnd != npos) {
      const std::wstring_view inner = text.substr(channel, channelEnd - channel);
      const size_t firstItem = inner.find(L"<item");
      if (firstItem != npos) title = GetXmlElementText(inner.substr(0, firstItem), L"title");
    }
  }
  int32_t items = 0;
  size_t pos = 0;
  while (true) {
    const size_t start = text.find(L"<item", pos);
    if (start == npos) break;
    ++items;
    const size_t end = text.find(L"</item>", start);
    if (end == npos) break;  // counted, not read
    const std::wstring_view item = text.substr(start, end + 7 - start);
    pos = end;
    PodcastEpisode e;
    e.title = GetXmlElementText(item, L"title");
    e.enclosure_url = GetEnclosureUrl(item);
    if (e.title.empty() || e.enclosure_url.empty()) continue;
    e.description = GetXmlElementText(item, L"description");
    e.pub_date = GetXmlElementText(item, L"pubDate");
    e.guid = GetXmlElementText(item, L"guid");
    e.duration_seconds = ParseItunesDuration(GetXmlElementText(item, L"itunes:duration"));
    if (item.size() >= 17) {
      const size_t chapters = item.find(L"<podcast:chapters");
      if (chapters != npos) {
        bool found = false;
        const std::wstring_view value = QuotedAfter(item, chapters, L"url=\"", L'"', &found);
        e.chapters_url = TakeHttpUrl(DecodeXmlEntities(value));
      }
    }
    episodes.push_back(std::move(e));
  }
  if (diagnostics) {
    diagnostics->item_tags = items;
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

namespace {

bool EscapedAt(std::wstring_view s, size_t pos) {
  size_t run = 0;
  while (pos > run && s[pos - run - 1] == L'\\') ++run;
  return (run % 2) == 1;
}

// The raw contents of the string value after `"key"` and a colon, when the
// value is a string (a null title is no title, not the next key's name).
bool StringValueAfter(std::wstring_view object, std::wstring_view quotedKey, std::wstring* out) {
  const size_t at = object.find(quotedKey);
  if (at == npos) return false;
  size_t i = object.find(L':', at + quotedKey.size());
  if (i == npos) return false;
  ++i;
  while (i < object.size() && IsSpace(object[i])) ++i;
  if (i >= object.size() || object[i] != L'"') return false;
  const size_t start = i + 1;
  size_t end = object.find(L'"', start);
  while (end != npos && EscapedAt(object, end)) end = object.find(L'"', end + 1);
  *out = std::wstring(object.substr(start, end == npos ? npos : end - start));
  return true;
}

double StartTimeOf(std::wstring_view object) {
  if (object.size() < 11) return 0;
  const size_t at = object.find(L"\"startTime\"");
  if (at == npos) return 0;
  const size_t colon = object.find(L':', at + 11);
  if (colon == npos) return 0;
  // A number is short; the locale-free reader takes what it can of it.
  const std::string number = WideToUtf8(object.substr(colon + 1, 64));
  bool ok = false;
  const double v = ParseDecimalPrefix(number, &ok);
  return ok ? v : 0;
}

}  // namespace

bool ParsePodcastChapters(std::wstring_view text, std::vector<Chapter>& chapters) {
  chapters.clear();
  if (text.size() <= 9) return false;
  const size_t key = text.find(L"\"chapters\"");
  if (key == npos) return false;
  const size_t open = text.find(L'[', key);
  if (open == npos) return false;
  // Objects of the array, strings skipped so a brace in a title is text.
  int depth = 0;
  bool inString = false;
  size_t objectStart = npos;
  for (size_t i = open + 1; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'"' && !EscapedAt(text, i)) {
      inString = !inString;
      continue;
    }
    if (inString) continue;
    if (c == L'{') {
      if (depth == 0) objectStart = i;
      ++depth;
    } else if (c == L'}') {
      if (depth > 0 && --depth == 0 && objectStart != npos) {
        const std::wstring_view object = text.substr(objectStart, i - objectStart + 1);
        Chapter ch;
        ch.start_seconds = StartTimeOf(object);
        std::wstring raw;
        if (object.size() >= 7 && StringValueAfter(object, L"\"title\"", &raw)) ch.title = DecodeJsonString(raw);
        chapters.push_back(std::move(ch));
        objectStart = npos;
      }
    } else if (c == L']' && depth == 0) {
      break;
    }
  }
  return !chapters.empty();
}

bool FetchPodcastChapters(const std::wstring& url, std::vector<Chapter>& chapters) {
  chapters.clear();
  if (url.empty()) return false;
  return ParsePodcastChapters(HttpGetWithStatus(url), chapters);
}

std::wstring GetUrlFileExtension(const std::wstring& url) {
  // The extension becomes part of a file name: it is taken only when it is
  // a short run of letters and digits (a fragment or odd characters are not
  // an extension).
  const std::wstring_view rest = std::wstring_view(url).substr(0, url.find_first_of(L"?#"));
  const size_t dot = rest.rfind(L'.');
  const size_t slash = rest.rfind(L'/');
  if (dot == npos || (slash != npos && dot < slash)) return L".mp3";
  const std::wstring_view ext = rest.substr(dot + 1);
  if (ext.empty() || ext.size() > 5) return L".mp3";
  for (wchar_t c : ext)
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'))) return L".mp3";
  return std::wstring(rest.substr(dot));
}

std::wstring FormatFeedDiagnostics(const std::wstring& url, const FeedFetchDiagnostics& d) {
  std::wstring out = L"Feed URL:\r\n" + url + L"\r\n\r\n";
  out += L"HTTP status: " + (d.http_status == 0 ? std::wstring(L"(not reached)") : std::to_wstring(d.http_status)) + L"\r\n";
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
  return out;
}
