// The video engine with the option table the program itself uses (a picture
// output on the test's X server, hardware decoding as set): what only a real
// picture output shows.
#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "tests/support/test_env.h"
#include "tests/video/video_fixture.h"
#include "video/video_engine.h"

using videotest::NextsPosted;
using videotest::PumpUntil;
using videotest::VideoEngine;

TEST_F(VideoEngine, ATruncatedVideoFailsAndThePlaylistMovesOnWhateverTheDecoding) {
  // Its header and a part of its first frames: it ends before a picture shows.
  ASSERT_EQ(testenv::Run("ffmpeg -loglevel error -y -f lavfi -i testsrc=duration=5:size=320x240:rate=25 -f lavfi "
                         "-i sine=duration=5 -shortest -c:v mpeg4 -c:a libmp3lame '" + *media_ + "/whole.mkv' && "
                         "head -c 3000 '" + *media_ + "/whole.mkv' > '" + *media_ + "/broken.mkv'"),
            0);
  struct Case {
    const char* file;
    const wchar_t* output;
    bool hardwareDecoding;
    const char* said;
  };
  const Case cases[] = {
      {"broken.mkv", L"gpu", true, "! Failed to load video\n"},
      {"broken.mkv", L"gpu", false, "! Failed to load video\n"},
      {"broken.mkv", L"x11", true, "! Failed to load video\n"},
      // A whole video still ends without a word.
      {"clip.mkv", L"gpu", true, ""},
  };
  const VideoSettings before = Settings.Video;
  SetVideoExtraOptionsForTesting({});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.hardwareDecoding ? " hwdec" : " no hwdec"));
    ShutdownVideoEngine();  // the options are read when the player is made
    Settings.Video.VideoOutput = c.output;
    Settings.Video.HardwareDecoding = c.hardwareDecoding;
    const int nexts = NextsPosted();
    const std::size_t spoken = Spoken().size();
    ASSERT_TRUE(Open(c.file));
    ASSERT_TRUE(PumpUntil([&] { return NextsPosted() == nexts + 1; }));
    EXPECT_EQ(Spoken().substr(spoken), c.said);
  }
  Settings.Video = before;
}
