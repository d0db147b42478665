// The effect state written at exit and read at start, in a real settings file.
#include "settings/effect_state.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/effect_params.h"
#include "core/recent_files.h"
#include "core/settings.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/profile.h"
#include "tests/support/test_env.h"

namespace {

// Gives each test its own temporary executable path, set before InitIniPath runs, and then resets
// all state to defaults.
class EffectStateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::SetExecutablePathForTesting(testenv::MakeTempDir("exe") + "/tallowbrine");
    InitIniPath();
    Fresh();
  }
  // Clears the save hook and the executable path so that they do not carry over into other tests.
  void TearDown() override {
    SetEffectsSaveHook(nullptr);
    desktop::SetExecutablePathForTesting("");
  }
  // As at a start: the settings, then the table defaults, then the state.
  static void Fresh() {
    ResetSettingsToDefaults();
    InitEffectParameterDefaults();
    // The group flags, IR path and recent files are cleared here in addition to the settings
    // reset, so no earlier test's state leaks into a load.
    for (auto& g : EffectState.groupEnabled) g = false;
    ConvolutionIRPath.clear();
    RecentFiles.clear();
  }
  // Returns "<absent>" for a missing key, which keeps a missing key distinct from one stored with
  // an empty value.
  std::string Read(const std::string& section, const std::string& key) {
    return profile::ReadString(GetIniPath(), section, key, "<absent>");
  }
};

// Round trip: values set in memory are saved, checked in the file text, wiped, and then loaded
// back.
TEST_F(EffectStateFile, WrittenAtExitAndReadAtStart) {
  LoadEffectsAndRecentFiles();  // an empty file: every default
  Settings.Effects.ReverbAlgorithm = kReverbI3DL2;
  SetEffectGroupEnabled(kGroupEcho, true);
  SetEffectGroupEnabled(kGroup3DAudio, true);
  SetParameterValue(kParamEchoDelay, 1250.0f);
  SetParameterValue(kParamDX8HFRatio, 0.5f);
  SetParameterValue(kParam3DRotation, -35.0f);
  ConvolutionIRPath = L"/irs/hall é.wav";
  AddRecentFile(L"/music/a.flac");
  SaveSettings();

  // Reverb reads 1 here because an algorithm was chosen; without one, the next test shows a stored
  // 1 being saved as 0.
  EXPECT_EQ(Read("DSPEffects", "Reverb"), "1");
  EXPECT_EQ(Read("DSPEffects", "Echo"), "1");
  EXPECT_EQ(Read("DSPEffects", "EQ"), "0");
  EXPECT_EQ(Read("DSPEffects", "SpatialAudio"), "1");
  // The number of decimals written differs by parameter: 1250 becomes "1250.00" but 0.5 becomes
  // "0.500".
  EXPECT_EQ(Read("DSPParams", "EchoDelay"), "1250.00");
  EXPECT_EQ(Read("DSPParams", "DX8ReverbHFRatio"), "0.500");
  // ReverbMix was never set, so its default of 30 is written as well.
  EXPECT_EQ(Read("DSPParams", "ReverbMix"), "30.00");
  EXPECT_EQ(Read("RecentFiles", "File0"), "/music/a.flac");
  // The two sections sit between [Effects] and [Video], each key in its order.
  const std::string text = testenv::ReadFile(GetIniPath());
  const auto effects = text.find("[Effects]"), dsp = text.find("[DSPEffects]"), params = text.find("[DSPParams]"),
             video = text.find("[Video]");
  ASSERT_NE(dsp, std::string::npos);
  EXPECT_LT(effects, dsp);
  EXPECT_LT(dsp, params);
  EXPECT_LT(params, video);
  // Each search starts at its section's offset, so a key with the same name earlier in the file is
  // not matched.
  EXPECT_LT(text.find("Convolution=", dsp), text.find("ConvolutionIR=", dsp));
  EXPECT_LT(text.find("ConvolutionIR=", dsp), text.find("SpatialAudio=", dsp));
  EXPECT_LT(text.find("ReverbMix=", params), text.find("SpatialZ=", params));

  // Wipes memory and then reloads in the same order as a start: settings, then table defaults,
  // then effect state.
  Fresh();
  LoadSettings();
  InitEffectParameterDefaults();
  LoadEffectsAndRecentFiles();
  EXPECT_EQ(Settings.Effects.ReverbAlgorithm, kReverbI3DL2);
  EXPECT_TRUE(IsEffectGroupActive(kGroupEcho));
  EXPECT_TRUE(IsEffectGroupActive(kGroup3DAudio));
  EXPECT_FALSE(IsEffectGroupActive(kGroupEQ));
  EXPECT_FLOAT_EQ(GetParameterValue(kParamEchoDelay), 1250.0f);
  EXPECT_FLOAT_EQ(GetParameterValue(kParam3DRotation), -35.0f);
  EXPECT_EQ(ConvolutionIRPath, L"/irs/hall é.wav");
  ASSERT_EQ(RecentFiles.size(), 1u);
}

