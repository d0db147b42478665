// The Speedy and Signalsmith engines on the real audio layer (no-sound
// device): their speed, pitch and output-count rules with spy kits, and with
// the real kits the length at a tempo, the pitch, the whole end, and seeks,
// tempo changes and Free while the mixer pulls.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "audio/signalsmith_engine.h"
#include "audio/speedy_engine.h"
#include "audio/tempo_processor.h"
#include "core/settings.h"
#include "platform/audiolib/bass.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

constexpr int kRate = 44100;

// A 16-bit stereo WAV of the given mono samples.
std::string WriteWav(const std::string& name, const std::vector<float>& mono) {
  // The temp directory is created once per run and shared by every file this writes.
  static const std::string dir = testenv::MakeTempDir("engines");
  const std::string path = dir + "/" + name;
  std::string bytes;
  auto u32 = [&](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
  // Each mono sample becomes two 16-bit channels, so the data size is 4 bytes per sample: 1 s at
  // 44.1 kHz gives 176400 data bytes and a RIFF size of 176436.
  const uint32_t data = static_cast<uint32_t>(mono.size() * 4);
  bytes += "RIFF";
  u32(36 + data);
  bytes += "WAVEfmt ";
  // The fmt chunk: 16 bytes, format 1 (PCM), 2 channels, the rate, a byte rate of rate × 4, a
  // block align of 4 and 16 bits.
  u32(16), u16(1), u16(2), u32(kRate), u32(kRate * 4), u16(4), u16(16);
  bytes += "data";
  u32(data);
  for (float f : mono) {
    // Samples are clamped to ±1 and scaled by 32767, so 0.5 becomes lround(16383.5) = 16384.
    const int16_t v = static_cast<int16_t>(std::lround(std::clamp(f, -1.0f, 1.0f) * 32767.0f));
    u16(static_cast<uint16_t>(v)), u16(static_cast<uint16_t>(v));
  }
  EXPECT_TRUE(testenv::WriteFile(path, bytes));
  return path;
}

std::vector<float> Tone(double seconds, double freq) {
  // The length truncates seconds × rate: 0.18 s gives 7938 samples. The amplitude is 0.5, well
  // above the 0.05 "loud" threshold.
  std::vector<float> x(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * freq * i / kRate));
  return x;
}

// Ten seconds like speech: 180 ms tones (vowels) and 70 ms noise bursts (consonants).
std::vector<float> SpeechLike() {
  std::vector<float> x;
  uint32_t seed = 7;
  // 40 rounds of 0.18 s of tone plus 0.07 s of noise make 10 s. The tone frequencies cycle through
  // 220, 240, 260, 280 and 300 Hz.
  for (int r = 0; r < 40; ++r) {
    const std::vector<float> vowel = Tone(0.18, 220.0 + 20 * (r % 5));
    x.insert(x.end(), vowel.begin(), vowel.end());
    for (int i = 0; i < static_cast<int>(0.07 * kRate); ++i) {
      seed = seed * 1664525u + 1013904223u;
      // The linear congruential step gives a 32-bit seed. Its top 24 bits divided by 2^23, minus
      // 1, lie in [-1, 1), scaled to ±0.4.
      x.push_back(0.4f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f));
    }
  }
  return x;
}

HSTREAM OpenSource(const std::string& path) {
  // A decode-only float stream never plays by itself; the engines pull from it.
  return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
}

// What the output stream delivers, taken on the mixer thread, until it ends.
struct Capture {
  std::mutex mu;
  std::vector<float> left;
  std::atomic<bool> ended{false};
};

void CaptureDsp(HDSP, DWORD, void* buffer, DWORD length, void* user) {
  // Runs on the mixer thread. The engine output is taken as interleaved stereo float, so length /
  // 8 is the frame count, and only the left sample of each frame is kept.
  auto* c = static_cast<Capture*>(user);
  const float* f = static_cast<const float*>(buffer);
  std::lock_guard<std::mutex> lock(c->mu);
  for (DWORD i = 0; i < length / 8; ++i) c->left.push_back(f[i * 2]);
}

void OnEnd(HSYNC, DWORD, DWORD, void* user) { static_cast<Capture*>(user)->ended.store(true); }

