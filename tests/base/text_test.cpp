#include "base/numbers.h"
#include "base/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(FormatTime, Table) {
  const struct { double in; const wchar_t* out; } cases[] = {
      {0, L"0:00"},       {59, L"0:59"},        {59.9, L"0:59"},     {60, L"1:00"},
      {75, L"1:15"},      {3599, L"59:59"},     {3600, L"1:00:00"},  {86400, L"24:00:00"},
      {-5, L"0:00"},      {std::nan(""), L"0:00"}, {std::numeric_limits<double>::infinity(), L"0:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTime(c.in), c.out) << c.in;
}

TEST(GetFileName, CutsAtLastSlashOnly) {
  EXPECT_EQ(GetFileName(std::wstring(L"/music/a/b.mp3")), L"b.mp3");
  EXPECT_EQ(GetFileName(std::wstring(L"http://host/x/stream.mp3")), L"stream.mp3");
  EXPECT_EQ(GetFileName(std::wstring(L"bare.ogg")), L"bare.ogg");
  EXPECT_EQ(GetFileName(std::wstring(L"/music/")), L"");
  // A backslash is an ordinary file-name character here.
  EXPECT_EQ(GetFileName(std::wstring(L"/m/C:\\a\\b.mp3")), L"C:\\a\\b.mp3");
}

TEST(IsUrl, Schemes) {
  EXPECT_TRUE(IsUrl(L"http://a"));
  EXPECT_TRUE(IsUrl(L"HTTPS://a"));
  EXPECT_TRUE(IsUrl(L"ftp://a"));
  EXPECT_FALSE(IsUrl(L"https:/a"));
  EXPECT_FALSE(IsUrl(L"file:///etc/passwd"));
  EXPECT_FALSE(IsUrl(L"htt"));
  EXPECT_FALSE(IsUrl(static_cast<const wchar_t*>(nullptr)));
  EXPECT_TRUE(IsUrl(std::string_view("Http://x")));
}

TEST(Utf8, RoundTripAndInvalidInput) {
  EXPECT_EQ(Utf8ToWide("caf\xC3\xA9"), L"caf\u00E9");
  EXPECT_EQ(WideToUtf8(L"\U0001F3B5"), "\xF0\x9F\x8E\xB5");
  EXPECT_EQ(Utf8ToWide(""), L"");
  EXPECT_EQ(WideToUtf8(L""), "");
  // Each invalid byte becomes one replacement character.
  EXPECT_EQ(Utf8ToWide("a\xFF" "b"), L"a\uFFFDb");
  EXPECT_EQ(Utf8ToWide("\xC3"), L"\uFFFD");                 // cut sequence
  EXPECT_EQ(Utf8ToWide("\xC0\xAF"), L"\uFFFD\uFFFD");       // overlong
  EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), L"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
  // A lone surrogate in wide text becomes EF BF BD.
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
}

TEST(Utf16, LengthAndTruncation) {
  EXPECT_EQ(Utf16Length(std::wstring_view(L"ab\U0001F3B5")), 4u);
  EXPECT_EQ(TruncateUtf16(L"ab\U0001F3B5", 3), L"ab");
  EXPECT_EQ(TruncateUtf8("caf\xC3\xA9", 4), "caf");
  EXPECT_EQ(TruncateUtf8("abc", 5), "abc");
}

TEST(Numbers, LocaleFreeFormatAndParse) {
  EXPECT_EQ(FormatFixed(3.5, 1), "3.5");
  EXPECT_EQ(FormatFixed(-0.04, 1), "0.0");
  EXPECT_EQ(FormatFixed(1.255, 2).substr(0, 3), "1.2");
  bool ok = false;
  EXPECT_DOUBLE_EQ(ParseDecimalPrefix(" 12.5abc", &ok), 12.5);
  EXPECT_TRUE(ok);
  EXPECT_DOUBLE_EQ(ParseDecimalPrefix("+3", &ok), 3);
  EXPECT_DOUBLE_EQ(ParseDecimalPrefix("-2.5", &ok), -2.5);
  EXPECT_DOUBLE_EQ(ParseDecimalPrefix("abc", &ok), 0);
  EXPECT_FALSE(ok);
  for (const char* bad : {"nan", "inf", "-inf", "NaN", "1e999"}) {
    ParseDecimalPrefix(bad, &ok);
    EXPECT_FALSE(ok) << bad;
  }
}
