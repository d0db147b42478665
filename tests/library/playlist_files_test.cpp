/*
 * Tests playlist reading and writing: real-world M3U and PLS files from the test data, M3U lines
 * and PLS text parsed from memory, the rules that turn one line into an entry, folders expanded
 * into their audio files, the parser chosen by extension, and M3U files written and read back.
 * Most cases write files into a folder from testenv::MakeTempDir, read them with ReadPlaylistFile,
 * ReadM3u or ReadPls, and compare the result with a vector of wide strings in order. Text decoding
 * and the extension helpers are checked alongside. No test depends on another: each reads the test
 * data or writes its own folder.
 */
#include "library/playlist_files.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "core/media_extensions.h"
#include "library/text_decoding.h"
#include "tests/library/library_fixtures.h"
#include "tests/support/test_env.h"

namespace {

using namespace std::string_literals;
using Entries = std::vector<std::wstring>;

// Expected entries are built from UTF-8 byte strings, the temporary folder paths among them, so
// both sides compare as wide strings.
std::wstring W(const std::string& utf8) { return Utf8ToWide(utf8); }

// The absolute path of a file under the test data's playlists folder, as the wide string the
// readers take.
std::wstring Data(const std::string& relative) { return W(testenv::TestData("playlists/" + relative)); }

// The folder of a data file, with its trailing "/".
std::wstring DataFolder(const std::string& relative) { return PlaylistBaseFolder(Data(relative)); }

// Relative entries resolve against the playlist's own folder: PlaylistBaseFolder ends in "/", so
// an expected entry is that folder with the line appended as written.
TEST(PlaylistFiles, RealWorldFilesGiveTheirEntries) {
  TB_NEEDS_TESTDATA();
  const std::wstring totem = DataFolder("totem-pl-parser/relative.m3u");
  const Entries tmp = {L"/tmp/foo", L"/tmp/bar", L"/tmp/baz"};
  // A data file, relative to playlists/, and the entries it must give, in file order.
  struct Case {
    const char* file;
    Entries expected;
  } cases[] = {
      // CRLF and tabs before "#EXTINF"
      {"totem-pl-parser/O_G_Money_Snoop_Dogg.m3u",
       {L"http://media.ArtistServer.com/tracks/23985/21898/1/1/5e302b19727b666f5825/0/"
        L"O_G_Money_-_Girl_Gotta_girlfriend_Feat_O_G_Money,_Snoop_Dogg.mp3"}},
      // no header, directives between title and entry, another scheme
      {"totem-pl-parser/radios-freebox.m3u", {L"rtsp://mafreebox.freebox.fr/fbxtv_pub/stream?namespace=1&service=100004"}},
      {"totem-pl-parser/relative.m3u", {totem + L"3gpp-file.mp4"}},
      // no line feed after the last line
      {"totem-pl-parser/radioclasica.mp3.m3u",
       {L"http://195.10.10.207/rtve/radioclasica.mp3?GKID=8b5081ecad8d11e2973900163e914f68"}},
      {"totem-pl-parser/separator.m3u", {L"http://www.icradio.com/media-icrfs2/226313.mp3"}},
      {"totem-pl-parser/live-streaming.m3u", {L"http://media.example.com/entire.ts"}},
      {"totem-pl-parser/emptyplaylist.pls", {}},
      {"m3u8-python/simple-playlist.m3u8", {L"http://media.example.com/entire.ts"}},
      {"m3u8-python/relative-playlist.m3u8",
       {L"/entire1.ts", DataFolder("m3u8-python/x") + L"../entire2.ts", DataFolder("m3u8-python/x") + L"../../entire3.ts",
        DataFolder("m3u8-python/x") + L"entire4.ts", DataFolder("m3u8-python/x") + L"./entire5.ts",
        DataFolder("m3u8-python/x") + L".//entire6.ts"}},
      // file:// URIs, a blank line, a UTF-8 title; quotes around PLS values
      {"mopidy/extm3u.m3u", tmp},
      {"mopidy/urilist.txt", tmp},
      {"mopidy/quoted.pls", tmp},
  };
  // The file name goes into each failure message, so a mismatch names its case.
  for (const Case& c : cases) EXPECT_EQ(ReadPlaylistFile(Data(c.file)), c.expected) << c.file;

  // Lower-case keys; reading stops at the first missing number (File12).
  const Entries missing = ReadPlaylistFile(Data("totem-pl-parser/missing-items.pls"));
  // File1 to File11 are present and File12 is not, so exactly 11 entries are read and nothing
  // after the gap is taken.
  ASSERT_EQ(missing.size(), 11u);
  EXPECT_EQ(missing.front(), L"http://network.absoluteradio.co.uk/core/audio/ogg/live.pls?service=vr");
  EXPECT_EQ(missing.back(), L"http://wknc.sma.ncsu.edu:8000/wknchq.ogg.m3u");
  const Entries bass = ReadPlaylistFile(Data("totem-pl-parser/BassDrive.pls"));
  // Twelve entries, so index 11 is the last one.
  ASSERT_EQ(bass.size(), 12u);
  EXPECT_EQ(bass[11], L"http://us-tx1.streams.bassdrive.com:9000");
}

// CRLF, LF and lone CR all end a line; blanks at both ends are trimmed; lines starting with "#"
// and blank lines are skipped. Each line is decoded on its own, so one file can mix encodings.
TEST(PlaylistFiles, M3uLinesAreTrimmedSkippedAndDecodedOneByOne) {
  // The s suffix makes a std::string literal, so the NUL byte and everything after it stay in the
  // body instead of ending the string.
  const std::string body =
      "#EXTM3U\r\n"
      "  \t#EXTINF:10,Title\r\n"
      "\t  /music/a.mp3 \t\r\n"
      "\r\n"
      "   \n"
      "caf\xE9.mp3\n"                     // Latin-1: the bytes are kept
      "http://h/caf\xE9\n"                // a URL reads as Windows-1252
      "\xE2\x82\xAC-\xC3\xA9t\xC3\xA9.mp3\n"  // UTF-8 in the same file
      "\x80\x81 x.mp3\n"
      "bad\xC0\xAF.mp3\n"                 // an overlong form is not UTF-8
      "nul\0inside.mp3\n"
      "mac1.mp3\rmac2.mp3\r"s;
  // Non-URL lines that are not UTF-8 keep their raw bytes through PathToWide. The same byte in an
  // http line is read as Windows-1252. The line holding a NUL byte gives no entry, leaving eight
  // entries.
  const Entries expected = {L"/music/a.mp3", PathToWide("caf\xE9.mp3"),    L"http://h/café",
                            L"€-été.mp3",   PathToWide("\x80\x81 x.mp3"), PathToWide("bad\xC0\xAF.mp3"),
                            L"mac1.mp3",    L"mac2.mp3"};
  EXPECT_EQ(ParseM3uLines(body), expected);

  // The byte order mark is skipped only at the start, before a "#" header too.
  EXPECT_EQ(ParseM3uLines("\xEF\xBB\xBF#EXTM3U\n/a.mp3\n"), Entries{L"/a.mp3"});
  // Without a header the byte order mark is still skipped.
  EXPECT_EQ(ParseM3uLines("\xEF\xBB\xBF/a.mp3"), Entries{L"/a.mp3"});
  EXPECT_EQ(ParseM3uLines("/a.mp3"), Entries{L"/a.mp3"});

  // Long lines are taken whole.
  const std::string longName = "/music/" + std::string(5000, 'x') + ".mp3";
  // The name is 7 + 5000 + 4 = 5011 characters. It must come back whole, and the following line
  // must still be read as its own entry.
  const Entries longLines = ParseM3uLines("#EXTM3U\n" + longName + "\n/b.mp3\n");
  ASSERT_EQ(longLines.size(), 2u);
  EXPECT_EQ(longLines[0], W(longName));
}

// Each case pairs a byte string with whether IsValidUtf8 must accept it. PrintToString shows the
// bytes escaped when a case fails.
TEST(PlaylistFiles, StrictUtf8Test) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"plain", true},           {"\xC3\xA9", true},         {"\xF0\x9F\x8E\xB5", true}, {"\xF4\x8F\xBF\xBF", true},
      {"\xC0\xAF", false},       {"\xE0\x80\xAF", false},    {"\xED\xA0\x80", false},    {"\xF4\x90\x80\x80", false},
      {"\xC3", false},           {"\xE2\x82", false},        {"\x80", false},            {"\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  EXPECT_EQ(Cp1252ToWide("\x80\x8D\x9F\xA0\xFF"), L"€\u008DŸ\u00A0ÿ");
}

