#include "online/text_decode.h"

#include <limits>

#include "base/text.h"

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f'; }

// The number between "&#" and ";" as wcstol reads it: leading white space
// and a sign accepted, reading stops at the first other character.
long ReadReference(std::wstring_view digits) {
  int base = 10;
  if (!digits.empty() && (digits[0] == L'x' || digits[0] == L'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  size_t i = 0;
  while (i < digits.size() && IsSpace(digits[i])) ++i;
  bool negative = false;
  if (i < digits.size() && (digits[i] == L'+' || digits[i] == L'-')) negative = digits[i++] == L'-';
  // wcstol in base 16 takes a "0x" prefix when a hex digit follows it.
  if (base == 16 && i + 2 < digits.size() && digits[i] == L'0' && (digits[i + 1] == L'x' || digits[i + 1] == L'X') &&
      HexDigit(digits[i + 2]) >= 0)
    i += 2;
  long value = 0;
  for (; i < digits.size(); ++i) {
    const int d = HexDigit(digits[i]);
    if (d < 0 || d >= base) break;
    value = value * base + d;  // at most five characters: no overflow
  }
  return negative ? -value : value;
}

}  // namespace

std::wstring JsonText(const json::Value& value) {
  std::wstring out = Utf8ToWide(value.String());
  for (wchar_t& c : out)
    if (c < 0x20) c = L' ';
  return out;
}

std::wstring DecodeXmlEntities(std::wstring_view text) {
  struct Named {
    std::wstring_view ref;
    wchar_t c;
  };
  static constexpr Named kNamed[] = {{L"&amp;", L'&'},  {L"&lt;", L'<'},   {L"&gt;", L'>'},
                                     {L"&quot;", L'"'}, {L"&apos;", L'\''}, {L"&nbsp;", L' '}};
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t amp = text.find(L'&', i);
    if (amp == std::wstring_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    const std::wstring_view rest = text.substr(amp);
    bool done = false;
    for (const Named& n : kNamed) {
      if (rest.substr(0, n.ref.size()) == n.ref) {
        out += n.c;
        i = amp + n.ref.size();
        done = true;
        break;
      }
    }
    if (!done && rest.size() > 1 && rest[1] == L'#') {
      const size_t semi = rest.find(L';');
      if (semi != std::wstring_view::npos && semi <= 7) {
        const long value = ReadReference(rest.substr(2, semi - 2));
        if (value >= 1 && value <= 65535) {
          out += (value >= 0xD800 && value <= 0xDFFF) ? kReplacement : static_cast<wchar_t>(value);
          i = amp + semi + 1;
          done = true;
        }
      }
    }
    if (!done) {
      out += L'&';
      i = amp + 1;
    }
  }
  return out;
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
    if (value < kCap) value = value * 10 + (text[i] - L'0');
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}
