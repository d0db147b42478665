// The tempo engine factory and the SoundTouch engine on the real audio layer
// (no-sound device) with a generated tone.
#include "audio/tempo_processor.h"

#include <gtest/gtest.h>

#include "audio/signalsmith_engine.h"
#include "audio/soundtouch_engine.h"
#include "audio/speedy_engine.h"
#include "base/text.h"
#include "core/settings.h"
#include "platform/audiolib/bass.h"
#include "tests/support/test_env.h"

namespace {

// Runs each test against BASS device 0 at 44100 Hz. The 3-second stereo tone file is generated
// once for the whole suite. SetUp starts every test from default settings, so the SoundTouch
// options changed in one test do not reach the next.
class TempoEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Every stream below needs a working BASS, so failing here stops the suite before any test
    // opens a file.
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    path_ = testenv::MakeTempDir("tempo") + "/tone.wav";
    // The tone lasts 3 seconds at 44100 Hz in two channels; the length test expects about 3.0
    // seconds from it.
    ASSERT_EQ(testenv::Run("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=3' "
                           "-ac 2 '" + path_ + "'"),
              0);
  }
  static void TearDownTestSuite() { BASS_Free(); }
  void SetUp() override { ResetSettingsToDefaults(); }
  // Releasing first frees any stream the test built. Resetting the type to 0 then makes the next
  // test's GetTempoProcessor start from the SoundTouch engine.
  void TearDown() override {
    ReleaseTempoProcessor();
    SetTempoEngineType(0);
  }
  // Opens the tone as a decode-only float stream, so the tempo stream can pull its samples.
  // BASS_UNICODE is needed because the path is passed as a wide string.
  static HSTREAM OpenSource() {
    const std::wstring wide = Utf8ToWide(path_);
    return BASS_StreamCreateFile(FALSE, wide.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  }
  // Starts from -1000 so that a failed attribute read cannot pass for 0 or for any value the tests
  // expect.
  static float Attribute(HSTREAM stream, DWORD attrib) {
    float v = -1000.0f;
    BASS_ChannelGetAttribute(stream, attrib, &v);
    return v;
  }
  static std::string path_;
};
std::string TempoEngineTest::path_;

// Types 0, 1 and 2 give the SoundTouch, Speedy and Signalsmith engines. The out-of-range types 5
// and -1 fall back to SoundTouch.
TEST_F(TempoEngineTest, EachTypeGivesItsEngineAndUnknownTypesGiveSoundTouch) {
  struct Case {
    int type, engine;
  };
  for (const Case c : {Case{5, 0}, Case{-1, 0}, Case{0, 0}, Case{1, 1}, Case{2, 2}}) {
    SetTempoEngineType(c.type);
    // Releasing between cases makes the next GetTempoProcessor build an engine for the type just
    // set.
    ReleaseTempoProcessor();
    TempoProcessor* engine = GetTempoProcessor();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->GetType(), c.engine) << c.type;
    // Exactly one of the three casts succeeds for each case, the one matching the expected type.
    EXPECT_EQ(dynamic_cast<SoundTouchProcessor*>(engine) != nullptr, c.engine == 0) << c.type;
    EXPECT_EQ(dynamic_cast<SpeedyProcessor*>(engine) != nullptr, c.engine == 1) << c.type;
    EXPECT_EQ(dynamic_cast<SignalsmithProcessor*>(engine) != nullptr, c.engine == 2) << c.type;
  }
  // An out-of-range type is stored as 0, not as given, while a valid type such as 2 reads back
  // unchanged.
  SetTempoEngineType(7);
  EXPECT_EQ(GetTempoEngineType(), 0);
  SetTempoEngineType(2);
  EXPECT_EQ(GetTempoEngineType(), 2);
}

// Before Create there is no stream. The setters only keep their values, length and position read
// 0, and a seek does nothing.
TEST_F(TempoEngineTest, AnIdleEngineOnlyStoresAndReportsNothing) {
  TempoProcessor* engine = GetTempoProcessor();
  engine->SetTempo(25.0f);
  engine->SetPitch(-2.0f);
  EXPECT_FALSE(engine->IsActive());
  EXPECT_EQ(engine->GetLengthSeconds(), 0.0);
  EXPECT_EQ(engine->GetPositionSeconds(), 0.0);
  engine->SetPositionSeconds(1.0);  // nothing to seek
  EXPECT_FLOAT_EQ(engine->GetTempo(), 25.0f);
  EXPECT_FLOAT_EQ(engine->GetPitch(), -2.0f);
  ReleaseTempoProcessor();
  ReleaseTempoProcessor();  // twice is harmless
  TempoProcessor* fresh = GetTempoProcessor();
  // The values set above do not carry over to the engine built after a release: it starts at tempo
  // 0 and rate 1.
  EXPECT_FLOAT_EQ(fresh->GetTempo(), 0.0f);  // a new engine with the defaults
  EXPECT_FLOAT_EQ(fresh->GetRate(), 1.0f);
}

