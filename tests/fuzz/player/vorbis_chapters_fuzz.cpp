// Fuzzes the Vorbis-comment chapter reader: the input's bytes become a
// key=value list (its NULs separate entries) ended by an empty entry.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "player/chapters.h"
#include "tests/fuzz/player/fuzz_props.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string list(reinterpret_cast<const char*>(data), size);
  list.append(2, '\0');
  for (const Chapter& c : ParseVorbisChapters(list.c_str())) {
    FUZZ_CHECK(!c.title.empty());
    FUZZ_CHECK(std::isfinite(c.start_seconds));
  }
  const double t = ParseChapterTime(std::string_view(reinterpret_cast<const char*>(data), size));
  FUZZ_CHECK(std::isfinite(t));
  return 0;
}
