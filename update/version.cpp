/*
 * Reports the build's version, commit and architecture from build-time macros. Compares release
 * versions group by group as unsigned numbers.
 */
#include "update/version.h"

#include <algorithm>

#include "base/build_commit.h"
#include "base/build_version.h"

const char* ProgramVersion() { return TB_BUILD_VERSION; }
const char* ProgramCommit() { return TB_BUILD_COMMIT; }
const char* ProgramArch() { return TB_BUILD_ARCH; }

std::vector<uint64_t> ParseVersion(std::string_view text) {
  std::vector<uint64_t> groups;
  size_t i = 0;
  if (i < text.size() && (text[i] == 'v' || text[i] == 'V')) ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      const auto digit = static_cast<uint64_t>(text[i] - '0');
      // The value saturates when value * 10 + digit would pass UINT64_MAX, and it stays there.
      // "99999999999999999999" gives UINT64_MAX.
      value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    groups.push_back(value);
    if (i >= text.size() || text[i] != '.') break;
    ++i;
  }
  return groups;
}

bool IsVersionNewer(std::string_view a, std::string_view b) {
  const std::vector<uint64_t> x = ParseVersion(a);
  const std::vector<uint64_t> y = ParseVersion(b);
  const size_t n = std::max(x.size(), y.size());
  for (size_t k = 0; k < n; ++k) {
    const uint64_t p = k < x.size() ? x[k] : 0;
    const uint64_t q = k < y.size() ? y[k] : 0;
    // The first differing group decides. For "1.3" against "1.26", k = 1 compares 3 with 26, which
    // gives false. Equal versions also return false.
    if (p != q) return p > q;
  }
  return false;
}
