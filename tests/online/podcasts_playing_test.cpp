// Playing from the Podcasts dialog with the real audio engine on a fake
// device, the episodes and chapters file on a loopback server: Enter plays
// the selection at once, the first episode's chapters fetched once and kept for
// that item only, a double click plays one episode without them, a preview
// plays a hit's first episode.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "online/podcasts_dialog.h"
#include "platform/audiolib/bass.h"
#include "platform/desktop/dialog_job.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"
#include "platform/net/hosts.h"
#include "player/audio_engine.h"
#include "player/chapters.h"
#include "player/open_items.h"
#include "player/transport.h"
#include "tests/online/podcasts_fixture.h"
#include "tests/support/posted_messages.h"
#include "tests/online/tone_mp3.h"
#include "tests/support/http_server.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

// Playlist entries are wide strings, so expected URLs go through the same UTF-8 conversion.
std::wstring W(const std::string& s) { return Utf8ToWide(s); }

// As the main window does.
LRESULT Receiver(unsigned msg, WPARAM wParam, LPARAM lParam) {
  // Speech reaches the capture file only when this flush post is delivered, which is why Said()
  // delivers first.
  if (msg == MSG_FLUSH_SPEECH) FlushSpeechQueue();
  if (msg == MSG_ITEM_OPENED) ItemOpenedMessage(wParam, lParam);
  return 0;
}

// Item i gets the title "Episode i" and the enclosure <base>/e<i>.mp3, with `extra` inside every
// item. Feed(3, Base()) gives e1.mp3 to e3.mp3, the three paths PodcastsPlaying serves.
std::string Feed(int episodes, const std::string& base, const std::string& extra = "") {
  std::string xml = "<?xml version=\"1.0\"?><rss><channel><title>Show</title>";
  for (int i = 1; i <= episodes; ++i)
    xml += "<item><title>Episode " + std::to_string(i) + "</title><enclosure url=\"" + base + "/e" +
           std::to_string(i) + ".mp3\" type=\"audio/mpeg\"/>" + extra + "</item>";
  return xml + "</channel></rss>";
}

struct Podcasts : PodcastsFixture {
  void SetUp() override {
    StartPodcasts("podcasts-play", &Receiver, [] {});
  }
  // The open PlayTrack started has ended with entry `index` playing.
  bool PlayingEntry(int index) {
    // Posts are delivered on each poll, since the open's end comes back as a post. This returns
    // false if the wait gives up first.
    return testenv::WaitUntil([&] {
      testposts::DeliverAll();
      return !PlayerState.opening && PlayerState.current_index == index && PlayerState.output_stream != 0;
    });
  }
};

struct PodcastsPlaying : Podcasts {
  static const std::string& Mp3() { return ToneMp3(20); }
  void SetUp() override {
    Podcasts::SetUp();
    // An empty read means the tone file is missing, and every play would fail, so the test stops
    // here.
    const std::string mp3 = testenv::ReadFile(Mp3());
    ASSERT_FALSE(mp3.empty());
    // All three episodes serve the same bytes with range support, so the test tells them apart
    // only by URL and request counts.
    for (const char* path : {"/e1.mp3", "/e2.mp3", "/e3.mp3"})
      server.Handle(path, testhttp::RespondWithRanges(mp3, "audio/mpeg"));
    // Two chapters, the second titled "Talk" at startTime 5. The tests check the count of 2 and
    // that title.
    server.Handle("/chapters.json",
                  testhttp::Respond(200, "{\"version\":\"1.2.0\",\"chapters\":[{\"startTime\":0,\"title\":\"Intro\"},"
                                         "{\"startTime\":5,\"title\":\"Talk\"}]}"));
    // The fake device must be configured before InitAudio. TearDown clears it only after
    // ShutdownAudio.
    BASS_SetConfigPtr(TB_CONFIG_FAKE_DEVICES, "*Speakers");
    ASSERT_TRUE(InitAudio());
    // These are reset so a previous test's playlist or state cannot already satisfy PlayingEntry.
    Playlist.clear();
    PlayerState = PlayerStateRecord{};
  }
  void TearDown() override {
    // Playback stops before the engine shuts down, and both happen before the base teardown closes
    // the speech queue and database.
    Stop();
    ShutdownAudio();
    BASS_SetConfigPtr(TB_CONFIG_FAKE_DEVICES, nullptr);
    Podcasts::TearDown();
  }
  void LoadWithChapters() {
    // Every item points at the same chapters file. The tests show it fetched only for the first
    // item played.
    server.Handle("/feed.xml", testhttp::Respond(200, Feed(3, Base(), "<podcast:chapters url=\"" +
                                                                           Url("/chapters.json") +
                                                                           "\" type=\"application/json+chapters\"/>")));
    ASSERT_TRUE(LoadEpisodes(state, W(Url("/feed.xml"))));
    // Discards the loading speech so later Said() calls hold only what the test caused.
    Said();
  }
};

