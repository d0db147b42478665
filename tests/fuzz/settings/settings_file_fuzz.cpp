// Fuzzes the settings file reader and writer on whatever bytes the file
// holds. Every key a section lists reads back (the first of its name) as
// ReadString gives it; a write of one key reads back, leaves every other
// section and key as it read before, and a second read of the written file
// lists the same sections.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/desktop/profile.h"

#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

namespace {

const std::string& ScratchPath() {
  static const std::string path = [] {
    // Memory-backed when it can be: every write syncs the file.
    char shm[] = "/dev/shm/tb-fuzz-ini-XXXXXX";
    char tmp[] = "/tmp/tb-fuzz-ini-XXXXXX";
    char* dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmp);
    if (!dir) std::abort();
    static std::string folder = dir;
    std::atexit([] {
      unlink((folder + "/Tallowbrine.ini").c_str());
      rmdir(folder.c_str());
    });
    return folder + "/Tallowbrine.ini";
  }();
  return path;
}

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

Seen ReadAll(const std::string& path) {
  Seen seen;
  seen.names = profile::ReadSectionNames(path);
  std::set<std::string> sections;
  for (const std::string& name : seen.names) {
    auto& keys = seen.keys.emplace_back();
    if (!sections.insert(Fold(name)).second) continue;  // a later duplicate is never read
    std::set<std::string> first;
    for (const profile::Entry& e : profile::ReadSection(path, name)) {
      if (!e.hasValue || !first.insert(Fold(e.key)).second) continue;
      const std::string read = profile::ReadString(path, name, e.key, "\x01", 65536);
      // The reader cuts values to what a Windows buffer of 65536 holds.
      if (Utf16Length(e.value) < 65535) FUZZ_CHECK(read == e.value);
      keys.emplace_back(e.key, read);
    }
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = ScratchPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  const Seen before = ReadAll(path);
  // Names the reader trims would not be found again by these exact texts.
  bool plain = true;
  for (const std::string& name : before.names)
    for (char c : name) plain = plain && c != ' ';
  {
    profile::Batch batch(path);
    FUZZ_CHECK(profile::WriteString(path, "FuzzSection", "FuzzKey", "value"));
    FUZZ_CHECK(profile::ReadString(path, "FuzzSection", "FuzzKey", "") == "value");
  }
  FUZZ_CHECK(profile::ReadString(path, "FuzzSection", "FuzzKey", "") == "value");
  const Seen after = ReadAll(path);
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
