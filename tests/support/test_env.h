// Test environment: every test process runs with its own home, XDG folders
// and speech capture, so tests never touch the user's files or each other's.
#pragma once

#include <functional>
#include <string>

#define TB_NEEDS_TESTDATA()                                                                      \
  do {                                                                                           \
    if (!testenv::HaveTestData())                                                                \
      GTEST_SKIP() << "the real-world test files are not there: " << testenv::TestDataFolder(); \
  } while (0)

namespace testenv {

// Every public service, for this process and the programs it starts, at a
// port of 127.0.0.1 where nothing listens (the test main does it first).
void PointServicesAtAClosedPort();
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
// The folder itself, and whether it is there: the tests that read it skip
// without it (TB_NEEDS_TESTDATA at the top of each, or in SetUp).
std::string TestDataFolder();
bool HaveTestData();
// Source tree root.
std::string SourceDir();
// Runs a shell command (test fixtures only: ffmpeg and the like); returns the exit status.
int Run(const std::string& command);

// Root may write into any folder, so checks of what an ordinary user may not
// write run through this: as root, in a forked child that has become nobody
// (uid and gid 65534), its answer brought back; otherwise here. Folders the
// child must reach go under /tmp (the test root is private to root): see
// MakeSharedTempDir. The answer is "child failed" when the child did not end well.
std::string RunAsOrdinaryUser(const std::function<std::string()>& fn);
// A fresh folder under /tmp, mode 0755, that the caller removes.
std::string MakeSharedTempDir(const std::string& name);
constexpr unsigned kNobody = 65534;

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
