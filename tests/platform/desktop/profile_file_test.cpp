// The settings file on disk: replaced whole, with its mode, through a link,
// in place when its folder takes no file; files that are not settings files
// left alone.
#include "platform/desktop/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <string>

#include "base/atomic_file.h"
#include "tests/platform/desktop/profile_scratch.h"
#include "tests/support/test_env.h"

using profiletest::Scratch;

TEST(ProfileWrite, AtomicReplaceKeepsModeAndLeavesNoTemporaries) {
  const std::string dir = testenv::MakeTempDir("ini");
  const std::string p = dir + "/m.ini";
  ASSERT_TRUE(profile::WriteString(p, "a", "b", "c"));
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  chmod(p.c_str(), 0640);
  ASSERT_TRUE(profile::WriteString(p, "a", "b", "d"));
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(testenv::Run("test $(ls -A '" + dir + "' | wc -l) -eq 1"), 0);
  // A folder that cannot be written fails the write instead of pretending.
  EXPECT_FALSE(profile::WriteString(dir + "/missing/x.ini", "a", "b", "c"));
}


// Files that are not plain settings files are read as empty and never
// written over; a read-only one keeps its content.
TEST(ProfileFiles, OnlyRegularFilesOfSaneSizeAreReadAndWritten) {
  const std::string dir = testenv::MakeTempDir("ini");
  const struct {
    const char* name;
    std::function<std::string()> make;  // the path
  } cases[] = {
      {"fifo", [&] {
         const std::string p = dir + "/fifo.ini";
         mkfifo(p.c_str(), 0600);
         return p;
       }},
      {"link to /dev/zero", [&] {
         const std::string p = dir + "/zero.ini";
         symlink("/dev/zero", p.c_str());
         return p;
       }},
      {"folder", [&] {
         const std::string p = dir + "/folder.ini";
         mkdir(p.c_str(), 0700);
         return p;
       }},
      {"over 64 MiB", [&] {
         const std::string p = dir + "/big.ini";
         testenv::WriteFile(p, "[S]\nK=stored\n");
         truncate(p.c_str(), (off_t{64} << 20) + 1);
         return p;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    EXPECT_EQ(profile::ReadString(path, "S", "K", "def"), "def");
    EXPECT_FALSE(profile::WriteString(path, "S", "K", "new"));
    {
      profile::Batch batch(path);
      EXPECT_EQ(profile::ReadString(path, "S", "K", "def"), "def");
      profile::WriteString(path, "S", "K", "new");
      EXPECT_FALSE(batch.Commit());
    }
    struct stat after;
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, (std::string(c.name) == "link to /dev/zero" ? S_IFLNK : before.st_mode & S_IFMT));
    EXPECT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
  }
}

TEST(ProfileFiles, ReadOnlyFileIsLeftAlone) {
  const std::string path = Scratch("[S]\nK=stored\n", false);
  chmod(path.c_str(), 0444);
  EXPECT_FALSE(profile::WriteString(path, "S", "K", "new"));
  EXPECT_EQ(testenv::ReadFile(path), "[S]\nK=stored\n");
  EXPECT_EQ(profile::ReadString(path, "S", "K", ""), "stored");
}

// The link stays a link; its target is replaced in the target's folder.
TEST(ProfileFiles, SymlinkedFileIsFollowed) {
  const std::string elsewhere = testenv::MakeTempDir("target");
  const std::string target = elsewhere + "/real.ini";
  testenv::WriteFile(target, "[S]\nK=stored\n");
  chmod(target.c_str(), 0640);
  const std::string link = testenv::MakeTempDir("link") + "/Tallowbrine.ini";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_TRUE(profile::WriteString(link, "S", "K", "new"));
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(testenv::ReadFile(target), "[S]\nK=new\n");
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A dangling link: the file is made where it points.
  const std::string dangling = testenv::MakeTempDir("link") + "/Tallowbrine.ini";
  ASSERT_EQ(symlink((elsewhere + "/later.ini").c_str(), dangling.c_str()), 0);
  EXPECT_TRUE(profile::WriteString(dangling, "S", "K", "v"));
  EXPECT_EQ(testenv::ReadFile(elsewhere + "/later.ini"), "[S]\nK=v\n");
}

// A folder that takes no new file: the writable file is rewritten in place;
// with a read-only file too, nothing is written and false is returned.
// Root writes into any folder: as root the writer is nobody, in a child, and
// the folder root's; otherwise the folder is made 0555.
TEST(ProfileFiles, ReadOnlyFolderWritesInPlace) {
  const bool root = geteuid() == 0;
  const std::string dir = testenv::MakeSharedTempDir("ro");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/Tallowbrine.ini";
  testenv::WriteFile(path, "[S]\nK=a long stored value\n");
  chmod(path.c_str(), root ? 0666 : 0644);
  if (!root) chmod(dir.c_str(), 0555);
  EXPECT_EQ(testenv::RunAsOrdinaryUser([&] { return std::string(profile::WriteString(path, "S", "K", "short") ? "written" : "refused"); }),
            "written");
  EXPECT_EQ(testenv::ReadFile(path), "[S]\nK=short\n");
  chmod(path.c_str(), 0444);
  EXPECT_EQ(testenv::RunAsOrdinaryUser([&] {
              return std::string(profile::WriteString(path, "S", "K", "other") ? "written" : "refused") + " " +
                     profile::ReadString(dir + "/missing.ini", "S", "K", "def") + " " +
                     (profile::WriteString(dir + "/missing.ini", "S", "K", "v") ? "written" : "refused");
            }),
            "refused def refused");
  EXPECT_EQ(testenv::ReadFile(path), "[S]\nK=short\n");
  chmod(dir.c_str(), 0700);
  testenv::Run("rm -rf '" + dir + "'");
}

// Temporaries an interrupted save left are ours to remove; a fresh one may
// belong to a save in progress, and other names are not ours.
TEST(ProfileFiles, StaleTemporariesAreRemoved) {
  const std::string dir = testenv::MakeTempDir("ini");
  const std::string path = dir + "/Tallowbrine.ini";
  testenv::WriteFile(path, "[S]\n");
  const std::string kTemporary(kAtomicTemporaryPrefix);
  const auto make = [&](const std::string& name, bool old) {
    testenv::WriteFile(dir + "/" + name, "x");
    if (old) {
      const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
      utimensat(AT_FDCWD, (dir + "/" + name).c_str(), times, 0);
    }
  };
  make(kTemporary + "aB3xYz", true);
  make(kTemporary + "fresh1", false);
  make(kTemporary + "toolong1", true);
  make("notes.txt", true);
  profile::RemoveStaleTemporaries(path);
  EXPECT_FALSE(testenv::Exists(dir + "/" + kTemporary + "aB3xYz"));
  EXPECT_TRUE(testenv::Exists(dir + "/" + kTemporary + "fresh1"));
  EXPECT_TRUE(testenv::Exists(dir + "/" + kTemporary + "toolong1"));
  EXPECT_TRUE(testenv::Exists(dir + "/notes.txt"));
  EXPECT_TRUE(testenv::Exists(path));
}

