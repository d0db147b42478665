// Test environment: every test process runs with its own home, XDG folders
// and speech capture, so tests never touch the user's files or each other's.
#pragma once

#include <string>

namespace testenv {

// The private folder of this test process (created by the test main).
const std::string& Root();
// A fresh empty folder below Root().
std::string MakeTempDir(const std::string& name = "t");
// Whole file as bytes; empty when missing.
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// Path of a file under ../shared/testdata.
std::string TestData(const std::string& relative);
// Source tree root.
std::string SourceDir();
// Runs a shell command (test fixtures only: ffmpeg and the like); returns the exit status.
int Run(const std::string& command);

// Sets an environment variable for the rest of the test and restores it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_;
};

}  // namespace testenv
