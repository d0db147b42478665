// What the MPRIS interface reports for a reading of the player, the repeat
// modes it maps, and what an OpenUri may open, against files of the test's own.
#include "settings/mpris_player.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/text.h"
#include "library/text_decoding.h"
#include "tests/support/test_env.h"

namespace {

// A second entry of two, playing at +50 % tempo, with a title, an artist, an album and a path
// holding a space and a non-ASCII letter; the cases below start from it and change one thing.
MprisInputs PlayingTone() {
  MprisInputs in;
  in.item_open = true;
  in.playing = true;
  in.length = 3.5;
  in.playlist_size = 2;
  in.current_index = 1;
  in.playlist_generation = 7;
  in.entry = L"/music/My Tone é.wav";
  in.title = "Tone";
  in.artist = "Band";
  in.album = "Tests";
  in.volume = 0.5f;
  in.tempo_percent = 50.0f;
  return in;
}

TEST(MprisValues, APlayingItemGivesItsStatusMetadataAndSpeed) {
  const MprisProperties p = BuildMprisProperties(PlayingTone());
  EXPECT_EQ(p.playbackStatus, "Playing");
  // The track id joins the playlist generation (7) and the current index (1) as 7_1 under the
  // player's object path.
  EXPECT_EQ(p.metadata.trackId, "/org/tallowbrine/Tallowbrine/Track/7_1");
  EXPECT_EQ(p.metadata.title, "Tone");
  EXPECT_EQ(p.metadata.artists, (std::vector<std::string>{"Band"}));
  EXPECT_EQ(p.metadata.album, "Tests");
  // The length of 3.5 s is reported in microseconds: 3.5 × 1,000,000.
  EXPECT_EQ(p.metadata.lengthUs, 3'500'000);
  // The space is encoded as %20, and é is encoded as its two UTF-8 bytes C3 A9, each
  // percent-encoded.
  EXPECT_EQ(p.metadata.url, "file:///music/My%20Tone%20%C3%A9.wav");
  std::wstring back;
  ASSERT_TRUE(FileUriToPath(Utf8ToWide(p.metadata.url), &back));
  EXPECT_EQ(back, L"/music/My Tone é.wav");
  // The rate is 1 + 50/100 of the tempo percent.
  EXPECT_DOUBLE_EQ(p.rate, 1.5);  // tempo +50 %
  // What setting the rate alone reaches, the tempo kept: 0.25 to 4 times 1.5.
  EXPECT_DOUBLE_EQ(p.minimumRate, 0.375);
  EXPECT_DOUBLE_EQ(p.maximumRate, 6.0);
  EXPECT_DOUBLE_EQ(p.volume, 0.5);
  EXPECT_TRUE(p.canSeek && p.canPause && p.canPlay && p.canGoPrevious);
  // The last entry: Next would only stop, unless a repeat or shuffle goes on.
  EXPECT_FALSE(p.canGoNext);
  // Each row moves off the last entry or turns on repeat (1 or 2) or shuffle, and any one of these
  // makes Next possible.
  const struct {
    int index, repeat;
    bool shuffle;
  } more[] = {{0, 0, false}, {1, 1, false}, {1, 2, false}, {1, 0, true}};
  for (const auto& m : more) {
    MprisInputs in = PlayingTone();
    in.current_index = m.index;
    in.repeat_mode = m.repeat;
    in.shuffle = m.shuffle;
    EXPECT_TRUE(BuildMprisProperties(in).canGoNext) << m.index << " " << m.repeat << " " << m.shuffle;
  }
}

TEST(MprisValues, OtherStatesOfThePlayer) {
  MprisInputs nothing;
  // Default inputs: nothing open and an empty playlist.
  MprisProperties p = BuildMprisProperties(nothing);
  EXPECT_EQ(p.playbackStatus, "Stopped");
  EXPECT_EQ(p.metadata, MprisMetadata{});  // the NoTrack id alone
  EXPECT_FALSE(p.canPlay || p.canGoNext || p.canSeek || p.canPause);

  MprisInputs waiting = nothing;  // a playlist, nothing opened yet
  waiting.playlist_size = 3;
  p = BuildMprisProperties(waiting);
  EXPECT_EQ(p.metadata.trackId, kMprisNoTrack);
  // With a playlist but nothing open, Play and Next are offered while the track id stays NoTrack.
  EXPECT_TRUE(p.canPlay && p.canGoNext);

  MprisInputs untagged = PlayingTone();
  untagged.playing = false;
  untagged.paused = true;
  untagged.title = untagged.artist = untagged.album = "";
  p = BuildMprisProperties(untagged);
  EXPECT_EQ(p.playbackStatus, "Paused");
  // The untagged title falls back to the entry's file name, with the folders dropped.
  EXPECT_EQ(p.metadata.title, "My Tone é.wav");  // as the window title names it
  EXPECT_TRUE(p.metadata.artists.empty());

  MprisInputs live = PlayingTone();
  live.live = true;
  live.length = 0;
  live.entry = L"http://127.0.0.1:8000/radio";
  live.title = "Artist - Song";
  p = BuildMprisProperties(live);
  // A web address is passed through as given, without file-URI encoding.
  EXPECT_EQ(p.metadata.url, "http://127.0.0.1:8000/radio");
  // -1 marks an unknown length for a live stream.
  EXPECT_EQ(p.metadata.lengthUs, -1);
  EXPECT_FALSE(p.canSeek || p.canPause);
  EXPECT_DOUBLE_EQ(p.rate, 1.0);  // tempo does not reach a live stream
  EXPECT_DOUBLE_EQ(p.minimumRate, 1.0);
  EXPECT_DOUBLE_EQ(p.maximumRate, 1.0);

  MprisInputs video = PlayingTone();
  video.video = true;
  video.title = "";
  video.media_title = L"Clip";
  p = BuildMprisProperties(video);
  // For a video with no tag title, media_title is used.
  EXPECT_EQ(p.metadata.title, "Clip");
  EXPECT_DOUBLE_EQ(p.rate, 1.0);
  // Video also pins the rate range to 1.
  EXPECT_DOUBLE_EQ(p.maximumRate, 1.0);

  MprisInputs stale = PlayingTone();  // an index outside the playlist
  stale.current_index = 2;
  // Index 2 equals the playlist size of 2, so it is past the last entry and gives NoTrack rather
  // than a track id.
  EXPECT_EQ(BuildMprisProperties(stale).metadata.trackId, kMprisNoTrack);
}

TEST(MprisValues, RepeatModesAreTheThreeLoopStatuses) {
  const struct {
    int mode;
    const char* status;
  } rows[] = {{0, "None"}, {1, "Track"}, {2, "Playlist"}};
  for (const auto& r : rows) {
    EXPECT_STREQ(LoopStatusForRepeatMode(r.mode), r.status);
    // The mapping is checked both ways, and through BuildMprisProperties, for each of the three
    // modes.
    EXPECT_EQ(RepeatModeForLoopStatus(r.status), r.mode);
    MprisInputs in;
    in.repeat_mode = r.mode;
    EXPECT_EQ(BuildMprisProperties(in).loopStatus, r.status);
  }
  EXPECT_STREQ(LoopStatusForRepeatMode(7), "None");  // a stored value out of range
  // Loop status names are matched case-sensitively; unknown or empty names give -1.
  EXPECT_EQ(RepeatModeForLoopStatus("none"), -1);
  EXPECT_EQ(RepeatModeForLoopStatus(""), -1);
}

TEST(MprisValues, OpenUriTakesMediaPlaylistsFoldersAndWebAddressesOnly) {
  const std::string dir = testenv::MakeTempDir("uris");
  ASSERT_TRUE(testenv::WriteFile(dir + "/a b.mp3", "x"));
  ASSERT_TRUE(testenv::WriteFile(dir + "/list.M3U", "#EXTM3U\n"));
  ASSERT_TRUE(testenv::WriteFile(dir + "/notes.txt", "x"));
  ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
  using K = OpenUriTarget::Kind;
  using R = MprisUriRefusal;
  const struct {
    std::string uri;
    K kind;
    R refusal;
  } rows[] = {
      {"file://" + dir + "/a%20b.mp3", K::File, R::None},
      {"file://localhost" + dir + "/a%20b.mp3", K::File, R::None},
      {"file://" + dir + "/list.M3U", K::File, R::None},
      {"file://" + dir + "/folder", K::Folder, R::None},
      {"https://127.0.0.1:9/stream", K::Url, R::None},
      {"file://" + dir + "/gone.mp3", K::Refused, R::NotFound},
      {"file://" + dir + "/notes.txt", K::Refused, R::UnsupportedType},
      {"file://elsewhere" + dir + "/a%20b.mp3", K::Refused, R::Malformed},
      {"file://" + dir + "/a%00b.mp3", K::Refused, R::Malformed},
      {"file://" + dir + "/\xFF.mp3", K::Refused, R::Malformed},
      {"http://", K::Refused, R::Malformed},
      {"ftp://127.0.0.1/a.mp3", K::Refused, R::UnsupportedScheme},
      {dir + "/a b.mp3", K::Refused, R::UnsupportedScheme},
      {"", K::Refused, R::UnsupportedScheme},
  };
  for (const auto& r : rows) {
    const OpenUriTarget t = ResolveOpenUri(r.uri);
    EXPECT_EQ(t.kind, r.kind) << r.uri;
    EXPECT_EQ(t.check.refusal, r.refusal) << r.uri;
    // A message is present exactly when the URI is refused.
    EXPECT_EQ(t.check.message.empty(), r.refusal == R::None) << r.uri;
  }
  // The target is the decoded local path, with %20 turned back into a space.
  EXPECT_EQ(ResolveOpenUri("file://" + dir + "/a%20b.mp3").target, Utf8ToWide(dir + "/a b.mp3"));
}

}  // namespace
