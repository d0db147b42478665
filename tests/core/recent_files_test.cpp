/*
 * Exercises the recent-files list: insertion at the front, refused and duplicate entries, the
 * ten-entry cap, menu labels, and the round trip through the RecentFiles section. SetUp points the
 * executable at a fresh temporary folder and runs InitIniPath so the file lands there. It also
 * empties RecentFiles, which is global state carried between tests.
 */
#include "core/recent_files.h"

#include <gtest/gtest.h>

#include "core/settings.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/profile.h"
#include "tests/support/test_env.h"

class RecentFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::SetExecutablePathForTesting(testenv::MakeTempDir("exe") + "/tallowbrine");
    InitIniPath();
    RecentFiles.clear();
  }
  void TearDown() override { desktop::SetExecutablePathForTesting(""); }
};

TEST_F(RecentFilesTest, FrontInsertionDuplicatesUrlsAndCap) {
  AddRecentFile(L"/m/a.mp3");
  AddRecentFile(L"/m/A.mp3");  // another file on a case-sensitive system
  // Re-adding an exact match moves it to the front instead of adding a second copy, so the list
  // stays at two.
  AddRecentFile(L"/m/a.mp3");
  ASSERT_EQ(RecentFiles.size(), 2u);
  EXPECT_EQ(RecentFiles[0], L"/m/a.mp3");
  // URLs, names holding ://, empty strings and values with a line break are all refused, leaving
  // the count unchanged.
  AddRecentFile(L"http://radio/stream");
  AddRecentFile(L"/m/odd://name");
  AddRecentFile(L"");
  AddRecentFile(L"/m/x\n[Playback]");
  EXPECT_EQ(RecentFiles.size(), 2u);
  for (int i = 0; i < 11; ++i) AddRecentFile(L"/m/" + std::to_wstring(i) + L".ogg");
  ASSERT_EQ(RecentFiles.size(), 10u);
  EXPECT_EQ(RecentFiles.front(), L"/m/10.ogg");
  EXPECT_EQ(RecentFiles.back(), L"/m/1.ogg");
  // Labels run &1 to &9 then &0 for the tenth, show only the file name, and an index past the end
  // gives an empty string.
  EXPECT_EQ(RecentFileMenuText(0), L"&1 10.ogg");
  EXPECT_EQ(RecentFileMenuText(9), L"&0 1.ogg");
  EXPECT_EQ(RecentFileMenuText(10), L"");
  RecentFiles[0] = L"/m/Rock & Roll.mp3";
  // An ampersand is doubled so the menu shows it instead of taking it as a mnemonic.
  EXPECT_EQ(RecentFileMenuText(0), L"&1 Rock && Roll.mp3");
}

TEST_F(RecentFilesTest, SaveEmptiesSectionAndLoadClosesGaps) {
  // Load keeps File0, File3 and File9 in order, skipping the empty File5 and File12, beyond the
  // ten slots; Save renumbers them from zero.
  testenv::WriteFile(GetIniPath(), "[RecentFiles]\nFile0=/a\nFile3=/d\nFile5=\nFile9=/j\nFile12=/x\n");
  LoadRecentFiles();
  ASSERT_EQ(RecentFiles.size(), 3u);
  EXPECT_EQ(RecentFiles[1], L"/d");
  SaveRecentFiles();
  EXPECT_EQ(testenv::ReadFile(GetIniPath()), "[RecentFiles]\nFile0=/a\nFile1=/d\nFile2=/j\n");
}
