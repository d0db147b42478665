/*
 * Tests three text helpers of the online layer: JsonText turns a parsed JSON value into display
 * text, DecodeXmlEntities resolves character references in one pass, and TakeHttpUrl keeps only
 * trimmed http or https addresses. Each case compares exact wide strings. The entity cases also
 * check that no surrogate half reaches the output.
 */
#include "online/text_decode.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace {

// Used to prove decoded text holds no UTF-16 surrogate code unit, in the range 0xD800 to 0xDFFF.
bool HoldsSurrogate(const std::wstring& s) {
  for (wchar_t c : s)
    if (c >= 0xD800 && c <= 0xDFFF) return true;
  return false;
}

TEST(JsonText, DecodedStringsWithBlanksForControls) {
  const json::Document doc = json::Parse(std::wstring_view(
      L"{\"s\":\"\\tArrow a\\nb\\rc\\bd\\fe\\u0007bell\\u0000\",\"e\":\"Caf\\u00e9 \\ud83d\\ude00\",\"n\":5,\"z\":null}"));
  ASSERT_TRUE(doc.ok()) << doc.error();
  // Each control escape becomes one space: tab, newline, carriage return, backspace, form feed,
  // the bell and the NUL.
  EXPECT_EQ(JsonText(doc.root()["s"]), L" Arrow a b c d e bell ");
  EXPECT_EQ(JsonText(doc.root()["e"]), L"Caf\u00e9 \U0001F600");
  // Numbers, null and absent keys all give empty text.
  for (const char* notText : {"n", "z", "missing"}) EXPECT_EQ(JsonText(doc.root()[notText]), L"") << notText;
}

TEST(DecodeXmlEntities, References) {
  struct Case {
    std::wstring text;
    std::wstring decoded;
  };
  // Unknown names, empty or out-of-range numbers and a bare ampersand stay as written, while
  // surrogate code points become U+FFFD.
  const Case cases[] = {
      {L"Tom &amp; Jerry", L"Tom & Jerry"},
      {L"A &amp;lt; B", L"A &lt; B"},  // one pass
      {L"&lt;b&gt; &quot;q&quot; &apos;a&apos; x&nbsp;y", L"<b> \"q\" 'a' x y"},
      {L"&#8217; &#x2019; &#X2019;", L"\u2019 \u2019 \u2019"},
      {L"&#65ab;", L"A"},  // read as wcstol reads: trailing garbage ignored
      {L"&#x1F600;", L"&#x1F600;"},  // six characters between: too long
      {L"&#0; &#65536; &#-65;", L"&#0; &#65536; &#-65;"},
      {L"&#xD800; &#55296;", L"\uFFFD \uFFFD"},
      {L"&eacute; & alone &", L"&eacute; & alone &"},
      {L"&#; &#x; &#", L"&#; &#x; &#"},
      {L"&#12345;", L"\u3039"},
  };
  for (const Case& c : cases) {
    const std::wstring got = DecodeXmlEntities(c.text);
    EXPECT_EQ(got, c.decoded) << WideToUtf8(c.text);
    EXPECT_FALSE(HoldsSurrogate(got));
  }
}

TEST(TakeHttpUrl, TrimsAndKeepsOnlyHttp) {
  EXPECT_EQ(TakeHttpUrl(L" \r\n\thttps://host/a b \n"), L"https://host/a b");
  EXPECT_EQ(TakeHttpUrl(L"HTTP://host/"), L"HTTP://host/");
  // Other schemes, bare paths, empty input and blank input all give empty text.
  for (const wchar_t* bad : {L"file:///etc/passwd", L"/dev/zero", L"ftp://host/x", L"httpx://h", L"", L"  "})
    EXPECT_EQ(TakeHttpUrl(bad), L"") << WideToUtf8(bad);
}

}  // namespace