// ResolvePlaylistEntry returns false to skip a line. A relative line is appended to base
// unchanged, with no ".." folding and no backslash conversion. Absolute paths, drive-letter paths
// and the listed URL schemes pass through in any letter case. file: URIs with an empty or
// localhost host are percent-decoded; another host, %00 or an encoded line feed skips the line.
TEST(PlaylistFiles, EntryRules) {
  const std::wstring base = L"/lists/";
  struct Case {
    const wchar_t* line;
    const wchar_t* entry;  // nullptr: skipped
  } cases[] = {
      {L"a.mp3", L"/lists/a.mp3"},
      {L"sub/a.mp3", L"/lists/sub/a.mp3"},
      {L"../a.mp3", L"/lists/../a.mp3"},
      {L"\\Music\\a.mp3", L"/lists/\\Music\\a.mp3"},
      {L"/music/a.mp3", L"/music/a.mp3"},
      {L"C:\\Music\\a.mp3", L"C:\\Music\\a.mp3"},
      {L"HTTP://host/a.mp3", L"HTTP://host/a.mp3"},
      {L"https://host/a", L"https://host/a"},
      {L"ftp://host/a", L"ftp://host/a"},
      {L"rtsp://host/a", L"rtsp://host/a"},
      {L"mms://host/a", L"mms://host/a"},
      {L"file:///music/a%20b.mp3", L"/music/a b.mp3"},
      {L"FILE://localhost/music/%C3%A9.mp3", L"/music/é.mp3"},
      {L"file:///music/100%.mp3", L"/music/100%.mp3"},
      {L"file:///music/%zz.mp3", L"/music/%zz.mp3"},
      {L"file://server/share/a.mp3", nullptr},
      {L"file:///music/%00.mp3", nullptr},
      {L"file:///music/a%0Ab.mp3", nullptr},
      {L"file:///music/%FF.mp3", L"/music/\xDCFF.mp3"},  // a byte that is not UTF-8 is kept
      {L"file:relative.mp3", L"/lists/file:relative.mp3"},
      {L"no scheme://x", L"/lists/no scheme://x"},
  };
  // The entry is compared only when the call succeeded and an entry was expected, so a case with
  // nullptr is never dereferenced.
  for (const Case& c : cases) {
    std::wstring entry;
    const bool ok = ResolvePlaylistEntry(c.line, base, &entry);
    EXPECT_EQ(ok, c.entry != nullptr) << c.line;
    if (ok && c.entry) {
      EXPECT_EQ(entry, c.entry) << c.line;
    }
  }
  std::wstring entry;
  // With an empty base, a relative line is returned exactly as written.
  EXPECT_TRUE(ResolvePlaylistEntry(L"a.mp3", L"", &entry));
  EXPECT_EQ(entry, L"a.mp3");
}

