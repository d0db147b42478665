// Fuzzes the M3U line reader and the entry rule. Every line that comes out is
// trimmed, free of line breaks and NULs and not a comment, and reading its own
// UTF-8 form again gives the same line back (unless it starts with U+FEFF,
// which the reader takes for a byte order mark).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "library/playlist_files.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const std::wstring& line : ParseM3uLines(bytes)) {
    FUZZ_CHECK(!line.empty());
    FUZZ_CHECK(line.front() != L'#' && line.front() != L' ' && line.front() != L'\t');
    FUZZ_CHECK(line.back() != L' ' && line.back() != L'\t');
    FUZZ_CHECK(line.find_first_of(std::wstring_view(L"\r\n\0", 3)) == std::wstring::npos);
    // A line that starts with U+FEFF would lose it as a byte order mark.
    if (line.front() != 0xFEFF) {
      const auto again = ParseM3uLines(WideToUtf8(line));
      FUZZ_CHECK(again.size() == 1 && again[0] == line);
    }
    std::wstring entry;
    if (ResolvePlaylistEntry(line, L"/base/", &entry)) {
      FUZZ_CHECK(!entry.empty());
      FUZZ_CHECK(entry.find_first_of(std::wstring_view(L"\r\n\0", 3)) == std::wstring::npos);
    }
  }
  return 0;
}
