#include <cstdio>

#include "base/text.h"
#include "online/podcast_formats.h"
#include "online/text_decode.h"

namespace {

constexpr long kMaxOpmlBytes = 10L * 1024 * 1024;

// XML escaping of one attribute value; control characters are not allowed
// in XML at all, so they are written as blanks.
std::string EscapeAttribute(const std::wstring& value, bool escapeApostrophe) {
  std::string out;
  for (unsigned char c : WideToUtf8(value)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'':
        out += escapeApostrophe ? "&apos;" : "'";
        break;
      default: out += c < 0x20 ? ' ' : static_cast<char>(c); break;
    }
  }
  return out;
}

}  // namespace

std::vector<OpmlFeedEntry> ParseOpmlBytes(std::string_view bytes) {
  std::vector<OpmlFeedEntry> entries;
  if (bytes.empty() || bytes.size() > static_cast<size_t>(kMaxOpmlBytes)) return entries;
  const std::wstring text = Utf8ToWide(bytes.substr(0, bytes.find('\0')));
  size_t pos = 0;
  while (true) {
    const size_t start = text.find(L"<outline", pos);
    if (start == std::wstring::npos) break;
    const size_t end = text.find(L'>', start);
    if (end == std::wstring::npos) break;
    const std::wstring_view element = std::wstring_view(text).substr(start, end + 1 - start);
    pos = end;
    std::wstring url = GetXmlAttribute(element, L"xmlUrl");
    if (url.empty()) url = GetXmlAttribute(element, L"xmlurl");
    // Subscriptions are fetched over http(s) only; anything else is no feed.
    url = TakeHttpUrl(url);
    if (url.empty()) continue;
    std::wstring title = GetXmlAttribute(element, L"text");
    if (title.empty()) title = GetXmlAttribute(element, L"title");
    entries.push_back({std::move(title), std::move(url)});
  }
  return entries;
}

std::vector<OpmlFeedEntry> ParseOpmlFile(const std::wstring& path) {
  std::FILE* f = std::fopen(WideToUtf8(path).c_str(), "rbe");
  if (!f) return {};
  std::string bytes;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size > 0 && size <= kMaxOpmlBytes && std::fseek(f, 0, SEEK_SET) == 0) {
    bytes.resize(static_cast<size_t>(size));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  }
  std::fclose(f);
  return ParseOpmlBytes(bytes);
}

bool WriteOpmlFile(const std::wstring& path, const std::vector<PodcastSubscription>& subscriptions) {
  std::FILE* f = std::fopen(WideToUtf8(path).c_str(), "wbe");
  if (!f) return false;
  std::string out = "\xEF\xBB\xBF";
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<opml version=\"2.0\">\n"
      "  <head>\n"
      "    <title>Tallowbrine Podcast Subscriptions</title>\n"
      "  </head>\n"
      "  <body>\n";
  for (const PodcastSubscription& s : subscriptions) {
    out += "    <outline type=\"rss\" text=\"";
    out += EscapeAttribute(s.name, true);
    out += "\" xmlUrl=\"";
    out += EscapeAttribute(s.feed_url, false);
    out += "\"/>\n";
  }
  out +=
      "  </body>\n"
      "</opml>\n";
  // A full disk shows at the write or only at the close: both are checked.
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  const bool closed = std::fclose(f) == 0;
  return written && closed;
}
