// A radio stream from a loopback ICY server through the whole road: each new
// title is announced once, recorded in the song history and shown in the
// title; a title the server repeats in later blocks is not said again.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_window.h"
#include "base/text.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "platform/desktop/messages.h"
#include "player/info_commands.h"
#include "player/status_bar.h"
#include "player/transport.h"
#include "player/window_title.h"
#include "tests/player/playback_fixture.h"
#include "tests/support/http_server.h"

namespace {

std::vector<std::wstring> g_titles;
int g_meta_messages = 0;

// The hub, counting the title notifications it handles.
LRESULT CountingHub(unsigned msg, WPARAM wParam, LPARAM lParam) {
  if (msg == MSG_STREAM_META_CHANGED) ++g_meta_messages;
  return MainWndProc(msg, wParam, lParam);
}

// An ICY stream whose body is cut before each block that carries a title:
// the first part goes at once, part k only once `opened` has reached k. The
// test opens the next gate when the title before has been announced, so
// every title is a change of its own, however slowly the player runs.
testhttp::Handler GatedIcyStream(std::string audio, uint32_t metaint, std::vector<std::string> metaTexts,
                                 std::atomic<int>* opened) {
  std::vector<std::string> parts(1);
  for (size_t pos = 0, k = 0; pos < audio.size(); pos += metaint, ++k) {
    const std::string_view run = std::string_view(audio).substr(pos, metaint);
    parts.back() += run;
    if (run.size() < metaint) break;
    const std::string text = k < metaTexts.size() ? metaTexts[k] : "";
    if (!text.empty()) parts.emplace_back();
    parts.back() += testhttp::IcyBlock(text);
  }
  return [parts = std::move(parts), metaint, opened](const testhttp::Request& req, testhttp::Connection& c) {
    if (req.Header("Icy-MetaData") != "1") return;  // the blocks are always in the body
    const std::string head = "ICY 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Test Radio\r\nicy-br: 64\r\n"
                             "icy-metaint: " + std::to_string(metaint) + "\r\n\r\n";
    if (!c.Send(head)) return;
    for (size_t i = 0; i < parts.size(); ++i) {
      while (opened->load() < static_cast<int>(i)) {
        if (!c.Wait(5)) return;  // the server stops
      }
      if (!c.Send(parts[i])) return;
    }
    // Live: the stream does not end while the test still reads it.
    c.WaitForPeerClose(60000);
  };
}

class StreamTitle : public playtest::PlaybackTest {};

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(StreamTitle, EachNewTitleAnnouncedRecordedAndShownInTheTitle) {
  const std::string mp3 = playtest::Tone("radio.mp3", 16, "-c:a libmp3lame -b:a 64k");
  testhttp::HttpServer server;
  ASSERT_TRUE(server.Start());
  // 80 KiB of lead opens the stream; the titles follow it, each behind a gate.
  std::vector<std::string> metaTexts(40, "");
  metaTexts.push_back("StreamTitle='Artist One - First';");
  metaTexts.resize(46, "");
  metaTexts.push_back("StreamTitle='Second';");
  metaTexts.resize(52, "");
  metaTexts.push_back("StreamTitle='Second';");
  metaTexts.resize(54, "");
  metaTexts.push_back("StreamTitle='Second';");
  metaTexts.resize(58, "");
  metaTexts.push_back("StreamTitle='Third';");
  std::atomic<int> opened{0};
  server.Handle("/radio", GatedIcyStream(testenv::ReadFile(mp3), 2048, metaTexts, &opened));

  ASSERT_TRUE(Database::Open());
  SubscribeTitleAndStatusBar();
  g_titles.clear();
  SetWindowTitleSink([](const std::wstring& title) { g_titles.push_back(title); });
  Settings.Speech.TrackChange = true;
  SetMainReceiver(&CountingHub);
  Playlist = {Utf8ToWide(server.Url("/radio"))};
  PlayerState.current_index = -1;
  PlayTrack(0, true);
  ASSERT_TRUE(PumpUntil([] { return PlayerState.output_stream != 0; }));  // the open ends on a worker
  ClearSpoken();

  opened = 1;
  ASSERT_TRUE(PumpUntil([&] { return Spoken().find("Artist One - First") != std::string::npos; })) << Spoken();
  opened = 2;
  ASSERT_TRUE(PumpUntil([&] { return Spoken().find("Second") != std::string::npos; })) << Spoken();
  // Two blocks that repeat it, each handled before the next comes, then a
  // new title: the repeats are not said.
  const int before = g_meta_messages;
  opened = 3;
  ASSERT_TRUE(PumpUntil([&] { return g_meta_messages > before; }));
  opened = 4;
  ASSERT_TRUE(PumpUntil([&] { return g_meta_messages > before + 1; }));
  opened = 5;
  ASSERT_TRUE(PumpUntil([&] { return Spoken().find("Third") != std::string::npos; })) << Spoken();
  EXPECT_EQ(Occurrences(Spoken(), "Second"), 1) << Spoken();
  EXPECT_EQ(Occurrences(Spoken(), "Artist One - First"), 1) << Spoken();
  const auto history = Database::LoadSongHistory();
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].title, L"Third");
  EXPECT_EQ(history[1].title, L"Second");
  EXPECT_EQ(history[2].title, L"Artist One - First");
  // The window title follows the stream title.
  ASSERT_FALSE(g_titles.empty());
  EXPECT_NE(g_titles.back().find(L"Third"), std::wstring::npos) << WideToUtf8(g_titles.back());

  Stop();
  SetWindowTitleSink(nullptr);
  Database::Close();
}

