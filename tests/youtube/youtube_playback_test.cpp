// YouTube playback on the real audio layer (the no-sound device), with a
// fake video engine and a fake yt-dlp that writes generated media: the
// stream, the swap to the cached file, cached plays, the refresh cycle, and
// what must not happen (a stale swap, a second fill, a broken file found for
// ever, a refused id reaching a path).
#include <gtest/gtest.h>
#include <fmt/printf.h>
#include <sys/stat.h>

#include <signal.h>

#include <algorithm>
#include <sstream>

#include <string>
#include <vector>

#include "base/text.h"
#include "core/playback_events.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/video_engine_ops.h"
#include "player/open_items.h"
#include "player/transport.h"
#include "tests/player/playback_fixture.h"
#include "tests/support/fake_ytdlp.h"
#include "tests/support/wait.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/process.h"
#include "video/video_engine.h"
#include "youtube/video_mode.h"
#include "youtube/youtube_cache.h"
#include "youtube/youtube_playback.h"
#include "youtube/ytdlp.h"

namespace {

// The video engine as the YouTube code and PlayUrl see it.
struct FakeVideo {
  bool available = true;
  bool initOk = true;
  bool playOk = true;
  double position = 0;
  std::vector<std::wstring> played;
  std::vector<bool> audioOnly;
  int stops = 0;
};
FakeVideo g_video;

const YouTubeVideoEngine kFakeEngine = {
    [] { return g_video.available; },
    [] { return g_video.initOk; },
    [](bool on) { g_video.audioOnly.push_back(on); },
    [] { ++g_video.stops; },
    [] { return g_video.position; },
};

void InstallFakeVideo() {
  g_video = FakeVideo{};
  SetYouTubeVideoEngineForTesting(&kFakeEngine);
  VideoEngineOps ops;
  ops.isAvailable = [] { return g_video.available; };
  ops.playUrl = [](const std::wstring& url) {
    if (!g_video.playOk) return false;
    g_video.played.push_back(url);
    // As the real engine's open does: the host shows, the item changed.
    PlayerState.mode = kModeVideo;
    PlayerState.video_shown = true;
    NotifyPlaybackEvent(PlaybackEvent::ItemChanged);
    return true;
  };
  ops.stop = [] { ++g_video.stops; };
  ops.leaveVideoLayout = [] {};
  // As the real engine's Stop does: the video lets go of its item.
  ops.playback.stop = [] {
    ++g_video.stops;
    PlayerState.mode = kModeNone;
    PlayerState.video_shown = false;
  };
  SetVideoEngineOps(ops);
}

std::string CachePath(const std::string& id, const std::string& ext) {
  return WideToUtf8(GetYouTubeCacheFolder()) + "/yt-" + id + ext;
}

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class YouTubePlayback : public playtest::PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    InstallFakeVideo();
    SetYouTubeVideoMode(false);
    m4a_ = playtest::Tone("long.m4a", 60, "-c:a aac");
  }
  void TearDown() override {
    // A worker that a failed test left running must not report into the next one.
    for (const std::wstring& id : ids_) FillDelivered(id);
    ClearYouTubeCache();
    SetYtdlpPath(L"");
    SetYouTubeVideoEngineForTesting(nullptr);
    PlaybackTest::TearDown();
  }
  // A fresh id for each case: the cache folder is shared by the process.
  std::wstring NewId() {
    static int made = 0;
    ids_.push_back(L"vid_" + std::to_wstring(++made));
    return ids_.back();
  }
  void UseFake(const testenv::FakeYtdlp& fake) { SetYtdlpPath(Utf8ToWide(fake.path())); }
  // Waits until the fill of id has ended and what it posted was delivered.
  bool FillDelivered(const std::wstring& id) {
    const bool ended = testenv::WaitUntil([&] { return BeginCacheFill(id); });
    if (ended) EndCacheFill(id);
    Pump();
    return ended;
  }
  // What was said, once the queued speech has been flushed.
  std::string Spoken() {
    Pump();
    return PlaybackTest::Spoken();
  }
  std::string m4a_;
  std::vector<std::wstring> ids_;
};

