// Chapter readers on comments and frames written here, on real files with
// chapters, and the stepping rules.
#include "player/chapters.h"

#include <gtest/gtest.h>

#include <clocale>

#include "core/player_state.h"
#include "platform/audiolib/bass.h"
#include "tests/player/tags_fixtures.h"
#include "tests/support/test_env.h"

using namespace tagtest;
using namespace std::string_literals;

namespace {

using tagtest::List;

// The CHAP body is the element id and its zero byte, then four 32-bit fields: the start in ms, the
// end one second later, and two fields of 0xFFFFFFFF. Any sub-frames follow after that.
std::string Chap(int major, const std::string& element, std::uint32_t startMs, const std::string& subframes = "") {
  return Frame(major, "CHAP", element + '\0' + Be32(startMs) + Be32(startMs + 1000) + Be32(0xFFFFFFFF) +
                                  Be32(0xFFFFFFFF) + subframes);
}

// This holds one wanted chapter: its start in seconds and its exact title.
struct Expect {
  double start;
  const wchar_t* title;
};

// The size is asserted first so that got[i] stays in range. Starts are compared within 1e-9 s, and
// titles must match exactly. The what label and the index name the failing entry.
void ExpectChapters(const std::vector<Chapter>& got, std::initializer_list<Expect> want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  std::size_t i = 0;
  for (const Expect& e : want) {
    EXPECT_NEAR(got[i].start_seconds, e.start, 1e-9) << what << " #" << i;
    EXPECT_EQ(got[i].title, e.title) << what << " #" << i;
    ++i;
  }
}

TEST(VorbisChapters, NumbersNamesAndDroppedEntries) {
  ExpectChapters(ParseVorbisChapters(List({"CHAPTER001=00:00:00.000", "CHAPTER001NAME=Intro", "CHAPTER002=00:05:30.500",
                                           "CHAPTER002NAME=Part two"})
                                         .c_str()),
                 {{0, L"Intro"}, {330.5, L"Part two"}}, "two named");
  // Ordered by number, not by appearance; announced 1 and 2.
  ExpectChapters(ParseVorbisChapters(List({"CHAPTER010=1:00", "CHAPTER002=0:30"}).c_str()),
                 {{30, L"Chapter 2"}, {60, L"Chapter 10"}}, "gaps");
  // Keys match without regard to case, both for the time key and for its NAME key.
  ExpectChapters(ParseVorbisChapters(List({"chapter003=45", "Chapter003Name=Song"}).c_str()), {{45, L"Song"}}, "case");
  // CHAPTER000 is ignored; a name without a time (not chapter 1) is dropped;
  // chapter 1 at 0 without a name keeps its default name.
  ExpectChapters(ParseVorbisChapters(List({"CHAPTER000=00:01:00", "CHAPTER002NAME=X", "CHAPTER001=0"}).c_str()),
                 {{0, L"Chapter 1"}}, "dropped");
  // Later values overwrite; other keys and malformed ones are ignored.
  ExpectChapters(ParseVorbisChapters(List({"CHAPTER004=10", "CHAPTER004=20", "CHAPTER004URL=http://x", "CHAPTER=5",
                                           "CHAPTERX=5", "TITLE=Song", "CHAPTER005=nonsense",
                                           "CHAPTER006NAME=\xC3\xA9t\xC3\xA9", "CHAPTER006=7"})
                                         .c_str()),
                 {{20, L"Chapter 4"}, {7, L"\u00e9t\u00e9"}}, "noise");
  // A digit run too long for any integer is capped, not overflowed.
  const auto capped = ParseVorbisChapters(List({"CHAPTER99999999999999999999999=12"}).c_str());
  // The oversized number still yields one chapter, and its time is read normally.
  ASSERT_EQ(capped.size(), 1u);
  EXPECT_EQ(capped[0].start_seconds, 12);
  // A null comment list gives an empty result rather than a failure.
  EXPECT_EQ(ParseVorbisChapters(nullptr).size(), 0u);
}

// Worked cases: "1:02:03.5" is 3600 + 120 + 3.5 = 3723.5. Spaces may lead a field (" 2: 3" is
// 123), but a space before a colon ends the time ("2 :3" is 2). A field that fails to parse ends
// the time, and the fields before it count as a shorter time: "1:2:x" is 62 and "1:xx" is 1. The
// comma in "3,5" ends the number at 3. "1e1" reads an exponent, while "inf" and "nan" give 0.
TEST(VorbisChapters, TimesParseWithoutTheLocale) {
  const struct {
    const char* text;
    double seconds;
  } cases[] = {{"1:30", 90},   {"90.5", 90.5}, {"1:02:03.5", 3723.5}, {"00:05:30.500", 330.5}, {" 2: 3", 123}, {"2 :3", 2},
               {"+4", 4},      {"-1", -1},     {"abc", 0},           {"", 0},                 {"1e1", 10},
               {"inf", 0},     {"nan", 0},     {"3,5", 3},           {"1:xx", 1},             {"1:2:x", 62}};
  // A French decimal comma must not change a thing.
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  // The string from setlocale may be overwritten by the next setlocale call, so it is copied
  // before the loop changes the locale.
  const std::string keep = saved ? saved : "C";
  for (const char* locale : {"C", "fr_FR.UTF-8"}) {
    // A locale the system lacks is skipped rather than failing the test.
    if (!std::setlocale(LC_NUMERIC, locale)) continue;
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ParseChapterTime(c.text), c.seconds) << c.text << " in " << locale;
  }
  // This restores the saved numeric locale so later tests parse numbers as before.
  std::setlocale(LC_NUMERIC, keep.c_str());
}

