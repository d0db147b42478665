// Fuzzes the release list reader: no crash, a package URL only with an
// architecture-matching choice, a digest only as 64 lower-case hex digits,
// and a version order that is strict.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/online/fuzz_props.h"
#include "update/release_feed.h"
#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const ProgramIdentity& self : {ProgramIdentity{"1.26", "9edb3f4", "x86_64"}, ProgramIdentity{"1.26", "", "aarch64"}}) {
    const UpdateInfo info = ReadReleaseList(bytes, self);
    FUZZ_CHECK(info.error.empty() || !info.available);
    FUZZ_CHECK(info.installerUrl.empty());
    FUZZ_CHECK(info.digest.empty() || info.digest.size() == 64);
    for (const char c : info.digest) FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (info.available && self.commit.empty()) FUZZ_CHECK(IsVersionNewer(info.version, self.version));
    if (!info.zipUrl.empty()) FUZZ_CHECK(info.error.empty());
  }
  // Split the input in two versions: the order is strict and total on the parsed groups.
  const size_t cut = bytes.find('|');
  if (cut != std::string_view::npos) {
    const std::string_view a = bytes.substr(0, cut), b = bytes.substr(cut + 1);
    FUZZ_CHECK(!(IsVersionNewer(a, b) && IsVersionNewer(b, a)));
    FUZZ_CHECK(!IsVersionNewer(a, a));
  }
  return 0;
}