TEST_F(PodcastsPlaying, EnterPlaysTheSelectionInOrderWithTheFirstOnesChaptersFetchedOnce) {
  LoadWithChapters();
  // Rows 0 and 2 give e1 and e3, in that order.
  PlaySelectedEpisodes(state, {0, 2});
  ASSERT_TRUE(PlayingEntry(0));
  EXPECT_EQ(Playlist, (std::vector<std::wstring>{W(Url("/e1.mp3")), W(Url("/e3.mp3"))}));
  EXPECT_EQ(server.RequestCount("/chapters.json"), 1);
  ASSERT_EQ(GetChapters().size(), 2u);
  EXPECT_EQ(GetChapters()[1].title, L"Talk");
  EXPECT_NE(Said().find("! Playing 2 episodes\n"), std::string::npos);

  // A double click plays the one row, without chapters.
  PlayEpisodeAt(state, 1);
  // The single row replaces the playlist, so it plays as entry 0.
  ASSERT_TRUE(PlayingEntry(0));
  EXPECT_EQ(Playlist, std::vector<std::wstring>{W(Url("/e2.mp3"))});
  // Still 1: this play fetched no chapters.
  EXPECT_EQ(server.RequestCount("/chapters.json"), 1);
  EXPECT_TRUE(GetChapters().empty());
  EXPECT_NE(Said().find("! Playing\n"), std::string::npos);
  // An empty selection and row 7, past the three episodes, both leave the e2 playlist as it was.
  PlaySelectedEpisodes(state, {});
  PlayEpisodeAt(state, 7);
  EXPECT_EQ(Playlist, std::vector<std::wstring>{W(Url("/e2.mp3"))});
}