// Settings and values given before Create are applied to the stream when Create builds it. The
// rate becomes a frequency: 1.25 × 44100 = 55125 Hz.
TEST_F(TempoEngineTest, ValuesSetBeforeCreateReachTheStreamWithTheOptions) {
  Settings.SoundTouch.AntiAliasFilter = false;
  Settings.SoundTouch.AAFilterLength = 64;
  Settings.SoundTouch.QuickAlgorithm = true;
  Settings.SoundTouch.SequenceMs = 60;
  Settings.SoundTouch.SeekWindowMs = 20;
  Settings.SoundTouch.OverlapMs = 10;
  TempoProcessor* engine = GetTempoProcessor();
  engine->SetTempo(40.0f);
  engine->SetPitch(5.0f);
  engine->SetRate(1.25f);
  const HSTREAM source = OpenSource();
  ASSERT_NE(source, 0u);
  const HSTREAM out = engine->Create(source, 44100.0f);
  ASSERT_NE(out, 0u);
  EXPECT_TRUE(engine->IsActive());
  EXPECT_EQ(engine->GetSourceChannel(), source);
  EXPECT_FLOAT_EQ(Attribute(out, BASS_ATTRIB_TEMPO), 40.0f);
  EXPECT_FLOAT_EQ(Attribute(out, BASS_ATTRIB_TEMPO_PITCH), 5.0f);
  EXPECT_FLOAT_EQ(Attribute(out, BASS_ATTRIB_TEMPO_FREQ), 1.25f * 44100.0f);
  EXPECT_FLOAT_EQ(Attribute(out, BASS_ATTRIB_TEMPO_OPTION_USE_AA_FILTER), 0.0f);
  EXPECT_FLOAT_EQ(Attribute(out, BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH), 64.0f);
  EXPECT_FLOAT_EQ(Attribute(out, BASS_ATTRIB_TEMPO_OPTION_USE_QUICKALGO), 1.0f);
  EXPECT_FLOAT_EQ(Attribute(out, BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS), 60.0f);
  EXPECT_FLOAT_EQ(Attribute(out, BASS_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS), 20.0f);
  EXPECT_FLOAT_EQ(Attribute(out, BASS_ATTRIB_TEMPO_OPTION_OVERLAP_MS), 10.0f);
  // After Create, the setters change the live stream at once.
  engine->SetTempo(-30.0f);
  engine->SetPitch(0.0f);
  EXPECT_FLOAT_EQ(Attribute(out, BASS_ATTRIB_TEMPO), -30.0f);
  EXPECT_FLOAT_EQ(Attribute(out, BASS_ATTRIB_TEMPO_PITCH), 0.0f);
  EXPECT_FLOAT_EQ(engine->GetTempo(), -30.0f);
}

// A tempo of 100 shortens the output, yet length and position stay in source time. The tone still
// measures 3.0 s, and a seek to 1.5 s reads back as 1.5 s.
TEST_F(TempoEngineTest, LengthAndPositionAreItemTimeAndFreeTakesTheSourceAlong) {
  TempoProcessor* engine = GetTempoProcessor();
  engine->SetTempo(100.0f);  // item time, not output time
  const HSTREAM source = OpenSource();
  const HSTREAM out = engine->Create(source, 44100.0f);
  ASSERT_NE(out, 0u);
  EXPECT_NEAR(engine->GetLengthSeconds(), 3.0, 0.02);
  engine->SetPositionSeconds(1.5);
  EXPECT_NEAR(engine->GetPositionSeconds(), 1.5, 0.05);
  // Freeing the tempo stream also frees the source, so both handles are invalid afterwards.
  ReleaseTempoProcessor();
  BASS_CHANNELINFO info{};
  EXPECT_FALSE(BASS_ChannelGetInfo(out, &info));
  EXPECT_FALSE(BASS_ChannelGetInfo(source, &info));  // the tempo stream owned it
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// 0xDEAD is no stream handle, so Create returns 0 and the engine stays inactive with zero length.
TEST_F(TempoEngineTest, AFailedCreateLeavesNoStream) {
  TempoProcessor* engine = GetTempoProcessor();
  EXPECT_EQ(engine->Create(0xDEAD, 44100.0f), 0u);
  EXPECT_FALSE(engine->IsActive());
  EXPECT_EQ(engine->GetLengthSeconds(), 0.0);
}

}  // namespace
