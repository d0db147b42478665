// Tag lookups on bytes written here, on real tag files and on media made by
// ffmpeg and opened through the audio library.
#include "player/tags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/audiolib/bass.h"
#include "tests/player/tags_fixtures.h"
#include "tests/support/test_env.h"

using namespace tagtest;
using namespace std::string_literals;

namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

using tagtest::List;

TEST(Id3v2Text, DecodesTheFourEncodings) {
  struct Case {
    std::string body;
    const char* text;
  } cases[] = {
      {Text(1, Bytes({0xFF, 0xFE, 'A', 0, 'B', 0, 0, 0})), "AB"},
      {Text(1, Bytes({0xFE, 0xFF, 0, 'A', 0, 'B'})), "AB"},
      {Text(1, Bytes({0x12, 0x34, 'A', 0, 'B', 0, 'C'})), "AB"},  // any other mark: little-endian; odd byte ignored
      {Text(1, Bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE})), "\xF0\x9F\x98\x80"},  // a surrogate pair
      {Text(1, Bytes({0xFF})), ""},
      {Text(2, Bytes({0, 'A', 0, 'B'})), "AB"},
      {Text(2, Bytes({0, 'A', 0, 0, 0, 'B'})), "A"},  // later values are not read
      {Text(0, Bytes({0xE9})), "\xC3\xA9"},
      {Text(0, std::string("Nice\0\0", 6)), "Nice"},
      {Text(3, "\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9"},
      {Text(3, std::string("one\0two", 7)), "one"},
      {Text(4, "text"), ""},
      {std::string(1, '\0'), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeId3TextFrame(c.body), c.text) << testing::PrintToString(c.body);
  EXPECT_EQ(DecodeId3TextFrame(nullptr, 4), "");
}

