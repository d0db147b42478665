// A radio stream from a loopback ICY server through the whole road: each new
// title is announced, recorded in the song history and shown in the title.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "player/info_commands.h"
#include "player/transport.h"
#include "player/window_title.h"
#include "tests/player/playback_fixture.h"
#include "tests/support/http_server.h"

namespace {

std::vector<std::wstring> g_titles;

class StreamTitle : public playtest::PlaybackTest {};

TEST_F(StreamTitle, AnnouncedPerBlockRecordedOnceAndShownInTheTitle) {
  const std::string mp3 = playtest::Tone("radio.mp3", 16, "-c:a libmp3lame -b:a 64k");
  testhttp::HttpServer server;
  ASSERT_TRUE(server.Start());
  testhttp::IcyStreamOptions opt;
  opt.metaint = 2048;
  opt.audio = testenv::ReadFile(mp3);
  // The titles come once the stream is open (it starts after 16 KiB), so
  // each is a change the player is told about.
  opt.metaTexts.assign(40, "");  // 80 KiB of lead: slow machines open late
  opt.metaTexts.push_back("StreamTitle='Artist One - First';");
  opt.metaTexts.resize(46, "");
  opt.metaTexts.push_back("StreamTitle='Second';");
  opt.metaTexts.resize(52, "");
  opt.metaTexts.push_back("StreamTitle='Second';");
  opt.pieceBytes = 2048;
  opt.pauseMs = 20;  // paced like a live stream, so each title arrives on its own
  server.Handle("/radio", testhttp::IcyStream(opt));

  ASSERT_TRUE(Database::Open());
  SubscribeTitleAndStatusBar();
  g_titles.clear();
  SetWindowTitleSink([](const std::wstring& title) { g_titles.push_back(title); });
  Settings.Speech.TrackChange = true;
  Playlist = {Utf8ToWide(server.Url("/radio"))};
  PlayerState.current_index = -1;
  PlayTrack(0, true);
  ASSERT_NE(PlayerState.output_stream, 0u);
  ClearSpoken();

  // Every block with a title is announced, the repeated one too.
  ASSERT_TRUE(PumpUntil([&] { return Spoken().find("Second\n! Second") != std::string::npos ||
                                     Spoken().find("Second, Second") != std::string::npos; },
                        8000))
      << Spoken();
  EXPECT_NE(Spoken().find("Artist One - First"), std::string::npos);
  // The history keeps a title once when it repeats.
  const auto history = Database::LoadSongHistory();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].title, L"Second");
  EXPECT_EQ(history[1].title, L"Artist One - First");
  // The window title follows the stream title.
  ASSERT_FALSE(g_titles.empty());
  EXPECT_NE(g_titles.back().find(L"Second"), std::wstring::npos) << WideToUtf8(g_titles.back());

  Stop();
  SetWindowTitleSink(nullptr);
  Database::Close();
}

}  // namespace
