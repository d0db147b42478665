// A private folder in /tmp for the media a benchmark makes, removed with
// what is in it when the benchmark exits. Called once per benchmark program.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace benchfolder {

// "/tmp" when no folder could be made.
inline std::string MakeRemovedAtExit(const char* prefix) {
  std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
  const char* d = mkdtemp(tmpl.data());
  if (!d) return "/tmp";
  static std::string made;
  made = d;
  std::atexit(+[] {
    std::error_code error;
    std::filesystem::remove_all(made, error);
  });
  return made;
}

}  // namespace benchfolder
