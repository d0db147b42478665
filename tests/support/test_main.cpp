// Shared test main: a private environment first, then GoogleTest.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "tests/support/test_env.h"

namespace testenv {
void InitRoot();
}

int main(int argc, char** argv) {
  testenv::InitRoot();
  // Take the locale from the environment as GTK does, so running the suite
  // under LC_ALL=fr_FR.UTF-8 shows any number that follows the locale.
  std::setlocale(LC_ALL, "");
  if (const char* loc = std::getenv("TB_TEST_LOCALE")) std::setlocale(LC_ALL, loc);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  if (!std::getenv("TB_KEEP_TEST_FILES")) {
    const std::string& root = testenv::Root();
    if (root.rfind("/tbtest-") != std::string::npos) (void)std::system(("rm -rf '" + root + "'").c_str());
  }
  return rc;
}
