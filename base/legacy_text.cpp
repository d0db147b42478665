/*
 * Decodes Windows-1252 bytes one to one into wide characters, using a table only for 0x80 to 0x9F,
 * and chooses between UTF-8 and that decoding for text that names no encoding.
 */
#include "base/legacy_text.h"

#include "base/text.h"

wchar_t Cp1252Char(unsigned char b) {
  // 0x80-0x9F; the rest of the code page is Latin-1.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  // Every other byte is its own code point, so 0xE9 gives U+00E9.
  return (b >= 0x80 && b <= 0x9F) ? static_cast<wchar_t>(kHigh[b - 0x80]) : static_cast<wchar_t>(b);
}

std::wstring Cp1252ToWide(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (const char c : bytes) out += Cp1252Char(static_cast<unsigned char>(c));
  return out;
}

std::string Utf8OrCp1252(std::string_view bytes) {
  // The choice covers the whole text: one invalid byte makes every byte, valid UTF-8 sequences
  // included, read as Windows-1252.
  return IsValidUtf8(bytes) ? std::string(bytes) : WideToUtf8(Cp1252ToWide(bytes));
}
