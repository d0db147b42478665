// Opening items and the transport on the real audio layer, driven as the
// main window drives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>

#include "audio/tempo_processor.h"
#include "audio/volume.h"
#include "base/numbers.h"
#include "core/command_ids.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/video_engine_ops.h"
#include "platform/audiolib/bass.h"
#include "platform/desktop/profile.h"
#include "player/info_commands.h"
#include "player/open_items.h"
#include "player/status_bar.h"
#include "player/transport.h"
#include "player/window_title.h"
#include "tests/player/playback_fixture.h"

namespace {

using playtest::Boxes;
using playtest::Commands;
using playtest::ResetDelivered;
using playtest::Tone;

std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

float Attribute(DWORD attrib) {
  float v = -1000.0f;
  BASS_ChannelGetAttribute(PlayerState.output_stream, attrib, &v);
  return v;
}

DWORD Active() { return BASS_ChannelIsActive(PlayerState.output_stream); }

class OpenTest : public playtest::PlaybackTest {};

TEST_F(OpenTest, AFilePlaysThroughTheSoundTouchStreamThatOwnsItsSource) {
  ASSERT_TRUE(PlayFile(W(Tone("two.wav", 2.0))));
  EXPECT_EQ(PlayerState.mode, kModeAudio);
  EXPECT_NE(PlayerState.output_stream, 0u);
  EXPECT_EQ(PlayerState.source_stream, 0u);  // owned by the tempo stream
  EXPECT_NE(PlayerState.tag_channel, 0u);
  EXPECT_FLOAT_EQ(PlayerState.source_rate, 44100.0f);
  EXPECT_FALSE(PlayerState.opening);
  EXPECT_EQ(Active(), BASS_ACTIVE_PLAYING);
  EXPECT_NEAR(GetPlaybackLength(), 2.0, 0.05);
  EXPECT_TRUE(Boxes().empty());

  // The next open frees the old streams, the source with its tempo stream.
  const HSTREAM oldOutput = PlayerState.output_stream;
  const HSTREAM oldSource = PlayerState.tag_channel;
  ASSERT_TRUE(PlayFile(W(Tone("two.wav", 2.0))));
  BASS_CHANNELINFO info{};
  EXPECT_FALSE(BASS_ChannelGetInfo(oldOutput, &info));
  EXPECT_FALSE(BASS_ChannelGetInfo(oldSource, &info));
}

TEST_F(OpenTest, FailuresAreReportedWithTheirReasonUnlessSilent) {
  const std::string dir = testenv::MakeTempDir("bad");
  testenv::WriteFile(dir + "/text.mp3", std::string(4000, 'x'));
  struct Case {
    std::wstring path;
    std::string box;
  } cases[] = {
      {W(dir + "/missing.mp3"), "Tallowbrine|Cannot play file:\nmissing.mp3\n\nCould not open the file."},
      {W(dir + "/text.mp3"), "Tallowbrine|Cannot play file:\ntext.mp3\n\nUnsupported file format."},
      {W(dir + "/film.MKV"),
       "Tallowbrine|Cannot play video file:\nfilm.MKV\n\nThe video playback engine could not be loaded. Please "
       "reinstall Tallowbrine."},
  };
  for (const Case& c : cases) {
    Boxes().clear();
    EXPECT_FALSE(PlayFile(c.path));
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
    EXPECT_EQ(PlayerState.output_stream, 0u);
    EXPECT_FALSE(PlayerState.opening);
  }
  Boxes().clear();
  EXPECT_FALSE(PlayFile(W(dir + "/missing.mp3"), true));
  EXPECT_TRUE(Boxes().empty());
}

std::vector<std::string> g_video_calls;

TEST_F(OpenTest, AnAudioOpenAfterAVideoStopsItAndLeavesVideoMode) {
  VideoEngineOps video;
  video.stop = [] { g_video_calls.push_back("stop"); };
  video.leaveVideoLayout = [] { g_video_calls.push_back("layout"); };
  SetVideoEngineOps(video);
  for (const bool good : {true, false}) {
    g_video_calls.clear();
    PlayerState.mode = kModeVideo;
    PlayerState.video_shown = true;
    const std::string path = good ? Tone("two.wav", 2.0) : testenv::MakeTempDir("v") + "/missing.wav";
    EXPECT_EQ(PlayFile(W(path), true), good);
    EXPECT_EQ(PlayerState.mode, good ? kModeAudio : kModeNone) << good;
    EXPECT_FALSE(PlayerState.video_shown);
    EXPECT_EQ(g_video_calls, (std::vector<std::string>{"stop", "layout"})) << good;
  }
}

TEST_F(OpenTest, AVideoOpenedOverAnAudioItemFreesIt) {
  VideoEngineOps video;
  video.isAvailable = [] { return true; };
  video.playFile = [](const std::wstring&) {
    g_video_calls.push_back("file");
    PlayerState.mode = kModeVideo;
    return true;
  };
  video.playUrl = [](const std::wstring&) {
    g_video_calls.push_back("url");
    PlayerState.mode = kModeVideo;
    return true;
  };
  video.stop = [] { g_video_calls.push_back("stop"); };
  video.leaveVideoLayout = [] {};
  SetVideoEngineOps(video);
  for (const bool url : {false, true}) {
    ASSERT_TRUE(PlayFile(W(Tone("two.wav", 2.0))));
    ASSERT_NE(PlayerState.output_stream, 0u);
    g_video_calls.clear();
    EXPECT_TRUE(url ? PlayUrl(L"https://www.youtube.com/watch?v=abc", true) : PlayFile(L"/m/clip.MKV"));
    EXPECT_EQ(PlayerState.output_stream, 0u) << url;
    EXPECT_EQ(PlayerState.source_stream, 0u) << url;
    EXPECT_EQ(g_video_calls, (std::vector<std::string>{url ? "url" : "file"})) << url;
  }
}

TEST_F(OpenTest, AnMp4WithoutVideoPlaysThroughTheAudioEngine) {
  ASSERT_TRUE(PlayFile(W(Tone("audio.mp4", 1.0, "-c:a aac"))));
  EXPECT_EQ(PlayerState.mode, kModeAudio);
}

TEST(OpenExtensions, AnyCaseOnTheTextFromTheLastDot) {
  struct Case {
    const wchar_t* path;
    bool video, midi;
  };
  for (const Case c : {Case{L"/m/a.MKV", true, false}, Case{L"/m/a.Mpeg", true, false}, Case{L"/m/a.mp4", false, false},
                       Case{L"/m/a.KAR", false, true}, Case{L"/m/a.rmi", false, true}, Case{L"/m/a.mkv.mp3", false, false},
                       Case{L"/m.mid/a", false, false}, Case{L"/m/mid", false, false}}) {
    EXPECT_EQ(HasVideoExtension(c.path), c.video) << c.path;
    EXPECT_EQ(IsMidiFile(c.path), c.midi) << c.path;
  }
}

TEST_F(OpenTest, TempoPitchAndRateReachEveryItemOpened) {
  Settings.Playback.Tempo = 50.0f;
  Settings.Playback.Pitch = 3.0f;
  Settings.Playback.Rate = 1.5f;
  Settings.SoundTouch.SequenceMs = 40;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(PlayFile(W(Tone("two.wav", 2.0))));
    EXPECT_FLOAT_EQ(Attribute(BASS_ATTRIB_TEMPO), 50.0f);
    EXPECT_FLOAT_EQ(Attribute(BASS_ATTRIB_TEMPO_PITCH), 3.0f);
    EXPECT_FLOAT_EQ(Attribute(BASS_ATTRIB_FREQ), 1.5f * 44100.0f);
    EXPECT_FLOAT_EQ(Attribute(BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS), 40.0f);
  }
  GetTempoProcessor()->SetTempo(-20.0f);
  EXPECT_FLOAT_EQ(Attribute(BASS_ATTRIB_TEMPO), -20.0f);
}

