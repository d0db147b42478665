// The program under measure in a sandbox: a private folder holding its
// settings, database, data and runtime folders, and a portable copy of the
// program (with the module it opens from lib/ beside it) in a fresh folder
// of its own inside, so no run inherits what an earlier one stored.
// The target defines TB_TAGLIB_MODULE_NAME.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace benchsandbox {

// A private folder, so the program is the first instance and keeps its files
// apart; no sound card needed: the output runs on SDL's dummy driver. The
// user's folders point into it too, so the log and any installed-copy file
// stay there.
// The folder goes at exit with what the run left in it (the program's
// copies are 80 MB each).
inline std::string ProgramEnvironment() {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/tbbench-XXXXXX";
    const char* d = mkdtemp(tmpl);
    const std::string f = d ? d : "/tmp";
    if (d) {
      static std::string made;
      made = f;
      std::atexit(+[] {
        std::error_code error;
        std::filesystem::remove_all(made, error);
      });
    }
    for (const char* sub : {"/config", "/data", "/cache"}) mkdir((f + sub).c_str(), 0700);
    setenv("XDG_CONFIG_HOME", (f + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (f + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (f + "/cache").c_str(), 1);
    return f;
  }();
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  setenv("TALLOWBRINE_SPEECH", ("file:" + folder + "/speech.txt").c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  return folder;
}

// A portable copy of `program` (and the module it opens from lib/ beside
// it) in its own fresh folder inside the sandbox: its settings file and
// database start empty in every run, and the build's own stay untouched.
inline std::string SandboxCopy(const std::string& program) {
  static int copies = 0;
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(ProgramEnvironment()) / ("copy" + std::to_string(++copies));
  std::error_code error;
  fs::create_directories(folder / "lib", error);
  const fs::path module = fs::path(program).parent_path() / "lib" / TB_TAGLIB_MODULE_NAME;
  fs::copy_file(program, folder / "tallowbrine", fs::copy_options::overwrite_existing, error);
  if (error) return program;
  fs::copy_file(module, folder / "lib" / TB_TAGLIB_MODULE_NAME, fs::copy_options::overwrite_existing, error);
  return (folder / "tallowbrine").string();
}

}  // namespace benchsandbox
