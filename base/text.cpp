/*
 * Converts between UTF-8 bytes and wide text through one strict decoder, DecodeOne, which
 * validation and both decoders share. Utf8ToWide turns each invalid byte into U+FFFD. PathToWide
 * instead maps it to the lone surrogate U+DC00 + byte, and WideToUtf8 writes that back as the
 * original byte, so a path survives the round trip. The rest counts and cuts text in UTF-16 units
 * or UTF-8 bytes, lower-cases ASCII letters only, and tests a text's start against fixed scheme
 * tables.
 */
#include "base/text.h"

#include <cstdint>

#include "base/legacy_text.h"

namespace {

constexpr wchar_t kReplacement = 0xFFFD;
// The lone surrogates that stand for the bytes 0x80-0xFF of a path.
constexpr char32_t kKeptFirst = 0xDC80;
constexpr char32_t kKeptLast = 0xDCFF;

bool IsKept(char32_t c) { return c >= kKeptFirst && c <= kKeptLast; }

// Length of a valid UTF-8 sequence starting at text[i] and its code point, or 0.
std::size_t DecodeOne(std::string_view text, std::size_t i, char32_t* out) {
  // Precondition: i < text.size(); every caller loops while i is inside the text.
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  // Lead bytes 0xC0 and 0xC1 can only start overlong two-byte forms, and 0xF5 and up go past
  // U+10FFFF, so they fail here at the first byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2; cp = b0 & 0x1F; min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3; cp = b0 & 0x0F; min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4; cp = b0 & 0x07; min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, so the caller handles its lead byte
  // alone.
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The min check rejects overlong forms the lead byte allows, e.g. E0 80 80 gives 0 < 0x800. ED
  // A0 80 gives 0xD800 and is rejected too, so decoded text never holds a surrogate of its own.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *out = cp;
  return len;
}

// The schemes of each URL rule, in lower case with their "://".
constexpr std::string_view kMediaSchemes[] = {"http://", "https://", "ftp://"};
constexpr std::string_view kHttpSchemes[] = {"http://", "https://"};
constexpr std::string_view kPastedSchemes[] = {"http://", "https://", "mms://", "rtsp://"};

enum class CaseRule { Any, Exact };

template <typename Char, std::size_t N>
bool StartsWithScheme(std::basic_string_view<Char> text, const std::string_view (&schemes)[N], CaseRule rule) {
  // Schemes are tried in table order, and a text shorter than a scheme skips it.
  for (std::string_view scheme : schemes) {
    if (text.size() < scheme.size()) continue;
    std::size_t i = 0;
    for (; i < scheme.size(); ++i) {
      // Only the text is lower-cased: the tables are already lower case, so Exact demands lower
      // case in the text.
      const Char c = rule == CaseRule::Any ? AsciiLower(text[i]) : text[i];
      if (c != static_cast<Char>(scheme[i])) break;
    }
    if (i == scheme.size()) return true;
  }
  return false;
}

}  // namespace

