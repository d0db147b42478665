// The parameter walk and its keyboard commands, driven as the keys drive them,
// with what is spoken recorded.
#include "audio/effect_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "audio/tempo_processor.h"
#include "core/player_state.h"
#include "core/settings.h"

namespace {

// Holds the announcements made during a test, in order, and is cleared by SetUp.
std::vector<std::string> g_spoken;
// Non-interrupting speech is marked " (queued)", so the plain texts expected by the tests also
// show that each of those announcements interrupts.
void Record(const std::string& text, bool interrupt) { g_spoken.push_back(text + (interrupt ? "" : " (queued)")); }

class EffectParams : public ::testing::Test {
 protected:
  // Gives every test the same starting point: default settings, a fresh player state, no effect
  // group on, parameter 0 current, and speech sent to Record.
  void SetUp() override {
    ResetSettingsToDefaults();
    PlayerState = PlayerStateRecord{};
    InitEffectParameterDefaults();
    for (auto& g : EffectState.groupEnabled) g = false;
    EffectState.currentParameter = 0;
    SetEffectSpeechForTesting(&Record);
    g_spoken.clear();
  }
  // Unhooks Record, so speech after this fixture does not go into g_spoken.
  void TearDown() override { SetEffectSpeechForTesting(nullptr); }
  // An empty string stands for "nothing spoken yet".
  std::string Last() const { return g_spoken.empty() ? "" : g_spoken.back(); }
  // Puts one parameter into the walk and makes it current.
  void Activate(int id) {
    // A negative group marks one of the four stream parameters, which are switched on one by one
    // through StreamParams.
    const int group = kEffectParameters[id].group;
    // Reverb parameters are made active by choosing their algorithm: ids 4 to 6 select 1, ids 7 to
    // 9 select 2, and later ids select 3.
    if (group < 0) Settings.Effects.StreamParams[static_cast<size_t>(id)] = true;
    else if (group == kGroupReverb) Settings.Effects.ReverbAlgorithm = id <= 6 ? 1 : id <= 9 ? 2 : 3;
    else SetEffectGroupEnabled(group, true);
    EffectState.currentParameter = id;
  }
};

// One expected result per parameter, taken through increase, to-max, to-min and reset.
struct Row {
  int id;
  float up;  // value after one step up from the default
  // The exact text expected right after the step up.
  const char* upText;
  float max;
  // The exact text expected right after the jump to the minimum.
  const char* minText;
};

// One row per parameter: step, reset, ends and the spoken value.
const Row kRows[] = {
    {0, 1.0f, "Volume 100%", 1.0f, "Volume 0%"},
    {1, 1.0f, "Pitch +1 semitone", 12.0f, "Pitch -12 semitones"},
    {2, 5.0f, "Tempo 5%", 200.0f, "Tempo -75%"},
    {3, 1.01f, "Rate 1.01x", 4.0f, "Rate 0.25x"},
    {4, 35.0f, "Reverb Mix 35%", 100.0f, "Reverb Mix 0%"},
    {5, 55.0f, "Reverb Room 55%", 100.0f, "Reverb Room 0%"},
    {6, 55.0f, "Reverb Damp 55%", 100.0f, "Reverb Damp 0%"},
    {7, 1100.0f, "DX8 Reverb Time 1100ms", 3000.0f, "DX8 Reverb Time 1ms"},
    {8, 0.6f, "DX8 HF Ratio 0.6", 0.999f, "DX8 HF Ratio 0.001"},
    {9, -7.0f, "DX8 Reverb Mix -7dB", 0.0f, "DX8 Reverb Mix -96dB"},
    {10, -500.0f, "I3DL2 Room -500mB", 0.0f, "I3DL2 Room -10000mB"},
    {11, 1.99f, "I3DL2 Decay 1.99s", 20.0f, "I3DL2 Decay 0.1s"},
    {12, 100.0f, "I3DL2 Diffusion 100%", 100.0f, "I3DL2 Diffusion 0%"},
    {13, 100.0f, "I3DL2 Density 100%", 100.0f, "I3DL2 Density 0%"},
    {14, 350.0f, "Echo Delay 350ms", 2000.0f, "Echo Delay 10ms"},
    {15, 45.0f, "Echo Feedback 45%", 90.0f, "Echo Feedback 0%"},
    {16, 35.0f, "Echo Mix 35%", 100.0f, "Echo Mix 0%"},
    {17, 0.0f, "EQ Preamp 0dB", 0.0f, "EQ Preamp -15dB"},
    {18, 1.0f, "EQ Bass +1dB", 15.0f, "EQ Bass -15dB"},
    {19, 1.0f, "EQ Mid +1dB", 15.0f, "EQ Mid -15dB"},
    {20, 1.0f, "EQ Treble +1dB", 15.0f, "EQ Treble -15dB"},
    {21, -17.0f, "Comp Threshold -17dB", 0.0f, "Comp Threshold -60dB"},
    {22, 5.0f, "Comp Ratio 5:1", 20.0f, "Comp Ratio 1:1"},
    {23, 30.0f, "Comp Attack 30ms", 500.0f, "Comp Attack 0ms"},
    {24, 250.0f, "Comp Release 250ms", 2000.0f, "Comp Release 10ms"},
    {25, 1.0f, "Comp Gain 1dB", 20.0f, "Comp Gain -20dB"},
    {26, 110.0f, "Stereo Width 110%", 200.0f, "Stereo Width 0%"},
    {27, 10.0f, "Center Cancel 10%", 100.0f, "Center Cancel -100%"},
    {28, 55.0f, "Conv Mix 55%", 100.0f, "Conv Mix 0%"},
    {29, 1.0f, "Conv Gain 1dB", 20.0f, "Conv Gain -20dB"},
    {30, 100.0f, "3D Blend 100%", 100.0f, "3D Blend 0%"},
    {31, 50.0f, "3D Width 50 deg", 90.0f, "3D Width 15 deg"},
    {32, 5.0f, "3D Rotation 5 deg", 180.0f, "3D Rotation -180 deg"},
    {33, 1.0f, "3D Mode: 5.1 Surround", 1.0f, "3D Mode: Binaural"},
    {34, 0.0f, "3D Rear Speaker: Off", 1.0f, "3D Rear Speaker: Off"},
    {35, 1.0f, "3D Listener X 1", 50.0f, "3D Listener X -50"},
    {36, 1.0f, "3D Listener Y 1", 50.0f, "3D Listener Y -50"},
    {37, 1.0f, "3D Listener Z 1", 50.0f, "3D Listener Z -50"},
};

TEST_F(EffectParams, EveryRowStepsResetsReachesItsEndsAndIsSpoken) {
  // Having as many rows as parameters makes sure no parameter goes untested.
  ASSERT_EQ(std::size(kRows), static_cast<size_t>(kEffectParameterCount));
  for (const Row& r : kRows) {
    // SetUp is called again for each row, so every parameter starts from its defaults and none is
    // left active from the row before.
    SetUp();
    Activate(r.id);
    const float def = kEffectParameters[r.id].defaultValue;
    EXPECT_FLOAT_EQ(GetParameterValue(r.id), def) << r.id;
    // Parameters already at their maximum by default (EQ Preamp and the two I3DL2 percentages) do
    // not change on the step up.
    EffectIncreaseCommand(0, 0);
    EXPECT_NEAR(GetParameterValue(r.id), r.up, 1e-4) << r.id;
    EXPECT_EQ(Last(), r.upText);
    EffectToMaxCommand(0, 0);
    EXPECT_FLOAT_EQ(GetParameterValue(r.id), r.max) << r.id;
    EffectToMinCommand(0, 0);
    EXPECT_FLOAT_EQ(GetParameterValue(r.id), kEffectParameters[r.id].min) << r.id;
    EXPECT_EQ(Last(), r.minText);
    // Reset brings the value back to its default and keeps the same parameter current.
    EffectResetCommand(0, 0);
    EXPECT_FLOAT_EQ(GetParameterValue(r.id), def) << r.id;
    EXPECT_EQ(EffectState.currentParameter, r.id);
  }
}

TEST_F(EffectParams, WalkSkipsInactiveGroupsAndStopsAtBothEnds) {
  Settings.Effects.ReverbAlgorithm = kReverbDX8;
  SetEffectGroupEnabled(kGroupEcho, true);
  // Volume is active by default; DX8 contributes ids 7 to 9 and echo contributes 14 to 16, and the
  // other groups stay out.
  EXPECT_EQ(BuildActiveParameterList(), (std::vector<int>{0, 7, 8, 9, 14, 15, 16}));
  Settings.Effects.StreamParams = {false, true, false, true};
  SetEffectGroupEnabled(kGroupEcho, false);
  SetEffectGroupEnabled(kGroup3DAudio, true);
  Settings.Effects.ReverbAlgorithm = kReverbI3DL2;
  // The list is ordered by id, with the stream parameters first, then I3DL2 (10 to 13), then 3D
  // (30 to 37).
  EXPECT_EQ(BuildActiveParameterList(), (std::vector<int>{1, 3, 10, 11, 12, 13, 30, 31, 32, 33, 34, 35, 36, 37}));

  Settings.Effects.StreamParams = {true, false, false, false};
  SetEffectGroupEnabled(kGroup3DAudio, false);
  Settings.Effects.ReverbAlgorithm = kReverbOff;
  SetEffectGroupEnabled(kGroupEcho, true);
  EffectState.currentParameter = 0;
  std::vector<int> visited;
  for (int i = 0; i < 5; ++i) {
    EffectNextCommand(0, 0);
    visited.push_back(EffectState.currentParameter);
  }
  // The walk does not wrap: past the last active parameter, Next stays on 16.
  EXPECT_EQ(visited, (std::vector<int>{14, 15, 16, 16, 16}));
  // Next at the end speaks the current value again, 30% being echo mix's default.
  EXPECT_EQ(Last(), "Echo Mix 30%");
  for (int i = 0; i < 4; ++i) EffectPreviousCommand(0, 0);
  // Four steps back from 16 pass 15 and 14, reach 0, and then stay on it.
  EXPECT_EQ(EffectState.currentParameter, 0);
  EXPECT_EQ(Last(), "Volume 100%");

  // The echo goes off while its feedback is current: the next Up acts on the
  // first active parameter.
  EffectState.currentParameter = 15;
  SetEffectGroupEnabled(kGroupEcho, false);
  Settings.Playback.Volume = 0.5f;
  EffectIncreaseCommand(0, 0);
  // A current parameter that is no longer in the walk is replaced by the first active one before
  // the step is applied.
  EXPECT_EQ(EffectState.currentParameter, 0);
  // The default volume step is 0.02, so 0.5 becomes 0.52.
  EXPECT_FLOAT_EQ(Settings.Playback.Volume, 0.52f);
  // The echo feedback keeps its default of 40, so the step did not touch it.
  EXPECT_FLOAT_EQ(GetParameterValue(15), 40.0f);
}

TEST_F(EffectParams, NothingActiveSpeaksOnlyForTheWalkKeys) {
  Settings.Effects.StreamParams = {false, false, false, false};
  // Only the walk keys announce an empty list; the value keys below do nothing and say nothing.
  EffectNextCommand(0, 0);
  EffectPreviousCommand(0, 0);
  EXPECT_EQ(g_spoken, (std::vector<std::string>{"No parameters available", "No parameters available"}));
  g_spoken.clear();
  EffectIncreaseCommand(0, 0);
  EffectDecreaseCommand(0, 0);
  EffectResetCommand(0, 0);
  EffectToMinCommand(0, 0);
  EffectToMaxCommand(0, 0);
  EXPECT_TRUE(g_spoken.empty());
  // Volume keeps its default of 1.0, so the value keys did not change it either.
  EXPECT_FLOAT_EQ(Settings.Playback.Volume, 1.0f);
}

TEST_F(EffectParams, SpecialSteps) {
  // Amplification lets the volume reach 400 %.
  Settings.Playback.AllowAmplify = true;
  // Volume is current from SetUp, so ToMax acts on it.
  EffectToMaxCommand(0, 0);
  EXPECT_EQ(Last(), "Volume 400%");
  Settings.Playback.Volume = 0.855f;
  AnnounceCurrentParameter();
  // The spoken percentage is rounded: 0.855 is read as 86%.
  EXPECT_EQ(Last(), "Volume 86%");
  Settings.Playback.VolumeStep = 0.1f;
  Settings.Playback.Volume = 0.5f;
  EffectDecreaseCommand(0, 0);
  EXPECT_FLOAT_EQ(Settings.Playback.Volume, 0.4f);

  // 3D rotation wraps round, the two switches toggle.
  Activate(kParam3DRotation);
  SetParameterValue(kParam3DRotation, 180.0f);
  EffectIncreaseCommand(0, 0);
  // Going past 180 wraps to the other end: 180 + 5 becomes -175, and -180 - 5 becomes 175.
  EXPECT_FLOAT_EQ(GetParameterValue(kParam3DRotation), -175.0f);
  SetParameterValue(kParam3DRotation, -180.0f);
  EffectDecreaseCommand(0, 0);
  EXPECT_FLOAT_EQ(GetParameterValue(kParam3DRotation), 175.0f);
  EffectState.currentParameter = kParam3DMode;
  SetParameterValue(kParam3DMode, 1.0f);
  // The mode is a two-state switch: increase and decrease both flip it, whatever the direction.
  EffectIncreaseCommand(0, 0);
  EXPECT_FLOAT_EQ(GetParameterValue(kParam3DMode), 0.0f);
  EXPECT_EQ(Last(), "3D Mode: Binaural");
  EffectDecreaseCommand(0, 0);
  EXPECT_FLOAT_EQ(GetParameterValue(kParam3DMode), 1.0f);

  // Rate in semitone steps, held at its top.
  Activate(kParamRate);
  Settings.Effects.RateStepMode = 1;
  EffectIncreaseCommand(0, 0);
  // In semitone mode one step multiplies the rate by 2^(1/12), about 1.0594631, and one step down
  // brings it back to 1.0.
  EXPECT_NEAR(Settings.Playback.Rate, 1.0594631f, 1e-6);
  EffectDecreaseCommand(0, 0);
  EXPECT_NEAR(Settings.Playback.Rate, 1.0f, 1e-6);
  Settings.Playback.Rate = 4.0f;
  EffectIncreaseCommand(0, 0);
  // At the top of its range the rate stays at 4.0 and does not go past it.
  EXPECT_FLOAT_EQ(Settings.Playback.Rate, 4.0f);

  // Values are spoken only with effect speech on.
  Settings.Speech.Effect = false;
  g_spoken.clear();
  EffectDecreaseCommand(0, 0);
  EXPECT_TRUE(g_spoken.empty());
}

TEST_F(EffectParams, LiveStreamsRefuseTempoAndRateOnly) {
  PlayerState.live = true;
  Activate(kParamTempo);
  EffectIncreaseCommand(0, 0);
  // Tempo is refused on a live stream and keeps its default of 0.
  EXPECT_EQ(Last(), "Not available for live streams");
  EXPECT_FLOAT_EQ(Settings.Playback.Tempo, 0.0f);
  EffectState.currentParameter = kParamRate;
  Settings.Effects.StreamParams[kParamRate] = true;
  // Reset is refused for rate as well, not only the step commands.
  EffectResetCommand(0, 0);
  EXPECT_EQ(Last(), "Not available for live streams");
  Activate(kParamPitch);
  EffectIncreaseCommand(0, 0);
  // Pitch is still allowed: one step up from 0.
  EXPECT_FLOAT_EQ(Settings.Playback.Pitch, 1.0f);
  EXPECT_EQ(Last(), "Pitch +1 semitone");
}

TEST_F(EffectParams, SetParameterValueClampsAndRefusesNonFiniteValues) {
  SetParameterValue(kParamVolume, 2.5f);
  EXPECT_FLOAT_EQ(Settings.Playback.Volume, 1.0f);
  SetParameterValue(kParamCenterCancel, -150.0f);
  EXPECT_FLOAT_EQ(GetParameterValue(kParamCenterCancel), -100.0f);
  const float nan = std::nanf("");
  const float inf = INFINITY;
  for (int id : {kParamVolume, kParamPitch, kParamRate, kParamEchoDelay, kParamEQBass, kParamDX8HFRatio}) {
    // The value is set away from both the default and the ends first, so the checks below show
    // that a bad value restores the default rather than keeping the last value.
    SetParameterValue(id, 0.5f * (kEffectParameters[id].min + kEffectParameters[id].max) + 0.25f);
    SetParameterValue(id, nan);
    EXPECT_FLOAT_EQ(GetParameterValue(id), kEffectParameters[id].defaultValue) << id;
    SetParameterValue(id, -inf);
    EXPECT_FLOAT_EQ(GetParameterValue(id), kEffectParameters[id].defaultValue) << id;
  }
  // An id outside the table is ignored, and reading one gives 0.
  SetParameterValue(99, 5.0f);
  EXPECT_FLOAT_EQ(GetParameterValue(99), 0.0f);
  EXPECT_FLOAT_EQ(GetParameterValue(-1), 0.0f);
  // There are 38 parameters (ids 0 to 37), so id 38 has no range.
  EXPECT_FALSE(GetParameterRange(38).has_value());
  ASSERT_TRUE(GetParameterRange(14).has_value());
  EXPECT_FLOAT_EQ(GetParameterRange(14)->defaultValue, 300.0f);
}

TEST_F(EffectParams, ToggleStreamParameterInCycle) {
  EffectState.currentParameter = 0;
  // The stream toggles flip StreamParams directly and announce the new state.
  EffectTogglePitchCommand(0, 0);
  EXPECT_TRUE(Settings.Effects.StreamParams[1]);
  EXPECT_EQ(Last(), "Pitch enabled");
  EffectToggleVolumeCommand(0, 0);
  EXPECT_FALSE(Settings.Effects.StreamParams[0]);
  EXPECT_EQ(Last(), "Volume disabled");
  // The current parameter stays until a command uses it.
  EXPECT_EQ(EffectState.currentParameter, 0);
  EffectIncreaseCommand(0, 0);
  EXPECT_EQ(EffectState.currentParameter, 1);
  // Indexes outside 0 to 3 are ignored: the flags stay as the two toggles above left them.
  ToggleStreamParameterInCycle(4);
  ToggleStreamParameterInCycle(-1);
  EXPECT_EQ(Settings.Effects.StreamParams, (std::array<bool, 4>{false, true, false, false}));
}

TEST_F(EffectParams, ToggleEffectSpeaksTheNewState) {
  std::vector<std::string> reverb;
  for (int i = 0; i < 4; ++i) {
    EffectToggleReverbCommand(0, 0);
    reverb.push_back(Last());
  }
  // The reverb toggle steps through the algorithms in order and wraps back to 0, which is Off.
  EXPECT_EQ(reverb, (std::vector<std::string>{"Reverb: Freeverb", "Reverb: DX8 Reverb", "Reverb: I3DL2 Reverb",
                                              "Reverb: Off"}));
  EXPECT_EQ(Settings.Effects.ReverbAlgorithm, 0);
  EffectToggleCompressorCommand(0, 0);
  EXPECT_EQ(Last(), "Compressor enabled");
  EXPECT_TRUE(IsEffectGroupActive(kGroupCompressor));
  EffectToggleCompressorCommand(0, 0);
  EXPECT_EQ(Last(), "Compressor disabled");
  EffectToggleConvolutionCommand(0, 0);
  EXPECT_EQ(Last(), "Convolution enabled");
  EffectToggleCenterCancelCommand(0, 0);
  EXPECT_EQ(Last(), "Center Cancel enabled");
  // Group ids outside the known groups, such as 8 and -1, are never active.
  EXPECT_FALSE(IsEffectGroupActive(8));
  EXPECT_FALSE(IsEffectGroupActive(-1));
  // Group 0's stored flag does not make the reverb play.
  SetEffectGroupEnabled(kGroupReverb, true);
  // For the reverb, being active depends on ReverbAlgorithm and not on the group flag.
  EXPECT_FALSE(IsEffectGroupActive(kGroupReverb));
}

TEST_F(EffectParams, KeysReachTheirHandlersThroughTheCommandTable) {
  std::vector<int> ids = {217, 230, 231, 232, 233, 234, 235, 236, 238, 240, 241, 242, 243, 244,
                          245, 246, 247, 248, 249, 251, 252, 7000, 7099, 7100, 7199, 7200};
  for (int id = 270; id <= 279; ++id) ids.push_back(id);
  for (int id : ids) {
    const CommandEntry* entry = FindCommand(id);
    ASSERT_NE(entry, nullptr) << id;
    EXPECT_NE(entry->handler, nullptr) << id;
  }
  // Calling the handlers straight from the table checks that the ids lead to the intended
  // commands, not just to some handler.
  FindCommand(245)->handler(0, 0);
  EXPECT_EQ(Last(), "Echo enabled");
  FindCommand(241)->handler(0, 0);
  EXPECT_EQ(Last(), "Pitch enabled");
}

// A tempo engine that records what reaches it.
struct FakeEngine : TempoProcessor {
  // The values are static so the test can read them after the factory has made its own instance;
  // -99 means never set.
  static inline float pitch = -99, tempo = -99;
  std::uint32_t Create(std::uint32_t, float) override { return 1; }
  void Free() override {}
  void SetTempo(float percent) override { tempo = percent; }
  void SetPitch(float semitones) override { pitch = semitones; }
  void SetRate(float) override {}
  float GetTempo() const override { return tempo; }
  float GetPitch() const override { return pitch; }
  float GetRate() const override { return 1; }
  bool IsActive() const override { return true; }
  int GetType() const override { return 0; }
  double GetLengthSeconds() const override { return 0; }
  double GetPositionSeconds() const override { return 0; }
  void SetPositionSeconds(double) override {}
  std::uint32_t GetSourceChannel() const override { return 0; }
};

TEST_F(EffectParams, PitchAndTempoReachThePlayingEngine) {
  // The factory's engine is only used once any existing one has been released, so the release
  // follows right after.
  SetTempoEngineFactoryForTesting([](int) { return std::make_unique<FakeEngine>(); });
  ReleaseTempoProcessor();
  PlayerState.output_stream = 0;
  SetParameterValue(kParamPitch, 2.0f);
  // With no output stream the value is only stored and does not reach the engine.
  EXPECT_FLOAT_EQ(FakeEngine::pitch, -99);  // nothing plays: only stored
  PlayerState.output_stream = 12345;         // an item plays (no effects attached)
  Activate(kParamPitch);
  EffectIncreaseCommand(0, 0);
  // The step starts from the stored 2, so the engine gets 3.
  EXPECT_FLOAT_EQ(FakeEngine::pitch, 3.0f);
  Activate(kParamTempo);
  EffectIncreaseCommand(0, 0);
  EXPECT_FLOAT_EQ(FakeEngine::tempo, 5.0f);
  PlayerState.live = true;
  SetParameterValue(kParamTempo, 50.0f);  // stored, not applied, on a live stream
  EXPECT_FLOAT_EQ(Settings.Playback.Tempo, 50.0f);
  // On a live stream the tempo is stored but the engine still has the last applied value; pitch
  // still goes through.
  EXPECT_FLOAT_EQ(FakeEngine::tempo, 5.0f);
  SetParameterValue(kParamPitch, -4.0f);
  EXPECT_FLOAT_EQ(FakeEngine::pitch, -4.0f);
  PlayerState.output_stream = 0;
  // Releases the fake engine and restores the normal factory, so later tests do not get it.
  ReleaseTempoProcessor();
  SetTempoEngineFactoryForTesting(nullptr);
}

}  // namespace
