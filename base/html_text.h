// An HTML document as plain text for the text viewer: what a browser would
// show, one block a line, for a reader who has no browser at hand.
#pragma once

#include <string>
#include <string_view>

// UTF-8 in, UTF-8 out. The head, styles and scripts are left out; headings,
// paragraphs, list items and table rows each start a line (headings after a
// blank one, list items with "- "), table cells are joined by tabs,
// entities are decoded and runs of blanks become one space. Lines end with
// "\n", never more than one blank line in a row.
std::string HtmlToText(std::string_view html);
