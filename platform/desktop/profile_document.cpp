#include "platform/desktop/profile_document.h"

#include <algorithm>
#include <cstdint>

#include "base/text.h"

namespace profile {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

namespace {

// A header line: "[" is its first character after blanks.
bool IsHeaderLine(std::string_view line) {
  for (const char c : line) {
    if (!IsBlank(c)) return c == '[';
  }
  return false;
}

// A body written as it was read: already LF lines, the last one ended.
bool BodyAsWritten(const std::string& body) {
  return !body.empty() && body.back() == '\n' && body.find('\r') == std::string::npos;
}

std::string Unquote(std::string_view v) { return std::string(UnquotedView(v)); }

}  // namespace

void Split(Section& section) {
  if (!section.body) return;
  const std::string& body = *section.body;
  section.lines.reserve(section.lines.size() + static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) + 1);
  ForEachLine(body, [&](std::string_view line) { section.lines.emplace_back(line); });
  section.body.reset();
}

Document Parse(std::string_view bytes) {
  Document doc;
  std::string_view rest(bytes);
  if (rest.size() >= 3 && rest.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    doc.bom = true;
    rest.remove_prefix(3);
  }
  std::size_t bodyStart = 0;
  const auto closeBody = [&](std::size_t end) {
    if (end > bodyStart) doc.sections.back().body = std::make_shared<const std::string>(rest.substr(bodyStart, end - bodyStart));
  };
  std::size_t pos = 0;
  while (pos < rest.size()) {
    std::size_t end = pos;
    while (end < rest.size() && rest[end] != '\r' && rest[end] != '\n') ++end;
    std::size_t next = end;
    if (next < rest.size()) next += rest[next] == '\r' && next + 1 < rest.size() && rest[next + 1] == '\n' ? 2 : 1;
    const std::string_view line = rest.substr(pos, end - pos);
    if (IsHeaderLine(line)) {
      closeBody(pos);
      Section& section = doc.sections.emplace_back();
      section.hasHeader = true;
      section.header = std::string(line);
      section.name = std::string(Classify(line).name);
      bodyStart = next;
    }
    pos = next;
  }
  closeBody(rest.size());
  return doc;
}

std::string Serialize(const Document& doc) {
  std::size_t size = doc.bom ? 3 : 0;
  for (const Section& section : doc.sections) {
    if (section.hasHeader) size += section.header.size() + 1;
    if (section.body) size += section.body->size() + 1;
    for (const auto& line : section.lines) size += line.size() + 1;
  }
  std::string bytes;
  bytes.reserve(size);
  if (doc.bom) bytes = "\xEF\xBB\xBF";
  for (const Section& section : doc.sections) {
    if (section.hasHeader) {
      bytes += section.header;
      bytes += '\n';
    }
    if (section.body && BodyAsWritten(*section.body)) {
      bytes += *section.body;
    } else if (section.body) {
      ForEachLine(*section.body, [&](std::string_view line) {
        bytes += line;
        bytes += '\n';
      });
    }
    for (const auto& line : section.lines) {
      bytes += line;
      bytes += '\n';
    }
  }
  return bytes;
}

Classified Classify(std::string_view line) {
  Classified c;
  std::string_view t = line;
  while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
  if (t.empty()) return c;
  if (t.front() == ';') {
    c.kind = Kind::Comment;
    return c;
  }
  if (t.front() == '[') {
    c.kind = Kind::Section;
    t.remove_prefix(1);
    const auto close = t.find(']');
    // A missing "]" is tolerated; text after it is ignored.
    c.name = TrimBlanks(close == std::string_view::npos ? t : t.substr(0, close));
    return c;
  }
  const auto eq = t.find('=');
  if (eq == std::string_view::npos) {
    c.kind = Kind::Other;
    c.name = TrimBlanks(t);
    return c;
  }
  c.kind = Kind::Key;
  c.name = TrimBlanks(t.substr(0, eq));
  c.value = TrimBlanks(t.substr(eq + 1));
  return c;
}

std::string_view UnquotedView(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return v.substr(1, v.size() - 2);
  return v;
}

