// Small fixture helpers of the library tests.
#pragma once

#include <cstdint>
#include <ctime>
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

// A moment given as UTC, so expected times do not rest on the local-time
// conversion under test.
inline std::int64_t Utc(int y, int mo, int d, int h, int mi, int s = 0) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return static_cast<std::int64_t>(timegm(&t));
}

}  // namespace libtest