// The frames are written at 60, 0 and 30 s. The result is sorted by start, but each default name
// keeps its frame's position: the frame at 0 s was second, so it is "Chapter 2".
TEST(Id3v2Chapters, SortedByStartWithDefaultNamesInFrameOrder) {
  const std::string tag = Tag(3, Chap(3, "a", 60000) + Chap(3, "b", 0) + Chap(3, "c", 30000));
  ExpectChapters(ParseId3v2Chapters(tag), {{0, L"Chapter 2"}, {30, L"Chapter 3"}, {60, L"Chapter 1"}}, "sorted");

  // The first argument of Text is the ID3v2 text encoding byte. Chapter b skips the TXXX frame,
  // then a TIT2 holding only an encoding byte, and takes the first readable TIT2. Its later
  // "ignored" title is never used. Chapter e has no byte-order mark and reads as little-endian.
  // Chapter f drops its trailing zeros. Chapter g has unknown encoding 9, so it keeps its default
  // name "Chapter 7": the seventh CHAP frame, with the CTOC not counted.
  const std::string titles =
      Tag(4, Frame(4, "CTOC", std::string("toc\0\x03\x02" "a\0b\0", 10)) +
                 Chap(4, "a", 1500, Frame(4, "TIT2", Text(0, "\xE9"))) +
                 Chap(4, "b", 2500, Frame(4, "TXXX", Text(0, "x")) + Frame(4, "TIT2", "\x01") +
                                        Frame(4, "TIT2", Text(1, "\xFF\xFE" "A\0B\0"s)) +
                                        Frame(4, "TIT2", Text(0, "ignored"))) +
                 Chap(4, "c", 3500, Frame(4, "TIT2", Text(2, "\0A\0B"s))) +
                 Chap(4, "d", 4500, Frame(4, "TIT2", Text(1, "\xFE\xFF\0C"s))) +
                 Chap(4, "e", 5500, Frame(4, "TIT2", Text(1, "D\0"s))) +  // no mark: little-endian, nothing skipped
                 Chap(4, "f", 6500, Frame(4, "TIT2", Text(3, "\xC3\xA9\0\0"s))) +
                 Chap(4, "g", 7500, Frame(4, "TIT2", Text(9, "zz"))));
  ExpectChapters(ParseId3v2Chapters(titles),
                 {{1.5, L"\u00e9"}, {2.5, L"AB"}, {3.5, L"AB"}, {4.5, L"C"}, {5.5, L"D"}, {6.5, L"\u00e9"},
                  {7.5, L"Chapter 7"}},
                 "titles");
}

