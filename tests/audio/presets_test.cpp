// Effect presets in a real settings file in a private folder.
#include "audio/presets.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/effect_params.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/profile.h"
#include "tests/support/test_env.h"

namespace {

class Presets : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::SetExecutablePathForTesting(testenv::MakeTempDir("exe") + "/tallowbrine");
    InitIniPath();
    ResetSettingsToDefaults();
    PlayerState = PlayerStateRecord{};
    InitEffectParameterDefaults();
    for (auto& g : EffectState.groupEnabled) g = false;
  }
  void TearDown() override { desktop::SetExecutablePathForTesting(""); }
  std::string Read(const std::string& section, const std::string& key) {
    return profile::ReadString(GetIniPath(), section, key, "<absent>");
  }
};

TEST_F(Presets, SaveListLoadAndDelete) {
  Settings.Playback.Pitch = 3.0f;  // restored at start, never adjusted
  Settings.Effects.ReverbAlgorithm = kReverbDX8;
  Settings.Effects.StreamParams = {true, true, false, true};
  SetEffectGroupEnabled(kGroupEcho, true);
  SetParameterValue(kParamEchoDelay, 750.0f);
  SetParameterValue(kParamDX8HFRatio, 0.25f);
  ASSERT_TRUE(SaveEffectPreset(L"Hall"));
  EXPECT_EQ(Read("Preset_Hall", "Pitch"), "3.0000");
  EXPECT_EQ(Read("Preset_Hall", "Param1"), "3.000000");
  EXPECT_EQ(Read("Preset_Hall", "Param14"), "750.000000");
  EXPECT_EQ(Read("Preset_Hall", "DSPEnabled1"), "1");
  EXPECT_EQ(Read("Preset_Hall", "StreamEnabled2"), "0");
  EXPECT_EQ(Read("Preset_Hall", "ReverbAlgorithm"), "2");
  ASSERT_TRUE(SaveEffectPreset(L"Flat & Dry"));
  ASSERT_TRUE(SaveEffectPreset(L"Hall"));  // overwrites, keeps its place
  EXPECT_EQ(LoadPresetNames(), (std::vector<std::wstring>{L"Hall", L"Flat & Dry"}));

  // Change everything, then load the preset back.
  ResetSettingsToDefaults();
  InitEffectParameterDefaults();
  for (auto& g : EffectState.groupEnabled) g = false;
  ASSERT_TRUE(LoadEffectPreset(L"Hall"));
  EXPECT_FLOAT_EQ(Settings.Playback.Pitch, 3.0f);
  EXPECT_EQ(Settings.Effects.ReverbAlgorithm, kReverbDX8);
  EXPECT_EQ(Settings.Effects.StreamParams, (std::array<bool, 4>{true, true, false, true}));
  EXPECT_TRUE(IsEffectGroupActive(kGroupEcho));
  EXPECT_FLOAT_EQ(GetParameterValue(kParamEchoDelay), 750.0f);
  EXPECT_FLOAT_EQ(GetParameterValue(kParamDX8HFRatio), 0.25f);

  EXPECT_FALSE(LoadEffectPreset(L"Nowhere"));
  EXPECT_FALSE(LoadEffectPreset(L""));
  EXPECT_FALSE(SaveEffectPreset(L""));
  EXPECT_TRUE(DeleteEffectPreset(L"Hall"));
  EXPECT_EQ(LoadPresetNames(), (std::vector<std::wstring>{L"Flat & Dry"}));
  EXPECT_FALSE(profile::HasKey(GetIniPath(), "Preset_Hall", "Pitch"));
  EXPECT_FALSE(LoadEffectPreset(L"Hall"));
  EXPECT_FALSE(DeleteEffectPreset(L"Hall"));
  EXPECT_EQ(Read("Presets", "Name1"), "<absent>");
}

TEST_F(Presets, NamesDifferingOnlyInCaseAreOnePreset) {
  ASSERT_TRUE(SaveEffectPreset(L"Rock"));
  SetParameterValue(kParamEchoMix, 80.0f);
  ASSERT_TRUE(SaveEffectPreset(L"ROCK"));
  // The settings file matches section names without case: one preset.
  EXPECT_EQ(LoadPresetNames(), (std::vector<std::wstring>{L"Rock"}));
  SetParameterValue(kParamEchoMix, 10.0f);
  ASSERT_TRUE(LoadEffectPreset(L"rock"));
  EXPECT_FLOAT_EQ(GetParameterValue(kParamEchoMix), 80.0f);
  EXPECT_TRUE(DeleteEffectPreset(L"rOCK"));
  EXPECT_TRUE(LoadPresetNames().empty());
}

