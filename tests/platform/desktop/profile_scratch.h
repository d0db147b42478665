// What the settings file tests share: the measured inputs, and files of
// their own to write.
#pragma once

#include <string>

#include "tests/support/test_env.h"

namespace profiletest {

inline std::string Data(const std::string& name) { return testenv::TestData("ini/" + name); }

// Copy of a read-only test file in a private folder, for write tests.
inline std::string Scratch(const std::string& source_or_content, bool is_file = true) {
  const std::string path = testenv::MakeTempDir("ini") + "/t.ini";
  testenv::WriteFile(path, is_file ? testenv::ReadFile(Data(source_or_content)) : source_or_content);
  return path;
}

}  // namespace profiletest
