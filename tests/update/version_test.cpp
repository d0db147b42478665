/*
 * Checks the version helpers against fixed tables and against this build. ParseVersion turns text
 * into numeric groups, and IsVersionNewer compares two texts through those groups. The last test
 * ties ProgramVersion, ProgramCommit, ProgramArch and the HTTP agent string to the build's own
 * macros.
 */
#include "update/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/build_version.h"

// A single leading v or V is skipped, so "vv1" yields nothing. Reading stops at the first
// character that does not continue a group, so "-beta" and " 3" are dropped.
TEST(Version, ParseVersionReadsDottedDigitGroups) {
  struct Case {
    const char* text;
    std::vector<uint64_t> groups;
  };
  const Case cases[] = {
      {"1.26", {1, 26}},
      {"1.26.3-beta", {1, 26, 3}},
      {"v2", {2}},
      {"V1.0", {1, 0}},
      {"", {}},
      {"beta", {}},
      {"vv1", {}},
      {"1..2", {1}},  // stops at a group that does not start with a digit
      {"1.2.", {1, 2}},
      {"1.2 3", {1, 2}},
      // A 30-digit group saturates rather than wrapping to a small number.
      {"123456789012345678901234567890.1", {UINT64_MAX, 1}},
      {"18446744073709551615", {UINT64_MAX}},
      {"18446744073709551616", {UINT64_MAX}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseVersion(c.text), c.groups) << c.text;
}

TEST(Version, IsVersionNewerComparesGroupByGroup) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  // Groups compare as numbers, not as text: "1.3" against "1.26" is 3 < 26, so it is not newer. A
  // missing trailing group ties with ".0" in both directions.
  const Case cases[] = {
      {"1.27", "1.26", true},   {"1.26", "1.27", false},  {"1.26", "1.26.0", false}, {"1.26.0", "1.26", false},
      {"1.26.1", "1.26", true}, {"1.3", "1.26", false},   {"1.26", "1.3", true},     {"v2", "1.99", true},
      {"1.26.3-beta", "1.26.2", true},                    {"", "0", false},          {"", "0.1", false},
      {"0.1", "", true},        {"999999999999999999999999999999", "18446744073709551614", true},
      {"999999999999999999999999999999", "999999999999999999999999999998", false},  // both saturate: equal
  };
  for (const Case& c : cases) EXPECT_EQ(IsVersionNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(Version, ThisBuildIsTheProjectVersionAndAShortCommit) {
  EXPECT_STREQ(ProgramVersion(), TB_BUILD_VERSION);
  EXPECT_FALSE(ParseVersion(ProgramVersion()).empty());
  const std::string commit = ProgramCommit();
  // The commit is either absent or seven lowercase hex digits, which the loop below checks one
  // character at a time.
  EXPECT_TRUE(commit.empty() || commit.size() == 7) << commit;
  for (const char c : commit) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << commit;
  const std::string arch = ProgramArch();
  EXPECT_TRUE(arch == "x86_64" || arch == "aarch64") << arch;
  // The agent names the major and minor version: "Tallowbrine/1.0" for 1.0.x.
  const std::vector<uint64_t> v = ParseVersion(ProgramVersion());
  // The agent check indexes v[0] and v[1], so at least two groups are required first.
  ASSERT_GE(v.size(), 2u);
  EXPECT_EQ(std::string(TB_HTTP_AGENT), "Tallowbrine/" + std::to_string(v[0]) + "." + std::to_string(v[1]));
}
