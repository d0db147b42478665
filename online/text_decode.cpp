/*
 * Text helpers for directory answers. They decode JSON strings and XML entities, take http(s) URLs
 * out of padded text, and read a leading integer clamped to 32 bits.
 */
#include "online/text_decode.h"

#include <limits>

#include "base/entities.h"
#include "base/text.h"

std::wstring JsonText(const json::Value& value) {
  std::wstring out = Utf8ToWide(value.String());
  // Control characters such as tab, CR and LF become spaces, so decoded names stay on one line.
  for (wchar_t& c : out)
    if (c < 0x20) c = L' ';
  return out;
}

std::wstring DecodeXmlEntities(std::wstring_view text) {
  static constexpr NamedEntity kNamed[] = {{"amp", U'&'},   {"lt", U'<'},    {"gt", U'>'},
                                           {"quot", U'"'}, {"apos", U'\''}, {"nbsp", U' '}};
  return DecodeEntities(text, EntityRules{kNamed, NumericEntities::Bmp});
}

std::wstring TakeHttpUrl(std::wstring_view url) {
  auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; };
  while (!url.empty() && blank(url.front())) url.remove_prefix(1);
  while (!url.empty() && blank(url.back())) url.remove_suffix(1);
  if (!IsHttpUrl(url)) return {};
  return std::wstring(url);
}

int32_t ParseClampedInt(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  int64_t value = 0;
  constexpr int64_t kCap = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    // Accumulation stops once the value reaches kCap, so long digit runs cannot overflow.
    // "-99999999999" gives the 32-bit minimum, "12abc" gives 12 and "abc" gives 0.
    if (value < kCap) value = value * 10 + (text[i] - L'0');
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}
