// Fuzzes the ID3v2 walk: layout, frames, text and comment decoding and the
// chapter frames. The block is exactly the fuzzer's buffer, so any read past
// the bytes held is caught by AddressSanitizer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "player/chapters.h"
#include "player/tags.h"
#include "tests/fuzz/player/fuzz_props.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view block(reinterpret_cast<const char*>(data), size);
  Id3v2Layout layout;
  if (ParseId3v2Layout(block, &layout)) {
    FUZZ_CHECK(layout.frames_begin <= layout.tag_end && layout.tag_end <= size);
    std::size_t offset = layout.frames_begin;
    Id3v2Frame frame;
    while (NextId3v2Frame(block, layout.tag_end, layout.major, &offset, &frame)) {
      FUZZ_CHECK(offset <= layout.tag_end);
      FUZZ_CHECK(frame.id.size() == 4 && !frame.body.empty());
      const std::string text = DecodeId3TextFrame(frame.body);
      if (frame.body[0] != 3) FUZZ_CHECK(IsValidUtf8(text));
      FUZZ_CHECK(text.find('\0') == std::string::npos);
      (void)DecodeId3CommentFrame(frame.body);
    }
  }
  for (const char* id : {"TIT2", "TPE1", "TALB", "TYER", "TDRC", "TRCK", "TCON", "COMM"})
    (void)ReadId3v2TextFrame(block, id);
  const std::vector<Chapter> chapters = ParseId3v2Chapters(block);
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    FUZZ_CHECK(!chapters[i].title.empty());
    FUZZ_CHECK(std::isfinite(chapters[i].start_seconds) && chapters[i].start_seconds >= 0);
    if (i > 0) FUZZ_CHECK(chapters[i - 1].start_seconds <= chapters[i].start_seconds);
  }
  return 0;
}
