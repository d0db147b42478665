/*
 * Checks how the program finds its own folder, decides whether it runs as an installed copy, and
 * creates its local data folder. A path set through SetExecutablePathForTesting replaces the
 * running binary's path, and TearDown clears it so the next test sees the real executable again.
 * The installed-copy answer rests on whether anything named installed.txt exists beside that path,
 * and the data folder follows XDG_DATA_HOME before the home folder.
 */
#include "core/program_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "platform/desktop/folders.h"
#include "tests/support/test_env.h"

class ProgramFolderTest : public ::testing::Test {
 protected:
  // An empty path restores the real executable, so an override set by one test cannot leak into
  // another.
  void TearDown() override { desktop::SetExecutablePathForTesting(""); }
};

TEST_F(ProgramFolderTest, ExecutableFolderWithoutTrailingSlash) {
  // The last slash and the name after it are dropped: /opt/Apps/Player/tallowbrine gives
  // /opt/Apps/Player.
  desktop::SetExecutablePathForTesting("/opt/Apps/Player/tallowbrine");
  EXPECT_EQ(GetExeDirectory(), L"/opt/Apps/Player");
  // A binary at the root keeps the lone slash instead of yielding an empty folder.
  desktop::SetExecutablePathForTesting("/tallowbrine");
  EXPECT_EQ(GetExeDirectory(), L"/");
  desktop::SetExecutablePathForTesting("");
  // The real executable: this test binary's own folder.
  const std::wstring real = GetExeDirectory();
  EXPECT_FALSE(real.empty());
  EXPECT_NE(real.back(), L'/');
  // The folder is confirmed by finding this test binary inside it, so the check depends on the
  // test target being named core_program_folder_test.
  EXPECT_TRUE(testenv::Exists(WideToUtf8(real) + "/core_program_folder_test"));
}

TEST_F(ProgramFolderTest, MarkerFileFolderOrDanglingLinkMakesInstalledCopy) {
  const std::string dir = testenv::MakeTempDir("exe");
  desktop::SetExecutablePathForTesting(dir + "/tallowbrine");
  const std::string marker = dir + "/installed.txt";
  EXPECT_FALSE(IsInstalledCopy());
  testenv::WriteFile(marker, "");
  EXPECT_TRUE(IsInstalledCopy());
  unlink(marker.c_str());
  EXPECT_FALSE(IsInstalledCopy());
  // A folder with the marker's name counts too, so any kind of entry is enough, not only a regular
  // file.
  mkdir(marker.c_str(), 0700);
  EXPECT_TRUE(IsInstalledCopy());
  rmdir(marker.c_str());
  // A link whose target is missing still counts: the link itself is enough.
  ASSERT_EQ(symlink("/nonexistent/target", marker.c_str()), 0);
  EXPECT_TRUE(IsInstalledCopy());
}

TEST_F(ProgramFolderTest, LocalDataFolderIsCreatedWithParentsAndKept) {
  // The a/b levels do not exist yet, so every missing parent must be created.
  const std::string base = testenv::MakeTempDir("data") + "/a/b";
  testenv::ScopedEnv env("XDG_DATA_HOME", base.c_str());
  const std::wstring folder = GetLocalDataFolder();
  EXPECT_EQ(WideToUtf8(folder), base + "/Tallowbrine");
  struct stat st;
  ASSERT_EQ(stat((base + "/Tallowbrine").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  testenv::WriteFile(base + "/Tallowbrine/keep", "x");
  // A second call returns the same path and leaves existing contents in place.
  EXPECT_EQ(GetLocalDataFolder(), folder);
  EXPECT_EQ(testenv::ReadFile(base + "/Tallowbrine/keep"), "x");
  // Without XDG_DATA_HOME the home folder's .local/share is used.
  testenv::ScopedEnv unset("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(WideToUtf8(GetLocalDataFolder()), std::string(getenv("HOME")) + "/.local/share/Tallowbrine");
}
