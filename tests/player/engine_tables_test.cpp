// One table of transport commands run against both engines: the audio
// engine on a generated tone, the video engine (the real libmpv, without
// picture or sound device) on a generated clip. Each step waits until the
// engine's readings show its effect; where the engines are meant to differ,
// the engine's row says how.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio/volume.h"
#include "base/text.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/video_engine_ops.h"
#include "player/playback_engines.h"
#include "player/transport.h"
#include "tests/player/playback_fixture.h"
#include "video/video_engine.h"
#include "video/video_open.h"

namespace {

constexpr double kItemSeconds = 30.0;

PlaybackReadings Now() { return CurrentPlaybackEngine().readings(); }
bool Near(double value, double wanted) { return std::fabs(value - wanted) < 0.25; }
bool PausedAt(double seconds) {
  return Now().paused && Near(GetPlaybackPosition(), seconds) && Near(Now().position, seconds);
}

struct Engine {
  const char* name;
  std::string item;
  int mode;
  // After Stop: the audio engine keeps its item at 0, the video lets go of it.
  int modeAfterStop;
};

struct Step {
  const char* what;
  void (*act)();
  bool (*reached)();
};

const Step kSteps[] = {
    {"pause", [] { Pause(); }, [] { return Now().paused && !Now().playing; }},
    {"seek to", [] { SeekTo(4.0); }, [] { return PausedAt(4.0); }},
    {"seek on", [] { SeekRelative(2.5); }, [] { return PausedAt(6.5); }},
    {"seek back", [] { SeekRelative(-1.5); }, [] { return PausedAt(5.0); }},
    {"seek before the start", [] { SeekRelative(-100.0); }, [] { return PausedAt(0.0); }},
    {"seek to again", [] { SeekTo(3.0); }, [] { return PausedAt(3.0); }},
    {"volume while paused", [] { SetVolume(0.5f); }, [] { return Settings.Playback.Volume == 0.5f && PausedAt(3.0); }},
    {"mute while paused", [] { ToggleMute(); }, [] { return PlayerState.muted && PausedAt(3.0); }},
    {"unmute", [] { ToggleMute(); }, [] { return !PlayerState.muted && PausedAt(3.0); }},
    {"play on", [] { Play(); },
     [] { return Now().playing && !Now().paused && GetPlaybackPosition() > 3.1; }},
    {"play/pause pauses", [] { PlayPause(); }, [] { return Now().paused && !Now().playing; }},
    {"play/pause plays", [] { PlayPause(); }, [] { return Now().playing && GetPlaybackPosition() > 3.0; }},
    {"stop", [] { Stop(); }, [] { return !Now().playing && !Now().paused && GetPlaybackPosition() == 0.0; }},
};

class EngineTablesTest : public playtest::PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    SetVideoExtraOptionsForTesting({{"vo", "null"}, {"ao", "null"}});
    ASSERT_TRUE(IsVideoEngineAvailable());
    InstallVideoEngineOps();
    Settings.Speech.TrackChange = false;
  }
  void TearDown() override {
    ShutdownVideoEngine();
    SetVideoExtraOptionsForTesting({});
    PlaybackTest::TearDown();
  }

  // A key frame every fifth frame, so that a seek lands where it was asked.
  std::string Clip() {
    const std::string path = dir_ + "/clip.mkv";
    // Whole seconds: std::to_string of a double follows the locale, and
    // ffmpeg reads "30,000000" as two options.
    const std::string seconds = std::to_string(static_cast<int>(kItemSeconds));
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=duration=" + seconds +
                            ":size=160x120:rate=25 -f lavfi -i sine=duration=" + seconds + " -g 5 -shortest '" + path +
                            "'";
    EXPECT_EQ(testenv::Run(cmd), 0) << cmd;
    return path;
  }
};

TEST_F(EngineTablesTest, TheSameCommandsActAlikeOnTheAudioAndTheVideoEngine) {
  const Engine engines[] = {
      {"audio", playtest::Tone("tone.wav", kItemSeconds), kModeAudio, kModeAudio},
      {"video", Clip(), kModeVideo, kModeNone},
  };
  for (const Engine& e : engines) {
    SCOPED_TRACE(e.name);
    Playlist = {Utf8ToWide(e.item)};
    PlayerState.current_index = -1;
    PlayTrack(0, true);
    ASSERT_EQ(PlayerState.mode, e.mode);
    ASSERT_TRUE(PumpUntil([] { return Now().playing && Near(GetPlaybackLength(), kItemSeconds); }))
        << GetPlaybackLength();
    for (const Step& step : kSteps) {
      SCOPED_TRACE(step.what);
      step.act();
      EXPECT_TRUE(PumpUntil(step.reached)) << GetPlaybackPosition() << " in mode " << PlayerState.mode;
    }
    EXPECT_EQ(PlayerState.mode, e.modeAfterStop);
    EXPECT_FALSE(PlayerState.video_shown);

    // Play after Stop starts the item from its beginning: the audio engine
    // still holds it, the video's entry is opened again.
    Play();
    EXPECT_TRUE(PumpUntil([] { return Now().playing && GetPlaybackPosition() < 2.0; }));
    EXPECT_EQ(PlayerState.mode, e.mode);

    // Previous past three seconds: the audio item starts again, the video
    // goes back an entry (the first, here, so it opens again).
    SeekTo(5.0);
    ASSERT_TRUE(PumpUntil([] { return GetPlaybackPosition() >= 5.0; }));
    PreviousTrack();
    EXPECT_TRUE(PumpUntil([] { return Now().playing && GetPlaybackPosition() < 2.0; })) << GetPlaybackPosition();
    EXPECT_EQ(PlayerState.current_index, 0);
    Stop();
    Pump();
  }
}

TEST_F(EngineTablesTest, EachOpenChoosesTheTableOfItsEngine) {
  EXPECT_EQ(&CurrentPlaybackEngine(), &AudioPlaybackEngine());  // nothing open yet
  Playlist = {Utf8ToWide(Clip()), Utf8ToWide(playtest::Tone("tone.wav", kItemSeconds))};
  PlayTrack(0, true);
  EXPECT_EQ(&CurrentPlaybackEngine(), &GetVideoEngineOps().playback);
  ASSERT_TRUE(PumpUntil([] { return Now().playing && !Now().media_title.empty(); }));
  EXPECT_EQ(Now().media_title, L"clip.mkv");
  PlayTrack(1, true);
  EXPECT_EQ(&CurrentPlaybackEngine(), &AudioPlaybackEngine());
  EXPECT_TRUE(Now().playing);
  EXPECT_TRUE(Now().media_title.empty());
  // The video engine was stopped under the audio item, not left playing.
  EXPECT_FALSE(IsVideoPlaying());
}

}  // namespace