TEST(Id3v2Chapters, MalformedFramesAreSkippedNotRead) {
  // A body without its 16 bytes of times, a sub-frame passing the body, an
  // element id without its zero byte.
  const std::string tag = Tag(3, Frame(3, "CHAP", std::string("x\0\0\0\0", 5)) +
                                     Frame(3, "CHAP", std::string("y\0", 2) + Be32(1000) + Be32(0) + Be32(0) + Be32(0) +
                                                          "TIT2" + Be32(500) + "\0\0\0T"s) +
                                     Frame(3, "CHAP", "no terminator at all") + Chap(3, "z", 2000));
  // Only the frames that were read are numbered. "y" was the second CHAP frame but is named
  // "Chapter 1". Its sub-frame overruns the body, which costs the chapter its title but not its
  // start.
  ExpectChapters(ParseId3v2Chapters(tag), {{1, L"Chapter 1"}, {2, L"Chapter 2"}}, "malformed");
  // An empty input and a bare "ID3" marker with no header both give no chapters.
  EXPECT_TRUE(ParseId3v2Chapters("").empty());
  EXPECT_TRUE(ParseId3v2Chapters("ID3").empty());
}

TEST(Id3v2Chapters, RealFilesWithAndWithoutTableOfContents) {
  TB_NEEDS_TESTDATA();
  const auto read = [](const char* name) { return ParseId3v2Chapters(testenv::ReadFile(testenv::TestData(name))); };
  ExpectChapters(read("tags/antennapod/auphonic.mp3"),
                 {{0, L"Chapter 1 - \u2764\ufe0f\U0001F60A"},
                  {3, L"Chapter 2 - \u00df\u00f6\u00c4"},
                  {6, L"Chapter 3 - \u7231"},
                  {9, L"Chapter 4"}},
                 "auphonic");
  ExpectChapters(read("tags/antennapod/hindenburg-journalist-pro.mp3"),
                 {{0, L"Chapter Marker 1"}, {5.006, L"Chapter Marker 2"}}, "hindenburg");
  // 2.4 with an extended header and the CHAP frames before the CTOC.
  ExpectChapters(read("tags/antennapod/mp3chaps-py.mp3"),
                 {{0, L"Start"}, {7, L"Chapter 1"}, {9, L"Chapter 2"}, {11, L"Chapter 3"}}, "mp3chaps");
  const auto many = read("tags/taglib/toc_many_children.mp3");
  // The 129 chapters start at 0.1 s steps: entry 0 at 0.1 s, and entry 128 at 12.9 s.
  ASSERT_EQ(many.size(), 129u);
  for (std::size_t i = 0; i < many.size(); ++i) {
    EXPECT_NEAR(many[i].start_seconds, 0.1 * static_cast<double>(i + 1), 1e-9);
    EXPECT_EQ(many[i].title, L"Marker " + std::to_wstring(i + 1));
  }
  // This file carries only a TXXX comment, so no CHAP frames are found and the list stays empty.
  EXPECT_TRUE(read("tags/antennapod/ffmpeg-txxx-comment.mp3").empty());
}

// Each test starts and ends with a fresh PlayerState, an empty playlist and no chapters. Every
// stream opened through Open is freed in TearDown.
class ChapterList : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureAudio();
    Playlist.clear();
    PlayerState = PlayerStateRecord{};
    SetChapters({});
    ReloadChapters(0);
  }
  void TearDown() override {
    for (HSTREAM s : streams_) BASS_StreamFree(s);
    Playlist.clear();
    PlayerState = PlayerStateRecord{};
    SetChapters({});
    ReloadChapters(0);
  }
  HSTREAM Open(const std::string& path) {
    // A decoding stream with float samples needs no output device, so the tags can be read without
    // playing.
    const HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    // Only handles that opened are kept, so TearDown frees no zero handle.
    if (s) streams_.push_back(s);
    return s;
  }
  // Opens entry i of the playlist as the player does: the entry is current, then the reload.
  void OpenEntry(int i, HSTREAM s) {
    PlayerState.current_index = i;
    ReloadChapters(s);
  }
  std::vector<HSTREAM> streams_;
};