TEST(Id3v2Text, CommentSkipsLanguageAndDescription) {
  struct Case {
    std::string body;
    const char* text;
  } cases[] = {
      {Text(0, std::string("eng\0Nice", 8)), "Nice"},
      {Text(0, std::string("engdesc\0Nice", 12)), "Nice"},
      {Text(3, std::string("eng\0\xC3\xA9", 6)), "\xC3\xA9"},
      // UTF-16: the description ends at two zero bytes at an even distance,
      // and the text has its own mark.
      {Text(1, "eng" + Bytes({0xFF, 0xFE, 'd', 0, 0, 0, 0xFF, 0xFE, 'O', 0, 'K', 0})), "OK"},
      {Text(1, "eng" + Bytes({0xFF, 0xFE, 0, 'd', 0, 0, 0xFF, 0xFE, 'O', 0})), "O"},
      {Text(2, "eng" + Bytes({0, 0, 0, 'O', 0, 'K'})), "OK"},
      {Text(0, "engno terminator"), ""},
      {Text(1, "eng" + Bytes({0xFF, 0xFE, 'd'})), ""},
      {Text(0, "en"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeId3CommentFrame(c.body), c.text) << testing::PrintToString(c.body);
}

TEST(Id3v2Walk, FindsFramesAfterTheExtendedHeaderOfEitherVersion) {
  const std::string title = Frame(4, "TIT2", Text(3, "Four"));
  // 2.4: the syncsafe size 6 counts the whole extended header.
  const std::string v4 = Tag(4, title, Syncsafe(6) + Bytes({1, 0}));
  EXPECT_EQ(ReadId3v2TextFrame(v4, "TIT2"), "Four");
  Id3v2Layout layout;
  ASSERT_TRUE(ParseId3v2Layout(v4, &layout));
  EXPECT_EQ(layout.frames_begin, 16u);

  // 2.3: the plain size 6 leaves out its own four bytes.
  const std::string v3 = Tag(3, Frame(3, "TIT2", Text(0, "Three")), Be32(6) + std::string(6, '\0'));
  ASSERT_TRUE(ParseId3v2Layout(v3, &layout));
  EXPECT_EQ(layout.frames_begin, 20u);
  EXPECT_EQ(ReadId3v2TextFrame(v3, "TIT2"), "Three");

  // An extended header larger than the tag leaves no frames, and no read past it.
  const std::string huge = Tag(3, title, Be32(0xFFFFFFF0u));
  EXPECT_EQ(ReadId3v2TextFrame(huge, "TIT2"), "");
  const std::string cut = Tag(4, "", Bytes({0, 0}));  // flag set, header shorter than its size field
  EXPECT_EQ(ReadId3v2TextFrame(cut, "TIT2"), "");
}

TEST(Id3v2Walk, FrameSizesFollowTheVersion) {
  // 00 00 02 01: 257 bytes syncsafe, 513 plain.
  const std::string body257 = Text(3, std::string(256, 'a'));
  const std::string body513 = Text(3, std::string(512, 'b'));
  EXPECT_EQ(ReadId3v2TextFrame(Tag(4, Frame(4, "TIT2", body257)), "TIT2"), std::string(256, 'a'));
  EXPECT_EQ(ReadId3v2TextFrame(Tag(3, Frame(3, "TIT2", body513)), "TIT2"), std::string(512, 'b'));
  EXPECT_EQ(Frame(4, "TIT2", body257).substr(4, 4), Bytes({0, 0, 2, 1}));
  EXPECT_EQ(Frame(3, "TIT2", body513).substr(4, 4), Bytes({0, 0, 2, 1}));
}

TEST(Id3v2Walk, StopsAtPaddingZeroSizesAndTheBytesHeld) {
  const std::string a = Frame(3, "TALB", Text(0, "Album"));
  const std::string b = Frame(3, "TIT2", Text(0, "Title"));
  EXPECT_EQ(ReadId3v2TextFrame(Tag(3, a + b), "TIT2"), "Title");
  EXPECT_EQ(ReadId3v2TextFrame(Tag(3, a + std::string(10, '\0') + b), "TIT2"), "");  // padding ends the frames
  EXPECT_EQ(ReadId3v2TextFrame(Tag(3, "TPE1" + Be32(0) + "\0\0"s + b), "TIT2"), "");  // a zero size too
  // The first frame with the id wins; ids are compared exactly.
  EXPECT_EQ(ReadId3v2TextFrame(Tag(3, b + Frame(3, "TIT2", Text(0, "Later"))), "TIT2"), "Title");
  EXPECT_EQ(ReadId3v2TextFrame(Tag(3, b), "tit2"), "");

  // A tag claiming far more than the block holds: frames inside are read,
  // the one crossing the end is not. The block is held in a buffer of its
  // exact size so a read beyond it would be caught by the sanitizers.
  const std::string whole = Tag(3, a + b, "", 0x0FFFFFFF);
  for (std::size_t cut : {whole.size(), whole.size() - 1, std::size_t{12}, std::size_t{10}}) {
    std::unique_ptr<char[]> held(new char[cut]);
    std::memcpy(held.get(), whole.data(), cut);
    const std::string_view block(held.get(), cut);
    EXPECT_EQ(ReadId3v2TextFrame(block, "TALB"), cut >= 10 + a.size() ? "Album" : "");
    EXPECT_EQ(ReadId3v2TextFrame(block, "TIT2"), cut == whole.size() ? "Title" : "");
  }
  EXPECT_EQ(ReadId3v2TextFrame("ID3", "TIT2"), "");
  EXPECT_EQ(ReadId3v2TextFrame("TAG" + std::string(200, 'x'), "TIT2"), "");
}

TEST(Id3v2Walk, RealTagsOfOldVersionsAndUnsynchronisationReadAsTheyStand) {
  TB_NEEDS_TESTDATA();
  // 2.2 has three-letter ids: nothing is found under the 2.3 names.
  const std::string v22 = testenv::ReadFile(testenv::TestData("tags/mutagen/id3v22-test.mp3"));
  ASSERT_FALSE(v22.empty());
  for (const char* id : {"TIT2", "TPE1", "TALB", "TRCK", "COMM"}) EXPECT_EQ(ReadId3v2TextFrame(v22, id), "") << id;
  // Unsynchronisation is not undone: the byte stuffed after FE FF makes the
  // first unit zero, so the title reads empty.
  const std::string unsynch = testenv::ReadFile(testenv::TestData("tags/mutagen/id3v23_unsynch.id3"));
  ASSERT_FALSE(unsynch.empty());
  EXPECT_EQ(ReadId3v2TextFrame(unsynch, "TIT2"), "");
  EXPECT_EQ(ReadId3v2TextFrame(unsynch, "TPE1"), "");
  (void)ReadId3v2TextFrame(testenv::ReadFile(testenv::TestData("tags/taglib/unsynch24.id3")), "TIT2");
  // 2.4 with an extended header whose tag ends exactly at the end of the file.
  const std::string ext = testenv::ReadFile(testenv::TestData("tags/mutagen/id3v24_extended_header.id3"));
  EXPECT_EQ(ReadId3v2TextFrame(ext, "TIT2"), "One Second of Silence");
  EXPECT_EQ(ReadId3v2TextFrame(ext, "COMM"), "This is a comment!");
  // A comment stored as TXXX is not a comment.
  const std::string txxx = testenv::ReadFile(testenv::TestData("tags/antennapod/ffmpeg-txxx-comment.mp3"));
  ASSERT_FALSE(txxx.empty());
  EXPECT_EQ(ReadId3v2TextFrame(txxx, "COMM"), "");
  // iTunes' 2.4 tag with plain sizes: read as syncsafe, as written.
  (void)ReadId3v2TextFrame(testenv::ReadFile(testenv::TestData("tags/taglib/005411.id3")), "TIT2");
}

TEST(KeyValueLists, NamesMatchWithoutCaseAndWhole) {
  const std::string list = List({"TITLESORT=sorted", "title=", "Title=Song", "ARTIST=Band", "=x", "ALBUM"});
  EXPECT_EQ(FindKeyValueTag(list.c_str(), "TITLE"), "");  // the first entry named TITLE is empty
  EXPECT_EQ(FindKeyValueTag(list.c_str(), "artist"), "Band");
  EXPECT_EQ(FindKeyValueTag(list.c_str(), "ALBUM"), "");
  EXPECT_EQ(FindKeyValueTag(list.c_str(), "TITLESOR"), "");
  EXPECT_EQ(FindKeyValueTag(nullptr, "TITLE"), "");
  EXPECT_EQ(FindKeyValueTag(list.c_str(), nullptr), "");
}

TEST(HeaderLists, StationBitrateAndLinesInsideOneString) {
  const std::string icy = List({"ICY 200 OK", "icy-name:  Radio One", "icy-br:128"});
  TagSources t;
  t.icy = icy.c_str();
  EXPECT_EQ(GetStationName(t), "Radio One");
  EXPECT_EQ(GetIcyBitrate(t), 128);

  const std::string joined = List({"HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nICY-BR: 128,64\r\nicy-name:Two\r\n"});
  t = {};
  t.http = joined.c_str();
  EXPECT_EQ(GetHeaderField(t.http, "content-type"), "audio/mpeg");
  EXPECT_EQ(GetIcyBitrate(t), 128);
  EXPECT_EQ(GetStationName(t), "Two");

  // An empty ICY value passes to the HTTP list; a found value that is no number is 0.
  const std::string empty_icy = List({"icy-br:", "icy-name:"});
  const std::string http = List({"icy-br: 96", "icy-name: Three"});
  t.icy = empty_icy.c_str();
  t.http = http.c_str();
  EXPECT_EQ(GetIcyBitrate(t), 96);
  EXPECT_EQ(GetStationName(t), "Three");
  const std::string odd = List({"icy-br: abc"});
  t.icy = odd.c_str();
  EXPECT_EQ(GetIcyBitrate(t), 0);
  const std::string huge = List({"icy-br: 99999999999999999999"});
  t.icy = huge.c_str();
  EXPECT_GT(GetIcyBitrate(t), 0);
  EXPECT_EQ(GetHeaderField(nullptr, "icy-br"), "");
}

TEST(StreamMetadata, FieldForms) {
  struct Case {
    const char* meta;
    const char* value;
  } cases[] = {
      {"StreamTitle='Artist - Song';StreamUrl='x';", "Artist - Song"},
      {"StreamTitle='It''s';", "It''s"},
      {"StreamTitle='a';b';", "a"},
      {"StreamTitle='No end'", "No end"},
      {"StreamTitle='No end", ""},
      {"StreamTitle='", ""},
      {"StreamTitle=\"Quoted\" x", "Quoted"},
      {"StreamTitle=\"Open", ""},
      {"streamtitle='lower';", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetStreamMetaField(c.meta, "StreamTitle"), c.value) << c.meta;
}

TEST(StreamMetadata, TitlesSplitIntoArtistAndTitle) {
  struct Case {
    const char* stream_title;
    const char* artist;
    const char* title;
    const char* display;
  } cases[] = {
      {"Artist - Song", "Artist", "Song", "Artist - Song"},
      {"Song Only", "", "Song Only", "Song Only"},
      {" - Song", "", "Song", "Song"},
      {"Band - ", "Band", "", "Band - "},
      {"Band - text=\"Tune\" song_spot=\"M\"", "Band", "Tune", "Band - Tune"},
      {"title=\"Tune\" artist=\"Band\"", "Band", "Tune", "Band - Tune"},
      {"title=\"Tune\"", "", "Tune", "Tune"},
      {"artist=\"Band\" only", "", "artist=\"Band\" only", "artist=\"Band\" only"},
  };
  for (const Case& c : cases) {
    std::string artist = "stale", title = "stale";
    SplitStreamTitle(c.stream_title, &artist, &title);
    EXPECT_EQ(artist, c.artist) << c.stream_title;
    EXPECT_EQ(title, c.title) << c.stream_title;
    const std::string meta = std::string("StreamTitle='") + c.stream_title + "';";
    TagSources t;
    t.meta = meta.c_str();
    EXPECT_EQ(GetStreamTitle(t), c.display) << c.stream_title;
  }
  EXPECT_EQ(GetStreamTitle(TagSources{}), "");
}

TEST(GetTagOrder, FirstNonEmptySourceWins) {
  const std::string ogg = List({"TITLE=", "Genre=Folk"});
  const std::string ape = List({"ALBUM=From APE"});
  const std::string id3 = Tag(3, Frame(3, "TIT2", Text(0, "From ID3")) + Frame(3, "TCON", Text(0, "(17)")) +
                                     Frame(3, "TYER", Text(0, "1999")));
  TagSources t;
  t.ogg = ogg.c_str();
  t.ape = ape.c_str();
  t.id3v2 = id3;
  EXPECT_EQ(GetTag(t, "TITLE"), "From ID3");
  EXPECT_EQ(GetTag(t, "title"), "From ID3");
  EXPECT_EQ(GetTag(t, "GENRE"), "Folk");
  EXPECT_EQ(GetTag(t, "album"), "From APE");
  EXPECT_EQ(GetTag(t, "YEAR"), "1999");
  EXPECT_EQ(GetTag(t, "DESCRIPTION"), "");

  // A stream: artist and title from its StreamTitle, else the station name.
  const std::string icy = List({"icy-name:Station", "icy-genre:Jazz"});
  const std::string meta = "StreamTitle='Artist - Song';";
  TagSources s;
  s.icy = icy.c_str();
  s.meta = meta.c_str();
  EXPECT_EQ(GetTag(s, "TITLE"), "Song");
  EXPECT_EQ(GetTag(s, "ARTIST"), "Artist");
  EXPECT_EQ(GetTag(s, "GENRE"), "Jazz");
  const std::string meta_title_only = "StreamTitle='Song';";
  s.meta = meta_title_only.c_str();
  EXPECT_EQ(GetTag(s, "ARTIST"), "");
  s.meta = nullptr;
  EXPECT_EQ(GetTag(s, "TITLE"), "Station");
  // Without ICY headers the HTTP ones name the title and genre.
  const std::string http = List({"icy-name:Web", "icy-genre:Pop"});
  TagSources h;
  h.http = http.c_str();
  EXPECT_EQ(GetTag(h, "TITLE"), "Web");
  EXPECT_EQ(GetTag(h, "GENRE"), "Pop");
  EXPECT_EQ(GetTag(h, "ARTIST"), "");
}

TEST(Id3v1, FieldsTrackCommentAndGenres) {
  const std::string r = Id3v1("Song   ", "Band", "Record", "1999", "A comment", 7, 17);
  EXPECT_TRUE(IsId3v1Record(r));
  EXPECT_EQ(Id3v1Field(r, 3, 30), "Song");
  EXPECT_EQ(Id3v1Field(r, 93, 4), "1999");
  EXPECT_EQ(Id3v1Track(r), 7);
  EXPECT_EQ(Id3v1Genre(r), 17);
  EXPECT_EQ(Id3v1Comment(r), "A comment");
  // ID3v1.0: the comment fills all 30 bytes.
  std::string v10 = Id3v1("", "", "", "", std::string(30, 'c'), 0, 255);
  EXPECT_EQ(Id3v1Track(v10), 0);
  EXPECT_EQ(Id3v1Comment(v10), std::string(30, 'c'));
  EXPECT_EQ(Id3v1Field(std::string(127, 'T'), 3, 30), "");
  EXPECT_EQ(Id3v1Genre(""), -1);
  EXPECT_STREQ(Id3v1GenreName(0), "Blues");
  EXPECT_STREQ(Id3v1GenreName(67), "Psychadelic");
  EXPECT_STREQ(Id3v1GenreName(79), "Hard Rock");
  EXPECT_EQ(Id3v1GenreName(80), nullptr);
  EXPECT_STREQ(Id3v1ShortGenreName(19), "Industrial");
  EXPECT_EQ(Id3v1ShortGenreName(20), nullptr);
}

TEST(ChannelTags, TempoStreamForwardsItsSourcesTags) {
  EnsureAudio();
  const std::string dir = testenv::MakeTempDir("tempo-tags");
  const std::string path = dir + "/t.mp3";
  ASSERT_TRUE(MakeMedia(path, "-c:a libmp3lame -id3v2_version 3 -write_id3v1 1 -metadata title=Song -metadata artist=Band"));
  const HSTREAM source = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  ASSERT_NE(source, 0u);
  const HSTREAM tempo = BASS_FX_TempoCreate(source, BASS_FX_FREESOURCE);
  ASSERT_NE(tempo, 0u);
  const TagSources t = FetchTagSources(tempo);
  EXPECT_EQ(GetTag(t, "TITLE"), "Song");
  EXPECT_TRUE(IsId3v1Record(t.id3v1));
  // The held length of the block matches its header.
  Id3v2Layout layout;
  ASSERT_TRUE(ParseId3v2Layout(t.id3v2, &layout));
  EXPECT_EQ(layout.tag_end, t.id3v2.size());
  BASS_StreamFree(tempo);
  EXPECT_EQ(GetTag(0u, "TITLE"), "");
}

}  // namespace
