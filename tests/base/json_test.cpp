/*
 * Tests json::Parse. It returns a Document that holds the parsed data. Values read from the
 * document are navigated with operator[], items() and members(). A missing key or a value of the
 * wrong kind reads as empty, zero or absent instead of failing. Documents that are broken, nested
 * deeper than 128 levels, or larger than the byte limit are refused whole, with an error text and
 * no root. Limits passed to one call apply to that call only, and a document stays readable while
 * later ones are parsed.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies a value's string into std::string so EXPECT_EQ compares contents and prints them on
// failure.
std::string Text(const json::Value& v) { return std::string(v.String()); }

TEST(Json, MembersAreTheObjectsOwn) {
  const json::Document doc = json::Parse(std::string_view(
      "{\"o\":{\"name\":\"inner\"},\"list\":[{\"name\":\"deeper\"}],\"name\":\"first\",\"n\":5,\"name\":\"later\"}"));
  ASSERT_TRUE(doc.ok()) << doc.error();
  const json::Value root = doc.root();
  // Lookup by key gives the later of two repeated keys, but members() still lists both, in
  // document order.
  EXPECT_EQ(Text(root["name"]), "later");  // the later of repeated keys
  EXPECT_EQ(Text(root["o"]["name"]), "inner");
  EXPECT_FALSE(root["missing"].Exists());
  EXPECT_FALSE(root["o"]["missing"]["deeper"].Exists());
  // The wrong kind reads as empty, zero or absent.
  EXPECT_EQ(Text(root["n"]), "");
  // Only the object's own members are searched. "name" inside "o" or inside the array never
  // answers root["name"], and an array has no keys at all.
  EXPECT_EQ(root["name"].Number(), 0);
  EXPECT_FALSE(root["list"]["name"].Exists());
  // items() on a number is an empty range, not an error.
  EXPECT_TRUE(root["n"].items().begin() == root["n"].items().end());

  std::vector<std::string> keys;
  for (const json::Member m : root.members()) keys.emplace_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"o", "list", "name", "n", "name"}));
}

// The same answer compact, pretty-printed and with its keys in another
// order reads the same.
TEST(Json, LayoutAndKeyOrderDoNotMatter) {
  const char* forms[] = {
      "[{\"id\":7,\"name\":\"A\\u00e9\",\"tags\":[\"x\",\"y\"],\"ok\":true,\"geo\":null}]",
      "[\n  {\n    \"id\" : 7 ,\n    \"name\" :\t\"A\\u00e9\",\n    \"tags\" : [ \"x\" , \"y\" ],\n"
      "    \"ok\" : true,\n    \"geo\" : null\n  }\n]\n",
      "\xEF\xBB\xBF[{\"geo\":null,\"ok\":true,\"tags\":[\"x\",\"y\"],\"name\":\"A\xC3\xA9\",\"id\":7}]",
  };
  for (const char* form : forms) {
    const json::Document doc = json::Parse(std::string_view(form));
    ASSERT_TRUE(doc.ok()) << form << ": " << doc.error();
    int count = 0;
    for (const json::Value station : doc.root().items()) {
      ++count;
      EXPECT_EQ(station["id"].Int64(), 7);
      EXPECT_EQ(Text(station["name"]), "A\xC3\xA9");
      EXPECT_TRUE(station["ok"].Bool());
      EXPECT_TRUE(station["geo"].IsNull());
      std::string tags;
      for (const json::Value t : station["tags"].items()) tags += Text(t);
      EXPECT_EQ(tags, "xy");
    }
    EXPECT_EQ(count, 1);
  }
}

TEST(Json, StringsAndNumbers) {
  struct Case {
    const char* json;
    std::string text;
  };
  const Case strings[] = {
      {"\"The \\\"Best\\\"\"", "The \"Best\""},
      {"\"http:\\/\\/host\\/a\"", "http://host/a"},
      {"\"back\\\\slash\"", "back\\slash"},
      {"\"a\\nb\\tc\"", "a\nb\tc"},
      {"\"\\ud83d\\ude00!\"", "\xF0\x9F\x98\x80!"},
      {"\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
      {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
      {"\"\"", ""},
  };
  for (const Case& c : strings) {
    const json::Document doc = json::Parse(std::string_view(c.json));
    ASSERT_TRUE(doc.ok()) << c.json << ": " << doc.error();
    EXPECT_EQ(Text(doc.root()), c.text) << c.json;
  }

  struct Number {
    const char* json;
    double value;
    bool integer;
  };
  // Number() gives a double for every case. For example, 12.75e1 gives 127.5, and 1e-400
  // underflows to 0 and is accepted. Int64() has a value only for integer literals that fit in 64
  // signed bits, "-0" included. 18446744073709551615 does not fit, so it is a number but no
  // integer.
  const Number numbers[] = {
      {"128", 128, true},   {"-7", -7, true},        {"12.75e1", 127.5, false}, {"0.5", 0.5, false},
      {"-0", 0, true},      {"1e-400", 0, false},    {"9223372036854775807", 9223372036854775807.0, true},
      // Beyond 64 signed bits: a number, but no integer.
      {"18446744073709551615", 18446744073709551615.0, false},
  };
  for (const Number& n : numbers) {
    const json::Document doc = json::Parse(std::string_view(n.json));
    ASSERT_TRUE(doc.ok()) << n.json << ": " << doc.error();
    EXPECT_TRUE(doc.root().IsNumber());
    EXPECT_EQ(doc.root().Number(), n.value) << n.json;
    EXPECT_EQ(doc.root().Int64().has_value(), n.integer) << n.json;
  }
}

// Wide text is converted to UTF-8 before parsing, and its byte order mark is skipped.
TEST(Json, WideTextIsReadAsItsUtf8) {
  const json::Document doc = json::Parse(std::wstring_view(L"\uFEFF{\"name\":\"Caf\u00e9 \U0001F600\",\"x\":\"\xD800\"}"));
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(Text(doc.root()["name"]), "Caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(Text(doc.root()["x"]), "\xEF\xBF\xBD");  // a lone surrogate became U+FFFD
}

// Hostile and broken documents: each is refused as a whole, quickly and
// within bounded memory, with a reason for the log.
TEST(Json, HostileDocumentsAreRefusedWhole) {
  // An unclosed million-level array must be refused without needing a million levels of work. 129
  // balanced levels is one past the depth limit, and 128 levels still parse.
  const std::string deep(1000000, '[');
  std::string deepClosed = std::string(129, '[') + std::string(129, ']');
  std::string deepObjects;
  for (int i = 0; i < 200000; ++i) deepObjects += "{\"a\":";
  struct Case {
    std::string name;
    std::string json;
  };
  // The 30-digit integer and the negative past 64 bits are refused outright, while
  // 18446744073709551615 above parses as a double. Bad escapes, lone surrogates, invalid or
  // overlong UTF-8, cut or trailing text, blank input and an embedded NUL are each refused.
  const Case cases[] = {
      {"a million open brackets", deep},
      {"nesting past the depth limit", deepClosed},
      {"deep objects", deepObjects},
      {"a number past the double range", "[1e400]"},
      {"an integer of thirty digits", "{\"bitrate\":123456789012345678901234567890}"},
      {"a negative integer past 64 bits", "[-9223372036854775809]"},
      {"a huge exponent", "[0.1e999999999999]"},
      {"an escape JSON has not", "[\"\\x41\"]"},
      {"a short unicode escape", "[\"\\u00\"]"},
      {"a unicode escape with no hex", "[\"\\uZZZZ\"]"},
      {"a lone high surrogate", "[\"lone \\ud83d here\"]"},
      {"a lone low surrogate", "[\"\\ude00\"]"},
      {"a raw control character", "[\"a\x01" "b\"]"},
      {"invalid UTF-8", "[\"\xC3\x28\"]"},
      {"an overlong encoding", "[\"\xC0\xAF\"]"},
      {"an encoded surrogate", "[\"\xED\xA0\x80\"]"},
      {"a cut string", "[{\"name\":\"Kla"},
      {"a cut object", "[{\"name\":\"Klara\"},{\"name\":"},
      {"a cut array", "[1,2"},
      {"a trailing comma", "[1,]"},
      {"text after the document", "{} x"},
      {"single quotes", "{'a':1}"},
      {"a bare word", "nope"},
      {"an HTML page", "<html><body>502 Bad Gateway</body></html>"},
      {"nothing", ""},
      {"blanks only", " \r\n\t"},
      {"a NUL in the text", std::string("[1,\0 2]", 7)},
  };
  // A refused document has no root, and indexing into that missing root stays absent instead of
  // failing.
  for (const Case& c : cases) {
    const json::Document doc = json::Parse(std::string_view(c.json));
    EXPECT_FALSE(doc.ok()) << c.name;
    EXPECT_FALSE(doc.error().empty()) << c.name;
    EXPECT_FALSE(doc.root().Exists()) << c.name;
    EXPECT_FALSE(doc.root()["name"].Exists()) << c.name;
  }
  // At the depth limit exactly, a document still reads.
  const std::string atLimit = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(json::Parse(std::string_view(atLimit)).ok());
}

// "[1,2,3,4,5,6,7]" is 15 bytes and passes the 16-byte limit, while the 8-element form is 17 bytes
// and is refused. Wide text is measured in UTF-8: four euro signs make 12 + 4 = 16 bytes and pass,
// while five make 19 and fail.
TEST(Json, SizeLimit) {
  json::Limits small;
  small.max_bytes = 16;
  EXPECT_TRUE(json::Parse(std::string_view("[1,2,3,4,5,6,7]"), small).ok());
  const json::Document big = json::Parse(std::string_view("[1,2,3,4,5,6,7,8]"), small);
  EXPECT_FALSE(big.ok());
  EXPECT_NE(big.error().find("larger"), std::string::npos);
  // Measured in UTF-8 bytes for wide text too: a euro sign is three.
  EXPECT_FALSE(json::Parse(std::wstring_view(L"[\"\u20ac\u20ac\u20ac\u20ac\u20ac\"]"), small).ok());
  EXPECT_TRUE(json::Parse(std::wstring_view(L"[\"\u20ac\u20ac\u20ac\u20ac\"]"), small).ok());
  // The default allows a whole directory answer and refuses a flood.
  const std::string flood = "[" + std::string(9u << 20, ' ') + "]";
  EXPECT_FALSE(json::Parse(std::string_view(flood)).ok());
}

// A moved document keeps its values readable. A default-constructed one is not ok and has no root.
TEST(Json, DocumentsMoveWithTheirValues) {
  json::Document doc = json::Parse(std::string_view("{\"a\":\"kept\"}"));
  json::Document moved = std::move(doc);
  EXPECT_EQ(Text(moved.root()["a"]), "kept");
  EXPECT_FALSE(json::Document().ok());
  EXPECT_FALSE(json::Document().root().Exists());

  // A parser serves the next document once its own is gone, never while it
  // lives; a smaller depth limit on the one reused does not stay.
  const json::Document a = json::Parse(std::string_view("{\"a\":\"first\"}"));
  { const json::Document gone = json::Parse(std::string_view("[1]")); }
  // b is parsed after gone is destroyed, and c while a and b are alive. All three must keep their
  // own values afterwards.
  const json::Document b = json::Parse(std::string_view("{\"b\":\"second, longer than the one before it\"}"));
  const json::Document c = json::Parse(std::string_view("{\"c\":3}"));
  EXPECT_EQ(Text(a.root()["a"]), "first");
  EXPECT_EQ(Text(b.root()["b"]), "second, longer than the one before it");
  EXPECT_EQ(c.root()["c"].Int64(), 3);
  // A depth limit of 2 refuses three levels. The next call with default limits accepts the same
  // text, so the smaller limit does not stay.
  json::Limits shallow;
  shallow.max_depth = 2;
  const std::string_view deep("[[[1]]]");
  { EXPECT_FALSE(json::Parse(deep, shallow).ok()); }
  EXPECT_TRUE(json::Parse(deep).ok());
}

}  // namespace
