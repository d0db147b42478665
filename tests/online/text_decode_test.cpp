#include "online/text_decode.h"

#include <gtest/gtest.h>

#include <climits>

#include "base/text.h"
#include "online/station_directory.h"
#include "tests/support/test_env.h"

namespace {

bool HoldsSurrogate(const std::wstring& s) {
  for (wchar_t c : s)
    if (c >= 0xD800 && c <= 0xDFFF) return true;
  return false;
}

TEST(DecodeJsonString, Escapes) {
  struct Case {
    std::wstring raw;
    std::wstring decoded;
  };
  const Case cases[] = {
      {L"The \\\"Best\\\"", L"The \"Best\""},
      {L"Caf\\u00e9", L"Caf\u00e9"},
      {L"http:\\/\\/host\\/a", L"http://host/a"},
      {L"back\\\\slash", L"back\\slash"},
      {L"\\tArrow", L" Arrow"},
      {L"a\\nb\\rc\\bd\\fe", L"a b c d e"},
      {L"\\u0007bell", L" bell"},
      {L"raw\ttab", L"raw tab"},
      {L"\\ud83d\\ude00", L"\U0001F600"},
      {L"\\uD83D\\uDE00!", L"\U0001F600!"},
      {L"lone \\ud83d here", L"lone \uFFFD here"},
      {L"low \\ude00 alone", L"low \uFFFD alone"},
      {L"\\ud83d\\u0041", L"\uFFFDA"},
      {L"\\u00", L"\\u00"},         // cut
      {L"\\uZZZZ", L"\\uZZZZ"},     // not hex
      {L"\\x41", L"\\x41"},         // not a JSON escape
      {L"end\\", L"end\\"},
  };
  for (const Case& c : cases) {
    const std::wstring got = DecodeJsonString(c.raw);
    EXPECT_EQ(got, c.decoded) << WideToUtf8(c.raw);
    EXPECT_FALSE(HoldsSurrogate(got));
  }
}

TEST(DecodeXmlEntities, References) {
  struct Case {
    std::wstring text;
    std::wstring decoded;
  };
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
  for (const wchar_t* bad : {L"file:///etc/passwd", L"/dev/zero", L"ftp://host/x", L"httpx://h", L"", L"  "})
    EXPECT_EQ(TakeHttpUrl(bad), L"") << WideToUtf8(bad);
}

TEST(JsonScanners, FindValues) {
  const std::wstring json =
      L"{\"a\": 12, \"b\":99999999999, \"n\":-7x, \"q\":\"5\", \"s\":\"x\\\"y\", \"e\":\"\", "
      L"\"t\":tok en ,\"u\":null}, \"c\":\"cut";
  struct IntCase {
    const wchar_t* key;
    int32_t value;
  };
  for (const IntCase& c : {IntCase{L"a", 12}, IntCase{L"b", INT32_MAX}, IntCase{L"n", -7}, IntCase{L"q", 0},
                           IntCase{L"missing", 0}})
    EXPECT_EQ(JsonFindInt(json, c.key), c.value) << WideToUtf8(c.key);
  EXPECT_EQ(JsonFindInt(L"\"v\":-99999999999", L"v"), INT32_MIN);

  struct TextCase {
    const wchar_t* key;
    std::wstring string;
    std::wstring value;
  };
  const TextCase texts[] = {
      {L"s", L"x\\\"y", L"x\\\"y"},  // escapes kept by the raw scanners
      {L"e", L"", L""},
      {L"a", L"", L"12"},
      {L"t", L"", L"tok en"},
      {L"u", L"", L"null"},
      {L"c", L"cut", L"cut"},  // no closing quote: to the end
      {L"missing", L"", L""},
  };
  for (const TextCase& c : texts) {
    EXPECT_EQ(JsonFindString(json, c.key), c.string) << WideToUtf8(c.key);
    EXPECT_EQ(JsonFindValue(json, c.key), c.value) << WideToUtf8(c.key);
  }
  // A string ending in an escaped backslash ends at its quote.
  EXPECT_EQ(JsonFindString(L"{\"p\":\"C:\\\\\",\"q\":\"r\"}", L"p"), L"C:\\\\");
  // The first occurrence wins, nested or not.
  EXPECT_EQ(JsonFindString(L"{\"o\":{\"name\":\"inner\"},\"name\":\"outer\"}", L"name"), L"inner");
  // A pretty-printed bare token loses the layout after it.
  EXPECT_EQ(JsonFindValue(L"{\"id\": 1234\n}", L"id"), L"1234");

  EXPECT_EQ(GetXmlAttributeValue(L"<outline text=\"Jazz\" subtext=\"Live\"/>", L"text"), L"Jazz");
  // The name need not begin a word: subtext comes first here.
  EXPECT_EQ(GetXmlAttributeValue(L"<outline subtext=\"Live\" text=\"Jazz\"/>", L"text"), L"Live");
  EXPECT_EQ(GetXmlAttributeValue(L"<outline text='Jazz'/>", L"text"), L"");
  EXPECT_EQ(GetXmlAttributeValue(L"<outline text=\"Jazz", L"text"), L"");
}

TEST(JsonScanners, ObjectWalk) {
  const std::wstring json = L"[{\"name\":\"a{b\",\"x\":{\"y\":1}}, {\"name\":\"q\\\"}\"}, {\"cut\":1";
  const auto objects = JsonTopObjects(json);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0], L"{\"name\":\"a{b\",\"x\":{\"y\":1}}");
  EXPECT_EQ(objects[1], L"{\"name\":\"q\\\"}\"}");

  // The recorded Belgian answer holds a name that is itself "name": "...":
  // its object keeps its bounds, and the name is decoded whole.
  const std::wstring be = Utf8ToWide(testenv::ReadFile(
      testenv::TestData("station_apis/radiobrowser/recorded/json_stations_search_countrycode_be.json")));
  ASSERT_FALSE(be.empty());
  const auto stations = JsonTopObjects(be);
  EXPECT_EQ(stations.size(), 402u);
  bool found = false;
  for (std::wstring_view s : stations) {
    EXPECT_EQ(s.front(), L'{');
    EXPECT_EQ(s.back(), L'}');
    if (DecodeJsonString(JsonFindString(s, L"name")) == L"\"name\": \"'undefined' -> 'AFN 360 Benelux'\",") found = true;
  }
  EXPECT_TRUE(found);
}

}  // namespace
