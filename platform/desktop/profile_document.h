// Inside the settings files code: the file's text as a document of
// sections and lines, read, edited and written back with nothing else of the
// file kept (no lock, no disk). profile.h has the rules it follows.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/desktop/profile.h"

namespace profile {

// The file as sections, each with the lines up to the next header, and the
// key lookups indexed: a section of 100 000 keys read or written one key at
// a time inside a batch stays linear.
struct Section {
  bool hasHeader = false;  // false only for the lines before the first header
  std::string header;      // the header line as read
  std::string name;        // its name, blanks trimmed
  // The lines as read, kept as one text until something needs them one by
  // one (Split): a long section nobody asks for, a remembered playlist while
  // the window starts, costs one copy rather than a string per line. Only
  // one of body and lines holds anything.
  std::shared_ptr<const std::string> body;
  std::vector<std::string> lines;
  // Folded key -> first line with that key; built on the first lookup.
  std::unordered_map<std::string, std::size_t> keys;
  bool indexed = false;
};

struct Document {
  std::vector<Section> sections;  // never empty: [0] has no header
  bool bom = false;
  // The file is there but was not read (not a regular file, too big,
  // unreadable): it runs on defaults and is never written over.
  bool refused = false;
  // Folded name -> first section of that name; built on the first lookup.
  std::unordered_map<std::string, std::size_t> names;
  bool named = false;
  Document() : sections(1) {}
};

bool IsBlank(char c);
std::string_view TrimBlanks(std::string_view s);
// Arguments lose spaces only; a TAB in an argument is part of the name.
std::string_view TrimSpaces(std::string_view s);

enum class Kind { Blank, Comment, Section, Key, Other };

struct Classified {
  Kind kind = Kind::Blank;
  std::string_view name;   // section name or key
  std::string_view value;  // raw value, blanks trimmed
};

Classified Classify(std::string_view line);

// Calls fn on each line of the text, without its line end (CRLF, LF or CR).
template <typename Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      fn(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) fn(text.substr(start));
}

// The lines of a section one by one, from the text they were read as.
void Split(Section& section);
// Only the headers are looked at: each section's lines stay one text until used.
Document Parse(std::string_view bytes);
std::string Serialize(const Document& doc);

std::string_view UnquotedView(std::string_view v);

// The first section named `section`, its lines not split; null when absent.
Section* FindSectionWhole(Document& doc, std::string_view section, std::size_t* index = nullptr);
// The same, its lines ready for use.
Section* FindSection(Document& doc, std::string_view section, std::size_t* index = nullptr);
Section& AppendSection(Document& doc, std::string_view name);
std::optional<std::size_t> FindKey(Section& section, std::string_view key);

// The readers and writers on one document: the file functions run them on
// the file's document, Memory on its own. The editors return true when they
// changed the document. Section and key names come trimmed.
std::optional<std::string> FindValue(Document& doc, std::string_view section, std::string_view key);
std::string ValueOrDefault(std::optional<std::string> found, std::string_view def, std::size_t maxChars);
bool SetValue(Document& doc, std::string_view section, std::string_view key, std::string_view value);
bool RemoveKey(Document& doc, std::string_view section, std::string_view key);
bool RemoveSection(Document& doc, std::string_view section);
bool ClearSection(Document& doc, std::string_view section);
bool ReplaceSectionPairs(Document& doc, std::string_view section,
                         const std::function<void(const AddPair& add)>& produce);
void VisitLine(std::string_view line, const std::function<void(const EntryView&)>& fn);
void VisitIn(Document& doc, std::string_view section, const std::function<void(const EntryView&)>& fn);
std::vector<Entry> SectionIn(Document& doc, std::string_view section);
std::vector<std::string> NamesIn(const Document& doc);
// The section's lines as one text, null when there is none.
std::shared_ptr<const std::string> SectionTextIn(Document& doc, std::string_view section);

}  // namespace profile