void Listen(HSTREAM out, Capture& c) {
  // Room for 30 s of samples is reserved up front, so the mixer thread rarely reallocates while
  // the test waits.
  c.left.reserve(static_cast<size_t>(kRate) * 30);
  ASSERT_NE(BASS_ChannelSetDSP(out, &CaptureDsp, &c, 0), 0u);
  ASSERT_NE(BASS_ChannelSetSync(out, BASS_SYNC_END, 0, &OnEnd, &c), 0u);
}

int LastLoud(const std::vector<float>& x) {
  // Scans from the end for the first sample above 0.05 and returns its index in samples, or -1 for
  // a quiet signal.
  for (size_t i = x.size(); i-- > 0;)
    if (std::fabs(x[i]) > 0.05f) return static_cast<int>(i);
  return -1;
}

int FirstLoud(const std::vector<float>& x) {
  for (size_t i = 0; i < x.size(); ++i)
    if (std::fabs(x[i]) > 0.05f) return static_cast<int>(i);
  return -1;
}

double Frequency(const std::vector<float>& x) {
  // Counts upward zero crossings in the middle half only, skipping the start and end, and divides
  // by that half's duration to get Hz.
  const size_t from = x.size() / 4, to = x.size() * 3 / 4;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) crossings += x[i - 1] < 0 && x[i] >= 0;
  return crossings / ((to - from) / static_cast<double>(kRate));
}

class EnginesTest : public ::testing::Test {
 protected:
  // Device 0 is the no-sound device, opened once for the whole suite.
  static void SetUpTestSuite() { ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr)); }
  static void TearDownTestSuite() { BASS_Free(); }
  void SetUp() override { ResetSettingsToDefaults(); }
  void TearDown() override {
    // Restores paced mixing and the real kits (nullptr), then frees every source a test opened.
    BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 0);
    SetSpeedyKitForTesting(nullptr);
    SetStretchKitForTesting(nullptr);
    for (HSTREAM s : sources_) BASS_StreamFree(s);
  }
  HSTREAM Source(const std::string& path) {
    const HSTREAM s = OpenSource(path);
    EXPECT_NE(s, 0u) << path;
    sources_.push_back(s);
    return s;
  }
  // Plays the engine's stream as fast as the mixer goes and returns what it gave.
  std::vector<float> PlayToEnd(TempoProcessor& engine, HSTREAM source) {
    // Unpaced mode lets the no-sound mixer run as fast as it can. The test waits for the END sync.
    // Free runs before returning, so no DSP callback can touch the local Capture after it goes out
    // of scope.
    const HSTREAM out = engine.Create(source, static_cast<float>(kRate));
    EXPECT_NE(out, 0u);
    if (!out) return {};
    Capture c;
    Listen(out, c);
    BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 1);
    EXPECT_TRUE(BASS_ChannelPlay(out, FALSE));
    EXPECT_TRUE(testenv::WaitUntil([&] { return c.ended.load(); }));
    engine.Free();  // no callback runs after this
    BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 0);
    return c.left;
  }
  std::vector<HSTREAM> sources_;
};

// ---- spy kits: what the engines tell their kits ----

struct SpeedySpy {
  int creates = 0;
  // Create calls are counted from 1; failure starts at this call. The default 1 << 30 is never
  // reached in these tests.
  int failFrom = 1 << 30;  // the create call from which creation fails
  int nonlinearCalls = 0;
  float speed = 0, pitch = 0;
} g_speedy;
int g_fakeStream;

const SpeedyKit kSpeedySpy = {
    [](int, int) -> SpeedyStream* {
      // The first failFrom - 1 creates return a fake handle and later ones return null. Only the
      // handle's address is ever used.
      return ++g_speedy.creates >= g_speedy.failFrom ? nullptr : reinterpret_cast<SpeedyStream*>(&g_fakeStream);
    },
    [](SpeedyStream*) {},
    [](SpeedyStream*, float f) { g_speedy.nonlinearCalls += f == 1.0f; },
    [](SpeedyStream*, float v) { g_speedy.speed = v; },
    [](SpeedyStream*, float v) { g_speedy.pitch = v; },
    [](SpeedyStream*, const float*, int) { return true; },
    [](SpeedyStream*) { return true; },
    // Silence, as much as is asked for, so a playing stream never ends by itself.
    [](SpeedyStream*, float* out, int frames) {
      std::fill(out, out + frames * 2, 0.0f);
      return frames;
    },
};

