/*
 * Tests that form encoding and query encoding agree on every case: text is encoded as UTF-8, each
 * byte outside the unreserved set is escaped in upper-case hex, and a space becomes '+'. A UTF-16
 * pair encodes like the code point it forms, and a lone surrogate becomes the bytes of U+FFFD.
 * Also checks the texts of the known internet error codes.
 */
#include <gtest/gtest.h>

#include "online/http_fetch.h"

namespace {

TEST(UrlEncode, FormAndQueryAgree) {
  struct Case {
    std::wstring text;
    std::wstring encoded;
  };
  const std::vector<Case> cases = {
      {L"rock & roll", L"rock+%26+roll"},
      {L"a-b.c_d~e", L"a-b.c_d~e"},
      {L"caf\u00e9", L"caf%C3%A9"},
      {L"\U0001F3B5", L"%F0%9F%8E%B5"},
      {std::wstring{wchar_t(0xD83C), wchar_t(0xDFB5)}, L"%F0%9F%8E%B5"},  // the same note as a UTF-16 pair
      {std::wstring{wchar_t(0xD83C), L'x'}, L"%EF%BF%BDx"},               // an unpaired surrogate
      {L"", L""},
      {L"a/b?c=d+e%", L"a%2Fb%3Fc%3Dd%2Be%25"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UrlEncodeForm(c.text), c.encoded);
    EXPECT_EQ(UrlEncodeQuery(c.text), c.encoded);
  }
}

TEST(FormatInternetError, TextsWithoutTrailingPeriod) {
  // Zero and an unknown code give empty text, while each known code gives a single line with no
  // final period.
  EXPECT_EQ(FormatInternetError(0), L"");
  EXPECT_EQ(FormatInternetError(99999), L"");
  for (uint32_t code : {kInternetErrorNameNotResolved, kInternetErrorTimeout, kInternetErrorCannotConnect,
                        kInternetErrorSecureFailure, kInternetErrorRedirectFailed}) {
    const std::wstring text = FormatInternetError(code);
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_NE(text.back(), L'.');
    EXPECT_EQ(text.find_first_of(L"\r\n"), std::wstring::npos);
  }
}

}  // namespace
