#include "base/xml.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "tests/support/test_env.h"

namespace {

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Every element and text the reader hands on, as one line.
class Trace : public xml::Handler {
 public:
  std::string out;
  bool keep = false;
  bool Open(int depth, const xml::Name& name, const std::vector<xml::Attribute>& attributes) override {
    out += "<" + std::to_string(depth) + "{" + std::string(name.ns) + "}" + std::string(name.local);
    for (const xml::Attribute& a : attributes)
      out += " {" + std::string(a.name.ns) + "}" + std::string(a.name.local) + "=" + std::string(a.value);
    out += ">";
    return keep;
  }
  void Kept(int, xml::Element&& e) override { out += "[" + e.Markup() + "]"; }
  void Close(int, const xml::Name& name) override { out += "</" + std::string(name.local) + ">"; }
};

TEST(Xml, NamesTextAndReferences) {
  struct Case {
    std::string doc, text;
  };
  const Case cases[] = {
      {"<a><![CDATA[Tom &amp; <b>Jerry</b>]]></a>", "Tom &amp; <b>Jerry</b>"},
      {"<a>A &amp;lt; B &#8217;&#x1F600;&quot;&apos;&gt;</a>", "A &lt; B \u2019\U0001F600\"'>"},
      {"<a>caf&eacute;&nbsp;!</a>", "caf&eacute; !"},
      {"<a>x<b t=\"1&amp;2\" u='\"'>y</b>z<c/></a>", "x<b t=\"1&amp;2\" u=\"&quot;\">y</b>z<c/>"},
      {"\xEF\xBB\xBF<a>bom</a>", "bom"},
      // Text the caller decoded is UTF-8 whatever the declaration says.
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>", "\xC3\xA9"},
      {"<a>bad\xC3\x28 \xFF \xED\xA0\x80 ctl\x01\x0B end</a>", "bad\xEF\xBF\xBD( \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ctl   end"},
  };
  for (const Case& c : cases) {
    xml::Result r;
    const xml::Element root = xml::ReadTree(c.doc, &r);
    EXPECT_TRUE(r.complete()) << c.doc << ": " << r.error;
    EXPECT_EQ(root.Markup(), c.text) << c.doc;
  }

  // Declared prefixes, the default namespace (elements only), the known
  // prefixes for what a document never binds, and an unknown one kept whole.
  Trace t;
  xml::Options o;
  o.knownPrefixes = {{"itunes", "urn:itunes"}};
  xml::Read("<r xmlns='urn:d' xmlns:p='urn:p' a='1' p:b='2'><p:x/><y xmlns='' q:c='3'/><itunes:z/><q:w/><p:/></r>", t, o);
  EXPECT_EQ(t.out,
            "<0{urn:d}r {}a=1 {urn:p}b=2><1{urn:p}x></x><1{}y {}q:c=3></y><1{urn:itunes}z></z><1{}q:w></q:w>"
            "<1{}p:></p:></r>");

  // Latin-1 read as its declaration says when the caller did not decode it.
  o.utf8 = false;
  EXPECT_EQ(xml::ReadTree("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>", nullptr, o).text, "\xC3\xA9");
  EXPECT_EQ(xml::ReadTree(std::string("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18), nullptr, o).text, "\xC3\xA9");
}

TEST(Xml, MalformedKeepsWhatCameBefore) {
  struct Case {
    std::string doc;
    std::string trace;
    xml::Outcome outcome;
  };
  const Case cases[] = {
      {"<r><a/><b>", "<0{}r><1{}a></a><1{}b>", xml::Outcome::Malformed},
      {"<r><a/>&</r>", "<0{}r><1{}a></a>", xml::Outcome::Malformed},
      {"<r><a/></r><r2/>", "<0{}r><1{}a></a></r>", xml::Outcome::Malformed},
      {"", "", xml::Outcome::Malformed},
      {"<r>&#0;</r>", "<0{}r>", xml::Outcome::Malformed},
  };
  for (const Case& c : cases) {
    Trace t;
    const xml::Result r = xml::Read(c.doc, t);
    EXPECT_EQ(t.out, c.trace) << c.doc;
    EXPECT_EQ(r.outcome, c.outcome) << c.doc;
  }
  // A kept element cut short is never handed on.
  Trace t;
  t.keep = true;
  xml::Read("<r><a>text", t);
  EXPECT_EQ(t.out, "<0{}r>");
}

// Documents made to hurt a reader: each ends quickly, in little memory, and
// nothing outside the document is ever read or expanded.
TEST(Xml, HostileDocuments) {
  const std::string dir = testenv::MakeTempDir("xml");
  const std::string secret = dir + "/secret.txt";
  ASSERT_TRUE(testenv::WriteFile(secret, "SECRET-CONTENT"));
  const std::string dtd = dir + "/evil.dtd";
  ASSERT_TRUE(testenv::WriteFile(dtd, "<!ENTITY leak \"SECRET-CONTENT\">"));

  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    laughs += "\">";
  }
  laughs += "]><lolz a=\"&lol9;\">&lol9;</lolz>";
  std::string quadratic = "<!DOCTYPE r [<!ENTITY big \"" + std::string(100000, 'x') + "\">]><r>";
  for (int i = 0; i < 10000; ++i) quadratic += "&big;";
  quadratic += "</r>";
  std::string deep;
  for (int i = 0; i < 1000000; ++i) deep += "<a>";
  std::string deepKept = "<r>" + deep;

  struct Case {
    const char* what;
    std::string doc;
    xml::Outcome outcome;
  };
  const Case cases[] = {
      {"billion laughs", laughs, xml::Outcome::EntityDeclared},
      {"quadratic blow-up", quadratic, xml::Outcome::EntityDeclared},
      {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r>&x;</r>",
       xml::Outcome::EntityDeclared},
      {"external parameter entity",
       "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]><r>&leak;</r>", xml::Outcome::EntityDeclared},
      // The external subset is never loaded: &leak; stays as written.
      {"external DTD", "<!DOCTYPE r SYSTEM \"file://" + dtd + "\"><r>&leak;</r>", xml::Outcome::Complete},
      {"a million levels", deep, xml::Outcome::TooDeep},
      {"a million levels kept", deepKept, xml::Outcome::TooDeep},
      {"invalid UTF-8", "<r a=\"\xC0\xAF\">\xFF\xFE\xED\xA0\x80</r>", xml::Outcome::Complete},
  };
  const long before = PeakKb();
  for (const Case& c : cases) {
    for (bool keep : {false, true}) {
      Trace t;
      t.keep = keep;
      const xml::Result r = xml::Read(c.doc, t);
      EXPECT_EQ(r.outcome, c.outcome) << c.what << ": " << r.error;
      EXPECT_EQ(t.out.find("SECRET"), std::string::npos) << c.what;
      EXPECT_EQ(t.out.find("lollol"), std::string::npos) << c.what;
      EXPECT_LT(t.out.size(), 4096u) << c.what;
    }
    // Read as its declaration says, too.
    xml::Options raw;
    raw.utf8 = false;
    Trace t;
    t.keep = true;
    xml::Read(c.doc, t, raw);
    EXPECT_EQ(t.out.find("SECRET"), std::string::npos) << c.what;
  }
  Trace t;
  t.keep = true;
  xml::Read("<!DOCTYPE r SYSTEM \"file://" + dtd + "\"><r>&leak;</r>", t);
  EXPECT_EQ(t.out, "<0{}r>[&leak;]");
  // The input itself is 3 MB; what reading it adds stays small.
  EXPECT_LT(PeakKb() - before, 64 * 1024);

  // A kept element holds at most its share of elements.
  std::string wide = "<r>";
  for (int i = 0; i < 50000; ++i) wide += "<a>x</a>";
  wide += "</r>";
  xml::Result r;
  const xml::Element root = xml::ReadTree(wide, &r);
  EXPECT_TRUE(r.complete());
  EXPECT_EQ(root.children.size(), xml::Options().maxKeptElements - 1);
}

}  // namespace