namespace {

// A code point as it is written: surrogates and values past U+10FFFF become
// the replacement character.
char32_t Writable(char32_t cp) { return (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF ? char32_t{kReplacement} : cp; }

// Expects a writable code point: 0x7FF needs 2 bytes and 0x800 needs 3.
std::size_t EncodedLength(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Writes the bytes of a writable code point at p; the position after them.
char* Encode(char* p, char32_t cp) {
  if (cp < 0x80) {
    *p++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *p++ = static_cast<char>(0xC0 | (cp >> 6));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (cp >> 12));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (cp >> 18));
    *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return p;
}

// Bytes of one wide character as WideToUtf8 writes it: a kept byte is one.
std::size_t WrittenLength(char32_t c) { return IsKept(c) ? 1 : EncodedLength(Writable(c)); }
char* Write(char* p, char32_t c) {
  if (!IsKept(c)) return Encode(p, Writable(c));
  *p++ = static_cast<char>(c - 0xDC00);
  return p;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  char bytes[4];
  // Four bytes are enough, since Writable caps the value at U+10FFFF.
  out.append(bytes, static_cast<std::size_t>(Encode(bytes, Writable(cp)) - bytes));
}

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp;
    const std::size_t len = DecodeOne(bytes, i, &cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

namespace {

// Each byte that starts no valid sequence becomes `invalid(byte)`.
template <typename Invalid>
std::wstring Decode(std::string_view text, Invalid invalid) {
  std::wstring out;
  // Each output character consumes at least one input byte, so the output is never longer than the
  // input.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    const std::size_t len = DecodeOne(text, i, &cp);
    if (len == 0) {
      out += invalid(static_cast<unsigned char>(text[i]));
      ++i;
    } else {
      out += static_cast<wchar_t>(cp);
      i += len;
    }
  }
  return out;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view text) {
  return Decode(text, [](unsigned char) { return kReplacement; });
}

// DecodeOne rejects encoded surrogates, so U+DC80 to U+DCFF appear in the result only as kept
// bytes; Latin-1 "caf\xE9" gives "caf" and then U+DCE9.
std::wstring PathToWide(std::string_view bytes) {
  // Only bytes from 0x80 up are ever invalid.
  return Decode(bytes, [](unsigned char b) { return static_cast<wchar_t>(0xDC00 + b); });
}

bool HasKeptBytes(std::wstring_view text) {
  for (wchar_t c : text) {
    if (IsKept(static_cast<char32_t>(c))) return true;
  }
  return false;
}

std::wstring ReadableText(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) {
    if (!IsKept(static_cast<char32_t>(c))) continue;
    // Subtracting 0xDC00 recovers the original byte 0x80-0xFF before the code-page lookup.
    c = Cp1252Char(static_cast<unsigned char>(static_cast<char32_t>(c) - 0xDC00));
  }
  return out;
}

// The length first, then the bytes written in place: a long list of names
// converted one by one costs no growing and no check per byte.
std::string WideToUtf8(std::wstring_view text) {
  // Write must emit exactly WrittenLength bytes for each character; if the two disagreed, the
  // second pass would overrun the buffer or leave zero bytes behind.
  std::size_t length = 0;
  for (wchar_t c : text) length += WrittenLength(static_cast<char32_t>(c));
  std::string out(length, '\0');
  char* p = out.data();
  for (wchar_t c : text) p = Write(p, static_cast<char32_t>(c));
  return out;
}

bool IsUrl(std::string_view text) { return StartsWithScheme(text, kMediaSchemes, CaseRule::Any); }
bool IsUrl(std::wstring_view text) { return StartsWithScheme(text, kMediaSchemes, CaseRule::Any); }
// A null pointer is never a URL.
bool IsUrl(const wchar_t* text) { return text != nullptr && IsUrl(std::wstring_view(text)); }

bool IsHttpUrl(std::string_view text) { return StartsWithScheme(text, kHttpSchemes, CaseRule::Any); }
bool IsHttpUrl(std::wstring_view text) { return StartsWithScheme(text, kHttpSchemes, CaseRule::Any); }

bool IsPastedUrl(std::wstring_view text) { return StartsWithScheme(text, kPastedSchemes, CaseRule::Exact); }

bool HasUrlScheme(std::wstring_view text) {
  auto letter = [](wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); };
  if (text.empty() || !letter(text[0])) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const wchar_t c = text[i];
    // substr takes fewer than three characters near the end, so "a:" compares unequal.
    if (c == L':') return text.substr(i, 3) == L"://";
    if (!letter(c) && !(c >= L'0' && c <= L'9') && c != L'+' && c != L'-' && c != L'.') return false;
  }
  return false;
}

std::size_t Utf16Length(std::wstring_view text) {
  std::size_t n = 0;
  // A wide character at or above 0x10000 takes a surrogate pair, so it counts two units.
  for (wchar_t c : text) n += static_cast<char32_t>(c) >= 0x10000 ? 2 : 1;
  return n;
}

// Each invalid byte is decoded to U+FFFD first and therefore counts one unit.
std::size_t Utf16Length(std::string_view utf8) { return Utf16Length(Utf8ToWide(utf8)); }

std::wstring TruncateUtf16(std::wstring_view text, std::size_t maxUnits) {
  std::size_t units = 0;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const std::size_t w = static_cast<char32_t>(text[i]) >= 0x10000 ? 2 : 1;
    // Stops at the first character that does not fit whole. With maxUnits 3, "ab" followed by
    // U+1F600 gives 2 + 2 > 3, so the result is "ab"; maxUnits 0 gives an empty text.
    if (units + w > maxUnits) break;
    units += w;
  }
  return std::wstring(text.substr(0, i));
}

std::string TruncateUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // Here cut < text.size(), so text[cut] is the first byte dropped. "é" (C3 A9) with maxBytes 1
  // finds A9, a continuation byte, steps back to 0 and gives an empty string.
  std::size_t cut = maxBytes;
  // Step back over continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // AsciiLower maps one unit to one unit, so texts of different lengths can never match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // The prefix is compared case-blind against a slice of the same length; an empty prefix always
  // matches.
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Only 'A'-'Z' change, so UTF-8 lead and continuation bytes pass through intact, whatever the
// locale.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::wstring AsciiLower(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = AsciiLower(c);
  return out;
}
