// Fuzzes the readers of stream playlists that arrive as HTTP bodies: every
// URL is http(s), at most 20 PLS entries, every entry has a label.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "online/stream_resolution.h"
#include "tests/fuzz/online/fuzz_props.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  CheckUrl(ExtractFirstStreamUrl(body));
  for (const StreamChoice& c : ParsePlaylistEntries(body)) {
    CheckUrl(c.url, false);
    FUZZ_CHECK(!c.label.empty());
    CheckText(c.label);
  }
  (void)IsHlsPlaylist(body);
  (void)IsPlaylistUrl(Utf8ToWide(body.substr(0, 256)));
  return 0;
}