// A folder line is replaced, in place, by the audio files under it: files sorted by name first,
// then those of subfolders. Non-audio files like notes.txt are dropped.
TEST(PlaylistFiles, FoldersInsideAPlaylistExpandToTheirAudioFiles) {
  const std::string dir = testenv::MakeTempDir("m3u");
  ASSERT_TRUE(libtest::Put(dir + "/Rock/b.mp3", ""));
  ASSERT_TRUE(libtest::Put(dir + "/Rock/a.flac", ""));
  ASSERT_TRUE(libtest::Put(dir + "/Rock/live/c.ogg", ""));
  ASSERT_TRUE(libtest::Put(dir + "/Rock/notes.txt", ""));
  ASSERT_TRUE(libtest::Put(dir + "/Jazz/j.mp3", ""));
  // The list names a relative folder, an absolute folder with a trailing slash, a URL, a file that
  // does not exist, and the list itself. The last two stay plain entries; the list is not read
  // again.
  ASSERT_TRUE(libtest::Put(dir + "/list.m3u", "Rock\n" + dir + "/Jazz/\nhttp://x/y.mp3\nmissing.mp3\nlist.m3u\n"));
  const std::wstring d = W(dir);
  const Entries expected = {d + L"/Rock/a.flac", d + L"/Rock/b.mp3",  d + L"/Rock/live/c.ogg", d + L"/Jazz/j.mp3",
                            L"http://x/y.mp3",   d + L"/missing.mp3", d + L"/list.m3u"};
  EXPECT_EQ(ReadM3u(d + L"/list.m3u"), expected);

  ASSERT_TRUE(libtest::Put(dir + "/list.pls", "[playlist]\nFile1=Rock/live\nFile2=file://" + dir + "/Jazz\n"));
  EXPECT_EQ(ReadPls(d + L"/list.pls"), (Entries{d + L"/Rock/live/c.ogg", d + L"/Jazz/j.mp3"}));
}