// A server that sends its title from the very first block and repeats it in
// every block after: said once (by the open), recorded once. A title in
// Latin-1 bytes, from an older server, reads as Windows-1252.
TEST_F(StreamTitle, TheFirstTitleIsSaidOnceAndRecordedAndLatin1ReadsAsWindows1252) {
  const std::string mp3 = playtest::Tone("first.mp3", 16, "-c:a libmp3lame -b:a 64k");
  struct Case {
    std::string meta;
    std::string said;
  } cases[] = {
      {"StreamTitle='Band - Song';", "Band - Song"},
      {"StreamTitle='Caf\xe9 - Cr\xe8me \x80';", "Caf\xc3\xa9 - Cr\xc3\xa8me \xe2\x82\xac"},
  };
  ASSERT_TRUE(Database::Open());
  Settings.Speech.TrackChange = true;
  SetMainReceiver(&CountingHub);
  for (const Case& c : cases) {
    Database::ClearSongHistory();
    testhttp::HttpServer server;
    ASSERT_TRUE(server.Start());
    // The lead that opens the stream goes at once; later blocks one by one.
    std::atomic<int> opened{40};
    server.Handle("/radio", GatedIcyStream(testenv::ReadFile(mp3), 2048, std::vector<std::string>(70, c.meta), &opened));
    ClearSpoken();
    Playlist = {Utf8ToWide(server.Url("/radio"))};
    PlayerState.current_index = -1;
    PlayTrack(0, true);
    ASSERT_TRUE(PumpUntil([&] {
      return PlayerState.output_stream != 0 && !PlayerState.track_change_busy &&
             Spoken().find(c.said) != std::string::npos;
    })) << Spoken();
    // Two more blocks repeating it, each handled.
    for (int more = 0; more < 2; ++more) {
      const int before = g_meta_messages;
      ++opened;
      ASSERT_TRUE(PumpUntil([&] { return g_meta_messages > before; }));
    }
    EXPECT_EQ(Occurrences(Spoken(), c.said), 1) << Spoken();
    const auto history = Database::LoadSongHistory();
    ASSERT_EQ(history.size(), 1u) << c.said;
    EXPECT_EQ(WideToUtf8(history[0].title), c.said);
    Stop();
  }
  Database::Close();
}

}  // namespace
