#include "player/recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/effect_params.h"
#include "audio/effect_values.h"
#include "audio/effects_chain.h"
#include "audio/volume.h"
#include "base/numbers.h"
#include "base/text.h"
#include "core/command_ids.h"
#include "core/playback_events.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "platform/audiolib/bass.h"
#include "player/audio_engine.h"
#include "player/open_items.h"
#include "player/status_bar.h"
#include "player/transport.h"
#include "tests/player/playback_fixture.h"

namespace {

using playtest::Boxes;
using playtest::Tone;

std::tm March5th() {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  return t;
}

TEST(RecordingName, TemplatesExpandToPlainNamesInsideTheFolder) {
  ResetSettingsToDefaults();
  const std::wstring too_long(300, L'x');
  struct Case {
    std::wstring tmpl;
    std::wstring ext;
    std::wstring name;
  } cases[] = {
      {L"%Y-%m-%d_%H-%M-%S", L".mp3", L"2024-03-05_14-07-09.mp3"},
      {L"{year}{month}{day}-{hour}{min}{sec}", L".wav", L"20240305-140709.wav"},
      {L"{année}-{mois}-{jour}", L".ogg", L"2024-03-05.ogg"},
      {L"{annee} {heure}h{minute}m{seconde}s {second}", L".wav", L"2024 14h07m09s 09.wav"},
      // Case-sensitive; an unknown brace word and nested braces pass through.
      {L"{YEAR}{Day}{x}{{day}}", L".wav", L"{YEAR}{Day}{x}{05}.wav"},
      {L"100%% {day}", L".flac", L"100% 05.flac"},
      {L"end%", L".wav", L"end%.wav"},
      // Separators and control characters become "_", a leading dot too.
      {L"../{year}/../x", L".wav", L"_._2024_.._x.wav"},
      {L"/etc/passwd", L".wav", L"_etc_passwd.wav"},
      {L"..", L".wav", L"_..wav"},
      {L"a\tb\nc\x7f", L".wav", L"a_b_c_.wav"},
      // Nothing left, or too long: the plain default name.
      {L"", L".wav", L"2024-03-05_14-07-09.wav"},
      {too_long, L".wav", L"2024-03-05_14-07-09.wav"},
  };
  for (const Case& c : cases) {
    Settings.Recording.Template = c.tmpl;
    EXPECT_EQ(WideToUtf8(BuildRecordingFileNameAt(March5th(), c.ext)), WideToUtf8(c.name)) << WideToUtf8(c.tmpl);
  }
  // Each inserted code is not searched again; other conversions stay.
  EXPECT_EQ(ExpandTemplatePlaceholders(L"{min}{minute}%j{sec}"), L"%M%M%j%S");
}

class RecordingTest : public playtest::PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    folder_ = dir_ + "/rec";
    // No folder yet, and a trailing separator: the last level is made, no "//" added.
    Settings.Recording.Path = Utf8ToWide(folder_ + "/");
  }

  void StartPlaying() {
    CountDeliveredFrames();
    Playlist = {Utf8ToWide(Tone("rec20.wav", 20.0))};
    PlayTrack(0, true);
    ASSERT_NE(PlayerState.output_stream, 0u);
    ClearSpoken();
  }

  // Right after a start: until the playing stream has delivered `seconds`
  // more. The encoder's tap takes every block after the counter's, so the
  // recording holds at least that much.
  void RecordAtLeast(double seconds) {
    playtest::ResetDelivered();
    ASSERT_TRUE(PumpUntil([seconds] { return playtest::DeliveredSeconds() >= seconds; }));
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder_, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // "codec_name=...\nduration=..." as ffprobe decodes the file.
  std::string Probe(const std::string& file) const {
    const std::string out = dir_ + "/probe.txt";
    const std::string cmd = "ffprobe -v error -show_entries stream=codec_name:format=duration -of default=nw=1 '" +
                            folder_ + "/" + file + "' > '" + out + "'";
    EXPECT_EQ(testenv::Run(cmd), 0) << cmd;
    return testenv::ReadFile(out);
  }

  std::string folder_;
};