// An engine that claims a type and cannot make its stream.
class RefusingEngine : public TempoProcessor {
 public:
  explicit RefusingEngine(int type) : type_(type) {}
  std::uint32_t Create(std::uint32_t, float) override { return 0; }
  void Free() override {}
  void SetTempo(float) override {}
  void SetPitch(float) override {}
  void SetRate(float) override {}
  float GetTempo() const override { return 0; }
  float GetPitch() const override { return 0; }
  float GetRate() const override { return 1; }
  bool IsActive() const override { return false; }
  int GetType() const override { return type_; }
  double GetLengthSeconds() const override { return 0; }
  double GetPositionSeconds() const override { return 0; }
  void SetPositionSeconds(double) override {}
  std::uint32_t GetSourceChannel() const override { return 0; }

 private:
  int type_;
};

TEST_F(OpenTest, AnotherEngineThatFailsFallsBackToSoundTouchSilently) {
  SetTempoEngineFactoryForTesting([](int type) -> std::unique_ptr<TempoProcessor> {
    if (type == 0) return nullptr;  // the real SoundTouch engine
    return std::make_unique<RefusingEngine>(type);
  });
  Settings.Advanced.TempoAlgorithm = 2;
  ASSERT_TRUE(PlayFile(W(Tone("two.wav", 2.0))));
  EXPECT_EQ(GetTempoProcessor()->GetType(), 0);
  EXPECT_EQ(PlayerState.source_stream, 0u);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(OpenTest, ASoundTouchStreamThatCannotBeMadeIsReported) {
  SetTempoEngineFactoryForTesting([](int) -> std::unique_ptr<TempoProcessor> { return std::make_unique<RefusingEngine>(0); });
  EXPECT_FALSE(PlayFile(W(Tone("two.wav", 2.0))));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Tallowbrine|Failed to create tempo stream."});
  EXPECT_EQ(PlayerState.output_stream, 0u);
  EXPECT_EQ(PlayerState.source_stream, 0u);
  EXPECT_EQ(PlayerState.tag_channel, 0u);
}

TEST_F(OpenTest, MidiPlaysThroughTheDefaultSoundFontWithEitherInterpolation) {
  for (const bool sinc : {false, true}) {
    Settings.MIDI.SincInterp = sinc;
    ASSERT_TRUE(PlayFile(W(playtest::MidiFile("note.mid")))) << sinc << " " << (Boxes().empty() ? "" : Boxes()[0]);
    EXPECT_GT(GetPlaybackLength(), 0.3) << sinc;
  }
}

TEST_F(OpenTest, UrlsOtherThanHttpAreRefusedAndFailuresShowTheCutUrlAndCode) {
  EXPECT_FALSE(PlayUrl(L"ftp://127.0.0.1/a.mp3", true));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Tallowbrine|Only http:// and https:// URLs are supported."});

  // Nobody listens on that port: every attempt fails, and the last code is
  // shown once the open, which runs on a worker, has ended.
  Boxes().clear();
  std::vector<bool> ended;
  EXPECT_TRUE(PlayUrl(L"http://127.0.0.1:9/live", false, true, [&](bool opened) { ended.push_back(opened); }));
  EXPECT_TRUE(PlayerState.opening);
  ASSERT_TRUE(PumpUntil([&] { return !ended.empty(); }));
  EXPECT_EQ(ended, std::vector<bool>{false});
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Tallowbrine|Cannot play URL:\nhttp://127.0.0.1:9/live\n\nError: Could not "
                                              "connect to URL. (code 2)"});
  EXPECT_FALSE(PlayerState.opening);
  Boxes().clear();
  ended.clear();
  EXPECT_TRUE(PlayFile(L"HTTP://127.0.0.1:9/live", true, true, [&](bool opened) { ended.push_back(opened); }));
  ASSERT_TRUE(PumpUntil([&] { return !ended.empty(); }));  // routed to PlayUrl, silently
  EXPECT_TRUE(Boxes().empty());

  EXPECT_EQ(UrlOpenErrorText(L"http://127.0.0.1/" + std::wstring(120, L'a'), 40),
            L"Cannot play URL:\nhttp://127.0.0.1/" + std::wstring(83, L'a') +
                L"...\n\nError: Connection timed out. (code 40)");
  EXPECT_EQ(UrlOpenErrorText(L"http://127.0.0.1/s", 2), L"Cannot play URL:\nhttp://127.0.0.1/s\n\nError: Could not connect to URL. (code 2)");
  // Masked before the cut: no part of the password survives.
  EXPECT_EQ(UrlOpenErrorText(L"http://alice:" + std::wstring(95, L'p') + L"@127.0.0.1/s?token=t", 2),
            L"Cannot play URL:\nhttp://***:***@127.0.0.1/s?token=***\n\nError: Could not connect to URL. (code 2)");
  EXPECT_EQ(UrlOpenErrorText(L"http://127.0.0.1/s", 99), L"Cannot play URL:\nhttp://127.0.0.1/s\n\nError: Could not open stream. (code 99)");
}