TEST_F(Presets, HandWrittenSectionsAndBadValues) {
  SetEffectGroupEnabled(kGroupCompressor, true);
  SetParameterValue(kParamCompRatio, 9.0f);
  Settings.Playback.Tempo = 30.0f;
  Settings.Playback.Rate = 2.0f;
  testenv::WriteFile(GetIniPath(),
                     "[Presets]\nCount=4\nName0=Only Pitch\nName1=\nName2=Broken\nName3=Only Pitch\n"
                     "[Preset_Only Pitch]\nPitch=5\n"
                     "[Preset_Broken]\nPitch=nan\nParam14=nan\nParam15=abc\nParam22=1e999\nParam26=-inf\n"
                     "ReverbAlgorithm=7\nParam2=500\n");
  EXPECT_EQ(LoadPresetNames(), (std::vector<std::wstring>{L"Only Pitch", L"Broken", L"Only Pitch"}));
  ASSERT_TRUE(LoadEffectPreset(L"Only Pitch"));
  EXPECT_FLOAT_EQ(Settings.Playback.Pitch, 5.0f);
  EXPECT_FLOAT_EQ(Settings.Playback.Tempo, 0.0f);
  EXPECT_FLOAT_EQ(Settings.Playback.Rate, 1.0f);
  EXPECT_TRUE(IsEffectGroupActive(kGroupCompressor));
  EXPECT_FLOAT_EQ(GetParameterValue(kParamCompRatio), 9.0f);

  ASSERT_TRUE(LoadEffectPreset(L"Broken"));
  EXPECT_FLOAT_EQ(Settings.Playback.Pitch, 0.0f);
  EXPECT_FLOAT_EQ(GetParameterValue(kParamEchoDelay), 300.0f);     // nan: the default
  EXPECT_FLOAT_EQ(GetParameterValue(kParamEchoFeedback), 0.0f);    // no number: 0
  EXPECT_FLOAT_EQ(GetParameterValue(kParamCompRatio), 4.0f);       // out of range: absent
  EXPECT_FLOAT_EQ(GetParameterValue(kParamStereoWidth), 100.0f);
  EXPECT_FLOAT_EQ(Settings.Playback.Tempo, 200.0f);                // clamped
  EXPECT_EQ(Settings.Effects.ReverbAlgorithm, 3);

  // A name listed twice goes entirely, with its section.
  EXPECT_TRUE(DeleteEffectPreset(L"Only Pitch"));
  EXPECT_EQ(LoadPresetNames(), (std::vector<std::wstring>{L"Broken"}));
  EXPECT_EQ(Read("Presets", "Count"), "1");
}

TEST_F(Presets, CountIsCappedAndTheListHoldsAHundred) {
  testenv::WriteFile(GetIniPath(), "[Presets]\nCount=2147483647\nName0=A\nName5000=B\n");
  EXPECT_EQ(LoadPresetNames(), (std::vector<std::wstring>{L"A"}));
  profile::Batch batch(GetIniPath());
  std::vector<std::wstring> names;
  for (int i = 0; i < kMaxPresets; ++i) names.push_back(L"P" + std::to_wstring(i));
  SavePresetNames(names);
  EXPECT_EQ(SaveEffectPresetChecked(L"One too many"), PresetSaveResult::Full);
  EXPECT_EQ(SaveEffectPresetChecked(L"p7"), PresetSaveResult::Saved);  // an existing name still saves
  EXPECT_EQ(LoadPresetNames().size(), static_cast<size_t>(kMaxPresets));
}

TEST_F(Presets, TypedNamesAreCleaned) {
  struct Case {
    const wchar_t* typed;
    const wchar_t* stored;
  };
  const Case cases[] = {
      {L"  \t[Live] = Hall\t ", L"_Live_ _ Hall"},
      {L"line\r\nbreak", L"line__break"},
      {L"\"quoted\"", L"_quoted_"},
      {L"'wrapped'", L"_wrapped_"},
      {L"Rock'n'roll", L"Rock'n'roll"},
      {L"   ", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanPresetName(c.typed), c.stored) << c.stored;
  EXPECT_EQ(CleanPresetName(std::wstring(300, L'x')).size(), 127u);
  // Every cleaned name survives the settings file unchanged.
  for (const Case& c : cases) {
    if (!*c.stored) continue;
    ASSERT_TRUE(SaveEffectPreset(c.stored));
  }
  const auto names = LoadPresetNames();
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[2], L"_quoted_");
  EXPECT_TRUE(LoadEffectPreset(L"_Live_ _ Hall"));
}

}  // namespace
