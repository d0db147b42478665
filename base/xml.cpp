/*
 * Parses a document with expat, whose callbacks reach a Reader that tracks depth and the namespace
 * bindings in scope and resolves names. Outside a kept element, each start and end goes to the
 * Handler's Open and Close. Once Open returns true, that element and its descendants are gathered
 * into an Element tree, up to maxKeptElements, and handed to Kept when it closes. An entity
 * declaration stops the parse, and input taken as UTF-8 is first repaired of what XML forbids.
 */
#include "base/xml.h"

#include <expat.h>

#include <algorithm>

#include "base/text.h"

namespace xml {

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

bool ForbiddenControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// Text the caller decoded may still hold what XML forbids outright: control
// characters, U+FFFE and U+FFFF, or (bytes read from a file) invalid UTF-8.
bool NeedsRepair(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (ForbiddenControl(c)) return true;
    // EF BF BE and EF BF BF encode U+FFFE and U+FFFF; masking the low bit with 0xFE matches both.
    if (c == 0xEF && i + 2 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(bytes[i + 2]) & 0xFE) == 0xBE)
      return true;
  }
  return !IsValidUtf8(bytes);
}

std::string Repair(std::string_view bytes) {
  std::wstring wide = Utf8ToWide(bytes);
  for (wchar_t& c : wide) {
    // c < 0x20 is tested first, so the narrowing cast cannot fold a larger character onto a
    // control, e.g. U+0101 onto 0x01.
    if (c < 0x20 && ForbiddenControl(static_cast<unsigned char>(c))) c = L' ';
    // Invalid bytes have already become U+FFFD in Utf8ToWide.
    if (c == 0xFFFE || c == 0xFFFF) c = 0xFFFD;
  }
  return WideToUtf8(wide);
}

struct Binding {
  std::string prefix;
  std::string uri;
};

struct Reader {
  XML_Parser parser = nullptr;
  Handler* handler = nullptr;
  const Options* options = nullptr;
  Result result;
  bool stopped = false;

  int open = 0;                            // elements open now
  std::vector<Binding> bindings;           // namespace declarations in scope
  std::vector<std::size_t> bindingMarks;   // bindings.size() before each open element
  std::vector<Element> kept;               // the kept element being gathered, and its open descendants
  // Elements gathered into the current kept element, itself included; reset for each new one.
  std::size_t keptCount = 0;
  int dropped = 0;                         // open descendants past the kept limit
  std::vector<Attribute> attributes;       // scratch for Open

  // Only the first stop is recorded. The parser is stopped for good, so XML_Parse then fails, and
  // Read keeps this outcome because stopped is set.
  void Stop(Outcome outcome, std::string error) {
    if (stopped) return;
    stopped = true;
    result.outcome = outcome;
    result.error = std::move(error);
    result.line = XML_GetCurrentLineNumber(parser);
    XML_StopParser(parser, XML_FALSE);
  }

  // Searching from the back lets the innermost declaration win. The "xml" prefix is fixed before
  // the option list is tried, and an unbound prefix gives an empty URI.
  std::string_view UriOf(std::string_view prefix) const {
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
      if (it->prefix == prefix) return it->uri;
    if (prefix == "xml") return kXmlNamespace;
    for (const auto& [known, uri] : options->knownPrefixes)
      if (known == prefix) return uri;
    return {};
  }

  // attribute: unprefixed names are in no namespace, whatever the default.
  Name Resolve(std::string_view qname, bool attribute) const {
    const std::size_t colon = qname.find(':');
    // ":x" and "x:" are names XML allows but namespaces do not: kept whole.
    if (colon == 0 || colon + 1 == qname.size()) return {{}, qname};
    if (colon == std::string_view::npos) return {attribute ? std::string_view() : UriOf(""), qname};
    const std::string_view uri = UriOf(qname.substr(0, colon));
    // An unknown prefix keeps the whole written name with no URI.
    if (uri.empty()) return {{}, qname};
    return {uri, qname.substr(colon + 1)};
  }

