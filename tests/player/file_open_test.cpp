// Local files open on a worker: a file FFmpeg takes minutes over never holds
// the user-interface thread, and the next open or Stop gives it up. Here
// every open goes on past the call (no wait in place), so the order of the
// answers is what the test sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "core/player_state.h"
#include "platform/audiolib/bass.h"
#include "player/open_items.h"
#include "player/transport.h"
#include "tests/player/playback_fixture.h"
#include "tests/support/tag_flood.h"

namespace {

using playtest::Boxes;
using playtest::Tone;

std::wstring W(const std::string& s) { return Utf8ToWide(s); }

class FileOpenTest : public playtest::PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    SetOpenWaitForTesting(0);
  }
  // The callback of an open, noting how it ended under `name`.
  OpenDone Note(const std::string& name) {
    return [this, name](bool opened) { ended_.push_back(name + (opened ? ":opened" : ":failed")); };
  }
  // Every worker has ended and what it posted was delivered.
  bool Settled() {
    if (!WaitForOpenWorkers(0)) return false;
    Pump();
    return true;
  }
  // The name of the file the source was made from; empty when none is open.
  static std::string OpenFileName() {
    BASS_CHANNELINFO info{};
    if (!PlayerState.tag_channel || !BASS_ChannelGetInfo(PlayerState.tag_channel, &info) || !info.filename) return "";
    const std::string path = info.filename;
    return path.substr(path.rfind('/') + 1);
  }
  std::vector<std::string> ended_;
};

TEST_F(FileOpenTest, OnlyTheLastOpenAskedForIsFinished) {
  const std::string dir = testenv::MakeTempDir("files");
  const std::wstring a = W(Tone("a.wav", 2.0));
  const std::wstring b = W(Tone("b.wav", 2.0));

  // Asked while the first is still on its way: the first is dropped unheard.
  ASSERT_TRUE(PlayFile(a, false, true, Note("a")));
  EXPECT_TRUE(OpenPending());
  EXPECT_TRUE(PlayerState.opening);
  EXPECT_EQ(PlayerState.output_stream, 0u);
  ASSERT_TRUE(PlayFile(b, false, true, Note("b")));
  ASSERT_TRUE(PumpUntil([this] { return Settled(); }));
  EXPECT_EQ(ended_, std::vector<std::string>{"b:opened"});
  EXPECT_FALSE(PlayerState.opening);
  EXPECT_EQ(OpenFileName(), "b.wav");
  EXPECT_EQ(BASS_ChannelIsActive(PlayerState.output_stream), BASS_ACTIVE_PLAYING);

  // Stop gives up an open on its way: nothing plays when its answer comes.
  ended_.clear();
  ASSERT_TRUE(PlayFile(a, false, true, Note("a")));
  Stop();
  EXPECT_FALSE(OpenPending());
  EXPECT_FALSE(PlayerState.opening);
  ASSERT_TRUE(PumpUntil([this] { return Settled(); }));
  EXPECT_TRUE(ended_.empty());
  EXPECT_EQ(PlayerState.output_stream, 0u);
  EXPECT_EQ(PlayerState.tag_channel, 0u);

  // A failure is reported when its answer comes, once, and silently when asked so.
  for (const bool silent : {false, true}) {
    ended_.clear();
    Boxes().clear();
    ASSERT_TRUE(PlayFile(W(dir + "/missing.mp3"), silent, true, Note("missing")));
    EXPECT_TRUE(Boxes().empty());
    ASSERT_TRUE(PumpUntil([this] { return !ended_.empty(); }));
    EXPECT_EQ(ended_, std::vector<std::string>{"missing:failed"});
    EXPECT_EQ(Boxes(), silent ? std::vector<std::string>{}
                              : std::vector<std::string>{"Tallowbrine|Cannot play file:\nmissing.mp3\n\nCould not open the file."});
    EXPECT_FALSE(PlayerState.opening);
  }
}

// A playlist goes on to the next entry while one opens, and the entry given
// up stops inside FFmpeg: its worker ends long before its tag would be read
// (minutes), and its answer changes nothing.
TEST_F(FileOpenTest, NextGivesUpAFileThatTakesMinutes) {
  const std::string dir = testenv::MakeTempDir("flood");
  const std::string flood = dir + "/flood.mp3";
  ASSERT_TRUE(testenv::WriteTagFloodMp3(flood, Tone("body.mp3", 1.0, "-c:a libmp3lame -b:a 64k")));
  Playlist = {W(flood), W(Tone("next.wav", 2.0))};
  PlayTrack(0, true);
  EXPECT_TRUE(OpenPending());
  EXPECT_FALSE(PlayerState.track_change_busy);

  NextTrack(true);
  ASSERT_TRUE(PumpUntil([] { return PlayerState.output_stream != 0; }));
  EXPECT_EQ(PlayerState.current_index, 1);
  EXPECT_EQ(OpenFileName(), "next.wav");
  ASSERT_TRUE(PumpUntil([this] { return Settled(); }));
  EXPECT_EQ(OpenFileName(), "next.wav");
  EXPECT_EQ(PlayerState.current_index, 1);
  EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
}

}  // namespace
