// The one XML reader of the program (feeds, OPML lists, directory answers),
// on expat. It reads as XML defines: attribute quoting, CDATA taken as
// written, the five predefined references and numeric ones, namespaces
// resolved to their URIs. It never loads anything: no DTD, no external
// entity; a document that declares an entity is refused at the declaration,
// so nothing is ever expanded. An undeclared named reference (&eacute;) stays
// in character data as written (&nbsp; as a blank), as feeds written for
// HTML use them; in an attribute value expat drops it. Nesting deeper than the limit ends the reading. A malformed document
// gives what was read before the fault: callers keep what they took so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xml {

// An element's or attribute's name: its namespace URI (empty for none) and
// its local name. A prefix the document never binds, and that the options do
// not know, keeps the whole written name ("foo:bar") with no URI, so it
// matches nothing by mistake.
struct Name {
  std::string_view ns;
  std::string_view local;
  bool Is(std::string_view uri, std::string_view localName) const { return ns == uri && local == localName; }
};

struct Attribute {
  Name name;
  std::string_view value;  // references decoded
};

// An element read whole, with what it holds.
struct Element {
  std::string ns;
  std::string local;
  std::vector<std::pair<std::string, std::string>> attributes;  // unprefixed ones: local name, value
  std::string text;                                              // its own character data, in order
  std::vector<Element> children;
  std::vector<std::size_t> childAt;  // where in `text` each child stands

  // The first child of that name, or null.
  const Element* Child(std::string_view uri, std::string_view localName) const;
  // An unprefixed attribute's value; null when absent.
  const std::string* Attr(std::string_view localName) const;
  // Its content as text: character data as read, child elements written
  // back as tags around theirs (a description's HTML markup and all).
  std::string Markup() const;
};

class Handler {
 public:
  virtual ~Handler() = default;
  // An element opens (the root at depth 0). Returning true keeps it: it is
  // gathered whole and handed to Kept when it closes, and neither Open nor
  // Close is called for what it holds.
  virtual bool Open(int depth, const Name& name, const std::vector<Attribute>& attributes) = 0;
  virtual void Kept(int /*depth*/, Element&& /*element*/) {}
  virtual void Close(int /*depth*/, const Name& /*name*/) {}
};

struct Options {
  int maxDepth = 256;
  // Elements gathered into one kept element at most; the rest of its
  // descendants (not their count toward the depth) are dropped.
  std::size_t maxKeptElements = 10000;
  // URIs for prefixes a document uses without binding them (feeds write
  // itunes: without its declaration): prefix, URI.
  std::vector<std::pair<std::string, std::string>> knownPrefixes;
  // True: the bytes are UTF-8 whatever the declaration says (text already
  // decoded by the caller); invalid sequences become U+FFFD and control
  // characters XML forbids become blanks. False: a byte-order mark or the
  // declaration decides, as XML defines.
  bool utf8 = true;
};

enum class Outcome { Complete, Malformed, TooDeep, EntityDeclared };

struct Result {
  Outcome outcome = Outcome::Complete;
  std::string error;     // expat's text, or ours; empty when complete
  std::uint64_t line = 0;  // where reading ended early (1-based), 0 when complete
  bool complete() const { return outcome == Outcome::Complete; }
};

Result Read(std::string_view bytes, Handler& handler, const Options& options = {});

// Reads the whole document into one element (the root); null root name when
// there was none. For tests and fuzzers; readers use a Handler.
Element ReadTree(std::string_view bytes, Result* result = nullptr, const Options& options = {});

}  // namespace xml