TEST_F(EnginesTest, SpeedyTellsItsKitTheSpeedAndPitchFactors) {
  const std::string path = WriteWav("tone.wav", Tone(1.0, 440.0));
  SetSpeedyKitForTesting(&kSpeedySpy);
  struct Case {
    float tempo, pitch, rate, speed, pitchFactor;
  };
  // Tempo is in percent, with speed 1 + tempo/100: 200 gives 3 and -75 gives 0.25. The -95 case
  // expects 0.1 rather than 0.05, and tempo 200 at rate 4 expects 6. Pitch goes by
  // 2^(semitones/12): 12 gives 2 and -12 gives 0.5.
  for (const Case c : {Case{0, 0, 1, 1, 1}, Case{200, 0, 1, 3, 1}, Case{-75, 0, 1, 0.25f, 1}, Case{200, 0, 4, 6, 1},
                       Case{-95, 0, 1, 0.1f, 1}, Case{0, 12, 1, 1, 2}, Case{0, -12, 1, 1, 0.5f}}) {
    g_speedy = SpeedySpy{};
    SpeedyProcessor engine;
    engine.SetTempo(c.tempo);
    engine.SetPitch(c.pitch);
    ASSERT_NE(engine.Create(Source(path), kRate), 0u);
    engine.SetRate(c.rate);  // applied to the running kit stream at once
    EXPECT_FLOAT_EQ(g_speedy.speed, c.speed) << c.tempo << " " << c.rate;
    EXPECT_FLOAT_EQ(g_speedy.pitch, c.pitchFactor) << c.pitch;
    // With default settings each create makes exactly one nonlinear call with 1.0.
    EXPECT_EQ(g_speedy.nonlinearCalls, 1);
  }
  Settings.Speedy.NonlinearSpeedup = false;
  g_speedy = SpeedySpy{};
  SpeedyProcessor uniform;
  ASSERT_NE(uniform.Create(Source(path), kRate), 0u);
  EXPECT_EQ(g_speedy.nonlinearCalls, 0);
  // The length is rounded to hundredths of a second before it is compared with the 1 s tone.
  EXPECT_DOUBLE_EQ(std::round(uniform.GetLengthSeconds() * 100) / 100, 1.0);
}

TEST_F(EnginesTest, ASpeedySeekThatCannotRebuildItsStreamEndsTheItem) {
  SetSpeedyKitForTesting(&kSpeedySpy);
  g_speedy = SpeedySpy{};
  // The first create succeeds. The seek's rebuild is the second create, which fails, so the engine
  // goes inactive and its output reaches the END sync.
  g_speedy.failFrom = 2;
  SpeedyProcessor engine;
  const HSTREAM out = engine.Create(Source(WriteWav("long.wav", Tone(5.0, 440.0))), kRate);
  ASSERT_NE(out, 0u);
  Capture c;
  Listen(out, c);
  ASSERT_TRUE(BASS_ChannelPlay(out, FALSE));
  engine.SetPositionSeconds(2.0);
  EXPECT_FALSE(engine.IsActive());
  EXPECT_TRUE(testenv::WaitUntil([&] { return c.ended.load(); }));
  engine.Free();
}

struct StretchSpy {
  // Each pair holds the input frames given and the output frames asked for.
  std::vector<std::pair<int, int>> blocks;  // (input, output) of each process call
  int latency = 0;
  int configRate = 0, configBlock = 0, configInterval = 0;
  bool configSplit = false;
  std::vector<float> tonalities;
} g_stretch;
int g_fakeStretcher;

const StretchKit kStretchSpy = {
    []() { return reinterpret_cast<Stretcher*>(&g_fakeStretcher); },
    [](Stretcher*) {},
    [](Stretcher*, int rate, int, int block, int interval, bool split) {
      g_stretch.configRate = rate, g_stretch.configBlock = block, g_stretch.configInterval = interval;
      g_stretch.configSplit = split;
      return true;
    },
    [](Stretcher*, float, float tonality) { g_stretch.tonalities.push_back(tonality); },
    [](Stretcher*) {},
    [](const Stretcher*) { return g_stretch.latency; },
    [](const Stretcher*) { return 0; },
    [](Stretcher*, const float* const*, int in, float* const* out, int frames) {
      g_stretch.blocks.emplace_back(in, frames);
      // Every output frame is filled with 0.25, so the test can count exactly how many played
      // frames came from the kit.
      for (int c = 0; c < 2; ++c) std::fill(out[c], out[c] + frames, 0.25f);
      return true;
    },
    [](Stretcher*, float* const*, int) { return 0; },
};

