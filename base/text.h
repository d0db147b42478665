// Text helpers every folder uses: UTF-8 and wide conversions, UTF-16
// lengths and cuts, ASCII case, the URL test.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Invalid input never fails: each invalid byte becomes U+FFFD, and a code
// point that UTF-8 cannot carry (a surrogate, or above U+10FFFF) becomes EF BF BD,
// except the kept bytes of a path (below), which WideToUtf8 writes back as
// the bytes they stand for.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// File names on Linux are bytes, and old archives hold names in Latin-1 that
// are not UTF-8. A path read from outside (the command line, a folder, a
// playlist, the database) goes through PathToWide: UTF-8 where the bytes are
// UTF-8, and each other byte b kept as the lone surrogate U+DC00 + b, which no
// text holds otherwise. WideToUtf8 gives the very same bytes back, so the file
// opens, and is saved, by its own name.
std::wstring PathToWide(std::string_view bytes);
// True when the wide text holds a kept byte.
bool HasKeptBytes(std::wstring_view text);
// The text for the eye and the ear: each kept byte read as Windows-1252
// (Latin-1, with its printable characters in 0x80-0x9F). Other text is unchanged.
std::wstring ReadableText(std::wstring_view text);

// The URL tests, each one rule for the start of a text:
// "http://", "https://" or "ftp://", any case: an entry that opens as a
// network item (PlayTrack, the information texts).
bool IsUrl(const wchar_t* text);
bool IsUrl(std::wstring_view text);
bool IsUrl(std::string_view text);
// "http://" or "https://", any case: what the network layer fetches and
// PlayUrl accepts.
bool IsHttpUrl(std::wstring_view text);
bool IsHttpUrl(std::string_view text);
// "http://", "https://", "mms://" or "rtsp://", exactly in that case: a URL
// line of pasted text.
bool IsPastedUrl(std::wstring_view text);
// Any scheme as RFC 3986 writes it (a letter, then letters, digits, "+", "-"
// or ".") followed by "://": never a file name, whatever the scheme.
bool HasUrlScheme(std::wstring_view text);

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or
// code points above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);
// Appends one code point as UTF-8; surrogates and values beyond U+10FFFF
// become U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

// Length of a text counted in UTF-16 units, so limits stated in those units
// keep their meaning for characters outside the Basic Multilingual Plane.
std::size_t Utf16Length(std::wstring_view text);
std::size_t Utf16Length(std::string_view utf8);

// Cuts a wide text to at most maxUnits UTF-16 units without splitting a character.
std::wstring TruncateUtf16(std::wstring_view text, std::size_t maxUnits);
// Cuts UTF-8 to at most maxBytes bytes at a character boundary.
std::string TruncateUtf8(std::string_view text, std::size_t maxBytes);

// ASCII letters lower-cased and every other character kept: names, keys,
// schemes and extensions, which must not follow the locale.
char AsciiLower(char c);
wchar_t AsciiLower(wchar_t c);
std::string AsciiLower(std::string_view text);
std::wstring AsciiLower(std::wstring_view text);

// ASCII case-insensitive comparisons (section and key names, schemes).
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
