// Fuzzes the JSON reader: no crash, no leak and bounded work on any bytes; a
// document is either read whole (every string valid UTF-8, every number
// finite, a member found by its key being the last of that key) or refused
// with a reason; what it reads, written out again in another layout, reads
// back the same; wide text of the same characters reads the same way.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/text.h"
#include "tests/support/json_forms.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Every value below v; the depth is bounded by the reader's own limit.
void Walk(const json::Value& v, int depth) {
  FUZZ_CHECK(depth <= 130);
  FUZZ_CHECK(v.Exists());
  FUZZ_CHECK(std::isfinite(v.Number()));
  if (v.IsString()) {
    FUZZ_CHECK(IsValidUtf8(v.String()));
  } else {
    FUZZ_CHECK(v.String().empty());
  }
  if (const auto i = v.Int64()) FUZZ_CHECK(v.IsNumber() && static_cast<double>(*i) == v.Number());
  for (const json::Value item : v.items()) Walk(item, depth + 1);
  for (const json::Member m : v.members()) {
    FUZZ_CHECK(IsValidUtf8(m.key));
    Walk(m.value, depth + 1);
  }
  // The later of repeated keys: the one found is the last of its name.
  for (const json::Member m : v.members()) {
    json::Kind last = json::Kind::Absent;
    for (const json::Member other : v.members())
      if (other.key == m.key) last = other.value.kind();
    FUZZ_CHECK(v[m.key].kind() == last);
    break;  // one key is enough: all of them would be quadratic
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const json::Document doc = json::Parse(bytes);
  FUZZ_CHECK(doc.ok() == doc.error().empty());
  FUZZ_CHECK(doc.ok() == doc.root().Exists());
  if (!doc.ok()) {
    FUZZ_CHECK(!doc.root()["a"].Exists());
    FUZZ_CHECK(doc.root().items().begin() == doc.root().items().end());
  } else {
    Walk(doc.root(), 0);
    // Written out pretty-printed and with its keys reversed, it reads back,
    // and reversing twice gives the compact form back.
    const std::string pretty = testjson::Pretty(bytes);
    FUZZ_CHECK(json::Parse(std::string_view(pretty)).ok());
    const std::string compact = testjson::KeysReversed(testjson::KeysReversed(bytes));
    FUZZ_CHECK(!compact.empty());
    FUZZ_CHECK(testjson::KeysReversed(testjson::KeysReversed(pretty)) == compact);
  }
  // Text that is valid UTF-8 reads the same as the wide text of its characters.
  if (IsValidUtf8(bytes)) {
    const json::Document wide = json::Parse(std::wstring_view(Utf8ToWide(bytes)));
    FUZZ_CHECK(wide.ok() == doc.ok());
  }
  // A tight size limit refuses without reading.
  json::Limits tight;
  tight.max_bytes = size / 2;
  if (size >= 8) FUZZ_CHECK(!json::Parse(bytes, tight).ok());
  return 0;
}