TEST_F(YouTubePlayback, FirstPlayStreamsThenSwapsToTheCachedFileAtThePosition) {
  struct Case {
    double position;
    bool seeks;
  };
  for (const Case c : {Case{0.5, false}, Case{1.0, false}, Case{42.0, true}}) {
    SCOPED_TRACE(c.position);
    testenv::FakeYtdlp fake({"", "", "m4a", m4a_});
    UseFake(fake);
    ClearSpoken();
    Playlist = {Utf8ToWide(playtest::Tone("entry.wav", 2))};
    PlayTrack(0, true);
    const std::wstring id = NewId();
    g_video = FakeVideo{};
    g_video.position = c.position;

    ASSERT_TRUE(PlayYouTubeVideo(id));
    ASSERT_EQ(g_video.played, std::vector<std::wstring>{MakeWatchUrl(id)});
    EXPECT_TRUE(IsYouTubeAddress(MakeWatchUrl(id)));
    EXPECT_EQ(g_video.audioOnly, std::vector<bool>{true});
    EXPECT_FALSE(PlayerState.video_shown);
    // The stream is no playlist entry: nothing is stored under the one before.
    EXPECT_EQ(PlayerState.current_index, -1);
    EXPECT_NE(Spoken().find("Streaming, effects will activate shortly"), std::string::npos);

    ASSERT_TRUE(FillDelivered(id));
    ASSERT_EQ(PlayerState.mode, kModeAudio);
    EXPECT_EQ(YouTubeCacheFileInUse(), Utf8ToWide(CachePath(WideToUtf8(id), ".m4a")));
    EXPECT_EQ(g_video.stops, 1);
    EXPECT_EQ(g_video.audioOnly, (std::vector<bool>{true, false}));
    EXPECT_NE(Spoken().find("Effects activated"), std::string::npos);
    EXPECT_TRUE(testenv::Exists(CachePath(WideToUtf8(id), ".v2")));
    if (c.seeks) {
      EXPECT_GE(GetPlaybackPosition(), 42.0);
      EXPECT_LT(GetPlaybackPosition(), 55.0);
    } else {
      EXPECT_LT(GetPlaybackPosition(), 30.0);
    }
    EXPECT_EQ(fake.Runs(), 1);
  }
}