TEST_F(ChapterList, VorbisCommentsOfARealFileThroughTheAudioLibrary) {
  TB_NEEDS_TESTDATA();
  // The Ogg Vorbis and the Opus file carry the same chapter comments and must give the same four
  // chapters.
  for (const char* name : {"tags/antennapod/auphonic.ogg", "tags/antennapod/auphonic.opus"}) {
    const HSTREAM s = Open(testenv::TestData(name));
    ASSERT_NE(s, 0u) << name;
    ReloadChapters(s);
    ExpectChapters(GetChapters(),
                   {{0, L"Chapter 1 - \u2764\ufe0f\U0001F60A"},
                    {3, L"Chapter 2 - \u00df\u00f6\u00c4"},
                    {6, L"Chapter 3 - \u7231"},
                    {9, L"Chapter 4"}},
                   name);
  }
}

TEST_F(ChapterList, VorbisChaptersWinOverId3v2FramesOfTheSameFile) {
  const std::string dir = testenv::MakeTempDir("both");
  const std::string flac = dir + "/plain.flac";
  ASSERT_TRUE(MakeMedia(flac, "-c:a flac -metadata CHAPTER001=00:00:00.250 -metadata CHAPTER001NAME=Vorbis"));
  const std::string both = dir + "/both.flac";
  // The ID3v2 tag is placed before the FLAC data, which already holds a Vorbis chapter at 0.25 s.
  // Only the Vorbis chapter may appear.
  ASSERT_TRUE(testenv::WriteFile(
      both, Tag(3, Chap(3, "a", 100, Frame(3, "TIT2", Text(0, "Frame")))) + testenv::ReadFile(flac)));
  const HSTREAM s = Open(both);
  ASSERT_NE(s, 0u);
  ReloadChapters(s);
  ExpectChapters(GetChapters(), {{0.25, L"Vorbis"}}, "both");
  // The same frames alone are read.
  const std::string mp3 = dir + "/frames.mp3";
  const std::string tone = dir + "/tone.mp3";
  // No ID3v2 tag is written by ffmpeg here, so the only frames in the MP3 are the ones prepended
  // below.
  ASSERT_TRUE(MakeMedia(tone, "-c:a libmp3lame -id3v2_version 0"));
  ASSERT_TRUE(testenv::WriteFile(mp3, Tag(3, Chap(3, "a", 100, Frame(3, "TIT2", Text(0, "Frame")))) +
                                          testenv::ReadFile(tone)));
  const HSTREAM m = Open(mp3);
  ASSERT_NE(m, 0u);
  ReloadChapters(m);
  ExpectChapters(GetChapters(), {{0.1, L"Frame"}}, "frames");
}

TEST_F(ChapterList, ListSetFromOutsideSurvivesOnlyTheOpenOfItsItem) {
  TB_NEEDS_TESTDATA();
  const HSTREAM own = Open(testenv::TestData("tags/antennapod/auphonic.ogg"));
  ASSERT_NE(own, 0u);
  // The empty second title is kept as given rather than replaced by a default name.
  const std::vector<Chapter> fetched = {{0, L"From the feed"}, {5, L""}};
  Playlist = {L"https://example.invalid/episode.mp3", L"/music/next.ogg"};

  SetChapters(fetched);  // for the first entry, about to start
  OpenEntry(0, own);
  ExpectChapters(GetChapters(), {{0, L"From the feed"}, {5, L""}}, "kept");
  // The list set from outside served only the first open. Opening the same entry again reads the
  // file's four chapters.
  OpenEntry(0, own);
  EXPECT_EQ(GetChapters().size(), 4u) << "the open after it reads the item's own";

  // The episode failed to open and the next entry opened instead: that one
  // gets its own chapters, not the episode's.
  SetChapters(fetched);
  // The list was set while entry 0 was pending, but entry 1 opened, so the set list is discarded
  // for the item's own chapters.
  OpenEntry(1, own);
  EXPECT_EQ(GetChapters().size(), 4u);
  EXPECT_EQ(GetChapters()[0].title, L"Chapter 1 - \u2764\ufe0f\U0001F60A");

  // An empty list empties and the next open reads the tags.
  SetChapters({});
  EXPECT_FALSE(HasChapters());
  OpenEntry(0, own);
  EXPECT_EQ(GetChapters().size(), 4u);
  // A reload with no channel leaves no chapters, even though the previous open found four.
  ReloadChapters(0);
  EXPECT_FALSE(HasChapters());
}

