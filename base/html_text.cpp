/*
 * Turns HTML into plain text in one left-to-right scan. HtmlToText reads entities, plain runs,
 * comments and tags, and feeds a Writer that holds the current line and the finished output. Block
 * tags become Writer calls that end a line or add a single blank line. Text inside head, style,
 * script and title is skipped, and Writer keeps the rules on spaces and blank lines.
 */
#include "base/html_text.h"

#include "base/entities.h"
#include "base/text.h"

#include <cctype>
#include <cstdlib>

namespace {

// What a page's text may hold: the references of HTML that a reader meets.
constexpr NamedEntity kHtmlNamed[] = {
    {"amp", U'&'},       {"lt", U'<'},         {"gt", U'>'},         {"quot", U'"'},       {"apos", U'\''},
    {"nbsp", U' '},      {"mdash", U'\u2014'}, {"ndash", U'\u2013'}, {"hellip", U'\u2026'}, {"rsquo", U'\u2019'},
    {"lsquo", U'\u2018'}, {"laquo", U'\u00AB'}, {"raquo", U'\u00BB'}, {"copy", U'\u00A9'}};
// Any takes numeric references up to U+10FFFF, besides the names above.
constexpr EntityRules kHtmlEntities{kHtmlNamed, NumericEntities::Any};

// Keeps the line under construction apart from the output, so trailing blanks can be trimmed and
// empty lines dropped when the line ends.
class Writer {
 public:
  // Text: blanks collapse into one space, none at a line's start.
  void Text(std::string_view s) {
    for (char c : s) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        // A run of blanks only marks a pending space, written before the next visible character,
        // so "a \n\t b" becomes "a b".
        space_ = true;
        continue;
      }
      if (space_ && !AtLineStart()) line_ += ' ';
      space_ = false;
      line_ += c;
    }
  }
  // Appends s as given, without collapsing its own blanks, after any pending space.
  void Raw(std::string_view s) {
    if (space_ && !AtLineStart()) line_ += ' ';
    space_ = false;
    line_ += s;
  }
  void Cell() {
    line_ += '\t';
    space_ = false;
  }
  // Trims trailing spaces and tabs, so a row's last cell leaves no tab; an empty line writes
  // nothing, so repeated ends add no blank lines.
  void EndLine() {
    while (!line_.empty() && (line_.back() == ' ' || line_.back() == '\t')) line_.pop_back();
    space_ = false;
    if (line_.empty()) return;
    out_ += line_;
    out_ += '\n';
    line_.clear();
    blank_ = false;
  }
  void BlankLine() {
    EndLine();
    // There is no blank line at the very start or after another one, so "<p>a</p><p>b</p>" gives
    // "a\n\nb\n".
    if (!out_.empty() && !blank_) {
      out_ += '\n';
      blank_ = true;
    }
  }
  std::string Finish() {
    // A closing BlankLine leaves "\n\n"; the loop trims the output back to one "\n".
    EndLine();
    while (out_.size() >= 2 && out_[out_.size() - 1] == '\n' && out_[out_.size() - 2] == '\n') out_.pop_back();
    return out_;
  }

 private:
  // A line holding only tabs counts as a start, so a blank right after a cell's tab is not
  // written.
  bool AtLineStart() const {
    for (char c : line_)
      if (c != '\t') return false;
    return true;
  }
  std::string out_, line_;
  bool space_ = false, blank_ = false;
};

}  // namespace

std::string HtmlToText(std::string_view html) {
  Writer w;
  std::size_t i = 0;
  // Set by <head> and cleared by </head>; while it is set, text and entities are dropped but tags
  // are still scanned.
  bool inHead = false;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '&') {
      std::string decoded;
      const std::size_t taken = inHead ? 0 : DecodeEntityAt(html, i, kHtmlEntities, decoded);
      if (taken > 0) {
        if (decoded == " ") w.Text(decoded);  // a no-break space reads as any other
        else w.Raw(decoded);
        i += taken;
      } else {
        if (!inHead) w.Text("&");
        ++i;
      }
      continue;
    }
    if (c != '<') {
      // A plain run stops at the next "<" or "&" so that both are handled above.
      const std::size_t next = html.find_first_of("<&", i);
      const std::size_t stop = next == std::string_view::npos ? html.size() : next;
      if (!inHead) w.Text(html.substr(i, stop - i));
      i = stop;
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", i + 4);
      // A comment with no end takes the rest of the document.
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    const std::size_t close = html.find('>', i);
    if (close == std::string_view::npos) break;  // a tag cut short ends the text
    std::string_view tag = html.substr(i + 1, close - i - 1);
    i = close + 1;
    const bool ending = !tag.empty() && tag[0] == '/';
    if (ending) tag.remove_prefix(1);
    std::size_t nameEnd = 0;
    while (nameEnd < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[nameEnd])))) ++nameEnd;
    // The name is the leading letters and digits, lower-cased: "<BR/>" gives "br", and "<!DOCTYPE
    // html>" gives an empty name, which matches nothing.
    const std::string name = AsciiLower(tag.substr(0, nameEnd));
    if (name == "head") {
      inHead = !ending;
      continue;
    }
    // Skips to the matching end tag, compared without case, then past its ">"; with no end tag the
    // rest of the text goes.
    if (!ending && (name == "style" || name == "script" || name == "title")) {
      const std::string endTag = "</" + name;
      std::size_t at = i;
      while (at < html.size() && AsciiLower(html.substr(at, endTag.size())) != endTag) ++at;
      const std::size_t gt = html.find('>', at);
      i = gt == std::string_view::npos ? html.size() : gt + 1;
      continue;
    }
    if (inHead) continue;
    // A heading gets a blank line before it, and BlankLine at its end tag sets it off from what
    // follows.
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
      w.BlankLine();
      if (ending) w.EndLine();
    } else if (name == "p" || name == "table" || name == "ul" || name == "ol" || name == "section" ||
               name == "header" || name == "nav" || name == "footer" || name == "pre") {
      w.BlankLine();
    } else if (name == "br" || name == "tr" || name == "div" || name == "caption" || name == "dt" || name == "dd") {
      w.EndLine();
    } else if (name == "li") {
      w.EndLine();
      if (!ending) w.Raw("- ");
    } else if ((name == "td" || name == "th") && ending) {
      // Only closing cell tags add a tab, and EndLine at </tr> trims the last one, so
      // "<tr><td>a</td><td>b</td></tr>" gives "a\tb".
      w.Cell();
    }
  }
  return w.Finish();
}