TEST(PlaylistFiles, PlsValues) {
  // Gaps end the list.
  EXPECT_EQ(ParsePlsValues("[playlist]\nFile1=/a\nFile2=/b\nFile4=/d\n"), (Entries{L"/a", L"/b"}));
  // An empty value ends it too.
  EXPECT_EQ(ParsePlsValues("[playlist]\nFile1=/a\nFile2=  \nFile3=/c\n"), Entries{L"/a"});
  // Names in any case, blanks trimmed, one pair of quotes removed, first key wins,
  // comments and a byte order mark skipped, other sections ignored.
  const std::string text =
      "\xEF\xBB\xBF[other]\nFile1=/wrong\n"
      "  [ PlayList ]\n"
      "; File1=/comment\n"
      "  file1 \t=  \" /spaced \"  \n"
      "FILE1=/second\n"
      "File2='/single'\n"
      "File3=\"/mismatched'\n"
      "File4=caf\xE9\n"
      "[playlist]\nFile5=/later-section\n";
  // Only one pair of matching quotes is removed, so the blanks inside " /spaced " stay and
  // mismatched quotes are kept. The first of file1/FILE1 wins. File5, in the repeated [playlist]
  // section, is not taken.
  EXPECT_EQ(ParsePlsValues(text), (Entries{L" /spaced ", L"/single", L"\"/mismatched'", PathToWide("caf\xE9")}));
  // Keys before any section header count for nothing.
  EXPECT_TRUE(ParsePlsValues("File1=/before-any-section\n[playlist]\n").empty());

  std::string many = "[playlist]\r\n";
  // 1005 numbered entries with CRLF line ends. The parse keeps the first 1000, so the last entry
  // is File1000's value.
  for (int i = 1; i <= 1005; ++i) many += "File" + std::to_string(i) + "=/m/" + std::to_string(i) + ".mp3\r\n";
  const Entries capped = ParsePlsValues(many);
  ASSERT_EQ(capped.size(), 1000u);
  EXPECT_EQ(capped.back(), L"/m/1000.mp3");
}