  void OnStart(const XML_Char* name, const XML_Char** atts) {
    if (stopped) return;
    // The check comes before any push; after Stop, OnEnd returns early, so no mark is popped
    // unbalanced.
    if (open >= options->maxDepth) {
      Stop(Outcome::TooDeep, "nesting deeper than " + std::to_string(options->maxDepth));
      return;
    }
    // The mark lets OnEnd restore the parent's bindings. These are pushed before Resolve because a
    // declaration applies to the element's own name.
    bindingMarks.push_back(bindings.size());
    for (const XML_Char** a = atts; *a; a += 2) {
      const std::string_view n = a[0];
      if (n == "xmlns") bindings.push_back({"", a[1]});
      else if (n.substr(0, 6) == "xmlns:") bindings.push_back({std::string(n.substr(6)), a[1]});
    }
    // depth is the number of open ancestors, so the root is 0.
    const int depth = open++;
    const Name resolved = Resolve(name, false);
    if (!kept.empty()) {
      // Once one element is dropped, all its descendants are dropped too, and they are counted so
      // that OnEnd can match their closes.
      if (dropped > 0 || keptCount >= options->maxKeptElements) {
        ++dropped;
        return;
      }
      StartKept(resolved, atts);
      return;
    }
    attributes.clear();
    for (const XML_Char** a = atts; *a; a += 2) {
      const std::string_view n = a[0];
      // Namespace declarations are not reported as attributes.
      if (n == "xmlns" || n.substr(0, 6) == "xmlns:") continue;
      attributes.push_back({Resolve(n, true), a[1]});
    }
    // keptCount is reset so that each kept element gets its own limit.
    if (handler->Open(depth, resolved, attributes)) {
      keptCount = 0;
      StartKept(resolved, atts);
    }
  }

  void StartKept(const Name& name, const XML_Char** atts) {
    Element& e = kept.emplace_back();
    ++keptCount;
    e.ns = name.ns;
    e.local = name.local;
    for (const XML_Char** a = atts; *a; a += 2) {
      const std::string_view n = a[0];
      // Only unprefixed attributes other than xmlns are kept, under their written names.
      if (n.find(':') == std::string_view::npos && n != "xmlns") e.attributes.emplace_back(n, a[1]);
    }
  }

  void OnEnd(const XML_Char* name) {
    if (stopped) return;
    const int depth = --open;
    if (!kept.empty()) {
      // A dropped element's close only lowers the counter.
      if (dropped > 0) {
        --dropped;
      } else {
        Element e = std::move(kept.back());
        kept.pop_back();
        if (kept.empty()) {
          handler->Kept(depth, std::move(e));
        } else {
          Element& parent = kept.back();
          // The text length so far marks where the child stands, so Markup can place it between
          // the text runs.
          parent.childAt.push_back(parent.text.size());
          parent.children.push_back(std::move(e));
        }
      }
    } else {
      // The name is resolved before this element's bindings are popped below, so it gets the same
      // URI as at Open.
      handler->Close(depth, Resolve(name, false));
    }
    bindings.resize(bindingMarks.back());
    bindingMarks.pop_back();
  }

  void OnText(const XML_Char* s, int len) {
    // Character data outside kept elements is discarded; expat may split one run across several
    // calls, and each piece is appended.
    if (stopped || kept.empty() || dropped > 0) return;
    kept.back().text.append(s, static_cast<std::size_t>(len));
  }

  void OnSkippedEntity(const XML_Char* name, int isParameter) {
    if (stopped || isParameter || kept.empty() || dropped > 0) return;
    std::string& text = kept.back().text;
    if (std::string_view(name) == "nbsp") {
      text += ' ';
    } else {
      text += '&';
      text += name;
      text += ';';
    }
  }
};

Reader& Of(void* user) { return *static_cast<Reader*>(user); }

void StartCb(void* user, const XML_Char* name, const XML_Char** atts) { Of(user).OnStart(name, atts); }
void EndCb(void* user, const XML_Char* name) { Of(user).OnEnd(name); }
void TextCb(void* user, const XML_Char* s, int len) { Of(user).OnText(s, len); }
void SkippedCb(void* user, const XML_Char* name, int isParameter) { Of(user).OnSkippedEntity(name, isParameter); }
// Any entity declaration ends the parse, so no entity is ever expanded.
void EntityDeclCb(void* user, const XML_Char* name, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                  const XML_Char*, const XML_Char*) {
  Of(user).Stop(Outcome::EntityDeclared, std::string("entity declared: ") + name);
}