TEST_F(RecordingTest, EachFormatRecordsWhatPlaysIntoAFileThatDecodes) {
  StartPlaying();
  Settings.Recording.Template = L"take";
  struct Case {
    int format;
    const char* ext;
    const char* codec;
  } cases[] = {{0, ".wav", "pcm_s16le"}, {1, ".mp3", "mp3"}, {2, ".ogg", "vorbis"}, {3, ".flac", "flac"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    Settings.Recording.Format = c.format;
    // Counted from before the start, everything the encoder can be given is
    // counted, however many blocks the mixer makes while the start goes on.
    playtest::ResetDelivered();
    Command(IDM_RECORD_TOGGLE);
    ASSERT_TRUE(PlayerState.recording);
    ASSERT_NE(PlayerState.encoder, 0u);
    // Every block counted from now on reaches the running encoder.
    const double atStart = playtest::DeliveredSeconds();
    ASSERT_TRUE(PumpUntil([atStart] { return playtest::DeliveredSeconds() - atStart >= 1.0; }));
    Command(IDM_RECORD_TOGGLE);
    const double delivered = playtest::DeliveredSeconds();
    EXPECT_FALSE(PlayerState.recording);
    EXPECT_EQ(PlayerState.encoder, 0u);
    EXPECT_EQ(Spoken(), "! Recording started\n! Recording stopped\n");
    ClearSpoken();

    const std::string file = std::string("take") + c.ext;
    ASSERT_TRUE(testenv::Exists(folder_ + "/" + file));
    const std::string probe = Probe(file);
    EXPECT_NE(probe.find(std::string("codec_name=") + c.codec + "\n"), std::string::npos) << probe;
    const std::size_t at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    const double seconds = ParseDecimalPrefix(std::string_view(probe).substr(at + 9));
    EXPECT_GE(seconds, 1.0 - 0.01) << probe;
    // MP3 frames pad the end a little.
    EXPECT_LE(seconds, delivered + 0.1) << probe;
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(RecordingTest, ATakenNameGetsTheNextFreeOneAndStopWithoutRecordingIsSilent) {
  StartPlaying();
  Settings.Recording.Template = L"take";
  Command(IDM_RECORD_TOGGLE);
  RecordAtLeast(0.2);
  StopRecording();
  Pump();
  Command(IDM_RECORD_TOGGLE);
  RecordAtLeast(0.2);
  // The window's shutdown stops it the same way.
  StopRecording();
  Pump();
  StopRecording();
  Pump();
  EXPECT_EQ(Files(), (std::vector<std::string>{"take (2).wav", "take.wav"}));
  EXPECT_EQ(Spoken(), "! Recording started\n! Recording stopped\n! Recording started\n! Recording stopped\n");
  EXPECT_FALSE(PlayerState.recording);
}

// Recording tells its observers as any status change does: the status bar
// follows through the playback event, never by a call of its own.
TEST_F(RecordingTest, StartAndStopReachTheStatusBarThroughThePlaybackEvent) {
  static std::vector<std::wstring> states;
  static int status_events = 0;
  states.clear();
  status_events = 0;
  ShellOps ops = GetShellOps();
  ops.setStatusText = [](int part, const std::wstring& text) {
    if (part == 2) states.push_back(text);
  };
  SetShellOps(ops);
  const PlaybackListener count = [](PlaybackEvent e) { status_events += e == PlaybackEvent::StatusChanged; };
  SubscribeTitleAndStatusBar();
  StartPlaying();
  Pump();
  SubscribePlaybackEvents(count);
  Command(IDM_RECORD_TOGGLE);
  ASSERT_TRUE(PlayerState.recording);
  EXPECT_EQ(status_events, 1);
  ASSERT_FALSE(states.empty());
  EXPECT_NE(states.back().find(L"REC"), std::wstring::npos) << WideToUtf8(states.back());
  StopRecording();
  Pump();
  EXPECT_EQ(status_events, 2);
  EXPECT_EQ(states.back().find(L"REC"), std::wstring::npos) << WideToUtf8(states.back());
  UnsubscribePlaybackEvents(count);
}

TEST_F(RecordingTest, NothingPlayingHasNothingToRecord) {
  Command(IDM_RECORD_TOGGLE);
  EXPECT_EQ(Spoken(), "! Nothing to record\n");
  EXPECT_FALSE(PlayerState.recording);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(testenv::Exists(folder_));
}

TEST_F(RecordingTest, AFolderThatCannotBeMadeIsNamedAsTheCause) {
  StartPlaying();
  // A missing parent: only the last level is made. No format would do
  // better, so no fallback to WAV is offered.
  Settings.Recording.Path = Utf8ToWide(dir_ + "/missing/rec");
  Settings.Recording.Format = 1;
  Command(IDM_RECORD_TOGGLE);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Tallowbrine|Failed to start recording (error 33)\n" + dir_ +
                                               "/missing/rec\nThe folder does not exist."}));
  EXPECT_FALSE(PlayerState.recording);
  EXPECT_EQ(PlayerState.encoder, 0u);
  EXPECT_EQ(Spoken(), "");
}

