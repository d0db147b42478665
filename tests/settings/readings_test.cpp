// The status bar and the desktop's media widgets read the player through the
// one readings call: a real stream whose buffer ran dry, its server holding
// the connection open, is still playing to both, and the status bar words it
// as buffering (no word, the bit rate only).
#include <gtest/gtest.h>

#include "base/text.h"
#include "core/player_state.h"
#include "platform/audiolib/bass.h"
#include "player/open_items.h"
#include "player/playback_engines.h"
#include "player/status_bar.h"
#include "player/transport.h"
#include "settings/mpris_player.h"
#include "tests/player/playback_fixture.h"
#include "tests/support/http_server.h"

namespace {

class Readings : public playtest::PlaybackTest {};

TEST_F(Readings, AStalledStreamIsPlayingToTheStatusBarAndMprisAlike) {
  testhttp::HttpServer server;
  testhttp::IcyStreamOptions live;
  live.audio = testenv::ReadFile(playtest::Tone("live.mp3", 4.0, "-c:a libmp3lame -b:a 128k"));
  live.holdOpenMs = 120000;  // ends when the client goes or the server stops
  server.Handle("/live", testhttp::IcyStream(live));
  ASSERT_TRUE(server.Start());
  const std::wstring url = Utf8ToWide(server.Url("/live"));
  ReplacePlaylist({url});
  PlayerState.current_index = 0;
  ASSERT_TRUE(PlayUrl(url, true));
  ASSERT_TRUE(PumpUntil([] {
    return !OpenPending() && PlayerState.output_stream &&
           BASS_ChannelIsActive(PlayerState.output_stream) == BASS_ACTIVE_STALLED;
  })) << OpenPending() << " " << PlayerState.output_stream << " "
      << (PlayerState.output_stream ? BASS_ChannelIsActive(PlayerState.output_stream) : 99);

  const StatusBarInputs bar = ReadStatusBarInputs();
  EXPECT_TRUE(bar.item.active());
  EXPECT_TRUE(bar.item.waiting);
  EXPECT_TRUE(bar.item.live);
  EXPECT_EQ(BuildStatusBarTexts(bar).state, L"128 kbps");
  const MprisInputs mpris = ReadMprisInputs();
  EXPECT_TRUE(mpris.playing);
  EXPECT_TRUE(mpris.live);
  EXPECT_EQ(BuildMprisProperties(mpris).playbackStatus, "Playing");
  Stop();
  FreeCurrentStreams();
}

}  // namespace