TEST_F(OpenTest, EndOfTrackParameterFollowsAutoAdvanceAndRepeat) {
  struct Case {
    bool advance;
    int repeat;
    long lParam;
  } cases[] = {{true, 0, 0}, {false, 0, 1}, {false, 1, 0}, {false, 2, 0}};
  for (const Case& c : cases) {
    Settings.Playback.AutoAdvance = c.advance;
    Settings.Playback.RepeatMode = c.repeat;
    SyncEndOfTrackSettings();
    EXPECT_EQ(EndOfTrackLParam(), c.lParam) << c.advance << c.repeat;
  }
}

// --- transport ------------------------------------------------------------------

class TransportTest : public playtest::PlaybackTest {
 protected:
  // A playing item read at `position` after a seek to `from`: at most what
  // the output delivered since the counter's reset has played on.
  static void ExpectPlayedOnFrom(double position, double from) {
    EXPECT_GE(position, from - 0.2);
    EXPECT_LE(position, from + playtest::DeliveredSeconds() + 0.2) << "from " << from;
  }

  void ThreeEntries(double seconds = 2.0) {
    const std::string s = FormatFixed(seconds, 1);
    Playlist = {W(Tone("a" + s + ".wav", seconds)), W(Tone("b" + s + ".wav", seconds)), W(Tone("c" + s + ".wav", seconds))};
  }
};

