// Fuzzes the PLS reader: at most 1000 values, none empty or holding a NUL,
// and no entry holding a line break.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "library/playlist_files.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto values = ParsePlsValues(bytes);
  FUZZ_CHECK(values.size() <= 1000);
  for (const std::wstring& value : values) {
    FUZZ_CHECK(!value.empty());
    FUZZ_CHECK(value.find(L'\0') == std::wstring::npos);
    std::wstring entry;
    if (ResolvePlaylistEntry(value, L"/base/", &entry))
      FUZZ_CHECK(entry.find_first_of(std::wstring_view(L"\r\n\0", 3)) == std::wstring::npos);
  }
  return 0;
}