Section* FindSectionWhole(Document& doc, std::string_view section, std::size_t* index) {
  if (!doc.named) {
    doc.names.clear();
    for (std::size_t i = 1; i < doc.sections.size(); ++i) doc.names.emplace(AsciiLower(doc.sections[i].name), i);
    doc.named = true;
  }
  const auto it = doc.names.find(AsciiLower(section));
  if (it == doc.names.end()) return nullptr;
  if (index) *index = it->second;
  return &doc.sections[it->second];
}

Section* FindSection(Document& doc, std::string_view section, std::size_t* index) {
  Section* found = FindSectionWhole(doc, section, index);
  if (found) Split(*found);
  return found;
}

Section& AppendSection(Document& doc, std::string_view name) {
  Section& added = doc.sections.emplace_back();
  added.hasHeader = true;
  added.header = "[" + std::string(name) + "]";
  added.name = std::string(TrimBlanks(name));
  if (doc.named) doc.names.emplace(AsciiLower(added.name), doc.sections.size() - 1);
  return added;
}

std::optional<std::size_t> FindKey(Section& section, std::string_view key) {
  if (!section.indexed) {
    section.keys.clear();
    for (std::size_t i = 0; i < section.lines.size(); ++i) {
      const Classified c = Classify(section.lines[i]);
      if (c.kind == Kind::Key) section.keys.emplace(AsciiLower(c.name), i);
    }
    section.indexed = true;
  }
  const auto it = section.keys.find(AsciiLower(key));
  if (it == section.keys.end()) return std::nullopt;
  return it->second;
}

