// Fuzzes the Data API answer reader, the release tag reader and the
// checksum listing: no crash, no lone surrogate, usable ids only, a digest
// only as 64 lower-case hex digits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/fuzz/online/fuzz_props.h"
#include "youtube/youtube_search.h"
#include "youtube/ytdlp_update.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring text = Utf8ToWide(bytes);
  std::vector<YouTubeResult> results;
  std::wstring next;
  (void)ReadYouTubeApiAnswer(text, results, next);
  CheckText(next);
  for (const YouTubeResult& r : results) {
    FUZZ_CHECK(IsUsableVideoId(r.videoId));
    FUZZ_CHECK(!r.title.empty());
    CheckText(r.title);
    CheckText(r.channel);
  }
  FUZZ_CHECK(IsValidUtf8(ExtractJsonString(bytes, "tag_name")));
  const std::string digest = FindAssetDigest(bytes, "yt-dlp_linux");
  FUZZ_CHECK(digest.empty() || digest.size() == 64);
  for (const char c : digest) FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  return 0;
}
