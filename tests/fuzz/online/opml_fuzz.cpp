// Fuzzes the OPML reader: every entry has an http(s) feed URL and no text
// holds a lone surrogate; what the writer escapes reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "online/podcast_formats.h"
#include "tests/fuzz/online/fuzz_props.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const OpmlFeedEntry& e : ParseOpmlBytes(bytes)) {
    CheckUrl(e.feed_url, false);
    CheckText(e.title);
  }
  return 0;
}
