// Character references ("&amp;", "&#233;") in the texts that carry them: one
// reader, each caller naming the references it takes, since HTML pages, XML
// answers and feed summaries each know a different set.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

struct NamedEntity {
  std::string_view name;  // between "&" and ";", exact case
  char32_t character;
};

enum class NumericEntities {
  None,
  // Within 7 characters of the "&" to its ";", the number read as wcstol
  // reads it (blanks, a sign, stopping at the first other character); only 1
  // to 65535 is taken (a surrogate gives U+FFFD); any other stays as text.
  Bmp,
  // Within 10 characters, digits and nothing else (after what strtoul
  // skips); 0 and numbers beyond U+10FFFF give U+FFFD.
  Any,
};

struct EntityRules {
  std::span<const NamedEntity> named;
  NumericEntities numeric;
};

// The reference at text[at] (an "&") decoded onto `out`; the characters it
// took, 0 when it is none the rules take (the "&" is then text).
std::size_t DecodeEntityAt(std::string_view text, std::size_t at, const EntityRules& rules, std::string& out);
std::size_t DecodeEntityAt(std::wstring_view text, std::size_t at, const EntityRules& rules, std::wstring& out);

// Every reference the rules take, in one pass: a replacement's own text is
// not read again ("&amp;lt;" gives "&lt;").
std::wstring DecodeEntities(std::wstring_view text, const EntityRules& rules);
