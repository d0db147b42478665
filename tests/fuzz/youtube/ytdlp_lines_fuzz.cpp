// Fuzzes the reader of yt-dlp's output (one JSON object a line among its own
// messages): no crash, every result has a usable id and a title, and no
// text holds a lone surrogate.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/fuzz/online/fuzz_props.h"
#include "youtube/youtube_search.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring text = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const YouTubeResult& r : ReadYtdlpJsonLines(text)) {
    FUZZ_CHECK(IsUsableVideoId(r.videoId));
    FUZZ_CHECK(!r.title.empty());
    CheckText(r.title);
    CheckText(r.channel);
    CheckText(r.duration);
  }
  return 0;
}
