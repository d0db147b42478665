/*
 * Checks how clipboard contents become playlist entries. ClipboardMediaItems reads the file list
 * first, keeping existing audio and video files and expanding folders into their sorted audio
 * files, and reads the text only when the files give nothing. SplitClipboardText and ParseUriList,
 * the text readers, are checked on their own.
 */
#include "library/clipboard_items.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/library/library_fixtures.h"
#include "tests/support/test_env.h"

namespace {

using Entries = std::vector<std::wstring>;
using libtest::Put;

std::wstring W(const std::string& utf8) { return Utf8ToWide(utf8); }

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = testenv::MakeTempDir("clip");
    // Album/2.mp3 is made before Album/1.mp3, yet every expected list puts 1.mp3 first, so that
    // order comes from sorting the folder.
    for (const char* name : {"film.mkv", "song.flac", "notes.txt", "noext", "Album/2.mp3", "Album/1.mp3"})
      ASSERT_TRUE(Put(dir + "/" + name));
    d_ = W(dir);
  }
  std::wstring d_;
};

TEST_F(ClipboardTest, FileListTakesAudioVideoAndFolders) {
  ClipboardContent c;
  // Only film.mkv, the expanded Album and song.flac survive. The text file, the name without
  // extension, the missing file, the empty entry, the path ending in a newline and the 40000-unit
  // name are dropped, and the text is not read.
  c.files = {d_ + L"/film.mkv", d_ + L"/notes.txt", d_ + L"/noext", d_ + L"/missing.mp3",
             d_ + L"/Album", L"", d_ + L"/song.flac", d_ + L"/Album\n", d_ + L"/" + std::wstring(40000, L'x') + L".mp3"};
  c.text = L"http://ignored";
  EXPECT_EQ(ClipboardMediaItems(c),
            (Entries{d_ + L"/film.mkv", d_ + L"/Album/1.mp3", d_ + L"/Album/2.mp3", d_ + L"/song.flac"}));
}

TEST_F(ClipboardTest, TextIsUsedWhenTheFileListGivesNothing) {
  ClipboardContent c;
  c.files = {d_ + L"/notes.txt"};
  // The file list gives nothing here. Of the text lines, film.mkv, both upper- and mixed-case
  // schemes, notes.txt and missing.mp3 are dropped.
  c.text = L"  " + d_ + L"/film.mkv\r\n\r\n\t" + d_ + L"/song.flac  \n" + L"rtsp://cam/live\r" + L"RTSP://cam/live\n" +
           L"mms://radio\nhttps://a/b\nHttp://c\n" + L"file://" + d_ + L"/Album\n" + d_ + L"/notes.txt\n" +
           d_ + L"/missing.mp3\n";
  EXPECT_EQ(ClipboardMediaItems(c), (Entries{d_ + L"/song.flac", L"rtsp://cam/live", L"mms://radio", L"https://a/b",
                                             d_ + L"/Album/1.mp3", d_ + L"/Album/2.mp3"}));
  EXPECT_TRUE(ClipboardMediaItems({}).empty());
}

TEST(ClipboardText, LinesAndUriLists) {
  const auto lines = SplitClipboardText(L"\r\n http://x \n\nfile:///a%20b.mp3\nfile://host/c.mp3\nplain\r\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].kind, ClipboardTextLine::Kind::Url);
  EXPECT_EQ(lines[0].value, L"http://x");
  EXPECT_EQ(lines[1].kind, ClipboardTextLine::Kind::Path);
  EXPECT_EQ(lines[1].value, L"/a b.mp3");
  EXPECT_EQ(lines[2].value, L"plain");
  EXPECT_TRUE(SplitClipboardText(std::wstring(L"/a\0b.mp3", 8)).empty());

  // GNOME's copied files start with the operation; uri-lists may hold comments.
  EXPECT_EQ(ParseUriList(L"copy\nfile:///m/a%C3%A9.mp3\r\nfile:///m/b.mp3"), (Entries{L"/m/aé.mp3", L"/m/b.mp3"}));
  // Only file URIs with an empty host are kept.
  EXPECT_EQ(ParseUriList(L"# from a browser\r\nfile:///m/c.mp3\r\nhttp://x/y\r\nfile://other/z\r\ncopy\r\n"),
            Entries{L"/m/c.mp3"});
  EXPECT_TRUE(ParseUriList(L"").empty());
}

}  // namespace