TEST_F(TransportTest, AThreeEntryPlaylistPlaysThroughToTheEndAndStops) {
  Playlist = {W(Tone("s1.wav", 0.3)), W(Tone("s2.wav", 0.3)), W(Tone("s3.wav", 0.3))};
  PlayTrack(0, true);
  ASSERT_EQ(PlayerState.current_index, 0);
  // Each end posts Next with lParam 0; after the last the item stops at 0, still open.
  ASSERT_TRUE(PumpUntil([] { return Commands().size() >= 3; }));
  EXPECT_EQ(Commands(), (std::vector<std::string>{"204:0", "204:0", "204:0"}));
  EXPECT_EQ(PlayerState.current_index, 2);
  EXPECT_NE(PlayerState.output_stream, 0u);
  EXPECT_NE(Active(), BASS_ACTIVE_PLAYING);
  EXPECT_NEAR(GetPlaybackPosition(), 0.0, 0.01);
}

std::vector<std::pair<int, std::wstring>> g_status;

TEST_F(TransportTest, WithoutAutoAdvanceTheEndSelectsTheNextEntryPausedAndTheStatusBarSaysSo) {
  ShellOps ops = GetShellOps();
  ops.setStatusText = [](int part, const std::wstring& text) { g_status.emplace_back(part, text); };
  SetShellOps(ops);
  SubscribeTitleAndStatusBar();
  Settings.Playback.AutoAdvance = false;
  Playlist = {W(Tone("s1.wav", 0.3)), W(Tone("s2.wav", 0.6))};
  PlayTrack(0, true);
  ASSERT_TRUE(PumpUntil([] { return PlayerState.current_index == 1; }));
  EXPECT_EQ(Commands(), std::vector<std::string>{"204:1"});
  EXPECT_NE(PlayerState.output_stream, 0u);
  EXPECT_NE(Active(), BASS_ACTIVE_PLAYING);
  // The new item, at its start and paused: not the old item's end, playing.
  EXPECT_EQ(CurrentStatusBarTexts().time, L"0:00 / 0:00");
  EXPECT_EQ(CurrentStatusBarTexts().state.substr(0, 6), L"Paused") << CurrentStatusBarTexts().state;
  // Space plays it from there; Stop says stopped.
  PlayPause();
  EXPECT_EQ(Active(), BASS_ACTIVE_PLAYING);
  EXPECT_EQ(CurrentStatusBarTexts().state.substr(0, 7), L"Playing");
  Stop();
  EXPECT_EQ(CurrentStatusBarTexts().state.substr(0, 7), L"Stopped");
}

