#include <cstdio>

#include "base/text.h"
#include "base/xml.h"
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

namespace {

std::wstring AttributeOf(const std::vector<xml::Attribute>& attributes, std::string_view name) {
  for (const xml::Attribute& a : attributes)
    if (a.name.ns.empty() && a.name.local == name) return Utf8ToWide(a.value);
  return {};
}

class OpmlReader : public xml::Handler {
 public:
  std::vector<OpmlFeedEntry> entries;

  // Folder outlines are opened, not kept: the feeds they hold come in turn.
  bool Open(int, const xml::Name& name, const std::vector<xml::Attribute>& attributes) override {
    if (name.local != "outline") return false;
    std::wstring url = AttributeOf(attributes, "xmlUrl");
    if (url.empty()) url = AttributeOf(attributes, "xmlurl");
    // Subscriptions are fetched over http(s) only; anything else is no feed.
    url = TakeHttpUrl(url);
    if (url.empty()) return false;
    std::wstring title = AttributeOf(attributes, "text");
    if (title.empty()) title = AttributeOf(attributes, "title");
    entries.push_back({std::move(title), std::move(url)});
    return false;
  }
};

bool Utf16Bom(std::string_view bytes) {
  return bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

}  // namespace

std::vector<OpmlFeedEntry> ParseOpmlBytes(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(kMaxOpmlBytes)) return {};
  xml::Options options;
  // A UTF-16 file holds NUL bytes in every character.
  options.utf8 = !Utf16Bom(bytes);
  if (options.utf8) bytes = bytes.substr(0, bytes.find('\0'));
  OpmlReader reader;
  xml::Read(bytes, reader, options);
  return std::move(reader.entries);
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
