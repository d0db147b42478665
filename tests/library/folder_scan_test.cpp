/*
 * Checks ScanFolder, which appends the audio files under a folder to a list, and LoadFolderOfFile,
 * which replaces the list with a file's folder and returns the index of that file. Names sort
 * without regard to case, and a tie puts the upper-case name first (B.mp3 before b.mp3). A
 * subfolder's files sit where the subfolder's own name sorts among the files. Each test builds its
 * own temporary tree, so the tests share no files.
 */
#include "library/folder_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_names.h"
#include "base/text.h"
#include "tests/library/library_fixtures.h"
#include "tests/support/test_env.h"

namespace {

using Entries = std::vector<std::wstring>;
using libtest::Put;

std::wstring W(const std::string& utf8) { return Utf8ToWide(utf8); }

TEST(FolderScan, SortsEachFolderAndPlacesSubfoldersWhereTheySort) {
  const std::string dir = testenv::MakeTempDir("scan");
  // The expectations show that cover.jpg, clip.mkv and readme are not taken. Also, A.mp3 precedes
  // a2.ogg because '.' sorts before '2'.
  for (const char* name : {"c.MP3", "b.mp3", "A.mp3", "B.mp3", "a2.ogg", "Beta/x.flac", "Beta/Inner/y.wav", "zz/z.opus",
                           "cover.jpg", "clip.mkv", "readme"})
    ASSERT_TRUE(Put(dir + "/" + name));
  // ScanFolder appends, so the entry that was already there stays first.
  Entries list = {L"kept"};
  ScanFolder(W(dir), list, 0);
  const std::wstring d = W(dir);
  const Entries expected = {L"kept",        d + L"/A.mp3",  d + L"/a2.ogg", d + L"/B.mp3", d + L"/b.mp3",
                            d + L"/Beta/Inner/y.wav", d + L"/Beta/x.flac", d + L"/c.MP3", d + L"/zz/z.opus"};
  EXPECT_EQ(list, expected);

  // A folder given with its trailing "/" gives the same paths.
  Entries again;
  ScanFolder(d + L"/zz/", again, 0);
  EXPECT_EQ(again, Entries{d + L"/zz/z.opus"});
  Entries none;
  ScanFolder(d + L"/missing", none, 0);
  // Neither a missing path nor a plain file adds anything.
  ScanFolder(d + L"/b.mp3", none, 0);  // a file is no folder
  EXPECT_TRUE(none.empty());
}

TEST(FolderScan, StopsThirtyTwoLevelsBelowTheStart) {
  const std::string dir = testenv::MakeTempDir("deep");
  std::string path = dir;
  // Each level holds f<level>.mp3 plus a folder named d that leads one level deeper. This gives 40
  // levels in all.
  for (int level = 0; level < 40; ++level) {
    ASSERT_TRUE(Put(path + "/f" + std::to_string(level) + ".mp3"));
    path += "/d";
  }
  Entries list;
  ScanFolder(W(dir), list, 0);
  // There are 33 files: the starting folder's file plus one for each of the 32 levels below it.
  // f33 to f39 are never reached.
  ASSERT_EQ(list.size(), 33u);
  // "d" sorts before "f…", so the deepest level comes first.
  EXPECT_EQ(GetFileName(list.front()), L"f32.mp3");
  EXPECT_EQ(GetFileName(list.back()), L"f0.mp3");
}

// The expected list shows what is left out. This covers the hidden file and the hidden trash
// folder, the text file, the dangling link, the symlinked folder and the loop link under sub. It
// also covers the FIFO named pipe.mp3. A link to a file is followed.
TEST(FolderScan, LinksHiddenNamesAndOtherFiles) {
  const std::string dir = testenv::MakeTempDir("links");
  const std::string outside = testenv::MakeTempDir("outside");
  ASSERT_TRUE(Put(outside + "/real.mp3"));
  ASSERT_TRUE(Put(outside + "/in-linked-folder.mp3"));
  ASSERT_TRUE(Put(dir + "/a.mp3"));
  ASSERT_TRUE(Put(dir + "/.hidden.mp3"));
  ASSERT_TRUE(Put(dir + "/.Trash-1000/files/deleted.mp3"));
  ASSERT_TRUE(Put(dir + "/notes.txt"));
  ASSERT_EQ(symlink((outside + "/real.mp3").c_str(), (dir + "/linked.mp3").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/gone.mp3").c_str(), (dir + "/dangling.mp3").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (dir + "/linked-folder").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink("..", (dir + "/sub/loop").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/pipe.mp3").c_str(), 0600), 0);
  ASSERT_TRUE(Put(dir + "/\xFF\xFEnot-utf8.mp3"));
  ASSERT_TRUE(Put(dir + "/\xFF\xFE-folder/inside.mp3"));
  Entries list;
  ScanFolder(W(dir), list, 0);
  const std::wstring d = W(dir);
  // Names that are not UTF-8 keep their bytes, and sort by them.
  EXPECT_EQ(list, (Entries{d + L"/a.mp3", d + L"/linked.mp3", d + PathToWide("/\xFF\xFE-folder/inside.mp3"),
                           d + PathToWide("/\xFF\xFEnot-utf8.mp3")}));
  // PathToWide keeps the raw bytes, so converting back gives exactly the name on disk.
  EXPECT_EQ(WideToUtf8(list.back()), dir + "/\xFF\xFEnot-utf8.mp3");
}