// The extension picks the parser in any letter case: .PLS reads as PLS, and .txt reads as M3U
// lines.
TEST(PlaylistFiles, ReadPlaylistFileChoosesByExtension) {
  const std::string dir = testenv::MakeTempDir("ext");
  ASSERT_TRUE(testenv::WriteFile(dir + "/list.PLS", "[playlist]\nFile1=http://pls\n"));
  ASSERT_TRUE(testenv::WriteFile(dir + "/list.txt", "http://m3u\n"));
  ASSERT_TRUE(testenv::WriteFile(dir + "/noext", "http://m3u\n"));
  ASSERT_TRUE(testenv::WriteFile(dir + "/pls-as.m3u", "[playlist]\nFile1=http://pls\n"));
  const std::wstring d = W(dir);
  EXPECT_EQ(ReadPlaylistFile(d + L"/list.PLS"), Entries{L"http://pls"});
  EXPECT_EQ(ReadPlaylistFile(d + L"/list.txt"), Entries{L"http://m3u"});
  EXPECT_TRUE(ReadPlaylistFile(L"noext").empty());
  // PLS text under an .m3u name is read as M3U, so each of its two lines becomes a relative entry
  // under the folder.
  EXPECT_EQ(ReadPlaylistFile(d + L"/pls-as.m3u"), (Entries{d + L"/[playlist]", d + L"/File1=http://pls"}));
  // A missing file gives an empty list rather than a failure.
  EXPECT_TRUE(ReadPlaylistFile(d + L"/missing.m3u").empty());
  EXPECT_TRUE(ReadPlaylistFile(d + L"/missing.pls").empty());
  EXPECT_TRUE(ReadM3u(d).empty());  // a folder is no file
  // A FIFO with a playlist extension must give an empty list without the read waiting for a
  // writer.
  ASSERT_EQ(mkfifo((dir + "/fifo.m3u").c_str(), 0600), 0);
  EXPECT_TRUE(ReadPlaylistFile(d + L"/fifo.m3u").empty());  // and a FIFO is not read (it would block)
}

// WriteM3uFile writes a UTF-8 byte order mark, an "#EXTM3U" header and CRLF line ends. Duplicates
// are written as they come.
TEST(PlaylistFiles, WriteM3uRoundTrip) {
  const std::string dir = testenv::MakeTempDir("write");
  const Entries entries = {L"/music/Été/01 – intro.flac", L"http://radio.example/stream?x=1&y=2", L"C:\\Music\\a.mp3",
                           L"/music/#not a comment.mp3", L"/music/a.mp3", L"/music/a.mp3"};
  const std::wstring path = W(dir + "/out.m3u");
  ASSERT_TRUE(WriteM3uFile(path, entries));
  const std::string bytes = testenv::ReadFile(dir + "/out.m3u");
  // 13 bytes: 3 for the byte order mark, 7 for "#EXTM3U", 2 for CRLF, then the "/" that starts the
  // first entry.
  EXPECT_EQ(bytes.substr(0, 13), "\xEF\xBB\xBF#EXTM3U\r\n/");
  // 28 bytes: "/music/a.mp3" is 12 bytes, plus CRLF makes 14, and the duplicate closes the file
  // with a second 14.
  EXPECT_EQ(bytes.substr(bytes.size() - 28), "/music/a.mp3\r\n/music/a.mp3\r\n");
  // Reading back gives the same six entries, the duplicate and the Windows path included.
  EXPECT_EQ(ReadM3u(path), entries);

  // Entries that would read back as other entries are left out.
  ASSERT_TRUE(WriteM3uFile(path, {L"/a.mp3", L"/two\nlines.mp3", L"/cr\r.mp3", L"/b.mp3"}));
  EXPECT_EQ(testenv::ReadFile(dir + "/out.m3u"), "\xEF\xBB\xBF#EXTM3U\r\n/a.mp3\r\n/b.mp3\r\n");
  // An empty list still writes the byte order mark and the header.
  ASSERT_TRUE(WriteM3uFile(path, {}));
  EXPECT_EQ(testenv::ReadFile(dir + "/out.m3u"), "\xEF\xBB\xBF#EXTM3U\r\n");

  // Failures are reported, also when only the writes fail.
  EXPECT_FALSE(WriteM3uFile(W(dir + "/missing/out.m3u"), entries));
  EXPECT_FALSE(WriteM3uFile(W(dir), entries));
  EXPECT_FALSE(WriteM3uFile(L"/dev/full", entries));
}

