// Shared test main: a private environment first, then GoogleTest.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/test_env.h"

namespace testenv {
void InitRoot();
}

namespace {
// ctest's SKIP_RETURN_CODE for every test (cmake/Tallowbrine.cmake).
constexpr int kSkippedReturnCode = 77;
}

int main(int argc, char** argv) {
  testenv::InitRoot();
  // Take the locale from the environment as GTK does, so running the suite
  // under LC_ALL=fr_FR.UTF-8 shows any number that follows the locale.
  std::setlocale(LC_ALL, "");
  if (const char* loc = std::getenv("TB_TEST_LOCALE")) std::setlocale(LC_ALL, loc);
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  // GoogleTest ends a run with skips as a pass, so a summary would hide that
  // a needed input (the real-world files, a tool, a locale) was missing:
  // ctest shows this code as skipped, and a failure still wins.
  const int skipped = ::testing::UnitTest::GetInstance()->skipped_test_count();
  if (rc == 0 && skipped > 0) {
    std::printf("%d test%s skipped: an input %s missing (the SKIPPED lines above say which)\n", skipped,
                skipped == 1 ? "" : "s", skipped == 1 ? "it needs is" : "they need is");
    rc = kSkippedReturnCode;
  }
  if (!std::getenv("TB_KEEP_TEST_FILES")) {
    const std::string& root = testenv::Root();
    if (root.rfind("/tbtest-") != std::string::npos) (void)std::system(("rm -rf '" + root + "'").c_str());
  }
  return rc;
}
