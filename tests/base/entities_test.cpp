// The one reader of character references, under the three kinds of numbers
// its callers take.
#include "base/entities.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Names are matched exactly and only with a semicolon, so "&AMP;" and "&amp" without one stay as
// text.
constexpr NamedEntity kNamed[] = {{"amp", U'&'}, {"lt", U'<'}, {"mdash", U'\u2014'}};

// Decoding makes one pass, so "&amp;lt;" becomes "&lt;". Bmp keeps 0, values past 65535 and
// over-long digit runs as text, and turns a surrogate into U+FFFD. Any turns 0 and values past
// U+10FFFF into U+FFFD, and leaves malformed references as text.
TEST(Entities, EachRuleTakesOnlyItsReferences) {
  const struct {
    NumericEntities numeric;
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {NumericEntities::None, L"a &amp;lt; b", L"a &lt; b"},  // read once
      {NumericEntities::None, L"&mdash;&AMP;&amp &;", L"\u2014&AMP;&amp &;"},
      {NumericEntities::None, L"&#65;", L"&#65;"},
      {NumericEntities::Bmp, L"&#65;&#x42;&#x0x43;&# 68;", L"ABCD"},  // read as wcstol reads them
      {NumericEntities::Bmp, L"&#0;&#65536;&#000065;", L"&#0;&#65536;&#000065;"},  // out of range, too long
      {NumericEntities::Bmp, L"&#xD800;", L"\uFFFD"},
      {NumericEntities::Any, L"&#0;&#x110000;&#x1F600;", L"\uFFFD\uFFFD\U0001F600"},
      {NumericEntities::Any, L"&#12a;&#;&#x;", L"&#12a;&#;&#x;"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeEntities(c.in, EntityRules{kNamed, c.numeric}), c.out) << static_cast<int>(c.numeric);
}

TEST(Entities, Utf8TextGetsUtf8AndLongRunsWithoutASemicolonStayText) {
  std::string out;
  // The return value is the count of bytes consumed, 7 for "&mdash;". The dash is appended to out
  // as UTF-8 bytes.
  EXPECT_EQ(DecodeEntityAt(std::string_view("&mdash; x"), 0, EntityRules{kNamed, NumericEntities::Any}, out), 7u);
  EXPECT_EQ(out, "\xE2\x80\x94");
  // 200000 ampersands and one closing semicolon decode to the same text, each ampersand kept.
  const std::wstring ampersands(200000, L'&');
  EXPECT_EQ(DecodeEntities(ampersands + L";", EntityRules{kNamed, NumericEntities::Any}), ampersands + L";");
}

}  // namespace