TEST_F(EnginesTest, SignalsmithAsksForTheOutputCountTheRatioGives) {
  // Three full blocks and a last one of a single frame.
  std::vector<float> x(1024 * 3 + 1, 0.1f);
  // The file holds 1024 × 3 + 1 = 3073 frames, giving three full blocks and one of a single frame.
  const std::string path = WriteWav("blocks.wav", x);
  SetStretchKitForTesting(&kStretchSpy);
  struct Case {
    float tempo, rate;
    int perBlock, last;
  };
  // The output count is the input divided by the speed: tempo 100 turns 1024 into 512, -75 into
  // 4096, and 50 into 1024/1.5 = 682.67, asked as 683. The one-frame last block asks for 4 at -75
  // and for 1 in the other cases.
  for (const Case c : {Case{0, 1, 1024, 1}, Case{100, 1, 512, 1}, Case{-75, 1, 4096, 4}, Case{200, 4, 102, 1},
                       Case{50, 1, 683, 1}}) {
    g_stretch = StretchSpy{};
    SignalsmithProcessor engine;
    engine.SetTempo(c.tempo);
    engine.SetRate(c.rate);
    const std::vector<float> out = PlayToEnd(engine, Source(path));
    const std::vector<std::pair<int, int>> want = {
        {1024, c.perBlock}, {1024, c.perBlock}, {1024, c.perBlock}, {1, c.last}};
    EXPECT_EQ(g_stretch.blocks, want) << c.tempo << " " << c.rate;
    // Everything the kit gave is played, then the padded block, then the end.
    const size_t given = 3 * static_cast<size_t>(c.perBlock) + c.last;
    EXPECT_GE(out.size(), given);
    // Only frames from the kit carry 0.25, so their count must equal what the kit was asked to
    // give.
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.25f), static_cast<long>(given)) << c.tempo;
  }
}

TEST_F(EnginesTest, SignalsmithConfiguresByPresetAndPassesTheTonalityLimit) {
  const std::string path = WriteWav("short.wav", Tone(0.5, 440.0));
  SetStretchKitForTesting(&kStretchSpy);
  struct Case {
    int preset, tonality;
    float rate;
    int block, interval;
    bool split;
    float limit;
  };
  // Preset 0 at 44.1 kHz expects a 5292-frame block (0.12 s) and a 1323-frame interval (0.03 s).
  // Preset 1 at 48 kHz expects 4800 and 1920 with split on. The limit is the tonality in Hz over
  // the rate: 8000/44100 = 0.181405.
  for (const Case c : {Case{0, 0, 44100, 5292, 1323, false, 0.0f}, Case{1, 8000, 48000, 4800, 1920, true, 8000 / 48000.0f},
                       Case{0, 8000, 44100, 5292, 1323, false, 0.181405f}}) {
    g_stretch = StretchSpy{};
    Settings.Signalsmith.Preset = c.preset;
    Settings.Signalsmith.TonalityLimit = c.tonality;
    SignalsmithProcessor engine;
    ASSERT_NE(engine.Create(Source(path), c.rate), 0u);
    EXPECT_EQ(g_stretch.configRate, static_cast<int>(c.rate));
    EXPECT_EQ(g_stretch.configBlock, c.block);
    EXPECT_EQ(g_stretch.configInterval, c.interval);
    EXPECT_EQ(g_stretch.configSplit, c.split);
    // The seek sends the limit a second time, so exactly two values are recorded.
    engine.SetPositionSeconds(0.1);  // a seek passes the same limit again
    ASSERT_EQ(g_stretch.tonalities.size(), 2u);
    EXPECT_NEAR(g_stretch.tonalities[0], c.limit, 1e-5);
    EXPECT_NEAR(g_stretch.tonalities[1], c.limit, 1e-5);
  }
}

TEST_F(EnginesTest, ASignalsmithStreamThatCannotBeMadeLeavesTheSourceAtItsStart) {
  SetStretchKitForTesting(&kStretchSpy);
  g_stretch = StretchSpy{};
  // A latency of 3000 makes the engine prime the stretcher by reading the source before the output
  // stream is created.
  g_stretch.latency = 3000;
  const HSTREAM source = Source(WriteWav("prime.wav", Tone(1.0, 440.0)));
  SignalsmithProcessor engine;
  // A rate the layer refuses for a stream, after priming has read the source.
  EXPECT_EQ(engine.Create(source, 1000000.0f), 0u);
  EXPECT_FALSE(engine.IsActive());
  ASSERT_FALSE(g_stretch.blocks.empty());
  // After the create fails, the source is back at byte 0.
  EXPECT_EQ(BASS_ChannelGetPosition(source, BASS_POS_BYTE), 0u);
}

