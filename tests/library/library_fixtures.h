// Small fixture helpers of the library tests.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/test_env.h"

namespace libtest {

// Writes a file, creating its missing folders.
inline bool Put(const std::string& path, const std::string& bytes = "") {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return testenv::WriteFile(path, bytes);
}

}  // namespace libtest
