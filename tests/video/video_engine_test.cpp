// The video engine on the real libmpv, without a window (vo and ao null):
// the end of an item, a failed load, seeking, subtitles, aspect and
// screenshots, as the user-interface thread sees them through its messages.
#include "video/video_engine.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/command_ids.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "platform/desktop/messages.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/video/video_fixture.h"
#include "video/video_open.h"

using videotest::NextsPosted;
using videotest::Pump;
using videotest::PumpUntil;
using videotest::VideoEngine;

TEST(VideoOptions, OutputDriverYtdlpPathAndDecoding) {
  struct Case {
    const wchar_t* vo;
    bool hwdec;
    const wchar_t* ytdlp;
    const char* wantVo;
    const char* wantHwdec;
    const char* wantScriptOpts;  // null: not set
  };
  const Case cases[] = {
      {L"gpu", true, L"", "gpu,x11", "auto", nullptr},
      {L"xv", false, L"/usr/bin/yt-dlp", "xv,gpu,x11", "no", "ytdl_hook-ytdl_path=%15%/usr/bin/yt-dlp"},
      {L"x11", true, L"/opt/a,b/yt-dlp", "x11,gpu", "auto", "ytdl_hook-ytdl_path=%15%/opt/a,b/yt-dlp"},
      // Anything but one driver name is not handed on.
      {L"gpu,libmpv", true, L"", "gpu,x11", "auto", nullptr},
      {L"gpu:opengl-es=yes", true, L"", "gpu,x11", "auto", nullptr},
      {L"", true, L"", "gpu,x11", "auto", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wantVo));
    VideoOptionInputs in;
    in.videoOutput = c.vo;
    in.hardwareDecoding = c.hwdec;
    in.ytdlpPath = c.ytdlp;
    in.screenshotFolder = "/home/u/Pictures";
    std::map<std::string, std::string> got;
    for (const auto& [name, value] : BuildVideoOptions(in)) got[name] = value;
    EXPECT_EQ(got["vo"], c.wantVo);
    EXPECT_EQ(got["hwdec"], c.wantHwdec);
    EXPECT_EQ(got.count("script-opts"), c.wantScriptOpts ? 1u : 0u);
    if (c.wantScriptOpts) {
      EXPECT_EQ(got["script-opts"], c.wantScriptOpts);
    }
    EXPECT_EQ(got["keep-open"], "yes");
    EXPECT_EQ(got["tls-verify"], "yes");
    EXPECT_EQ(got.count("load-unsafe-playlists"), 0u);
    EXPECT_EQ(got["input-cursor"], "no");
    EXPECT_EQ(got["screenshot-directory"], "/home/u/Pictures");
  }
}

TEST_F(VideoEngine, AVideoPlaysToItsEndAndAsksForTheNextEntryOnce) {
  Settings.Playback.AutoAdvance = false;  // the end of a video plays on all the same
  ASSERT_TRUE(Open("clip.mkv"));
  EXPECT_EQ(PlayerState.mode, kModeVideo);
  EXPECT_TRUE(PlayerState.video_shown);
  EXPECT_TRUE(InitVideoEngine(0));  // a second start keeps the player
  ASSERT_TRUE(PumpUntil([] { return GetVideoDuration() > 1.5; }));
  ASSERT_TRUE(PumpUntil([] { return NextsPosted() == 1; }));
  EXPECT_EQ(GetVideoMediaTitle(), L"clip.mkv");
  // The player holds the last frame; nothing more comes for this item, even
  // once it is seen at its end again.
  SeekVideoAbsolute(1.9);
  ASSERT_TRUE(PumpUntil([] { return GetVideoPosition() >= 1.8; }));
  Pump();
  EXPECT_EQ(NextsPosted(), 1);
  EXPECT_EQ(Spoken(), "");
  Settings.Playback.AutoAdvance = true;
}

TEST_F(VideoEngine, AMissingFileIsSpokenAndThePlaylistMovesOn) {
  ASSERT_TRUE(Open("missing.mkv"));  // loadfile only queues it
  EXPECT_TRUE(Said("Failed to load video"));
  EXPECT_TRUE(PumpUntil([] { return NextsPosted() == 1; }));
  // The next item plays and the failure of the one before says nothing more.
  ASSERT_TRUE(Open("clip.mkv"));
  ASSERT_TRUE(PumpUntil([] { return NextsPosted() == 2; }));
  EXPECT_EQ(Spoken(), "! Failed to load video\n");
}

TEST_F(VideoEngine, ReportsAboutAnItemLeftSinceSayNothing) {
  ASSERT_TRUE(Open("missing.mkv"));
  ASSERT_TRUE(Open("clip.mkv"));
  ASSERT_TRUE(PumpUntil([] { return NextsPosted() == 1; }));
  EXPECT_EQ(Spoken().find("Failed"), std::string::npos);
}

