#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_env.h"

namespace {

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Nothing but the file itself is left in its folder: no temporary.
bool OnlyFileIn(const std::string& dir) { return testenv::Run("test $(ls -A '" + dir + "' | wc -l) -eq 1") == 0; }

TEST(WriteFileAtomically, ReplacesTheWholeFileAndKeepsItsMode) {
  const struct {
    const char* name;
    const char* before;  // null: no file yet
    unsigned mode;       // of the file before, or of a new one
    AtomicWriteOptions options;
  } cases[] = {
      {"new file", nullptr, 0600, {}},
      {"new file, mode asked for", nullptr, 0644, {.newFileMode = 0644}},
      {"longer file replaced", "[S]\nK=a long stored value that the new one is much shorter than\n", 0640, {}},
      {"kept mode wins over a new file's", "old", 0604, {.newFileMode = 0644}},
      {"not durable", "old", 0600, {.durable = false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = testenv::MakeTempDir("atomic");
    const std::string path = dir + "/file.txt";
    if (c.before) {
      ASSERT_TRUE(testenv::WriteFile(path, c.before));
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    }
    std::string error = "untouched";
    EXPECT_TRUE(WriteFileAtomically(path, "new\n", &error, c.options));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(testenv::ReadFile(path), "new\n");
    EXPECT_EQ(ModeOf(path), c.mode);
    EXPECT_TRUE(OnlyFileIn(dir));
  }
}

// Through a link the target is replaced in its folder and the link stays;
// asked not to follow, the link itself is replaced and its target untouched.
TEST(WriteFileAtomically, ALinkIsFollowedOrReplacedAsAsked) {
  const std::string elsewhere = testenv::MakeTempDir("target");
  const std::string target = elsewhere + "/real.txt";
  const std::string linkDir = testenv::MakeTempDir("link");
  const std::string link = linkDir + "/file.txt";
  ASSERT_TRUE(testenv::WriteFile(target, "old"));
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  EXPECT_TRUE(WriteFileAtomically(link, "through"));
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(testenv::ReadFile(target), "through");
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_TRUE(OnlyFileIn(elsewhere));
  EXPECT_TRUE(OnlyFileIn(linkDir));

  EXPECT_TRUE(WriteFileAtomically(link, "replaced", nullptr, {.newFileMode = 0644, .throughLink = false}));
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(testenv::ReadFile(link), "replaced");
  EXPECT_EQ(testenv::ReadFile(target), "through");

  // A link to nothing: the file is made where it points.
  const std::string dangling = testenv::MakeTempDir("link") + "/file.txt";
  ASSERT_EQ(symlink((elsewhere + "/later.txt").c_str(), dangling.c_str()), 0);
  EXPECT_TRUE(WriteFileAtomically(dangling, "made"));
  EXPECT_EQ(testenv::ReadFile(elsewhere + "/later.txt"), "made");
  EXPECT_EQ(AtomicWriteTarget(dangling), elsewhere + "/later.txt");
}

// Each failure leaves what was there as it was, and no temporary beside it.
TEST(WriteFileAtomically, AFailedWriteKeepsTheOldFile) {
  const std::string dir = testenv::MakeTempDir("atomic");
  const std::string folder = dir + "/folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(folder, "x", &error));
  EXPECT_NE(error.find(folder), std::string::npos) << error;
  EXPECT_FALSE(WriteFileAtomically(fifo, "x"));
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(WriteFileAtomically(dir + "/missing/file.txt", "x", &error));
  EXPECT_NE(error.find(dir + "/missing"), std::string::npos) << error;

  // A folder that takes no new file; root writes into any folder, so the
  // writer is then nobody and the folder root's.
  const bool root = geteuid() == 0;
  const std::string shut = testenv::MakeSharedTempDir("atomic");
  ASSERT_FALSE(shut.empty());
  const std::string path = shut + "/file.txt";
  ASSERT_TRUE(testenv::WriteFile(path, "old"));
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  if (!root) {
    ASSERT_EQ(chmod(shut.c_str(), 0555), 0);
  }
  EXPECT_EQ(testenv::RunAsOrdinaryUser([&] { return std::string(WriteFileAtomically(path, "new") ? "written" : "refused"); }),
            "refused");
  EXPECT_EQ(testenv::ReadFile(path), "old");
  chmod(shut.c_str(), 0700);
  testenv::Run("rm -rf '" + shut + "'");

  // The disk takes only part of the bytes (a file size limit, in a child):
  // the write goes on after the short write, meets the limit and gives up.
  const std::string big = dir + "/big.txt";
  ASSERT_TRUE(testenv::WriteFile(big, "old"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    _exit(WriteFileAtomically(big, std::string(65536, 'x')) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(testenv::ReadFile(big), "old");
  EXPECT_EQ(testenv::Run("test $(ls -A '" + dir + "' | wc -l) -eq 3"), 0);  // folder, fifo, big.txt
}

}  // namespace