// A held chapters file holds nothing: the episode plays at once, its
// chapters fetched beside on a worker are used when they come, and a
// playlist replaced meanwhile keeps its own.
TEST_F(PodcastsPlaying, AHeldChaptersFileDoesNotHoldThePlay) {
  LoadWithChapters();
  testenv::Gate answers[2];
  std::atomic<int> asked{0};
  // Each request takes a number. The first waits on answers[0], and any later one on answers[1];
  // std::min keeps a third request inside the array.
  server.Handle("/chapters.json", [&](const testhttp::Request& req, testhttp::Connection& c) {
    const int n = asked++;
    answers[std::min(n, 1)].Wait();
    testhttp::Respond(200, "{\"chapters\":[{\"startTime\":0,\"title\":\"Intro\"},{\"startTime\":5,\"title\":\"Talk\"}]}")(
        req, c);
  });
  DialogJob window;
  // With a job set, the chapters fetch runs on a worker thread while the play goes ahead.
  state.job = &window;
  PlaySelectedEpisodes(state, {0, 2});
  EXPECT_NE(Said().find("! Playing 2 episodes\n"), std::string::npos);
  ASSERT_TRUE(PlayingEntry(0));
  // The fetch has reached the server and is held there, yet the episode already plays.
  ASSERT_TRUE(testenv::WaitUntil([&] { return asked.load() == 1; }));
  EXPECT_EQ(BASS_ChannelIsActive(PlayerState.output_stream), BASS_ACTIVE_PLAYING);
  EXPECT_TRUE(GetChapters().empty());
  EXPECT_EQ(Playlist, (std::vector<std::wstring>{W(Url("/e1.mp3")), W(Url("/e3.mp3"))}));
  // The chapters arrive as a post, so the wait delivers posts on each poll.
  answers[0].Open();
  ASSERT_TRUE(testenv::WaitUntil([] {
    testposts::DeliverAll();
    return GetChapters().size() == 2u;
  }));
  EXPECT_EQ(GetChapters()[1].title, L"Talk");
  EXPECT_EQ(PlayerState.current_index, 0);

  // Replaced while the file is fetched: the newer playlist stands, without them.
  Stop();
  // Row 1's play starts a second chapters fetch, which waits on answers[1].
  PlaySelectedEpisodes(state, {1});
  ASSERT_TRUE(testenv::WaitUntil([&] { return asked.load() == 2; }));
  // The playlist is replaced with e3 while e2's chapters are still held.
  PlayEpisodeAt(state, 2);
  ASSERT_TRUE(PlayingEntry(0));
  answers[1].Open();
  ASSERT_TRUE(testenv::WaitUntil([] {
    testposts::DeliverAll();
    return DialogJobThreadsRunning() == 0;
  }));
  // Delivers whatever the released fetch posted, so the checks below see its effect, if any.
  testposts::DeliverAll();
  EXPECT_EQ(Playlist, std::vector<std::wstring>{W(Url("/e3.mp3"))});
  EXPECT_TRUE(GetChapters().empty());
  // `state` outlives the local `window`, so the pointer is cleared before the window goes.
  state.job = nullptr;
  Said();
}

TEST_F(PodcastsPlaying, AFirstEnclosureThatFailsPlaysTheSecondWithoutTheFirstOnesChapters) {
  LoadWithChapters();
  // e1 now answers 404, so the open moves on to the second entry.
  server.Handle("/e1.mp3", testhttp::Respond(404, "gone"));
  PlaySelectedEpisodes(state, {0, 1});
  ASSERT_TRUE(PlayingEntry(1));
  // Fetched once for the first episode, and not applied to the second, which played instead.
  EXPECT_EQ(server.RequestCount("/chapters.json"), 1);
  EXPECT_TRUE(GetChapters().empty());
  Said();
}

TEST_F(PodcastsPlaying, PreviewPlaysTheFirstEpisodeOfTheHitsFeed) {
  // Two hits: "Show" with /feed.xml, and "Empty" whose /none.xml has no handler on the server.
  server.Handle("/search", testhttp::Respond(200, "{\"results\":[{\"collectionName\":\"Show\",\"artistName\":\"Ann\","
                                                  "\"feedUrl\":\"" + Url("/feed.xml") + "\"},{\"collectionName\":"
                                                  "\"Empty\",\"feedUrl\":\"" + Url("/none.xml") + "\"}]}"));
  server.Handle("/feed.xml", testhttp::Respond(200, Feed(3, Base())));
  ASSERT_TRUE(SearchPodcasts(state, L"show"));
  Said();
  // Only hit 0's first enclosure, e1, is queued.
  PreviewResult(state, 0);
  ASSERT_TRUE(PlayingEntry(0));
  EXPECT_EQ(Playlist, std::vector<std::wstring>{W(Url("/e1.mp3"))});
  EXPECT_TRUE(state.episodes.empty());  // the dialog's own list is left alone
  const std::string said = Said();
  // The first line said is the loading notice.
  EXPECT_EQ(said.substr(0, said.find('\n') + 1), "! Loading preview\n");
  EXPECT_NE(said.find("! Playing\n"), std::string::npos);
  // Hit 1's feed gives no episodes, so nothing plays and only the two notices are said.
  PreviewResult(state, 1);
  EXPECT_EQ(Said(), "! Loading preview\n! No episodes found\n");
  // Index 2 is past the two hits: nothing is said.
  PreviewResult(state, 2);
  EXPECT_EQ(Said(), "");
}

}  // namespace
