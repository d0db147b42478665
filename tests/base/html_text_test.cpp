/*
 * Tests HtmlToText. The head, scripts, styles and comments are dropped, and whitespace inside a
 * block is collapsed. Paragraphs and headings are separated by a blank line, list items get "- "
 * and table cells are joined by tabs. Known entities are decoded and unknown ones kept. The same
 * conversion is then run on the manuals in the source tree's docs folder, which must leave no
 * tags, entities, style text or runs of blank lines.
 */
#include "base/html_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_env.h"

namespace {

// A tag cut off at the end of the input is dropped. Empty input gives empty output.
TEST(HtmlToText, BlocksCellsEntitiesAndBlanks) {
  const struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"<html><head><title>Manual</title><style>p { x: 1 }</style></head><body><p>Hi</p></body></html>", "Hi\n"},
      {"<h1>Title</h1><p>One\n   two</p><p>Three</p>", "Title\n\nOne two\n\nThree\n"},
      {"<ul><li><a href=\"#a\">First</a></li><li>Second</li></ul>", "- First\n- Second\n"},
      {"<table><caption>Keys</caption><tr><th>Key</th><th>Does</th></tr><tr><td><kbd>Space</kbd></td><td>Play</td></tr>"
       "</table>",
       "Keys\nKey\tDoes\nSpace\tPlay\n"},
      {"<p>Tom &amp; Jerry &lt;3 &#233;t&#xE9; &nbsp;x &bogus; & more</p>", "Tom & Jerry <3 \xC3\xA9t\xC3\xA9 x &bogus; & more\n"},
      {"<p>a<br>b<br/>c</p><!-- <p>hidden</p> --><script>var x = '<p>';</script>", "a\nb\nc\n"},
      {"<p>cut short <b", "cut short\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << c.html;
}

TEST(HtmlToText, TheShippedManualsLeaveNoMarkup) {
  for (const char* name : {"manual_en.html", "manual_fr.html"}) {
    // The manuals are read from the source tree, so this test depends on the files shipped there.
    const std::string text = HtmlToText(testenv::ReadFile(testenv::SourceDir() + "/docs/" + name));
    EXPECT_EQ(text.find('<'), std::string::npos) << name;
    EXPECT_EQ(text.find("&amp;"), std::string::npos) << name;
    EXPECT_EQ(text.find("font-family"), std::string::npos) << name;
    // The page's heading must appear on the first line: the title inside head is not emitted.
    EXPECT_LT(text.find("Tallowbrine"), text.find('\n')) << name;  // the page's heading comes first, not its title
    EXPECT_EQ(text.find("\n\n\n"), std::string::npos) << name;
  }
}

}  // namespace