class TreeHandler : public Handler {
 public:
  Element root;
  // Keeping the root gathers the whole document, still limited by maxKeptElements.
  bool Open(int, const Name&, const std::vector<Attribute>&) override { return true; }
  void Kept(int, Element&& element) override { root = std::move(element); }
};

}  // namespace

const Element* Element::Child(std::string_view uri, std::string_view localName) const {
  for (const Element& c : children)
    if (c.ns == uri && c.local == localName) return &c;
  return nullptr;
}

const std::string* Element::Attr(std::string_view localName) const {
  for (const auto& [n, v] : attributes)
    if (n == localName) return &v;
  return nullptr;
}

std::string Element::Markup() const {
  if (children.empty()) return text;
  std::string out;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < children.size(); ++i) {
    // std::min keeps an offset past the text's end from reading beyond it.
    const std::size_t at = std::min(childAt[i], text.size());
    out.append(text, pos, at - pos);
    pos = at;
    const Element& c = children[i];
    // Only the local name is written, with no prefix. Attribute values escape &, " and <, but
    // character data is appended as stored, without escaping.
    out += '<';
    out += c.local;
    for (const auto& [n, v] : c.attributes) {
      out += ' ';
      out += n;
      out += "=\"";
      for (char ch : v) {
        switch (ch) {
          case '&': out += "&amp;"; break;
          case '"': out += "&quot;"; break;
          case '<': out += "&lt;"; break;
          default: out += ch;
        }
      }
      out += '"';
    }
    // A child with no text and no children is written self-closed, e.g. <br/>.
    if (c.text.empty() && c.children.empty()) {
      out += "/>";
      continue;
    }
    out += '>';
    out += c.Markup();
    out += "</";
    out += c.local;
    out += '>';
  }
  out.append(text, pos, std::string::npos);
  return out;
}

Result Read(std::string_view bytes, Handler& handler, const Options& options) {
  std::string repaired;
  // The repair copy is made only when the bytes need it.
  if (options.utf8 && NeedsRepair(bytes)) {
    repaired = Repair(bytes);
    bytes = repaired;
  }
  Reader r;
  r.handler = &handler;
  r.options = &options;
  // A null encoding lets expat decide from a byte-order mark or the declaration.
  r.parser = XML_ParserCreate(options.utf8 ? "UTF-8" : nullptr);
  if (!r.parser) return {Outcome::Malformed, "out of memory", 0};
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(r.parser, StartCb, EndCb);
  XML_SetCharacterDataHandler(r.parser, TextCb);
  XML_SetSkippedEntityHandler(r.parser, SkippedCb);
  XML_SetEntityDeclHandler(r.parser, EntityDeclCb);
  // As if an external DTD stood beside the document, never read: undeclared
  // references are then skipped (and kept as written) instead of fatal.
  XML_SetParamEntityParsing(r.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_UseForeignDTD(r.parser, XML_TRUE);

  // XML_Parse takes an int length, so the input goes in 16 MiB chunks; 40 MiB is passed as 16, 16
  // and 8, with last set only on the third.
  constexpr std::size_t kChunk = 1 << 24;
  std::size_t pos = 0;
  // The do-while makes one final call even for empty input, so expat reports the missing root as
  // malformed.
  do {
    const std::size_t n = std::min(kChunk, bytes.size() - pos);
    const bool last = pos + n == bytes.size();
    if (XML_Parse(r.parser, bytes.data() + pos, static_cast<int>(n), last) != XML_STATUS_OK) {
      // An outcome set by Stop is kept instead of expat's generic error.
      if (!r.stopped) {
        r.result.outcome = Outcome::Malformed;
        r.result.error = XML_ErrorString(XML_GetErrorCode(r.parser));
        r.result.line = XML_GetCurrentLineNumber(r.parser);
      }
      break;
    }
    pos += n;
  } while (pos < bytes.size());
  XML_ParserFree(r.parser);
  return r.result;
}

Element ReadTree(std::string_view bytes, Result* result, const Options& options) {
  TreeHandler tree;
  const Result r = Read(bytes, tree, options);
  if (result) *result = r;
  // With no root kept, the element stays default-built, with an empty local name.
  return std::move(tree.root);
}

}  // namespace xml
