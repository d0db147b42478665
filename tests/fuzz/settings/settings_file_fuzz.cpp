// Fuzzes the settings file reader and writer on whatever bytes the file
// holds, in memory (the file functions share this reading). Every key a
// section lists reads back (the first of its name) as ReadString gives it; a
// write of one key reads back, leaves every other section and key as it read
// before, and a second read of the bytes the write gives lists the same
// sections.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/desktop/profile.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string Fold(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct Seen {
  std::vector<std::string> names;
  // section -> (key -> value) of the first of each name, as ReadString gives it.
  std::vector<std::vector<std::pair<std::string, std::string>>> keys;
};

Seen ReadAll(profile::Memory& file) {
  Seen seen;
  seen.names = file.ReadSectionNames();
  std::set<std::string> sections;
  for (const std::string& name : seen.names) {
    auto& keys = seen.keys.emplace_back();
    if (!sections.insert(Fold(name)).second) continue;  // a later duplicate is never read
    std::set<std::string> first;
    for (profile::Entry& e : file.ReadSection(name)) {
      if (!e.hasValue || !first.insert(Fold(e.key)).second) continue;
      std::string read = file.ReadString(name, e.key, "\x01", 65536);
      // The reader cuts values to what a Windows buffer of 65536 holds (a
      // byte never gives more than one UTF-16 unit).
      if (e.value.size() < 65535 || Utf16Length(e.value) < 65535) FUZZ_CHECK(read == e.value);
      keys.emplace_back(std::move(e.key), std::move(read));
    }
  }
  return seen;
}

}  // namespace

// An input costs a few hundred small allocations. ASan keeps 256 MiB of freed
// memory from reuse by default, and until it holds that much each allocation
// takes memory the process has not touched yet: a run of 30 seconds (make
// fuzz) spent about half its time there, a run of ten minutes little. One
// input allocates some 50 KiB, so 64 MiB still keeps a freed block poisoned
// for about a thousand inputs. ASAN_OPTIONS overrides it.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=64"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  profile::Memory file(std::string_view(reinterpret_cast<const char*>(data), size));
  const Seen before = ReadAll(file);
  // Names the reader trims would not be found again by these exact texts.
  bool plain = true;
  for (const std::string& name : before.names)
    for (char c : name) plain = plain && c != ' ';
  FUZZ_CHECK(file.WriteString("FuzzSection", "FuzzKey", "value"));
  FUZZ_CHECK(file.ReadString("FuzzSection", "FuzzKey", "") == "value");
  profile::Memory written(file.Bytes());
  FUZZ_CHECK(written.ReadString("FuzzSection", "FuzzKey", "") == "value");
  const Seen after = ReadAll(written);
  std::size_t i = 0;
  for (std::size_t j = 0; j < before.names.size(); ++j) {
    if (!plain) break;
    // A key line written into a section cannot add or remove a header, and
    // no other section or key changes.
    FUZZ_CHECK(i < after.names.size() && after.names[i] == before.names[j]);
    if (Fold(before.names[j]) != "fuzzsection") FUZZ_CHECK(after.keys[i] == before.keys[j]);
    ++i;
  }
  return 0;
}
