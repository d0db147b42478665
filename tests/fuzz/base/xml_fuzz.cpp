// Fuzzes the XML reader: opens and closes pair up at the depths given, no
// element lies deeper than the limit, a kept element holds at most its share,
// and every name, value and text handed on is valid UTF-8 (in either mode).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/xml.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// The reader is given this as maxDepth, and both Open and CheckElement require every depth to stay
// below it, so depths 0 through 11 are allowed.
constexpr int kMaxDepth = 12;
constexpr std::size_t kMaxKept = 40;

// Recursively checks a kept element and its subtree, and returns how many elements it holds,
// itself included; for example, a root with two childless children gives 3.
std::size_t CheckElement(const xml::Element& e, int depth) {
  FUZZ_CHECK(depth < kMaxDepth);
  FUZZ_CHECK(IsValidUtf8(e.ns) && IsValidUtf8(e.local) && IsValidUtf8(e.text));
  FUZZ_CHECK(e.children.size() == e.childAt.size());
  for (const auto& [name, value] : e.attributes) FUZZ_CHECK(IsValidUtf8(name) && IsValidUtf8(value));
  std::size_t count = 1;
  std::size_t last = 0;
  for (std::size_t i = 0; i < e.children.size(); ++i) {
    // Child offsets into the parent's text must never decrease and must not pass the text's end,
    // so each child marks a point inside that text.
    FUZZ_CHECK(e.childAt[i] >= last && e.childAt[i] <= e.text.size());
    last = e.childAt[i];
    count += CheckElement(e.children[i], depth + 1);
  }
  FUZZ_CHECK(IsValidUtf8(e.Markup()));
  return count;
}

class Checker : public xml::Handler {
 public:
  // Depth at which Open answers true, so the reader builds that element whole and passes it to
  // Kept instead of going on with Open and Close.
  int keepAt = 0;
  // Local names of the opened elements that were not kept, so its size is the depth of the next
  // Open.
  std::vector<std::string> open;

  bool Open(int depth, const xml::Name& name, const std::vector<xml::Attribute>& attributes) override {
    FUZZ_CHECK(depth == static_cast<int>(open.size()) && depth < kMaxDepth);
    FUZZ_CHECK(IsValidUtf8(name.ns) && IsValidUtf8(name.local) && !name.local.empty());
    for (const xml::Attribute& a : attributes)
      FUZZ_CHECK(IsValidUtf8(a.name.ns) && IsValidUtf8(a.name.local) && IsValidUtf8(a.value));
    // A kept element is never pushed, so no Close may follow it, and Kept can still check that
    // open.size() equals its depth.
    if (depth == keepAt) return true;
    open.emplace_back(name.local);
    return false;
  }
  void Kept(int depth, xml::Element&& e) override {
    FUZZ_CHECK(depth == keepAt && depth == static_cast<int>(open.size()));
    // The whole kept subtree, counted by CheckElement, must fit within maxKeptElements.
    FUZZ_CHECK(CheckElement(e, depth) <= kMaxKept);
  }
  void Close(int depth, const xml::Name& name) override {
    // Close must name the innermost element still open, one level above the next Open's depth.
    FUZZ_CHECK(!open.empty() && depth == static_cast<int>(open.size()) - 1 && open.back() == name.local);
    open.pop_back();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  xml::Options options;
  options.maxDepth = kMaxDepth;
  options.maxKeptElements = kMaxKept;
  options.utf8 = (data[0] & 1) == 0;
  options.knownPrefixes = {{"itunes", "urn:itunes"}};
  Checker checker;
  // Bit 0 of the first byte picks the mode, and bits 1 and 2 pick keepAt from 0 to 3; for example,
  // 0x05 gives utf8 false and keepAt 2.
  checker.keepAt = (data[0] >> 1) % 4;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const xml::Result r = xml::Read(bytes, checker, options);
  // A complete read never carries error text, and an incomplete one always does.
  FUZZ_CHECK(r.complete() == r.error.empty());
  // A read that reached the end must have closed every element it opened.
  if (r.complete()) FUZZ_CHECK(checker.open.empty());
  return 0;
}
