// The preset menu, its commands and the naming dialog's flow, with the
// windows replaced by recording fakes and a real settings file.
#include "settings/preset_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/effect_params.h"
#include "audio/presets.h"
#include "core/command_ids.h"
#include "core/settings.h"
#include "platform/desktop/folders.h"
#include "player/info_texts.h"
#include "settings/text_viewer.h"
#include "tests/support/test_env.h"

namespace {

// Every spoken text is kept in order, so tests check the latest with back(); the second argument
// is ignored.
std::vector<std::string> g_spoken;
void Record(const std::string& text, bool) { g_spoken.push_back(text); }
std::wstring g_typed;
bool g_confirm = true;
// Stands in for the naming dialog: it hands back g_typed, and returning false acts as a cancelled
// dialog.
bool Prompt(std::wstring* typed) {
  *typed = g_typed;
  return g_confirm;
}
PresetMenu g_shown;
// Keeps the last menu built, so tests inspect its load, remove and saveNew entries.
void ShowMenu(const PresetMenu& menu) { g_shown = menu; }

class PresetCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The executable path points into a new temporary directory before InitIniPath runs.
    desktop::SetExecutablePathForTesting(testenv::MakeTempDir("exe") + "/tallowbrine");
    InitIniPath();
    ResetSettingsToDefaults();
    InitEffectParameterDefaults();
    SetEffectSpeechForTesting(&Record);
    SetPresetWindows(&Prompt, &ShowMenu);
    g_spoken.clear();
    g_confirm = true;
  }
  void TearDown() override {
    // Unhooks the fakes so later tests never reach these globals.
    SetPresetWindows(nullptr, nullptr);
    SetEffectSpeechForTesting(nullptr);
    desktop::SetExecutablePathForTesting("");
  }
  void Save(const std::wstring& typed) {
    // The fake dialog returns this text; g_confirm still decides whether it is accepted.
    g_typed = typed;
    SavePresetCommand(0, 0);
  }
};

TEST_F(PresetCommands, SaveLoadAndDeleteFromTheMenu) {
  PresetsMenuCommand(0, 0);
  // With nothing saved, one placeholder with command 0 is shown and there are no delete entries.
  ASSERT_EQ(g_shown.load.size(), 1u);
  EXPECT_EQ(g_shown.load[0].command, 0);
  EXPECT_EQ(g_shown.load[0].label, L"(No presets saved)");
  EXPECT_TRUE(g_shown.remove.empty());
  EXPECT_EQ(g_shown.saveNew.command, IDM_PRESET_SAVE_NEW);

  // Worked cleaning: the outer spaces are trimmed, '[', ']' and '=' each become '_', and '&' is
  // kept.
  Save(L"  Rock & [Roll]=1  ");
  EXPECT_EQ(g_spoken.back(), "Saved preset Rock & _Roll__1");
  SetParameterValue(kParamEchoMix, 70.0f);
  Save(L"Second");
  PresetsMenuCommand(0, 0);
  ASSERT_EQ(g_shown.load.size(), 2u);
  // In the menu label '&' is doubled, while the spoken name keeps a single one.
  EXPECT_EQ(g_shown.load[0].label, L"Rock && _Roll__1");
  // Load entries are numbered IDM_PRESET_LOAD_FIRST plus the list index.
  EXPECT_EQ(g_shown.load[1].command, IDM_PRESET_LOAD_FIRST + 1);
  ASSERT_EQ(g_shown.remove.size(), 2u);
  EXPECT_EQ(g_shown.remove[1].command, IDM_PRESET_DELETE_FIRST + 1);

  SetParameterValue(kParamEchoMix, 5.0f);
  // Index 1 is "Second", saved with echo mix 70, so loading it overwrites the 5 set just before.
  PresetLoadCommand(1, 0);
  EXPECT_EQ(g_spoken.back(), "Loaded preset Second");
  EXPECT_FLOAT_EQ(GetParameterValue(kParamEchoMix), 70.0f);
  PresetDeleteCommand(0, 0);
  EXPECT_EQ(g_spoken.back(), "Deleted preset Rock & _Roll__1");
  EXPECT_EQ(LoadPresetNames(), (std::vector<std::wstring>{L"Second"}));

  // Indices beyond the list, blank names and a cancelled dialog do nothing.
  g_spoken.clear();
  PresetLoadCommand(5, 0);
  PresetDeleteCommand(1, 0);
  // A name of only blanks is dropped silently, like the cancelled save after it.
  Save(L" \t ");
  g_confirm = false;
  Save(L"Third");
  EXPECT_TRUE(g_spoken.empty());
  EXPECT_EQ(LoadPresetNames().size(), 1u);
  EXPECT_FALSE(AskPresetName().has_value());
  g_confirm = true;
  g_typed = L" [x] ";
  // AskPresetName returns the cleaned name: " [x] " becomes "_x_".
  EXPECT_EQ(AskPresetName(), std::optional<std::wstring>(L"_x_"));
}

TEST_F(PresetCommands, AHundredPresetsFillTheMenu) {
  std::vector<std::wstring> names;
  for (int i = 0; i < 120; ++i) names.push_back(L"P" + std::to_wstring(i));
  // 120 names are cut to 100 entries; the last commands, 7099 and 7199, put load ids from 7000 and
  // delete ids from 7100.
  const PresetMenu menu = BuildPresetMenu(names);
  ASSERT_EQ(menu.load.size(), 100u);
  ASSERT_EQ(menu.remove.size(), 100u);
  EXPECT_EQ(menu.load.back().command, 7099);
  EXPECT_EQ(menu.remove.back().command, 7199);
  names.resize(100);
  SavePresetNames(names);
  // With 100 stored, saving is refused and the count stays 100.
  Save(L"Extra");
  EXPECT_EQ(g_spoken.back(), "Cannot save more than 100 presets. Delete one first.");
  EXPECT_EQ(LoadPresetNames().size(), 100u);
}

std::wstring g_caption, g_text;
void Viewer(const std::wstring& caption, const std::wstring& text) {
  g_caption = caption;
  g_text = text;
}
// The ampersand, quotes and newline check that the text reaches the viewer unchanged.
std::wstring Artist() { return L"Nina & the \"Band\"\nsecond line"; }

TEST(TagViewer, OpensTheInstalledBuilderTextUnderItsCaption) {
  SetTextViewerWindow(&Viewer);
  SetTagTextBuilder(IDM_TAG_ARTIST, nullptr);
  TagArtistCommand(0, 0);
  EXPECT_EQ(g_caption, L"");  // no builder: nothing opens
  SetTagTextBuilder(IDM_TAG_ARTIST, &Artist);
  TagArtistCommand(0, 0);
  EXPECT_EQ(g_caption, L"Artist");
  EXPECT_EQ(g_text, Artist());
  EXPECT_STREQ(TagViewerCaption(IDM_TAG_FILENAME), L"Filename");
  // An id with no caption gives an empty string.
  EXPECT_STREQ(TagViewerCaption(280), L"");
  SetTagTextBuilder(IDM_TAG_ARTIST, &GetArtistText);
  // The real builders: nothing plays, the viewer still opens with its caption.
  TagTitleCommand(0, 0);
  EXPECT_EQ(g_caption, L"Title");
  EXPECT_EQ(g_text, GetTitleText());
  SetTextViewerWindow(nullptr);
}

}  // namespace
