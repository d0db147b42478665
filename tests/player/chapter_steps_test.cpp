// The seek keys through the real transport: chapters of a generated file read
// at its open, stepped with their announcements, and units counting entries
// moving through the playlist.
#include <gtest/gtest.h>

#include <cmath>

#include "base/text.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "platform/audiolib/bass.h"
#include "player/chapters.h"
#include "player/info_commands.h"
#include "player/seek_units.h"
#include "player/status_bar.h"
#include "player/transport.h"
#include "tests/player/tags_fixtures.h"
#include "tests/support/posted_messages.h"
#include "tests/support/test_env.h"

namespace {

// The generated files are made once for the whole suite in SetUpTestSuite and shared through the
// static pointers dir_ and chaptered_. Each test starts from default movement settings. TearDown
// stops playback and empties the playlist and the chapter list, so no item or chapter carries into
// the next test.
class SeekThroughTransport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tagtest::EnsureAudio();
    dir_ = new std::string(testenv::MakeTempDir("transport"));
    // Twenty seconds with chapters at 0, 5 and 12 s.
    chaptered_ = new std::string(*dir_ + "/book.ogg");
    const std::string tone = *dir_ + "/long.ogg";
    // The third chapter is given a time but no NAME key, so stepping to it announces the default
    // "Chapter 3". A failed ffmpeg run fails the suite's setup.
    ASSERT_TRUE(testenv::Run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                             "'sine=frequency=440:sample_rate=44100:duration=20' -ac 2 -c:a libvorbis "
                             "-metadata CHAPTER001=00:00:00.000 -metadata CHAPTER001NAME=Opening "
                             "-metadata CHAPTER002=00:00:05.000 -metadata CHAPTER002NAME=Middle "
                             "-metadata CHAPTER003=00:00:12.500 '" +
                             *chaptered_ + "'") == 0);
    // These are three plain files with no chapters, used by the playlist-unit test.
    for (const char* name : {"a.ogg", "b.ogg", "c.ogg"})
      ASSERT_TRUE(tagtest::MakeMedia(*dir_ + "/" + name, "-c:a libvorbis"));
  }
  void SetUp() override {
    SubscribeTitleAndStatusBar();
    // This resets every movement setting, so a seek unit chosen by an earlier test cannot change
    // which step a seek command takes.
    Settings.Movement = MovementSettings{};
    Settings.Playback.RememberPosMinutes = 0;
  }
  void TearDown() override {
    Stop();
    Playlist.clear();
    PlayerState.current_index = -1;
    // An empty list followed by a reload with no channel leaves no chapters at all. The next
    // test's open then reads its own item's tags.
    SetChapters({});
    ReloadChapters(0);
    Settings.Movement = MovementSettings{};
  }
  static std::wstring Wide(const std::string& s) { return Utf8ToWide(s); }
  static std::string* dir_;
  static std::string* chaptered_;
  // Said() returns only what was spoken since its previous call. That is why an empty result after
  // a command means the command announced nothing.
  testposts::SpeechCapture speech_;
};
std::string* SeekThroughTransport::dir_ = nullptr;
std::string* SeekThroughTransport::chaptered_ = nullptr;

TEST_F(SeekThroughTransport, ChapterUnitStepsAndAnnounces) {
  Playlist = {Wide(*chaptered_)};
  PlayerState.current_index = -1;
  PlayTrack(0, false);
  ASSERT_NE(PlayerState.output_stream, 0u);
  ASSERT_EQ(GetChapters().size(), 3u) << "read when the item opened";
  // This drops whatever the open announced, so the checks below see only the seek announcements.
  speech_.Said();
  // The chapter unit turns the forward and backward commands into chapter steps instead of time
  // steps.
  Settings.Movement.CurrentSeek = kChapterSeekUnit;

  SeekForwardCommand(0, 0);
  EXPECT_NEAR(GetPlaybackPosition(), 5.0, 0.05);
  EXPECT_EQ(speech_.Said(), "! Chapter 2: Middle\n");
  SeekForwardCommand(0, 0);
  EXPECT_NEAR(GetPlaybackPosition(), 12.5, 0.05);
  EXPECT_EQ(speech_.Said(), "! Chapter 3: Chapter 3\n");
  // At 12.5 s no later chapter exists, so the step neither moves nor speaks.
  SeekForwardCommand(0, 0);  // no chapter after the last
  EXPECT_NEAR(GetPlaybackPosition(), 12.5, 0.05);
  EXPECT_EQ(speech_.Said(), "");

  SeekTo(16);
  // 16 - 12.5 = 3.5 s into chapter 3 is more than 3 s, so the step goes back to its start rather
  // than to chapter 2.
  SeekBackwardCommand(0, 0);  // more than 3 s into chapter 3: its start
  EXPECT_NEAR(GetPlaybackPosition(), 12.5, 0.05);
  EXPECT_EQ(speech_.Said(), "! Chapter 3: Chapter 3\n");
  SeekBackwardCommand(0, 0);
  EXPECT_NEAR(GetPlaybackPosition(), 5.0, 0.05);
  EXPECT_EQ(speech_.Said(), "! Chapter 2: Middle\n");
  // At 1 s the position is inside the first chapter, which starts at 0. Stepping back goes to 0
  // and says "Beginning" instead of a chapter name.
  SeekTo(1);
  SeekBackwardCommand(0, 0);
  EXPECT_NEAR(GetPlaybackPosition(), 0.0, 0.05);
  EXPECT_EQ(speech_.Said(), "! Beginning\n");
}

TEST_F(SeekThroughTransport, UnitsCountingEntriesMoveThroughThePlaylist) {
  Playlist = {Wide(*dir_ + "/a.ogg"), Wide(*dir_ + "/b.ogg"), Wide(*dir_ + "/c.ogg")};
  PlayerState.current_index = -1;
  PlayTrack(0, false);
  ASSERT_EQ(PlayerState.current_index, 0);
  // A unit is only used once it is switched on in SeekUnits. Unit 9 moves one entry here: from
  // index 0 to 1.
  Settings.Movement.SeekUnits[9] = true;
  Settings.Movement.CurrentSeek = 9;
  SeekForwardCommand(0, 0);
  EXPECT_EQ(PlayerState.current_index, 1);
  Settings.Movement.SeekUnits[11] = true;
  // From entry 1, ten entries forward lands past the end of a three-entry list, so the result
  // stops at index 2. Ten back from 2 stops at index 0.
  Settings.Movement.CurrentSeek = 11;  // 10 tracks: clamped to the last entry
  SeekForwardCommand(0, 0);
  EXPECT_EQ(PlayerState.current_index, 2);
  SeekBackwardCommand(0, 0);
  EXPECT_EQ(PlayerState.current_index, 0);
}

}  // namespace