TEST_F(YouTubePlayback, WhatTheUserChoseWhileStreamingIsNotReplacedAndTheFileStays) {
  const std::string tone = playtest::Tone("other.wav", 5);
  struct Case {
    const char* name;
    void (*choose)(const std::wstring& other, const std::string& tone);
  };
  const Case cases[] = {
      {"second video", [](const std::wstring& other, const std::string&) { PlayYouTubeVideo(other); }},
      {"local file", [](const std::wstring&, const std::string& t) { PlayFile(Utf8ToWide(t)); }},
      {"stop", [](const std::wstring&, const std::string&) { Stop(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first fill holds until the choice is made.
    testenv::FakeYtdlp fake({"", "", "m4a", m4a_, "while [ ! -e \"$d/go\" ]; do sleep 0.01; done"});
    UseFake(fake);
    g_video = FakeVideo{};
    ClearSpoken();
    const std::wstring first = NewId();
    const std::wstring other = NewId();
    ASSERT_TRUE(PlayYouTubeVideo(first));
    c.choose(other, tone);
    const int modeAfterChoice = PlayerState.mode;
    testenv::WriteFile(fake.dir() + "/go", "");
    ASSERT_TRUE(FillDelivered(first));
    ASSERT_TRUE(FillDelivered(other));
    EXPECT_TRUE(testenv::Exists(CachePath(WideToUtf8(first), ".m4a")));
    if (std::string(c.name) == "second video") {
      // The second video's own fill does swap it in; the first never does.
      EXPECT_EQ(g_video.played.back(), MakeWatchUrl(other));
      EXPECT_EQ(YouTubeCacheFileInUse(), Utf8ToWide(CachePath(WideToUtf8(other), ".m4a")));
      EXPECT_EQ(Occurrences(Spoken(), "Effects activated"), 1);
    } else {
      EXPECT_EQ(PlayerState.mode, modeAfterChoice);
      EXPECT_EQ(YouTubeCacheFileInUse(), L"");
      EXPECT_EQ(Spoken().find("Effects activated"), std::string::npos);
    }
    Stop();
  }
}

// The video engine fails the stream while its audio is still being fetched:
// the audio plays once it is in (or the failure is said), and the entry the
// user left is never played again.
TEST_F(YouTubePlayback, AFailedStreamFallsBackToItsAudioAndNeverReplaysTheEntryLeft) {
  struct Case {
    bool fillWritesAFile;
    const char* said;
    int mode;
  };
  for (const Case c : {Case{true, "! Playing\n", kModeAudio}, Case{false, "! Failed to play this video\n", kModeNone}}) {
    SCOPED_TRACE(c.said);
    // The fill holds until the stream has failed.
    const std::string hold = "while [ ! -e \"$d/go\" ]; do sleep 0.01; done";
    testenv::FakeYtdlp fake(c.fillWritesAFile ? testenv::FakeYtdlpOptions{"", "", "m4a", m4a_, hold}
                                              : testenv::FakeYtdlpOptions{"", hold});
    UseFake(fake);
    g_video = FakeVideo{};
    Playlist = {Utf8ToWide(playtest::Tone("episode.wav", 5))};
    PlayTrack(0, true);
    const std::wstring id = NewId();
    ASSERT_TRUE(PlayYouTubeVideo(id));
    ASSERT_NE(Spoken().find("Streaming, effects will activate shortly"), std::string::npos);
    ClearSpoken();
    playtest::Commands().clear();

    // As the engine reports a stream it could not play.
    ASSERT_TRUE(PostMainMessage(MSG_VIDEO_EVENT, kVideoLoadFailed, 0));
    Pump();
    EXPECT_EQ(Spoken(), "! Failed to load video, Downloading audio\n");
    testenv::WriteFile(fake.dir() + "/go", "");
    ASSERT_TRUE(FillDelivered(id));
    EXPECT_EQ(Spoken(), "! Failed to load video, Downloading audio\n" + std::string(c.said));
    EXPECT_EQ(PlayerState.mode, c.mode);
    EXPECT_EQ(PlayerState.current_index, -1);
    EXPECT_EQ(playtest::Commands(), std::vector<std::string>{});
    EXPECT_EQ(YouTubeCacheFileInUse(),
              c.fillWritesAFile ? Utf8ToWide(CachePath(WideToUtf8(id), ".m4a")) : std::wstring());
    Stop();
  }
}

TEST_F(YouTubePlayback, CachedPlaysComeFromTheFileWithoutRunningYtdlp) {
  testenv::FakeYtdlp fake({"", "", "m4a", m4a_});
  UseFake(fake);
  // With a marker, and without one but carrying chapters: no refresh either way.
  const std::string chaptered = playtest::Tone(
      "chapters.opus", 3, "-c:a libopus -metadata CHAPTER001=00:00:00.000 -metadata CHAPTER001NAME=Intro");
  struct Case {
    std::string source;
    std::string ext;
    bool marker;
  };
  for (const Case& c : {Case{m4a_, ".m4a", true}, Case{chaptered, ".opus", false}}) {
    SCOPED_TRACE(c.ext);
    const std::wstring id = NewId();
    const std::string file = CachePath(WideToUtf8(id), c.ext);
    ASSERT_TRUE(testenv::WriteFile(file, testenv::ReadFile(c.source)));
    if (c.marker) WriteCacheMarker(id);
    ClearSpoken();
    g_video = FakeVideo{};
    ASSERT_TRUE(PlayYouTubeVideo(id));
    EXPECT_NE(Spoken().find("Playing from cache"), std::string::npos);
    EXPECT_EQ(PlayerState.mode, kModeAudio);
    EXPECT_EQ(YouTubeCacheFileInUse(), Utf8ToWide(file));
    EXPECT_TRUE(g_video.played.empty());
    EXPECT_TRUE(HasCacheMarker(id));
    EXPECT_FALSE(StartCacheRefreshIfNeeded(id));
  }
  EXPECT_EQ(fake.Runs(), 0);
}

TEST_F(YouTubePlayback, AnOldFileWithoutChaptersIsRefreshedOnceThenReplaced) {
  testenv::FakeYtdlp fake({"", "", "m4a", m4a_});
  UseFake(fake);
  const std::wstring id = NewId();
  const std::string old = CachePath(WideToUtf8(id), ".mp3");
  ASSERT_TRUE(testenv::WriteFile(old, testenv::ReadFile(playtest::Tone("old.mp3", 3, "-c:a libmp3lame"))));

  ASSERT_TRUE(PlayYouTubeVideo(id));
  const std::string refresh = CachePath(WideToUtf8(id), ".refresh.m4a");
  ASSERT_TRUE(testenv::WaitUntil([&] { return testenv::Exists(refresh); }));
  const std::vector<std::string> args = fake.LastArgs();
  EXPECT_NE(std::find(args.begin(), args.end(), "--no-overwrites"), args.end());
  // While the refresh file waits, no second refresh starts.
  ASSERT_TRUE(testenv::WaitUntil([&] { return !StartCacheRefreshIfNeeded(id) && fake.Runs() == 1; }));
  EXPECT_FALSE(HasCacheMarker(id));

  ClearSpoken();
  ASSERT_TRUE(PlayYouTubeVideo(id));
  EXPECT_NE(Spoken().find("Playing from cache"), std::string::npos);
  EXPECT_FALSE(testenv::Exists(old));
  EXPECT_FALSE(testenv::Exists(refresh));
  EXPECT_EQ(YouTubeCacheFileInUse(), Utf8ToWide(CachePath(WideToUtf8(id), ".m4a")));
  EXPECT_TRUE(HasCacheMarker(id));
  EXPECT_EQ(fake.Runs(), 1);
}

TEST_F(YouTubePlayback, ABrokenCachedFileIsDeletedWithItsMarkerAndStreamedAgain) {
  testenv::FakeYtdlp fake({"", "", "m4a", m4a_, "while [ ! -e \"$d/go\" ]; do sleep 0.01; done"});
  UseFake(fake);
  const std::wstring id = NewId();
  const std::string file = CachePath(WideToUtf8(id), ".m4a");
  ASSERT_TRUE(testenv::WriteFile(file, "not audio at all"));
  WriteCacheMarker(id);

  ASSERT_TRUE(PlayYouTubeVideo(id));
  EXPECT_TRUE(playtest::Boxes().empty());
  EXPECT_EQ(g_video.played.size(), 1u);
  EXPECT_FALSE(testenv::Exists(file));
  EXPECT_FALSE(HasCacheMarker(id));
  testenv::WriteFile(fake.dir() + "/go", "");
  ASSERT_TRUE(FillDelivered(id));
  EXPECT_EQ(YouTubeCacheFileInUse(), Utf8ToWide(file));
  EXPECT_NE(Spoken().find("Effects activated"), std::string::npos);
}

TEST_F(YouTubePlayback, TwoPressesWhileStreamingRunOneFill) {
  testenv::FakeYtdlp fake({"", "", "m4a", m4a_, "while [ ! -e \"$d/go\" ]; do sleep 0.01; done"});
  UseFake(fake);
  const std::wstring id = NewId();
  ASSERT_TRUE(PlayYouTubeVideo(id));
  ASSERT_TRUE(testenv::WaitUntil([&] { return fake.Runs() == 1; }));
  ASSERT_TRUE(PlayYouTubeVideo(id));
  EXPECT_EQ(g_video.played.size(), 2u);
  testenv::WriteFile(fake.dir() + "/go", "");
  ASSERT_TRUE(FillDelivered(id));
  EXPECT_EQ(fake.Runs(), 1);
  EXPECT_EQ(Occurrences(Spoken(), "Effects activated"), 1);
  EXPECT_EQ(PlayerState.mode, kModeAudio);
}

// The fill's yt-dlp hangs, with children that keep its output open: at exit
// the run ends with all of them, and the fill reports as any failed one does.
TEST_F(YouTubePlayback, AHungFillEndsWithItsWholeGroupAtExit) {
  testenv::FakeYtdlp fake({"", "", "m4a", m4a_,
                           "echo $$ >> \"$d/pids\"; sleep 600 & echo $! >> \"$d/pids\"; sleep 600 & echo $! >> "
                           "\"$d/pids\"; wait"});
  UseFake(fake);
  const std::wstring id = NewId();
  ASSERT_TRUE(PlayYouTubeVideo(id));
  std::vector<pid_t> pids;
  ASSERT_TRUE(testenv::WaitUntil([&] {
    pids.clear();
    std::istringstream in(testenv::ReadFile(fake.dir() + "/pids"));
    for (long pid; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
    return pids.size() == 3;
  }));
  EXPECT_GE(KillRunningProcesses(), 1);
  ASSERT_TRUE(FillDelivered(id));
  EXPECT_FALSE(testenv::Exists(CachePath(WideToUtf8(id), ".m4a")));
  for (const pid_t pid : pids) {
    EXPECT_TRUE(testenv::WaitUntil([&] {
      return kill(pid, 0) != 0 ||
             testenv::ReadFile("/proc/" + std::to_string(pid) + "/stat").find(") Z") != std::string::npos;
    })) << pid;
  }
  // The stream would go on without effects; something else is chosen, as a user would.
  NotifyPlaybackEvent(PlaybackEvent::ItemChanged);
}

TEST_F(YouTubePlayback, VideoModePlaysTheWatchPageThroughTheVideoEngine) {
  testenv::FakeYtdlp fake({"", "", "m4a", m4a_});
  UseFake(fake);
  SetYouTubeVideoMode(true);
  const std::wstring id = NewId();
  ASSERT_TRUE(PlayYouTubeVideo(id));
  EXPECT_EQ(g_video.played, std::vector<std::wstring>{MakeWatchUrl(id)});
  EXPECT_NE(Spoken().find("Playing video"), std::string::npos);
  EXPECT_TRUE(g_video.audioOnly.empty());
  g_video.playOk = false;
  ClearSpoken();
  EXPECT_FALSE(PlayYouTubeVideo(id));
  EXPECT_NE(Spoken().find("Failed to load video"), std::string::npos);
  EXPECT_EQ(fake.Runs(), 0);
  SetYouTubeVideoMode(false);
}

// Without the video engine the audio is downloaded on the fill's worker: the
// call returns with "Downloading audio" said while the tool still runs, and
// the file plays when it is in, unless something else was chosen meanwhile.
TEST_F(YouTubePlayback, WithoutTheVideoEngineTheAudioIsDownloadedOnAWorkerThenPlayed) {
  g_video.available = false;
  // The fake notes that it started, then waits for the test.
  const std::string look = "touch \"$d/started\"\nwhile [ ! -e \"$d/go\" ]; do sleep 0.01; done";
  const std::string tone = playtest::Tone("chosen.wav", 5);
  struct Case {
    const char* name;
    bool chooseOther;
  };
  for (const Case c : {Case{"played", false}, Case{"another item chosen", true}}) {
    SCOPED_TRACE(c.name);
    testenv::FakeYtdlp fake({"", "", "m4a", m4a_, look});
    UseFake(fake);
    ClearSpoken();
    const std::wstring id = NewId();
    ASSERT_TRUE(PlayYouTubeVideo(id));
    ASSERT_TRUE(testenv::WaitUntil([&] { return testenv::Exists(fake.dir() + "/started"); }));
    // Heard while the tool still runs: it ends only once "go" is written.
    EXPECT_NE(Spoken().find("Downloading audio"), std::string::npos);
    if (c.chooseOther) {
      Playlist = {Utf8ToWide(tone)};
      PlayTrack(0, true);
    }
    ASSERT_TRUE(testenv::WriteFile(fake.dir() + "/go", ""));
    ASSERT_TRUE(FillDelivered(id));
    EXPECT_EQ(PlayerState.mode, kModeAudio);
    EXPECT_EQ(YouTubeCacheFileInUse().empty(), c.chooseOther);
    EXPECT_EQ(Spoken().find("Playing") != std::string::npos, !c.chooseOther);
    EXPECT_FALSE(FindCachedAudio(id).empty());
    EXPECT_TRUE(g_video.played.empty());
  }
  testenv::FakeYtdlp nothing({""});
  UseFake(nothing);
  ClearSpoken();
  const std::wstring id = NewId();
  EXPECT_TRUE(PlayYouTubeVideo(id));
  ASSERT_TRUE(FillDelivered(id));
  EXPECT_NE(Spoken().find("Failed to play this video"), std::string::npos);
}

TEST_F(YouTubePlayback, IdsThatCouldNameAnotherPathAreRefusedBeforeAnyRunOrDelete) {
  testenv::FakeYtdlp fake({"", "", "m4a", m4a_});
  UseFake(fake);
  const std::string folder = WideToUtf8(GetYouTubeCacheFolder());
  ASSERT_TRUE(testenv::WriteFile(folder + "/../x.m4a", "keep"));
  for (const wchar_t* id : {L"../x", L"a/b", L"", L"a b", L"a%b"}) {
    SCOPED_TRACE(WideToUtf8(id));
    EXPECT_FALSE(PlayYouTubeVideo(id));
    std::wstring path;
    EXPECT_FALSE(EnsureCachedAudio(id, path));
    EXPECT_EQ(FindCachedAudio(id), L"");
    EXPECT_EQ(GetCacheMarkerPath(id), L"");
    EXPECT_FALSE(StartCacheRefreshIfNeeded(id));
    DiscardCachedAudio(id);
    ApplyPendingCacheRefresh(id);
  }
  EXPECT_EQ(fake.Runs(), 0);
  EXPECT_EQ(testenv::ReadFile(folder + "/../x.m4a"), "keep");
  EXPECT_TRUE(g_video.played.empty());
}

TEST_F(YouTubePlayback, ClearingCountsOnlyCacheFilesAndKeepsThePlayingOne) {
  const std::string folder = WideToUtf8(GetYouTubeCacheFolder());
  const std::wstring id = NewId();
  const std::string playing = CachePath(WideToUtf8(id), ".m4a");
  ASSERT_TRUE(testenv::WriteFile(playing, testenv::ReadFile(m4a_)));
  WriteCacheMarker(id);
  ASSERT_TRUE(testenv::WriteFile(folder + "/yt-other.webm", "12345"));
  ASSERT_TRUE(testenv::WriteFile(folder + "/notes.txt", "123"));
  ASSERT_TRUE(testenv::WriteFile(folder + "/yt-nodot", "123"));
  ASSERT_EQ(mkdir((folder + "/yt-folder.d").c_str(), 0700), 0);
  const std::uint64_t size = GetYouTubeCacheSize();
  EXPECT_EQ(size, testenv::ReadFile(playing).size() + 5u);

  ASSERT_TRUE(PlayYouTubeVideo(id));
  std::vector<std::string> boxes;
  ShellOps ops = GetShellOps();
  static std::vector<std::string>* seen;
  seen = &boxes;
  ops.messageBox = [](const std::wstring& text, const std::wstring& caption, MessageIcon, bool yesNo) {
    seen->push_back(WideToUtf8(caption) + "|" + WideToUtf8(text));
    return yesNo ? 6 : 1;
  };
  SetShellOps(ops);
  ClearYouTubeCacheCommand(0, 0);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "Clear YouTube cache|Clear all cached YouTube audio?\n\n" +
                          fmt::sprintf("%.1f", static_cast<double>(size) / 1048576.0) + " MB");
  // The marker and the other video go; the playing file stays and is not counted.
  EXPECT_EQ(boxes[1], "Clear YouTube cache|Removed 2 cached files.");
  EXPECT_TRUE(testenv::Exists(playing));
  EXPECT_FALSE(testenv::Exists(folder + "/yt-other.webm"));
  EXPECT_TRUE(testenv::Exists(folder + "/notes.txt"));
  EXPECT_TRUE(testenv::Exists(folder + "/yt-nodot"));
  EXPECT_TRUE(testenv::Exists(folder + "/yt-folder.d"));
  rmdir((folder + "/yt-folder.d").c_str());
}

}  // namespace