// One pass over the text: find_first_of with a set of three looks each
// character up in the set, a call per character.
bool IsWritableText(std::string_view text) {
  for (const char c : text)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

std::optional<std::string> FindValue(Document& doc, std::string_view section, std::string_view key) {
  Section* found = FindSection(doc, section);
  if (!found) return std::nullopt;
  const auto line = FindKey(*found, key);
  if (!line) return std::nullopt;
  return Unquote(Classify(found->lines[*line]).value);
}

std::string ValueOrDefault(std::optional<std::string> found, std::string_view def, std::size_t maxChars) {
  std::string value;
  if (found) {
    value = std::move(*found);
  } else {
    while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
    value = std::string(def);
  }
  if (maxChars == 0) return {};
  // A byte of UTF-8 never gives more than one UTF-16 unit, so only a value of
  // maxChars bytes or more can need the count (which decodes the value).
  if (value.size() > maxChars - 1 && Utf16Length(value) > maxChars - 1)
    value = WideToUtf8(TruncateUtf16(PathToWide(value), maxChars - 1));  // a name's bytes stay
  return value;
}

bool SetValue(Document& doc, std::string_view section, std::string_view key, std::string_view value) {
  Section* found = FindSection(doc, section);
  if (!found) {
    AppendSection(doc, section).lines.push_back(std::string(key) + "=" + std::string(value));
    return true;
  }
  if (const auto line = FindKey(*found, key)) {
    // Keep the spelling already in the file.
    const std::string existing(Classify(found->lines[*line]).name);
    std::string updated = existing + "=" + std::string(value);
    if (found->lines[*line] == updated) return false;
    found->lines[*line] = std::move(updated);
    return true;
  }
  // New keys go before the blank lines that end the section; only those
  // blanks move, so the key index stays right.
  std::size_t at = found->lines.size();
  while (at > 0 && Classify(found->lines[at - 1]).kind == Kind::Blank) --at;
  found->lines.insert(found->lines.begin() + static_cast<std::ptrdiff_t>(at), std::string(key) + "=" + std::string(value));
  const Classified added = Classify(found->lines[at]);
  if (added.kind == Kind::Key) {
    found->keys.emplace(AsciiLower(added.name), at);
  } else {
    // A key that reads back as something else (it starts with "[" or ";").
    found->indexed = false;
  }
  return true;
}

void VisitLine(std::string_view line, const std::function<void(const EntryView&)>& fn) {
  const Classified c = Classify(line);
  if (c.kind == Kind::Key) fn({c.name, UnquotedView(c.value), true});
  else if (c.kind == Kind::Other) fn({c.name, {}, false});
}

void VisitIn(Document& doc, std::string_view section, const std::function<void(const EntryView&)>& fn) {
  const Section* found = FindSection(doc, section);
  if (!found) return;
  for (const auto& line : found->lines) VisitLine(line, fn);
}

std::vector<Entry> SectionIn(Document& doc, std::string_view section) {
  std::vector<Entry> out;
  VisitIn(doc, section, [&](const EntryView& e) { out.push_back({std::string(e.key), std::string(e.value), e.hasValue}); });
  return out;
}

std::vector<std::string> NamesIn(const Document& doc) {
  std::vector<std::string> out;
  for (const Section& section : doc.sections)
    if (section.hasHeader) out.push_back(section.name);
  return out;
}

bool RemoveKey(Document& doc, std::string_view section, std::string_view key) {
  Section* found = FindSection(doc, section);
  if (!found) return false;
  const auto line = FindKey(*found, key);
  if (!line) return false;
  found->lines.erase(found->lines.begin() + static_cast<std::ptrdiff_t>(*line));
  found->indexed = false;
  return true;
}

bool RemoveSection(Document& doc, std::string_view section) {
  std::size_t index = 0;
  Section* found = FindSection(doc, section, &index);
  if (!found) return false;
  // Comment lines inside the section stay where they were, which makes
  // them the end of the section before.
  Section& before = doc.sections[index - 1];
  Split(before);
  for (auto& line : found->lines)
    if (Classify(line).kind == Kind::Comment) before.lines.push_back(std::move(line));
  before.indexed = false;
  doc.sections.erase(doc.sections.begin() + static_cast<std::ptrdiff_t>(index));
  doc.named = false;
  return true;
}

bool ClearSection(Document& doc, std::string_view section) {
  Section* found = FindSection(doc, section);
  if (!found) {
    AppendSection(doc, section);
    return true;
  }
  std::vector<std::string> kept;
  for (auto& line : found->lines) {
    const Kind k = Classify(line).kind;
    if (k == Kind::Comment || k == Kind::Blank) kept.push_back(std::move(line));
  }
  const bool changed = kept.size() != found->lines.size();
  found->lines = std::move(kept);
  found->keys.clear();
  found->indexed = true;  // no key left
  return changed;
}

namespace {

// The pair as WriteSectionPairs writes it into `line` (its storage kept);
// false when the pair cannot be written.
bool PairLine(std::string_view key, std::string_view value, std::string& line) {
  key = TrimSpaces(key);
  if (key.empty() || !IsWritableText(key) || !IsWritableText(value)) return false;
  const bool quote = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                                        UnquotedView(value).size() != value.size());
  line.clear();
  line.append(key).push_back('=');
  if (quote) line.push_back('"');
  line.append(value);
  if (quote) line.push_back('"');
  return true;
}

// Where the keys of a section laid out as WriteSectionPairs lays it out
// start: comments and blanks, then one run of keys (and lines without "="),
// then only blank lines, with no blank line just before the run. npos for
// any other layout; a section without keys gives where new keys would go.
std::size_t KeyRunStart(const std::vector<std::string>& lines, std::size_t* count) {
  constexpr std::size_t npos = std::string::npos;
  std::size_t start = npos, end = npos, lastKept = npos;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Kind k = Classify(lines[i]).kind;
    if (k == Kind::Section) return npos;  // a key written earlier that reads as a header
    if (k == Kind::Key || k == Kind::Other) {
      if (start == npos) start = i;
      else if (end != i) return npos;  // a comment or blank inside the run
      end = i + 1;
    } else if (end != npos) {
      if (k != Kind::Blank) return npos;  // a comment after the run
    } else if (k != Kind::Blank) {
      lastKept = i;
    }
  }
  if (start == npos) {
    // No keys: they go before the blanks that end the section.
    *count = 0;
    return lastKept == npos ? 0 : lastKept + 1;
  }
  if (start > 0 && Classify(lines[start - 1]).kind == Kind::Blank) return npos;
  *count = end - start;
  return start;
}

}  // namespace