TEST_F(ChapterList, DownloadCompleteReloadsOnlyAnEmptyList) {
  TB_NEEDS_TESTDATA();
  const HSTREAM own = Open(testenv::TestData("tags/antennapod/auphonic.ogg"));
  ASSERT_NE(own, 0u);
  PlayerState.tag_channel = own;
  // The list is empty, so finishing the download rereads the chapters from tag_channel and finds
  // four.
  OnStreamDownloaded();
  EXPECT_EQ(GetChapters().size(), 4u);
  SetChapters({{1, L"Set"}});
  // A non-empty list is left as it is when the download completes.
  OnStreamDownloaded();
  ExpectChapters(GetChapters(), {{1, L"Set"}}, "not empty: kept");
}

// Two chapters start at 0 and 10 s. Next only moves to a start more than 0.5 s ahead: from 9.6 it
// stays, from 9.4 it goes to 10. Previous goes to the current chapter's start only when the
// position is more than 3 s past it (14 goes to 10, 13 goes to 0). Within the first 3 s of the
// first chapter it reports "Beginning" (at 2 s), but at 3.5 s it announces chapter 1.
TEST(ChapterSteps, NextAndPreviousRules) {
  const std::vector<Chapter> two = {{0, L""}, {10, L"Second"}};
  struct Case {
    bool next;
    double position;
    bool moved;
    double seek_to;
    int announce;
    bool beginning;
  } cases[] = {
      {true, 9.6, false, 0, -1, false},  // 10 is not more than 10.1
      {true, 9.4, true, 10, 1, false},
      {true, 0, true, 10, 1, false},
      {true, 12, false, 0, -1, false},
      {false, 14, true, 10, 1, false},  // more than 3 s into chapter 2: its start
      {false, 13, true, 0, 0, false},   // exactly 3 s: the chapter before
      {false, 12, true, 0, 0, false},
      {false, 2, true, 0, -1, true},  // in the first chapter: "Beginning"
      {false, 3.5, true, 0, 0, false},
  };
  for (const Case& c : cases) {
    const ChapterStep s = c.next ? NextChapterStep(two, c.position) : PreviousChapterStep(two, c.position);
    EXPECT_EQ(s.moved, c.moved) << c.next << " at " << c.position;
    if (s.moved) {
      EXPECT_DOUBLE_EQ(s.seek_to, c.seek_to) << c.next << " at " << c.position;
    }
    EXPECT_EQ(s.announce, c.announce) << c.next << " at " << c.position;
    EXPECT_EQ(s.beginning, c.beginning) << c.next << " at " << c.position;
  }
  // Before the first chapter: to the start, silently.
  const ChapterStep before = PreviousChapterStep({{5, L"A"}}, 3);
  EXPECT_TRUE(before.moved);
  EXPECT_EQ(before.seek_to, 0);
  EXPECT_EQ(before.announce, -1);
  EXPECT_FALSE(before.beginning);
  // With no chapters, neither direction moves.
  EXPECT_FALSE(PreviousChapterStep({}, 3).moved);
  EXPECT_FALSE(NextChapterStep({}, 3).moved);

  // A named chapter is announced as its number and title. An empty title gives the number alone.
  // An index past the end gives an empty string.
  EXPECT_EQ(ChapterAnnouncement(two, 1), L"Chapter 2: Second");
  EXPECT_EQ(ChapterAnnouncement(two, 0), L"Chapter 1");
  EXPECT_EQ(ChapterAnnouncement(two, 2), L"");
}

}  // namespace