// A line that is not UTF-8 names the file of those bytes; a list made on
// Windows names in Windows-1252 a file copied here under a UTF-8 name, and
// that one is found when only it exists. Written back, the bytes are the same.
TEST(PlaylistFiles, Latin1NamesOpenAndAreWrittenBackByteForByte) {
  const std::string dir = testenv::MakeTempDir("latin1");
  ASSERT_TRUE(libtest::Put(dir + "/caf\xE9.mp3", ""));          // a Latin-1 name on disk
  ASSERT_TRUE(libtest::Put(dir + "/na\xC3\xAFve.mp3", ""));     // copied under its UTF-8 name
  ASSERT_TRUE(libtest::Put(dir + "/list.m3u", "caf\xE9.mp3\nna\xEFve.mp3\ngone\xE9.mp3\n"));
  // The second line's Windows-1252 name is found under its UTF-8 spelling because only that file
  // exists. The first line's bytes name an existing file as they are.
  const Entries read = ReadM3u(W(dir + "/list.m3u"));
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(WideToUtf8(read[0]), dir + "/caf\xE9.mp3");
  EXPECT_EQ(read[1], W(dir + "/na\xC3\xAFve.mp3"));
  EXPECT_EQ(WideToUtf8(read[2]), dir + "/gone\xE9.mp3");  // neither exists: the bytes stand

  // Written back, the entries read from raw bytes keep their bytes, and the entry found by its
  // UTF-8 name is written in UTF-8.
  ASSERT_TRUE(WriteM3uFile(W(dir + "/out.m3u"), read));
  EXPECT_EQ(testenv::ReadFile(dir + "/out.m3u"), "\xEF\xBB\xBF#EXTM3U\r\n" + dir + "/caf\xE9.mp3\r\n" + dir +
                                                     "/na\xC3\xAFve.mp3\r\n" + dir + "/gone\xE9.mp3\r\n");
  EXPECT_EQ(ReadM3u(W(dir + "/out.m3u")), read);
}

// The flag picks .m3u or .m3u8, added only when the name has no extension. An existing extension
// stays in any case, and a dot in a folder name does not count.
TEST(PlaylistFiles, SaveDialogNamesGetTheFilterExtension) {
  EXPECT_EQ(WithPlaylistExtension(L"/home/u/mix", false), L"/home/u/mix.m3u");
  EXPECT_EQ(WithPlaylistExtension(L"/home/u/mix", true), L"/home/u/mix.m3u8");
  EXPECT_EQ(WithPlaylistExtension(L"/home/u/mix.M3U", true), L"/home/u/mix.M3U");
  EXPECT_EQ(WithPlaylistExtension(L"/home/u/mix.txt", false), L"/home/u/mix.txt");
  EXPECT_EQ(WithPlaylistExtension(L"/home/u.v/mix", false), L"/home/u.v/mix.m3u");
}

// Both extension lists take the dot and ignore letter case. Without the dot, or for .m4r and .aif,
// an extension is in neither list.
TEST(MediaExtensions, Lists) {
  struct Case {
    const wchar_t* ext;
    bool audio;
    bool video;
  } cases[] = {
      {L".MP3", true, false}, {L".mp4", false, true}, {L".Flac", true, false}, {L".MKV", false, true},
      {L".mid", true, false}, {L".m4r", false, false}, {L".aif", false, false}, {L"", false, false},
      {L"mp3", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAudioExtension(c.ext), c.audio) << c.ext;
    EXPECT_EQ(IsVideoExtension(c.ext), c.video) << c.ext;
  }
  // PathExtension lowercases the text from the last dot in the whole path, even a dot in a folder
  // name, so "/a.dir/file" gives ".dir/file". A path with no dot gives an empty string.
  EXPECT_EQ(PathExtension(L"/a/B.MP3"), L".mp3");
  EXPECT_EQ(PathExtension(L"/a.dir/file"), L".dir/file");
  EXPECT_EQ(PathExtension(L"/a/file"), L"");
  // Only the final extension counts, so x.m3u.mp3 is not a playlist; "m3u" alone has no dot and is
  // not one either.
  EXPECT_TRUE(IsPlaylistFile(L"/a/x.M3U8"));
  EXPECT_TRUE(IsPlaylistFile(L"x.pls"));
  EXPECT_TRUE(IsPlaylistFile(L"x.m3u"));
  EXPECT_FALSE(IsPlaylistFile(L"x.m3u.mp3"));
  EXPECT_FALSE(IsPlaylistFile(L"m3u"));
}

}  // namespace