TEST_F(VideoEngine, SeeksWhateverTheUsersNumberFormat) {
  // As the program runs: the user's French locale, numbers kept in C.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "fr_FR.UTF-8"), nullptr);
  std::setlocale(LC_NUMERIC, "C");
  ASSERT_TRUE(Open("clip.mkv"));
  ASSERT_TRUE(PumpUntil([] { return GetVideoDuration() > 1.5; }));
  PauseVideo();
  ASSERT_TRUE(PumpUntil([] { return IsVideoPaused(); }));
  SeekVideoAbsolute(1.5);
  EXPECT_TRUE(PumpUntil([] { return std::fabs(GetVideoPosition() - 1.5) < 0.05; })) << GetVideoPosition();
  SeekVideoRelative(-1.0);
  EXPECT_TRUE(PumpUntil([] { return std::fabs(GetVideoPosition() - 0.5) < 0.05; })) << GetVideoPosition();
  TogglePauseVideo();
  EXPECT_TRUE(PumpUntil([] { return IsVideoPlaying() || NextsPosted() == 1; }));
  std::setlocale(LC_ALL, before.c_str());
}

TEST_F(VideoEngine, AspectCyclesThroughItsFiveValues) {
  ASSERT_TRUE(Open("clip.mkv"));
  // The index is the process's: it starts at Auto once.
  for (const char* name : {"4:3", "16:9", "16:10", "2.35:1", "Auto", "4:3"}) {
    const std::size_t before = Spoken().size();
    CycleVideoAspect();
    EXPECT_EQ(Spoken().substr(before), std::string("! Aspect: ") + name + "\n");
  }
}

TEST_F(VideoEngine, SubtitlesLoadCycleAndGoOff) {
  ASSERT_TRUE(Open("clip.mkv"));
  ASSERT_TRUE(PumpUntil([] { return GetVideoDuration() > 1.5; }));
  EXPECT_TRUE(LoadVideoSubtitle(Utf8ToWide(*media_ + "/clip.srt")));
  EXPECT_TRUE(Said("Subtitle loaded"));
  EXPECT_FALSE(LoadVideoSubtitle(Utf8ToWide(*media_ + "/none.srt")));
  EXPECT_TRUE(Said("Failed to load subtitle"));
  // One subtitle track: the cycle goes from it to none.
  CycleVideoSubtitles();
  EXPECT_TRUE(Said("Subtitles off"));
  SelectVideoSubtitle(0);
  EXPECT_TRUE(PumpUntil([&] { return Spoken().rfind("! Subtitles off\n") + 16 == Spoken().size(); }));
}

TEST_F(VideoEngine, AScreenshotGoesToThePicturesFolderAndAFailureIsSaid) {
  ASSERT_TRUE(Open("clip.mkv"));
  ASSERT_TRUE(PumpUntil([] { return GetVideoPosition() > 0.1; }));
  TakeVideoScreenshot();
  EXPECT_TRUE(Said("Screenshot saved"));
  EXPECT_TRUE(testenv::Exists(pictures_ + "/mpv-shot0001.jpg"));
  ShutdownVideoEngine();

  // A Pictures folder that cannot be made (a file stands in its place).
  const std::string blocked = testenv::MakeTempDir("blocked") + "/file";
  ASSERT_TRUE(testenv::WriteFile(blocked, "x"));
  WriteUserDirs(blocked + "/Pictures");
  ASSERT_TRUE(Open("clip.mkv"));
  ASSERT_TRUE(PumpUntil([] { return GetVideoPosition() > 0.1; }));
  TakeVideoScreenshot();
  EXPECT_TRUE(Said("Screenshot failed"));
  EXPECT_EQ(Spoken().find("Screenshot saved"), Spoken().rfind("Screenshot saved"));
}

TEST_F(VideoEngine, EveryOperationWithoutAPlayerDoesNothing) {
  EXPECT_FALSE(IsVideoEngineRunning());
  EXPECT_FALSE(LoadVideoFile(L"/x.mkv"));
  EXPECT_FALSE(LoadVideoSubtitle(L"/x.srt"));
  StopVideo();
  TogglePauseVideo();
  SeekVideoAbsolute(3.0);
  CycleVideoAspect();
  CycleVideoSubtitles();
  TakeVideoScreenshot();
  EXPECT_FALSE(IsVideoPlaying());
  EXPECT_FALSE(IsVideoPaused());
  EXPECT_EQ(GetVideoMediaTitle(), L"");
  EXPECT_EQ(Spoken(), "");
}