// Hidden files, the subfolder's file and the video file stay out of the list unless one of them is
// the chosen file.
TEST(LoadFolderOfFile, FindsTheChosenFileAmongItsFolder) {
  const std::string dir = testenv::MakeTempDir("fof");
  for (const char* name : {"a.mp3", "b.mp3", "B.mp3", "c.mp3", "m.mkv", "sub/s.mp3", ".h.mp3"}) ASSERT_TRUE(Put(dir + "/" + name));
  const std::wstring d = W(dir);
  const Entries audio = {d + L"/a.mp3", d + L"/B.mp3", d + L"/b.mp3", d + L"/c.mp3"};
  Entries list = {L"old"};

  // The exact name wins over one that differs only in case.
  EXPECT_EQ(LoadFolderOfFile(d + L"/b.mp3", list), 2);
  EXPECT_EQ(list, audio);
  EXPECT_EQ(LoadFolderOfFile(d + L"/B.mp3", list), 1);
  // A name in another case is found when nothing matches exactly.
  EXPECT_EQ(LoadFolderOfFile(d + L"/C.MP3", list), 3);
  EXPECT_EQ(list, audio);

  // A file that is not among the audio files stays in, at its sorted place.
  EXPECT_EQ(LoadFolderOfFile(d + L"/m.mkv", list), 4);
  EXPECT_EQ(list, (Entries{d + L"/a.mp3", d + L"/B.mp3", d + L"/b.mp3", d + L"/c.mp3", d + L"/m.mkv"}));
  // The hidden file goes in at the front with index 0. The list built for it drops m.mkv, so there
  // are still 5 entries.
  EXPECT_EQ(LoadFolderOfFile(d + L"/.h.mp3", list), 0);
  EXPECT_EQ(list.front(), d + L"/.h.mp3");
  EXPECT_EQ(list.size(), 5u);

  const std::string lonely = testenv::MakeTempDir("lonely");
  ASSERT_TRUE(Put(lonely + "/film.mkv"));
  EXPECT_EQ(LoadFolderOfFile(W(lonely + "/film.mkv"), list), 0);
  EXPECT_EQ(list, Entries{W(lonely + "/film.mkv")});

  // A bare name with no folder, or a path whose folder does not exist, becomes a one-entry list at
  // index 0.
  EXPECT_EQ(LoadFolderOfFile(L"song.mp3", list), 0);
  EXPECT_EQ(list, Entries{L"song.mp3"});
  EXPECT_EQ(LoadFolderOfFile(d + L"/missing/x.mp3", list), 0);
  EXPECT_EQ(list, Entries{d + L"/missing/x.mp3"});
}

}  // namespace