bool ReplaceSectionPairs(Document& doc, std::string_view section,
                         const std::function<void(const AddPair& add)>& produce) {
  Section* found = FindSection(doc, section);
  if (!found) found = &AppendSection(doc, section);
  std::vector<std::string>& old = found->lines;
  std::size_t runLength = 0;
  const std::size_t run = KeyRunStart(old, &runLength);
  if (run != std::string::npos) {
    // Already laid out as this writes it (every save after the first):
    // the pairs are written over the lines in place, each line keeping
    // its storage, so a long section is not built again line by line.
    bool changed = false;
    std::size_t written = 0;
    std::string line;
    std::vector<std::string> more;
    produce([&](std::string_view key, std::string_view value) {
      if (!PairLine(key, value, line)) return;
      if (written < runLength) {
        std::string& existing = old[run + written];
        if (existing != line) {
          existing.assign(line);
          changed = true;
        }
      } else {
        more.push_back(line);
      }
      ++written;
    });
    const auto end = old.begin() + static_cast<std::ptrdiff_t>(run + runLength);
    if (written < runLength) {
      old.erase(old.begin() + static_cast<std::ptrdiff_t>(run + written), end);
      changed = true;
    } else if (!more.empty()) {
      old.insert(end, std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
      changed = true;
    }
    if (!changed) return false;
    found->keys.clear();
    found->indexed = false;
    return true;
  }
  std::vector<std::string> lines;
  lines.reserve(old.size());
  for (const auto& line : old) {
    const Kind k = Classify(line).kind;
    if (k == Kind::Comment || k == Kind::Blank) lines.push_back(line);
  }
  // New keys go before the blank lines that end the section, as WriteString puts them.
  std::size_t at = lines.size();
  while (at > 0 && Classify(lines[at - 1]).kind == Kind::Blank) --at;
  std::vector<std::string> tail(std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(at)),
                                std::make_move_iterator(lines.end()));
  lines.resize(at);
  std::string line;
  produce([&](std::string_view key, std::string_view value) {
    if (PairLine(key, value, line)) lines.push_back(line);
  });
  for (auto& line : tail) lines.push_back(std::move(line));
  if (lines == old) return false;
  old = std::move(lines);
  found->keys.clear();
  found->indexed = false;
  return true;
}

std::shared_ptr<const std::string> SectionTextIn(Document& doc, std::string_view section) {
  const Section* found = FindSectionWhole(doc, section);
  if (!found) return nullptr;
  if (found->body) return found->body;
  std::string joined;
  for (const auto& line : found->lines) {
    joined += line;
    joined += '\n';
  }
  return std::make_shared<const std::string>(std::move(joined));
}

void VisitSectionText(std::string_view text, const std::function<void(const EntryView&)>& fn) {
  ForEachLine(text, [&](std::string_view line) { VisitLine(line, fn); });
}

struct Memory::Impl {
  Document doc;
};

Memory::Memory(std::string_view bytes) : impl_(std::make_unique<Impl>()) { impl_->doc = Parse(bytes); }
Memory::~Memory() = default;

std::string Memory::ReadString(std::string_view section, std::string_view key, std::string_view def,
                               std::size_t maxChars) {
  return ValueOrDefault(FindValue(impl_->doc, TrimSpaces(section), TrimSpaces(key)), def, maxChars);
}

std::vector<Entry> Memory::ReadSection(std::string_view section) { return SectionIn(impl_->doc, TrimSpaces(section)); }

std::vector<std::string> Memory::ReadSectionNames() const { return NamesIn(impl_->doc); }

bool Memory::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (!IsWritableText(section) || !IsWritableText(key) || !IsWritableText(value)) return false;
  SetValue(impl_->doc, TrimSpaces(section), TrimSpaces(key), value);
  return true;
}

std::string Memory::Bytes() const { return Serialize(impl_->doc); }

}  // namespace profile
