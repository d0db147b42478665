// Fuzzes the in-stream metadata fields (StreamTitle='...';) and the split of
// a stream title into artist and title: every result is cut from the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "player/tags.h"
#include "tests/fuzz/player/fuzz_props.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string meta(reinterpret_cast<const char*>(data), size);
  meta.resize(meta.find('\0') == std::string::npos ? meta.size() : meta.find('\0'));
  const std::string raw = GetStreamMetaField(meta, "StreamTitle");
  FUZZ_CHECK(raw.empty() || meta.find(raw) != std::string::npos);
  std::string artist, title;
  SplitStreamTitle(raw, &artist, &title);
  FUZZ_CHECK(artist.empty() || raw.find(artist) != std::string::npos);
  FUZZ_CHECK(title.empty() || raw.find(title) != std::string::npos);
  TagSources tags;
  tags.meta = meta.c_str();
  const std::string display = GetStreamTitle(tags);
  FUZZ_CHECK(display.empty() == raw.empty());
  // The same bytes as a header list.
  std::string headers = meta;
  headers.append(2, '\0');
  tags.icy = headers.c_str();
  (void)GetStationName(tags);
  FUZZ_CHECK(GetHeaderField(headers.c_str(), "icy-br").find('\n') == std::string::npos);
  (void)GetIcyBitrate(tags);
  (void)GetTag(tags, "TITLE");
  (void)GetTag(tags, "ARTIST");
  return 0;
}
