#include "base/html_text.h"

#include "base/text.h"

#include <cctype>
#include <cstdlib>

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The entity at html[i] ('&'), decoded into out; the length it took, 0 when
// it is not one we know (the '&' then stays as it is).
std::size_t DecodeEntity(std::string_view html, std::size_t i, std::string& out) {
  const std::size_t end = html.find(';', i);
  if (end == std::string_view::npos || end - i > 10) return 0;
  const std::string name(html.substr(i + 1, end - i - 1));
  if (!name.empty() && name[0] == '#') {
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    const std::string digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    char* stop = nullptr;
    const unsigned long cp = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
    if (*stop != '\0') return 0;
    // A NUL reference stands for nothing a reader can show.
    AppendUtf8(out, cp == 0 || cp > 0x10FFFF ? U'\uFFFD' : static_cast<char32_t>(cp));
    return end - i + 1;
  }
  static const struct {
    const char* name;
    const char* text;
  } kNamed[] = {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "},
                {"mdash", "\xE2\x80\x94"}, {"ndash", "\xE2\x80\x93"}, {"hellip", "\xE2\x80\xA6"},
                {"rsquo", "\xE2\x80\x99"}, {"lsquo", "\xE2\x80\x98"}, {"laquo", "\xC2\xAB"}, {"raquo", "\xC2\xBB"},
                {"copy", "\xC2\xA9"}};
  for (const auto& e : kNamed) {
    if (name == e.name) {
      out += e.text;
      return end - i + 1;
    }
  }
  return 0;
}

class Writer {
 public:
  // Text: blanks collapse into one space, none at a line's start.
  void Text(std::string_view s) {
    for (char c : s) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        space_ = true;
        continue;
      }
      if (space_ && !AtLineStart()) line_ += ' ';
      space_ = false;
      line_ += c;
    }
  }
  void Raw(std::string_view s) {
    if (space_ && !AtLineStart()) line_ += ' ';
    space_ = false;
    line_ += s;
  }
  void Cell() {
    line_ += '\t';
    space_ = false;
  }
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
    if (!out_.empty() && !blank_) {
      out_ += '\n';
      blank_ = true;
    }
  }
  std::string Finish() {
    EndLine();
    while (out_.size() >= 2 && out_[out_.size() - 1] == '\n' && out_[out_.size() - 2] == '\n') out_.pop_back();
    return out_;
  }

 private:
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
  bool inHead = false;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '&') {
      std::string decoded;
      const std::size_t taken = inHead ? 0 : DecodeEntity(html, i, decoded);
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
      const std::size_t next = html.find_first_of("<&", i);
      const std::size_t stop = next == std::string_view::npos ? html.size() : next;
      if (!inHead) w.Text(html.substr(i, stop - i));
      i = stop;
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", i + 4);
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
    const std::string name = Lower(tag.substr(0, nameEnd));
    if (name == "head") {
      inHead = !ending;
      continue;
    }
    if (!ending && (name == "style" || name == "script" || name == "title")) {
      const std::string endTag = "</" + name;
      std::size_t at = i;
      while (at < html.size() && Lower(html.substr(at, endTag.size())) != endTag) ++at;
      const std::size_t gt = html.find('>', at);
      i = gt == std::string_view::npos ? html.size() : gt + 1;
      continue;
    }
    if (inHead) continue;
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
      w.Cell();
    }
  }
  return w.Finish();
}
