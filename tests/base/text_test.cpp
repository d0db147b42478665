#include "base/text.h"

#include <gtest/gtest.h>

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