// A kit that takes any channel count and marks each channel with its number.
int g_wideChannels = 0;
// Each channel is filled with 0.01 × (channel + 1), so any channel that lands in the wrong slot
// shows up in the output.
const StretchKit kWideKit = {
    []() { return reinterpret_cast<Stretcher*>(&g_fakeStretcher); },
    [](Stretcher*) {},
    [](Stretcher*, int, int channels, int, int, bool) {
      g_wideChannels = channels;
      return true;
    },
    [](Stretcher*, float, float) {},
    [](Stretcher*) {},
    [](const Stretcher*) { return 0; },
    [](const Stretcher*) { return 0; },
    [](Stretcher*, const float* const*, int, float* const* out, int frames) {
      for (int c = 0; c < g_wideChannels; ++c) std::fill(out[c], out[c] + frames, 0.01f * (c + 1));
      return true;
    },
    [](Stretcher*, float* const*, int) { return 0; },
};

DWORD WideSource(HSTREAM, void* buffer, DWORD length, void* user) {
  auto* left = static_cast<int*>(user);  // frames still to give
  // The source is 12-channel float, so one frame is 48 bytes. It gives at most what remains and
  // adds the END flag once the count reaches 0.
  const int frames = std::min<int>(*left, static_cast<int>(length / (12 * sizeof(float))));
  std::fill_n(static_cast<float*>(buffer), static_cast<size_t>(frames) * 12, 0.1f);
  *left -= frames;
  return static_cast<DWORD>(frames * 12 * sizeof(float)) | (*left == 0 ? BASS_STREAMPROC_END : 0u);
}

struct WideCapture {
  std::mutex mu;
  std::vector<float> samples;
  std::atomic<bool> ended{false};
};

TEST_F(EnginesTest, SignalsmithKeepsEveryChannelOfAWideSourceInItsPlace) {
  SetStretchKitForTesting(&kWideKit);
  int left = 4096;
  // The source gives 4096 frames of 12 channels at 0.1.
  const HSTREAM source = BASS_StreamCreate(kRate, 12, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, &WideSource, &left);
  ASSERT_NE(source, 0u);
  sources_.push_back(source);
  SignalsmithProcessor engine;
  const HSTREAM out = engine.Create(source, static_cast<float>(kRate));
  ASSERT_NE(out, 0u);
  EXPECT_EQ(g_wideChannels, 12);
  WideCapture c;
  ASSERT_NE(BASS_ChannelSetDSP(
                out,
                [](HDSP, DWORD, void* buffer, DWORD length, void* user) {
                  auto* w = static_cast<WideCapture*>(user);
                  const float* f = static_cast<const float*>(buffer);
                  std::lock_guard<std::mutex> lock(w->mu);
                  w->samples.insert(w->samples.end(), f, f + length / sizeof(float));
                },
                &c, 0),
            0u);
  ASSERT_NE(BASS_ChannelSetSync(
                out, BASS_SYNC_END, 0,
                [](HSYNC, DWORD, DWORD, void* user) { static_cast<WideCapture*>(user)->ended.store(true); }, &c),
            0u);
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 1);
  ASSERT_TRUE(BASS_ChannelPlay(out, FALSE));
  ASSERT_TRUE(testenv::WaitUntil([&] { return c.ended.load(); }));
  engine.Free();
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 0);
  std::lock_guard<std::mutex> lock(c.mu);
  ASSERT_GE(c.samples.size(), 4096u * 12);
  // Sample i belongs to channel i % 12 and must hold 0.01 × (i % 12 + 1).
  for (size_t i = 0; i < 4096u * 12; ++i)
    ASSERT_FLOAT_EQ(c.samples[i], 0.01f * static_cast<float>(i % 12 + 1)) << "sample " << i;
}

// ---- the real kits ----

std::unique_ptr<TempoProcessor> Engine(int type) {
  // Any type other than Speedy yields a Signalsmith engine.
  if (type == kTempoEngineSpeedy) return std::make_unique<SpeedyProcessor>();
  return std::make_unique<SignalsmithProcessor>();
}