// RMS level in dB of a file as the ffmpeg command line decodes it.
double LevelDb(const std::string& path) {
  const std::string raw = path + ".f32";
  EXPECT_EQ(testenv::Run("ffmpeg -nostdin -v error -y -i '" + path + "' -f f32le '" + raw + "'"), 0) << path;
  const std::string bytes = testenv::ReadFile(raw);
  std::remove(raw.c_str());
  const std::size_t n = bytes.size() / sizeof(float);
  if (n == 0) return -1000.0;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    float v;
    std::memcpy(&v, bytes.data() + i * sizeof(float), sizeof v);
    sum += static_cast<double>(v) * v;
  }
  return 10.0 * std::log10(sum / static_cast<double>(n));
}

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

TEST_F(RecordingTest, FreeingTheStreamEndsTheRecordingAtOnceAndSaysSo) {
  const std::string next = Tone("next20.wav", 20.0);
  struct Case {
    const char* name;
    std::function<void()> free_stream;
    const char* said;
  } cases[] = {
      {"next track", [] { PlayTrack(1, true); }, "! Recording stopped\n"},
      // Said at once, before the status bar: the switch's words queue behind it, cutting nothing.
      {"device switch", [] { SelectAudioDevice(2); }, "! Recording stopped\nSwitched to Headphones\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartPlaying();
    Playlist.push_back(Utf8ToWide(next));
    Settings.Recording.Template = Utf8ToWide(std::string("take ") + c.name);
    const std::string first = std::string("take ") + c.name + ".wav";
    playtest::ResetDelivered();
    Command(IDM_RECORD_TOGGLE);
    ASSERT_TRUE(PlayerState.recording);
    const double atStart = playtest::DeliveredSeconds();
    ASSERT_TRUE(PumpUntil([atStart] { return playtest::DeliveredSeconds() - atStart >= 1.0; }));
    const double beforeFree = playtest::DeliveredSeconds();

    c.free_stream();
    // Over before the call returned: flag, handle, the status bar's reading and the file.
    EXPECT_FALSE(PlayerState.recording);
    EXPECT_EQ(PlayerState.encoder, 0u);
    ASSERT_NE(PlayerState.output_stream, 0u);
    EXPECT_EQ(BuildStatusBarTexts(ReadStatusBarInputs()).state.find(L"REC"), std::wstring::npos);
    const std::string bytes = testenv::ReadFile(folder_ + "/" + first);
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8) << "the RIFF size is written when the file is closed";
    const std::string probe = Probe(first);
    ASSERT_NE(probe.find("duration="), std::string::npos) << probe;
    const double seconds = ParseDecimalPrefix(std::string_view(probe).substr(probe.find("duration=") + 9));
    EXPECT_GE(seconds, beforeFree - atStart - 0.01);
    EXPECT_LE(seconds, playtest::DeliveredSeconds() + 0.1);
    Pump();
    EXPECT_EQ(Spoken(), std::string("! Recording started\n") + c.said);
    ClearSpoken();

    // The next R starts a new recording on what plays now.
    Command(IDM_RECORD_TOGGLE);
    EXPECT_TRUE(PlayerState.recording);
    RecordAtLeast(0.2);
    Command(IDM_RECORD_TOGGLE);
    EXPECT_EQ(Spoken(), "! Recording started\n! Recording stopped\n");
    EXPECT_TRUE(testenv::Exists(folder_ + "/take " + c.name + " (2).wav"));
    Stop();
  }
  EXPECT_TRUE(Boxes().empty());
}

