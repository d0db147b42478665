#include "base/entities.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include "base/text.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The number after "&#" as wcstol reads it: leading white space and a sign
// accepted, reading stops at the first other character.
long ReadLenient(std::string_view digits) {
  int base = 10;
  if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  std::size_t i = 0;
  while (i < digits.size() && IsSpace(digits[i])) ++i;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
  // wcstol in base 16 takes a "0x" prefix when a hex digit follows it.
  if (base == 16 && i + 2 < digits.size() && digits[i] == '0' && (digits[i + 1] == 'x' || digits[i + 1] == 'X') &&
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

// The number of "&#...;" by the rules' numeric kind; false when it is not taken.
bool ReadNumeric(std::string_view name, NumericEntities kind, std::size_t length, char32_t* c) {
  if (kind == NumericEntities::Bmp) {
    if (length > 7) return false;
    const long value = ReadLenient(name.substr(1));
    if (value < 1 || value > 65535) return false;
    *c = value >= 0xD800 && value <= 0xDFFF ? kReplacement : static_cast<char32_t>(value);
    return true;
  }
  if (kind != NumericEntities::Any || length > 10) return false;
  const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
  const std::string digits(name.substr(hex ? 2 : 1));
  if (digits.empty()) return false;
  char* stop = nullptr;
  const unsigned long cp = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
  if (*stop != '\0') return false;
  // A NUL reference stands for nothing a reader can show.
  *c = cp == 0 || cp > 0x10FFFF ? kReplacement : static_cast<char32_t>(cp);
  return true;
}

void Append(std::string& out, char32_t c) { AppendUtf8(out, c); }
void Append(std::wstring& out, char32_t c) { out += static_cast<wchar_t>(c); }

template <typename Char>
std::size_t DecodeAt(std::basic_string_view<Char> text, std::size_t at, const EntityRules& rules,
                     std::basic_string<Char>& out) {
  // Looked for only as far as the longest reference the rules take, so a
  // text of many "&" and no ";" stays one pass.
  std::size_t longest = rules.numeric == NumericEntities::Any ? 11 : rules.numeric == NumericEntities::Bmp ? 8 : 0;
  for (const NamedEntity& e : rules.named) longest = std::max(longest, e.name.size() + 2);
  const std::size_t found = text.substr(at, longest).find(Char(';'));
  if (found == std::basic_string_view<Char>::npos) return 0;
  const std::size_t end = at + found;
  // The name in ASCII; any other character makes it one no rule takes.
  std::string name;
  for (std::size_t i = at + 1; i < end; ++i) {
    const auto c = static_cast<std::make_unsigned_t<Char>>(text[i]);
    name += c < 0x80 ? static_cast<char>(c) : '\x01';
  }
  const std::size_t length = end - at + 1;
  for (const NamedEntity& e : rules.named) {
    if (name == e.name) {
      Append(out, e.character);
      return length;
    }
  }
  char32_t c = 0;
  if (name.empty() || name[0] != '#' || !ReadNumeric(name, rules.numeric, end - at, &c)) return 0;
  Append(out, c);
  return length;
}

}  // namespace

std::size_t DecodeEntityAt(std::string_view text, std::size_t at, const EntityRules& rules, std::string& out) {
  return DecodeAt(text, at, rules, out);
}

std::size_t DecodeEntityAt(std::wstring_view text, std::size_t at, const EntityRules& rules, std::wstring& out) {
  return DecodeAt(text, at, rules, out);
}

std::wstring DecodeEntities(std::wstring_view text, const EntityRules& rules) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find(L'&', i);
    if (amp == std::wstring_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    const std::size_t took = DecodeEntityAt(text, amp, rules, out);
    if (!took) out += L'&';
    i = amp + (took ? took : 1);
  }
  return out;
}