TEST_F(EnginesTest, DoubleTempoHalvesTheLengthAndTheEndIsNotCut) {
  const std::string speech = WriteWav("speech.wav", SpeechLike());
  const std::string tone = WriteWav("tone3.wav", Tone(3.0, 440.0));
  for (const int type : {kTempoEngineSpeedy, kTempoEngineSignalsmith}) {
    auto engine = Engine(type);
    engine->SetTempo(100.0f);
    const std::vector<float> fast = PlayToEnd(*engine, Source(speech));
    // The 10 s speech at tempo 100 should fall quiet at about 5 s, within 0.2 s.
    EXPECT_NEAR(LastLoud(fast) / static_cast<double>(kRate), 5.0, 0.2) << type;

    auto plain = Engine(type);
    const std::vector<float> whole = PlayToEnd(*plain, Source(tone));
    // At the plain tempo the 3 s tone must start within 10 ms (441 samples) and stay loud to
    // within 30 ms of its end.
    EXPECT_NEAR(FirstLoud(whole), 0, kRate / 100) << type;
    EXPECT_NEAR(LastLoud(whole) / static_cast<double>(kRate), 3.0, 0.03) << type;
  }
}

TEST_F(EnginesTest, TwelveSemitonesUpDoubleTheFrequency) {
  const std::string tone = WriteWav("tone440.wav", Tone(2.0, 440.0));
  for (const int type : {kTempoEngineSpeedy, kTempoEngineSignalsmith}) {
    auto engine = Engine(type);
    engine->SetPitch(12.0f);
    // Twelve semitones up should move 440 Hz to 880 Hz, within 15 Hz.
    EXPECT_NEAR(Frequency(PlayToEnd(*engine, Source(tone))), 880.0, 15.0) << type;
  }
}

TEST_F(EnginesTest, SeeksTempoChangesAndFreeWhileTheMixerPulls) {
  const std::string path = WriteWav("stress.wav", SpeechLike());
  for (const int type : {kTempoEngineSpeedy, kTempoEngineSignalsmith}) {
    auto engine = Engine(type);
    const HSTREAM out = engine->Create(Source(path), kRate);
    ASSERT_NE(out, 0u);
    std::atomic<int> blocks{0};
    BASS_ChannelSetDSP(
        out, [](HDSP, DWORD, void*, DWORD, void* user) { static_cast<std::atomic<int>*>(user)->fetch_add(1); },
        &blocks, 0);
    ASSERT_TRUE(BASS_ChannelPlay(out, FALSE));
    for (int i = 0; i < 30; ++i) {
      const int seen = blocks.load();
      // Each round waits for a new DSP block, so the seek, tempo and pitch changes land while the
      // mixer is pulling.
      ASSERT_TRUE(testenv::WaitUntil([&] { return blocks.load() > seen; })) << type << " " << i;
      // The targets cycle 0, 7, 5, 3, 1, 8, 6, 4, 2 s. Tempo runs between -50 and 149, and pitch
      // between -2 and 2 semitones.
      engine->SetPositionSeconds((i * 7 % 9) * 1.0);
      engine->SetTempo(static_cast<float>(i * 37 % 200 - 50));
      engine->SetPitch(static_cast<float>(i % 5 - 2));
      // A seek drops what the output held from before it.
      EXPECT_LT(BASS_ChannelBytes2Seconds(out, BASS_ChannelGetPosition(out, BASS_POS_BYTE)), 0.2) << type;
      // The source's decoding position: at the target, ahead by what is held.
      const double target = (i * 7 % 9) * 1.0;
      EXPECT_GE(engine->GetPositionSeconds(), target - 0.01) << type;
      EXPECT_LT(engine->GetPositionSeconds(), target + 3.0) << type;
    }
    // A paused item stays paused through a seek.
    ASSERT_TRUE(BASS_ChannelPause(out));
    engine->SetPositionSeconds(1.0);
    // A paused item stays paused after a seek.
    EXPECT_EQ(BASS_ChannelIsActive(out), static_cast<DWORD>(BASS_ACTIVE_PAUSED)) << type;
    ASSERT_TRUE(BASS_ChannelPlay(out, FALSE));
    engine->Free();  // while the mixer pulls
    EXPECT_FALSE(engine->IsActive());
    BASS_CHANNELINFO info{};
    // After Free the output handle is gone, so asking for its info fails.
    EXPECT_FALSE(BASS_ChannelGetInfo(out, &info));
  }
}

}  // namespace