// The level of what goes on to the output, measured after every stage.
struct Meter {
  std::mutex mu;
  double sum = 0;
  std::uint64_t samples = 0;
  void Reset() {
    std::lock_guard<std::mutex> lock(mu);
    sum = 0;
    samples = 0;
  }
  double Db() {
    std::lock_guard<std::mutex> lock(mu);
    return samples == 0 ? -1000.0 : 10.0 * std::log10(sum / static_cast<double>(samples));
  }
};

void MeasureBlock(HDSP, DWORD, void* buffer, DWORD length, void* user) {
  auto* m = static_cast<Meter*>(user);
  const float* s = static_cast<const float*>(buffer);
  std::lock_guard<std::mutex> lock(m->mu);
  for (DWORD i = 0; i < length / sizeof(float); ++i) m->sum += static_cast<double>(s[i]) * s[i];
  m->samples += length / sizeof(float);
}

TEST_F(RecordingTest, MuteAndVolumeLeaveTheRecordingAtTheSourceLevelWhileTheEqualiserShows) {
  InstallEffectsChain();
  InitEffectParameterDefaults();
  // Handles left by an earlier test's shutdown would keep the volume stage off.
  RemoveAllEffects();
  for (auto& g : EffectState.groupEnabled) g = false;
  StartPlaying();
  static Meter heard;
  ASSERT_NE(BASS_ChannelSetDSP(PlayerState.output_stream, &MeasureBlock, &heard, INT_MIN), 0u);
  const double source = LevelDb(Tone("rec20.wav", 20.0));
  constexpr double kSilent = -200.0;
  struct Case {
    const char* name;
    bool muted;
    float volume;
    float preamp_db;
    double heard_db;  // relative to the source; kSilent for nothing
  } cases[] = {
      {"muted", true, 1.0f, 0.0f, kSilent},
      // Volume squared: a quarter of a quarter.
      {"quarter", false, 0.25f, 0.0f, 20.0 * std::log10(1.0 / 16)},
      {"muted with the equaliser", true, 1.0f, -6.0f, kSilent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerState.muted = c.muted;
    Settings.Playback.Volume = c.volume;
    ApplyVolume();
    SetEffectGroupEnabled(kGroupEQ, c.preamp_db != 0.0f);
    SetParameterValue(kParamEQPreamp, c.preamp_db);
    // The volume stage glides to a new gain within a block: measure after it.
    playtest::ResetDelivered();
    ASSERT_TRUE(PumpUntil([] { return playtest::DeliveredSeconds() >= 0.3; }));
    heard.Reset();
    Settings.Recording.Template = Utf8ToWide(c.name);
    Command(IDM_RECORD_TOGGLE);
    ASSERT_TRUE(PlayerState.recording);
    RecordAtLeast(0.5);
    Command(IDM_RECORD_TOGGLE);
    if (c.heard_db == kSilent) {
      EXPECT_LT(heard.Db(), kSilent);
    } else {
      EXPECT_NEAR(heard.Db(), source + c.heard_db, 1.0);
    }
    EXPECT_NEAR(LevelDb(folder_ + "/" + c.name + ".wav"), source + c.preamp_db, 1.0);
  }
  SetEffectGroupEnabled(kGroupEQ, false);
  PlayerState.muted = false;
}

TEST_F(RecordingTest, AWavRecordingDecodesWhileItRuns) {
  StartPlaying();
  Settings.Recording.Template = L"running";
  Command(IDM_RECORD_TOGGLE);
  ASSERT_TRUE(PlayerState.recording);
  const std::string path = folder_ + "/running.wav";
  // Past the writer's first buffers: a second of 16-bit stereo.
  ASSERT_TRUE(PumpUntil([&] {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return !ec && size >= 44100 * 4 + 44;
  }));
  const std::string raw = dir_ + "/running.f32";
  EXPECT_EQ(testenv::Run("ffmpeg -nostdin -v error -y -i '" + path + "' -f f32le '" + raw + "'"), 0);
  EXPECT_GE(testenv::ReadFile(raw).size() / (2 * sizeof(float)), 44100u);
  EXPECT_TRUE(PlayerState.recording);
  Command(IDM_RECORD_TOGGLE);
}

}  // namespace
