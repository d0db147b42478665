#include "base/text.h"

#include <gtest/gtest.h>

// The four URL rules side by side: which schemes, and whether case matters.
TEST(UrlRules, EachRuleKeepsItsSchemesAndCase) {
  struct Case {
    const wchar_t* text;
    bool url, http, pasted, scheme;
  } cases[] = {
      {L"http://a", true, true, true, true},
      {L"HTTPS://a", true, true, false, true},
      {L"Http://x", true, true, false, true},
      {L"ftp://a", true, false, false, true},
      {L"rtsp://cam/live", false, false, true, true},
      {L"RTSP://cam/live", false, false, false, true},
      {L"mms://radio", false, false, true, true},
      {L"file:///etc/passwd", false, false, false, true},
      {L"svn+ssh://host/x", false, false, false, true},
      {L"httpx://a/", false, false, false, true},
      {L"https:/a", false, false, false, false},
      {L"htt", false, false, false, false},
      {L"", false, false, false, false},
      {L"C://music/a.mp3", false, false, false, true},  // one letter is a scheme to RFC 3986
      {L"1http://a", false, false, false, false},
      {L"my music://a", false, false, false, false},
      {L"ħttp://a", false, false, false, false},  // no case folding beyond ASCII
  };
  for (const Case& c : cases) {
    const std::wstring_view text(c.text);
    const std::string narrow = WideToUtf8(text);
    EXPECT_EQ(IsUrl(text), c.url) << narrow;
    EXPECT_EQ(IsUrl(std::string_view(narrow)), c.url) << narrow;
    EXPECT_EQ(IsHttpUrl(text), c.http) << narrow;
    EXPECT_EQ(IsHttpUrl(std::string_view(narrow)), c.http) << narrow;
    EXPECT_EQ(IsPastedUrl(text), c.pasted) << narrow;
    EXPECT_EQ(HasUrlScheme(text), c.scheme) << narrow;
  }
  EXPECT_FALSE(IsUrl(static_cast<const wchar_t*>(nullptr)));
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

// A file name is bytes: each byte that is not UTF-8 is kept in the wide form
// and written back as itself, and reads as Latin-1 where it is shown.
TEST(PathText, BytesThatAreNotUtf8SurviveTheWideFormAndReadAsLatin1) {
  struct Case {
    std::string bytes;
    std::wstring wide;
    std::wstring readable;
  } cases[] = {
      {"caf\xC3\xA9.wav", L"caf\u00E9.wav", L"caf\u00E9.wav"},  // UTF-8 stays UTF-8
      {"caf\xE9.wav", L"caf\xDCE9.wav", L"caf\u00E9.wav"},
      {"\x80\x9F\xA0\xFF", L"\xDC80\xDC9F\xDCA0\xDCFF", L"\u20AC\u0178\u00A0\u00FF"},
      {"\xC3", L"\xDCC3", L"\u00C3"},                          // a cut sequence
      {"\xED\xA0\x80", L"\xDCED\xDCA0\xDC80", L"\u00ED\u00A0\u20AC"},  // an encoded surrogate
      {"", L"", L""},
  };
  for (const Case& c : cases) {
    const std::wstring wide = PathToWide(c.bytes);
    EXPECT_EQ(wide, c.wide) << c.bytes;
    EXPECT_EQ(WideToUtf8(wide), c.bytes);
    EXPECT_EQ(HasKeptBytes(wide), c.wide != c.readable);
    EXPECT_EQ(ReadableText(wide), c.readable) << c.bytes;
  }
  // Other lone surrogates are still not written as themselves.
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xDC7F))), "\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xDD00))), "\xEF\xBF\xBD");
}

TEST(Utf16, LengthAndTruncation) {
  EXPECT_EQ(Utf16Length(std::wstring_view(L"ab\U0001F3B5")), 4u);
  EXPECT_EQ(TruncateUtf16(L"ab\U0001F3B5", 3), L"ab");
  EXPECT_EQ(TruncateUtf8("caf\xC3\xA9", 4), "caf");
  EXPECT_EQ(TruncateUtf8("abc", 5), "abc");
}

TEST(AsciiLower, OnlyAsciiLettersChange) {
  // Bytes of UTF-8 and letters beyond ASCII stay as they are, whatever the locale.
  EXPECT_EQ(AsciiLower(std::string_view("Caf\xC3\x89 [SECTION] Key=V")), "caf\xC3\x89 [section] key=v");
  EXPECT_EQ(AsciiLower(std::wstring_view(L".MP3 \u00C9T\u00C9 @[Z")), L".mp3 \u00C9t\u00C9 @[z");
  EXPECT_EQ(AsciiLower('Q'), 'q');
  EXPECT_EQ(AsciiLower(L'\u0130'), L'\u0130');
}
