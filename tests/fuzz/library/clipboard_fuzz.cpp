// Fuzzes the pure part of the clipboard classifier: the text lines and the
// uri-list reader. Nothing that comes out may be empty, hold a line break or
// a NUL, or reach 32768 UTF-16 units; URLs keep one of the four schemes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "library/clipboard_items.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

void CheckName(const std::wstring& name) {
  FUZZ_CHECK(!name.empty());
  FUZZ_CHECK(name.find_first_of(std::wstring_view(L"\r\n\0", 3)) == std::wstring::npos);
  FUZZ_CHECK(Utf16Length(name) < 32768);
}

bool StartsWith(const std::wstring& s, const wchar_t* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring text = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const ClipboardTextLine& line : SplitClipboardText(text)) {
    CheckName(line.value);
    FUZZ_CHECK(line.value.front() != L' ' && line.value.front() != L'\t');
    if (line.kind == ClipboardTextLine::Kind::Url) {
      FUZZ_CHECK(StartsWith(line.value, L"http://") || StartsWith(line.value, L"https://") ||
                 StartsWith(line.value, L"mms://") || StartsWith(line.value, L"rtsp://"));
    }
  }
  for (const std::wstring& path : ParseUriList(text)) {
    CheckName(path);
    FUZZ_CHECK(path.front() == L'/');
  }
  return 0;
}