TEST_F(TransportTest, NextAndPreviousBothPassAnEntryThatCannotOpen) {
  const std::string dir = testenv::MakeTempDir("hole");
  Playlist = {W(Tone("a.wav", 8.0)), W(dir + "/missing.mp3"), W(Tone("c.wav", 8.0))};
  PlayTrack(0, true);
  ASSERT_EQ(PlayerState.current_index, 0);
  NextTrack(true);
  EXPECT_EQ(PlayerState.current_index, 2);
  EXPECT_EQ(Active(), BASS_ACTIVE_PLAYING);
  PreviousTrack();  // at the item's start: the entry before, and past it
  EXPECT_EQ(PlayerState.current_index, 0);
  EXPECT_EQ(Active(), BASS_ACTIVE_PLAYING);
  SkipTracks(2);
  EXPECT_EQ(PlayerState.current_index, 2);
  // A skip back that lands on the missing entry goes on backwards too.
  SkipTracks(-1);
  EXPECT_EQ(PlayerState.current_index, 0);
  EXPECT_EQ(Active(), BASS_ACTIVE_PLAYING);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(TransportTest, NextChoosesByRepeatAndShuffle) {
  ThreeEntries();
  std::deque<std::uint32_t> draws;
  SetShuffleRandomForTesting([&draws] {
    const std::uint32_t v = draws.front();
    draws.pop_front();
    return v;
  });
  struct Case {
    const char* what;
    int repeat;
    bool shuffle;
    int from;
    std::vector<std::uint32_t> draws;
    int expected;  // -1: stopped on the same entry
  } cases[] = {
      {"next", 0, false, 0, {}, 1},
      {"repeat track replays", 1, false, 1, {}, 1},
      {"repeat all wraps", 2, false, 2, {}, 0},
      {"last without repeat stops", 0, false, 2, {}, -1},
      {"shuffle redraws the current entry", 0, true, 1, {4, 7, 6}, 0},
  };
  for (const Case& c : cases) {
    Settings.Playback.RepeatMode = c.repeat;
    Settings.Playback.Shuffle = c.shuffle;
    draws.assign(c.draws.begin(), c.draws.end());
    PlayTrack(c.from, true);
    ASSERT_EQ(PlayerState.current_index, c.from) << c.what;
    NextTrack(true);
    if (c.expected < 0) {
      EXPECT_EQ(PlayerState.current_index, c.from) << c.what;
      EXPECT_NE(Active(), BASS_ACTIVE_PLAYING) << c.what;
      EXPECT_NE(PlayerState.output_stream, 0u) << c.what;
    } else {
      EXPECT_EQ(PlayerState.current_index, c.expected) << c.what;
      EXPECT_EQ(Active(), BASS_ACTIVE_PLAYING) << c.what;
    }
  }
  // Two entries with shuffle always alternate; one entry behaves as plain Next.
  Settings.Playback.RepeatMode = 0;
  Settings.Playback.Shuffle = true;
  SetShuffleRandomForTesting(nullptr);
  Playlist.resize(2);
  PlayTrack(0, true);
  for (int i = 1; i <= 6; ++i) {
    NextTrack(true);
    EXPECT_EQ(PlayerState.current_index, i % 2);
  }
  Playlist.resize(1);
  PlayTrack(0, true);
  NextTrack(true);
  EXPECT_EQ(PlayerState.current_index, 0);
  EXPECT_NE(Active(), BASS_ACTIVE_PLAYING);
}

TEST_F(TransportTest, FailingEntriesAreSkippedSilentlyTenAttemptsAtMost) {
  const std::string dir = testenv::MakeTempDir("gone");
  Playlist.clear();
  for (int i = 0; i < 11; ++i) Playlist.push_back(W(dir + "/missing" + std::to_string(i) + ".mp3"));
  Playlist.push_back(W(Tone("a.wav", 2.0)));
  PlayTrack(0, true);
  EXPECT_EQ(PlayerState.current_index, 9);  // the tenth entry tried
  EXPECT_EQ(PlayerState.output_stream, 0u);
  EXPECT_FALSE(PlayerState.track_change_busy);
  EXPECT_TRUE(Boxes().empty());

  PlayTrack(8, true);  // two failures, then the good entry
  EXPECT_EQ(PlayerState.current_index, 11);
  EXPECT_EQ(Active(), BASS_ACTIVE_PLAYING);

  Settings.Playback.ShowTitleInWindow = true;
  SubscribeTitleAndStatusBar();
  UpdateWindowTitle();
  EXPECT_EQ(CurrentWindowTitle(), L"Tallowbrine - a.wav");
  Playlist = {W(dir + "/alone.mp3")};
  PlayTrack(0, true);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Tallowbrine|Cannot play file:\nalone.mp3\n\nCould not open the file."});
  // Nothing is open now: the title, which the screen reader reads at every return, says so.
  EXPECT_EQ(CurrentWindowTitle(), L"Tallowbrine");
}

TEST_F(TransportTest, PauseKeepsThePositionAndSeeksClamp) {
  CountDeliveredFrames();
  Playlist = {W(Tone("long.wav", 8.0))};
  PlayTrack(0, true);
  const double length = GetPlaybackLength();
  ASSERT_NEAR(length, 8.0, 0.05);
  ResetDelivered();
  SeekTo(5.0);
  Pause();
  EXPECT_EQ(Active(), BASS_ACTIVE_PAUSED);
  const double paused = GetPlaybackPosition();
  ExpectPlayedOnFrom(paused, 5.0);

  // Another stream plays a third of a second meanwhile: the paused one stays put.
  const HSTREAM other = BASS_StreamCreateFile(FALSE, Tone("other.wav", 2.0).c_str(), 0, 0, 0);
  ASSERT_NE(other, 0u);
  ASSERT_TRUE(BASS_ChannelPlay(other, FALSE));
  ASSERT_TRUE(PumpUntil([other] { return BASS_ChannelBytes2Seconds(other, BASS_ChannelGetPosition(other, BASS_POS_BYTE)) >= 0.3; }));
  BASS_StreamFree(other);
  EXPECT_DOUBLE_EQ(GetPlaybackPosition(), paused);

  ResetDelivered();
  PlayPause();
  EXPECT_EQ(Active(), BASS_ACTIVE_PLAYING);
  ExpectPlayedOnFrom(GetPlaybackPosition(), paused);

  ResetDelivered();
  SeekTo(-3.0);
  ExpectPlayedOnFrom(GetPlaybackPosition(), 0.0);
  SeekTo(100.0);
  EXPECT_NEAR(GetPlaybackPosition(), length, 0.2);
  ResetDelivered();
  SeekTo(2.0);
  SeekRelative(-10.0);
  ExpectPlayedOnFrom(GetPlaybackPosition(), 0.0);
  SeekRelative(3.0);  // from what played on since the clamp
  ExpectPlayedOnFrom(GetPlaybackPosition(), 3.0);

  Settings.Playback.RewindOnPauseMs = 2000;
  ResetDelivered();
  SeekTo(1.5);
  Pause();  // two seconds back from what was heard by then
  EXPECT_GE(GetPlaybackPosition(), 0.0);
  EXPECT_LE(GetPlaybackPosition(), std::max(0.0, 1.5 + playtest::DeliveredSeconds() - 2.0) + 0.05);

  Stop();  // the stream stays open at 0, and Play starts it again
  EXPECT_NE(PlayerState.output_stream, 0u);
  EXPECT_NEAR(GetPlaybackPosition(), 0.0, 0.01);
  Play();
  EXPECT_EQ(Active(), BASS_ACTIVE_PLAYING);
}

TEST_F(TransportTest, PreviousRestartsPastThreeSecondsElseGoesBack) {
  ThreeEntries(6.0);
  PlayTrack(1, true);
  // Paused, the position is exactly where the seek put it.
  Pause();
  SeekTo(3.5);
  PreviousTrack();
  EXPECT_EQ(PlayerState.current_index, 1);
  EXPECT_NEAR(GetPlaybackPosition(), 0.0, 0.2);
  SeekTo(2.0);
  PreviousTrack();
  EXPECT_EQ(PlayerState.current_index, 0);
  EXPECT_EQ(Active(), BASS_ACTIVE_PLAYING);
  PreviousTrack();  // the first entry: restarted or opened again, it stays
  EXPECT_EQ(PlayerState.current_index, 0);
  EXPECT_EQ(Active(), BASS_ACTIVE_PLAYING);
}

TEST_F(TransportTest, VolumeClampsToItsLimitsAndMuteSilences) {
  // Legacy volume: the channel attribute carries the volume (the chain's own
  // stage has its tests beside the chain).
  Settings.Advanced.LegacyVolume = true;
  Playlist = {W(Tone("a.wav", 2.0))};
  PlayTrack(0, true);
  struct Case {
    bool amplify;
    float asked;
    float stored;
    const char* spoken;
  } cases[] = {
      {false, 1.3f, 1.0f, "! Volume 100%\n"}, {true, 1.3f, 1.3f, "! Volume 130%\n"}, {true, 9.0f, 4.0f, "! Volume 400%\n"},
      {false, 0.5f, 0.5f, "! Volume 50%\n"},  {false, -1.0f, 0.0f, "! Volume 0%\n"},
  };
  for (const Case& c : cases) {
    ClearSpoken();
    Settings.Playback.AllowAmplify = c.amplify;
    SetVolume(c.asked);
    Pump();
    EXPECT_FLOAT_EQ(Settings.Playback.Volume, c.stored) << c.asked;
    EXPECT_NEAR(Attribute(BASS_ATTRIB_VOL), c.stored * c.stored, 1e-5) << c.asked;
    EXPECT_EQ(Spoken(), c.spoken);
  }
  SetVolume(0.5f);
  Pump();
  ClearSpoken();
  ToggleMute();
  Pump();
  EXPECT_TRUE(PlayerState.muted);
  EXPECT_FLOAT_EQ(Attribute(BASS_ATTRIB_VOL), 0.0f);
  ToggleMute();
  Pump();
  EXPECT_FLOAT_EQ(Attribute(BASS_ATTRIB_VOL), 0.25f);
  EXPECT_EQ(Spoken(), "! Muted\n! Unmuted\n");

  // A volume change while muted stays silent; the next open keeps volume and mute.
  ToggleMute();
  SetVolume(0.8f);
  EXPECT_FLOAT_EQ(Attribute(BASS_ATTRIB_VOL), 0.0f);
  PlayTrack(0, true);
  EXPECT_FLOAT_EQ(Attribute(BASS_ATTRIB_VOL), 0.0f);
  ToggleMute();
  EXPECT_NEAR(Attribute(BASS_ATTRIB_VOL), 0.64f, 1e-5);
}

TEST_F(TransportTest, RepeatCyclesSpeaksAndIsSaved) {
  for (const char* expected : {"! Repeat track\n", "! Repeat all\n", "! Repeat off\n"}) {
    ClearSpoken();
    Command(IDM_PLAYBACK_REPEAT);
    EXPECT_EQ(Spoken(), expected);
    EXPECT_EQ(profile::ReadInt(GetIniPath(), "Playback", "RepeatMode", -1), Settings.Playback.RepeatMode);
  }
  EXPECT_EQ(Settings.Playback.RepeatMode, 0);
}

TEST_F(TransportTest, TheHubDrivesTheRoadAndAnnouncesTitles) {
  Settings.Speech.TrackChange = true;
  Playlist = {W(Tone("tagged.mp3", 2.0, "-metadata title=Morning -metadata artist=Lark -write_id3v1 1")),
              W(Tone("plain.wav", 2.0))};
  Command(IDM_PLAYBACK_PLAY_PAUSE);  // nothing open: plays the first entry
  EXPECT_EQ(PlayerState.current_index, 0);
  EXPECT_EQ(Active(), BASS_ACTIVE_PLAYING);
  Command(IDM_PLAYBACK_PLAY_PAUSE);
  EXPECT_EQ(Active(), BASS_ACTIVE_PAUSED);
  Command(IDM_PLAYBACK_NEXT);
  EXPECT_EQ(PlayerState.current_index, 1);
  EXPECT_EQ(Active(), BASS_ACTIVE_PLAYING);
  Command(IDM_PLAYBACK_STOP);
  EXPECT_EQ(Active(), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(Spoken(), "! Lark - Morning\n! plain.wav\n");
}

}  // namespace
