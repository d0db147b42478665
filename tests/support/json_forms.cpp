/*
 * Re-serializes JSON in alternate layouts so tests can feed equivalent documents. Form parses the
 * text with json::Parse, and Write walks the value recursively. Pretty output uses two-space
 * indents and " : " after keys; KeysReversed output is compact with every object's members in
 * reverse order. Input that fails to parse gives "".
 */
#include "tests/support/json_forms.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/json.h"

namespace testjson {

namespace {

void Quote(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
      out += esc;
    } else {
      out += c;
    }
  }
  out += '"';
}

// indent is a line break plus the children's indent one level deeper, and close puts the bracket
// at the current depth. At depth 0 items sit at two spaces and the bracket at column 0. Empty
// containers stay "[]" and "{}" because close is added only after items.
void Write(std::string& out, const json::Value& v, bool pretty, bool reversed, int depth) {
  const std::string indent = pretty ? "\n" + std::string(2 * (depth + 1), ' ') : "";
  const std::string close = pretty ? "\n" + std::string(2 * depth, ' ') : "";
  switch (v.kind()) {
    case json::Kind::Absent:
    case json::Kind::Null: out += "null"; break;
    case json::Kind::Bool: out += v.Bool() ? "true" : "false"; break;
    case json::Kind::Number: {
      char number[40];
      // Integers print exactly; other numbers print with %.17g, enough digits to round-trip a
      // double.
      if (const auto i = v.Int64()) {
        std::snprintf(number, sizeof number, "%lld", static_cast<long long>(*i));
      } else {
        std::snprintf(number, sizeof number, "%.17g", v.Number());
      }
      out += number;
      break;
    }
    case json::Kind::String: Quote(out, v.String()); break;
    case json::Kind::Array: {
      out += '[';
      bool first = true;
      for (const json::Value item : v.items()) {
        out += first ? "" : ",";
        out += indent;
        Write(out, item, pretty, reversed, depth + 1);
        first = false;
      }
      if (!first) out += close;
      out += ']';
      break;
    }
    case json::Kind::Object: {
      std::vector<json::Member> members;
      for (const json::Member m : v.members()) members.push_back(m);
      // Reversal applies at every depth because each nested object reaches this case again.
      if (reversed) std::reverse(members.begin(), members.end());
      out += '{';
      for (size_t i = 0; i < members.size(); ++i) {
        out += i ? "," : "";
        out += indent;
        Quote(out, members[i].key);
        out += pretty ? " : " : ":";
        Write(out, members[i].value, pretty, reversed, depth + 1);
      }
      if (!members.empty()) out += close;
      out += '}';
      break;
    }
  }
}

std::string Form(std::string_view json, bool pretty, bool reversed) {
  const json::Document doc = json::Parse(json);
  if (!doc.ok()) return {};
  std::string out;
  Write(out, doc.root(), pretty, reversed, 0);
  return out;
}

}  // namespace

std::string Pretty(std::string_view json) { return Form(json, true, false); }
std::string KeysReversed(std::string_view json) { return Form(json, false, true); }

}  // namespace testjson