// Writes raw text to the file, so each malformed value goes through the loader's own parsing.
TEST_F(EffectStateFile, StoredValuesAreClampedAndBadTextFallsBack) {
  testenv::WriteFile(GetIniPath(),
                     "[Effects]\nReverbAlgorithm=0\n"
                     "[DSPEffects]\nReverb=1\nCompressor=7\n"
                     "[DSPParams]\nEchoDelay=5000\nEchoFeedback=\nEchoMix=abc\nReverbMix=nan\nCompRatio=inf\n"
                     "StereoWidth= 150xyz\nCenterCancel=-1e999\n");
  LoadSettings();
  InitEffectParameterDefaults();
  LoadEffectsAndRecentFiles();
  // The stored 5000 is above the range, so it is clamped to 2000.
  EXPECT_FLOAT_EQ(GetParameterValue(kParamEchoDelay), 2000.0f);   // clamped to the top
  EXPECT_FLOAT_EQ(GetParameterValue(kParamEchoFeedback), 40.0f);  // empty: the default
  EXPECT_FLOAT_EQ(GetParameterValue(kParamEchoMix), 0.0f);        // no number: 0
  EXPECT_FLOAT_EQ(GetParameterValue(kParamReverbMix), 30.0f);     // not finite: the default
  // "inf" is not finite, so it falls back to the default of 4.
  EXPECT_FLOAT_EQ(GetParameterValue(kParamCompRatio), 4.0f);
  // " 150xyz" gives its leading number, 150, and the trailing text is ignored.
  EXPECT_FLOAT_EQ(GetParameterValue(kParamStereoWidth), 150.0f);
  EXPECT_FLOAT_EQ(GetParameterValue(kParamCenterCancel), 0.0f);
  // Compressor=7 is not 0 or 1, but the group still loads as active.
  EXPECT_TRUE(IsEffectGroupActive(kGroupCompressor));
  // Reverb=1 without an algorithm: the flag is set, the reverb stays off and
  // the next save writes 0.
  EXPECT_TRUE(EffectState.groupEnabled[kGroupReverb]);
  EXPECT_FALSE(IsEffectGroupActive(kGroupReverb));
  // Saving after the load writes the corrected values, not the original text.
  SaveSettings();
  EXPECT_EQ(Read("DSPEffects", "Reverb"), "0");
  EXPECT_EQ(Read("DSPParams", "EchoMix"), "0.00");
}

TEST_F(EffectStateFile, NothingIsWrittenBeforeTheStateWasRead) {
  // 900 remains in the file because a save made before any load leaves the effect sections
  // untouched.
  testenv::WriteFile(GetIniPath(), "[DSPParams]\nEchoDelay=900\n");
  SaveSettings();  // e.g. a setting saved before the main window exists
  EXPECT_EQ(Read("DSPParams", "EchoDelay"), "900");
}

}  // namespace
