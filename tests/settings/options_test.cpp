// The Options dialog's model without a display: what each control shows for
// a stored setting, what OK stores from it, and what OK does to the running
// player, seen through fakes of the operations it calls.
#include "settings/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/effect_params.h"
#include "audio/effect_values.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/translate.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/profile.h"
#include "player/seek_units.h"
#include "settings/effect_state.h"
#include "settings/hotkeys.h"
#include "tests/support/test_env.h"

namespace {

// What the fakes saw, in call order.
std::vector<std::string> g_calls;
// Results the fakes return, set per test and reset to success in SetUp.
bool g_switch_result = true;
bool g_radio_reset = true;
bool g_podcast_reset = true;
std::vector<std::wstring> g_spoken;
std::vector<std::wstring> g_boxes;

// Device ids 1, 2 and 4 differ from their list positions 0, 1 and 2, so tests can tell a position
// from an id in the switch calls.
std::vector<OutputDevice> Devices() { return {{1, L"Speakers", true}, {2, L"Headphones", false}, {4, L"HDMI", false}}; }
bool SwitchDevice(int device) {
  g_calls.push_back("switch " + std::to_string(device));
  return g_switch_result;
}
void SetVolumeFake(float v) {
  // Logs the volume as a rounded percent (1.0 gives "volume 100") and writes the setting so later
  // reads see the new volume.
  g_calls.push_back("volume " + std::to_string(static_cast<int>(v * 100 + 0.5f)));
  Settings.Playback.Volume = v;
}
void Register() { g_calls.push_back("register"); }
void Unregister() { g_calls.push_back("unregister"); }
void Buffers() {
  // Logs the stored buffer size and update period at call time, for example "buffers 500/100" with
  // the defaults, which shows what OK stored before it applied them.
  g_calls.push_back("buffers " + std::to_string(Settings.Advanced.BufferSize) + "/" +
                    std::to_string(Settings.Advanced.UpdatePeriod));
}
void ApplyVolumeFake() { g_calls.push_back("apply volume"); }
void ApplyEffectsFake() { g_calls.push_back("apply effects"); }
void Save() { g_calls.push_back("save"); }
void Speak(const std::wstring& text) { g_spoken.push_back(text); }
std::wstring Music() { return L"/home/user/Music"; }
bool ResetRadio() {
  g_calls.push_back("reset radio");
  return g_radio_reset;
}
bool ResetPodcasts() {
  g_calls.push_back("reset podcasts");
  return g_podcast_reset;
}
// Each wide character is narrowed on its own, which reproduces the ASCII paths these tests pass.
void LoadIr(const std::wstring& path) { g_calls.push_back("load ir " + std::string(path.begin(), path.end())); }
void TranslateMenuFake() { g_calls.push_back("translate menu"); }
int Box(const std::wstring& text, const std::wstring&, MessageIcon, bool) {
  g_boxes.push_back(text);
  return 1;
}

int Count(const std::string& call) {
  int n = 0;
  // The bool from == adds 1 for each exact match.
  for (const auto& c : g_calls) n += c == call;
  return n;
}

class OptionsModel : public ::testing::Test {
 protected:
  void SetUp() override {
    // A function-local static runs InitTranslations once per process.
    static const bool translations = [] {
      InitTranslations();
      return true;
    }();
    (void)translations;
    dir_ = testenv::MakeTempDir("options");
    // The executable path is set before InitIniPath so the settings file lands in this test's temp
    // dir.
    desktop::SetExecutablePathForTesting(dir_ + "/tallowbrine");
    InitIniPath();
    ResetSettingsToDefaults();
    Settings.General.Language = "en";
    SetLanguage("en");
    PlayerState = PlayerStateRecord{};
    ConvolutionIRPath.clear();
    InitEffectParameterDefaults();
    // All eight effect groups start off, so each test sees the same group state whatever an
    // earlier one left.
    for (int g = 0; g < 8; ++g) SetEffectGroupEnabled(g, false);
    g_calls.clear();
    g_spoken.clear();
    g_boxes.clear();
    // Chained assignment resets all three fake results to success.
    g_switch_result = g_radio_reset = g_podcast_reset = true;
    // The effect groups, the mixer's copy and the language stay real: with
    // no output stream they touch nothing outside the process.
    OptionsOps ops = DefaultOptionsOps();
    ops.listDevices = &Devices;
    ops.switchDevice = &SwitchDevice;
    ops.setVolume = &SetVolumeFake;
    // No title callback here; EachReactionRunsOncePerOkInOneOrder installs one to see it called.
    ops.updateWindowTitle = nullptr;
    ops.registerFileTypes = &Register;
    ops.unregisterFileTypes = &Unregister;
    ops.applyBufferSettings = &Buffers;
    ops.applyVolume = &ApplyVolumeFake;
    ops.applyEffects = &ApplyEffectsFake;
    ops.saveSettings = &Save;
    ops.speak = &Speak;
    ops.musicFolder = &Music;
    ops.resetRadioOrder = &ResetRadio;
    ops.resetPodcastOrder = &ResetPodcasts;
    ops.loadImpulseResponse = &LoadIr;
    // The real ops are read by the model through this global until TearDown restores the defaults.
    SetOptionsOpsForTesting(ops);
    ShellOps shell;
    shell.translateMenu = &TranslateMenuFake;
    shell.messageBox = &Box;
    SetShellOps(shell);
  }
  void TearDown() override {
    // Restores the real ops and shell so no fake outlives the test.
    SetOptionsOpsForTesting(DefaultOptionsOps());
    SetShellOps(ShellOps{});
    SetLanguage("en");
    PlayerState = PlayerStateRecord{};
    desktop::SetExecutablePathForTesting("");
  }
  // Opens and presses OK after `edit` changed the form.
  template <typename Edit>
  void OkWith(Edit edit) {
    // The form starts from the stored settings, so only what edit changes differs on OK.
    OptionsForm f = FillOptionsForm();
    edit(f);
    ApplyOptionsForm(f);
  }
  std::string dir_;
};

TEST_F(OptionsModel, ListsShowTheMatchingItemOrTheirFallbackAndOkStoresWhatTheyShow) {
  struct Case {
    const char* what;
    void (*store)();
    int (*shown)(const OptionsForm&);
    std::wstring shownText;
    bool (*stored)();
  };
  // Each row pairs a stored value with the list item shown and the value OK writes back. Values
  // the list holds come back unchanged (0.10, 45, 128), while others come back as the shown item,
  // so a stored 200 kbps is shown as 192 kbps and stored as 192.
  const Case cases[] = {
      {"VolumeStep 0.03", [] { Settings.Playback.VolumeStep = 0.03f; },
       [](const OptionsForm& f) { return f.volumeStep; }, L"2%",
       [] { return Settings.Playback.VolumeStep == 0.02f; }},
      {"VolumeStep 0.10", [] { Settings.Playback.VolumeStep = 0.10f; },
       [](const OptionsForm& f) { return f.volumeStep; }, L"10%",
       [] { return Settings.Playback.VolumeStep == 0.10f; }},
      {"RememberPosMinutes 15", [] { Settings.Playback.RememberPosMinutes = 15; },
       [](const OptionsForm& f) { return f.rememberPos; }, L"Off",
       [] { return Settings.Playback.RememberPosMinutes == 0; }},
      {"RememberPosMinutes 45", [] { Settings.Playback.RememberPosMinutes = 45; },
       [](const OptionsForm& f) { return f.rememberPos; }, L"45 minutes",
       [] { return Settings.Playback.RememberPosMinutes == 45; }},
      {"Bitrate 200", [] { Settings.Recording.Bitrate = 200; },
       [](const OptionsForm& f) { return f.recordingBitrate; }, L"192 kbps",
       [] { return Settings.Recording.Bitrate == 192; }},
      {"BufferSize 750", [] { Settings.Advanced.BufferSize = 750; },
       [](const OptionsForm& f) { return f.bufferSize; }, L"500 ms",
       [] { return Settings.Advanced.BufferSize == 500; }},
      {"UpdatePeriod 7", [] { Settings.Advanced.UpdatePeriod = 7; },
       [](const OptionsForm& f) { return f.updatePeriod; }, L"100 ms",
       [] { return Settings.Advanced.UpdatePeriod == 100; }},
      {"AAFilterLength 48", [] { Settings.SoundTouch.AAFilterLength = 48; },
       [](const OptionsForm& f) { return f.aaLength; }, L"32",
       [] { return Settings.SoundTouch.AAFilterLength == 32; }},
      {"AAFilterLength 128", [] { Settings.SoundTouch.AAFilterLength = 128; },
       [](const OptionsForm& f) { return f.aaLength; }, L"128",
       [] { return Settings.SoundTouch.AAFilterLength == 128; }},
  };
  for (const Case& c : cases) {
    // Defaults are restored per row so one row's stored value cannot reach the next.
    ResetSettingsToDefaults();
    Settings.General.Language = "en";
    c.store();
    const OptionsForm f = FillOptionsForm();
    const int shown = c.shown(f);
    std::vector<std::wstring> items;
    const std::string what = c.what;
    // rfind with position 0 is a starts-with test on the row's name, picking the list that the
    // shown index refers to.
    if (what.rfind("VolumeStep", 0) == 0) items = VolumeStepItems();
    else if (what.rfind("Remember", 0) == 0) items = RememberPosItems();
    else if (what.rfind("Bitrate", 0) == 0) items = RecordingBitrateItems();
    else if (what.rfind("Buffer", 0) == 0) items = BufferSizeItems();
    else if (what.rfind("Update", 0) == 0) items = UpdatePeriodItems();
    else items = AaFilterLengthItems();
    // The shown value must be a valid index into that list before it is read.
    ASSERT_GE(shown, 0) << c.what;
    ASSERT_LT(shown, static_cast<int>(items.size())) << c.what;
    EXPECT_EQ(items[static_cast<std::size_t>(shown)], c.shownText) << c.what;
    ApplyOptionsForm(f);
    EXPECT_TRUE(c.stored()) << c.what;
  }
}

TEST_F(OptionsModel, FormatsWithoutBitrateDisableTheBitrateList) {
  const std::vector<std::wstring> formats = RecordingFormatItems();
  // There are four formats; only MP3 and OGG enable the bitrate list, and an out-of-range index
  // such as -1 counts as having none.
  ASSERT_EQ(formats.size(), 4u);
  EXPECT_FALSE(RecordingFormatHasBitrate(0));  // WAV
  EXPECT_TRUE(RecordingFormatHasBitrate(1));   // MP3
  EXPECT_TRUE(RecordingFormatHasBitrate(2));   // OGG
  EXPECT_FALSE(RecordingFormatHasBitrate(3));  // FLAC
  EXPECT_FALSE(RecordingFormatHasBitrate(-1));
}

TEST_F(OptionsModel, NumberFieldsTakeOnlyValuesInsideTheirRange) {
  struct Case {
    // A pointer to an OptionsForm member, so one loop can type text into any number field; read
    // returns the resulting setting as an int.
    std::wstring OptionsForm::*field;
    std::wstring text;
    int (*read)();
    int expected;
  };
  // Settings before each case: bass 50, mid 1000, treble 12000, voices 128,
  // tonality 0, sequence 82, seek window 28, overlap 8, rewind 0 (set to 300).
  const Case cases[] = {
      {&OptionsForm::eqBass, L"20", [] { return static_cast<int>(Settings.Advanced.EQBassFreq); }, 20},
      {&OptionsForm::eqBass, L"500", [] { return static_cast<int>(Settings.Advanced.EQBassFreq); }, 500},
      {&OptionsForm::eqBass, L"19", [] { return static_cast<int>(Settings.Advanced.EQBassFreq); }, 50},
      {&OptionsForm::eqBass, L"600", [] { return static_cast<int>(Settings.Advanced.EQBassFreq); }, 50},
      {&OptionsForm::eqBass, L"", [] { return static_cast<int>(Settings.Advanced.EQBassFreq); }, 50},
      {&OptionsForm::eqMid, L"200", [] { return static_cast<int>(Settings.Advanced.EQMidFreq); }, 200},
      {&OptionsForm::eqMid, L"5000", [] { return static_cast<int>(Settings.Advanced.EQMidFreq); }, 5000},
      {&OptionsForm::eqMid, L"5001", [] { return static_cast<int>(Settings.Advanced.EQMidFreq); }, 1000},
      {&OptionsForm::eqTreble, L"2000", [] { return static_cast<int>(Settings.Advanced.EQTrebleFreq); }, 2000},
      {&OptionsForm::eqTreble, L"20000", [] { return static_cast<int>(Settings.Advanced.EQTrebleFreq); }, 20000},
      {&OptionsForm::eqTreble, L"1999", [] { return static_cast<int>(Settings.Advanced.EQTrebleFreq); }, 12000},
      {&OptionsForm::maxVoices, L"0", [] { return Settings.MIDI.MaxVoices; }, 128},
      {&OptionsForm::maxVoices, L"1", [] { return Settings.MIDI.MaxVoices; }, 1},
      {&OptionsForm::maxVoices, L"1000", [] { return Settings.MIDI.MaxVoices; }, 1000},
      {&OptionsForm::maxVoices, L"1001", [] { return Settings.MIDI.MaxVoices; }, 128},
      {&OptionsForm::maxVoices, L"99999999999", [] { return Settings.MIDI.MaxVoices; }, 128},
      {&OptionsForm::tonality, L"20000", [] { return Settings.Signalsmith.TonalityLimit; }, 20000},
      {&OptionsForm::tonality, L"20001", [] { return Settings.Signalsmith.TonalityLimit; }, 0},
      {&OptionsForm::sequenceMs, L"-1", [] { return Settings.SoundTouch.SequenceMs; }, 82},
      {&OptionsForm::sequenceMs, L"0", [] { return Settings.SoundTouch.SequenceMs; }, 0},
      {&OptionsForm::sequenceMs, L"201", [] { return Settings.SoundTouch.SequenceMs; }, 82},
      {&OptionsForm::seekWindowMs, L"100", [] { return Settings.SoundTouch.SeekWindowMs; }, 100},
      {&OptionsForm::seekWindowMs, L"12x", [] { return Settings.SoundTouch.SeekWindowMs; }, 28},
      {&OptionsForm::overlapMs, L"51", [] { return Settings.SoundTouch.OverlapMs; }, 8},
      {&OptionsForm::overlapMs, L" 50 ", [] { return Settings.SoundTouch.OverlapMs; }, 50},
      {&OptionsForm::rewindMs, L"abc", [] { return Settings.Playback.RewindOnPauseMs; }, 0},
      {&OptionsForm::rewindMs, L"-5", [] { return Settings.Playback.RewindOnPauseMs; }, 0},
      {&OptionsForm::rewindMs, L"", [] { return Settings.Playback.RewindOnPauseMs; }, 0},
      {&OptionsForm::rewindMs, L"1500", [] { return Settings.Playback.RewindOnPauseMs; }, 1500},
  };
  // Bounds seen in the rows: bass 20–500, mid up to 5000, treble 2000–20000, voices 1–1000,
  // tonality up to 20000, sequence 0–200, overlap up to 50. Text outside its range, or text that
  // is not a number (99999999999, 12x, empty), leaves the setting as it was.
  for (const Case& c : cases) {
    ResetSettingsToDefaults();
    Settings.General.Language = "en";
    // Set to 300 so the rewind rows show that unreadable or negative rewind text stores 0 rather
    // than keeping the old 300, unlike the other fields.
    Settings.Playback.RewindOnPauseMs = 300;
    // The rows are applied through f.*field, the member pointer from the row.
    OkWith([&](OptionsForm& f) { f.*c.field = c.text; });
    // Wide text is narrowed per character for the failure message.
    EXPECT_EQ(c.read(), c.expected) << std::string(c.text.begin(), c.text.end());
  }
}

TEST_F(OptionsModel, UntickingTheCurrentSeekUnitMovesToTheFirstUnitStillOn) {
  struct Case {
    int current;
    std::vector<int> on;  // units ticked when OK is pressed
    int expected;
  };
  const Case cases[] = {
      {1, {4}, 4},          // 5 s unticked, 1 min still on
      {1, {4, 9}, 4},
      {1, {1, 4}, 1},       // still on: stays
      {1, {}, 1},           // every unit off: stays
      {kChapterSeekUnit, {0}, kChapterSeekUnit},  // the chapter unit stays
  };
  for (const Case& c : cases) {
    // The current unit is stored before the form is filled, so the fill shows it.
    Settings.Movement.CurrentSeek = c.current;
    OkWith([&](OptionsForm& f) {
      // The units are cleared first, so the ticked set is exactly the row's list.
      f.seekUnits.fill(false);
      for (int u : c.on) f.seekUnits[static_cast<std::size_t>(u)] = true;
    });
    EXPECT_EQ(Settings.Movement.CurrentSeek, c.expected) << c.current;
  }
}

TEST_F(OptionsModel, TheCurrentStreamParameterLeavingTheCycleGivesWayToTheFirstInIt) {
  Settings.Effects.StreamParams = {true, false, true, false};
  Settings.Effects.CurrentEffect = 0;
  // Parameter 0 leaves the cycle, so the current one moves to 2, the lowest index still on.
  OkWith([](OptionsForm& f) { f.streamParams = {false, false, true, true}; });
  EXPECT_EQ(Settings.Effects.CurrentEffect, 2);
  // With nothing left in the cycle, the current parameter stays where it is.
  OkWith([](OptionsForm& f) { f.streamParams = {false, false, false, false}; });
  EXPECT_EQ(Settings.Effects.CurrentEffect, 2);
}

TEST_F(OptionsModel, TheDeviceSwitchesOnlyWhenTheUserChoseAnotherItem) {
  // The system default in use: the list shows the default device.
  PlayerState.output_device = -1;
  OptionsForm f = FillOptionsForm();
  ASSERT_EQ(f.device, 0);
  EXPECT_EQ(f.devices[static_cast<std::size_t>(f.device)].name, L"Speakers");
  ApplyOptionsForm(f);
  // The form shows the default device unchanged, so OK makes no switch.
  EXPECT_EQ(Count("switch 1"), 0);
  EXPECT_TRUE(g_spoken.empty());

  g_calls.clear();
  // Position 1 in the list is device id 2, which is the id passed to the switch.
  OkWith([](OptionsForm& f) { f.device = 1; });  // Headphones, device 2
  EXPECT_EQ(Count("switch 2"), 1);
  EXPECT_EQ(g_calls.size(), 3u);  // the switch, the buffer settings, the save
  EXPECT_TRUE(g_spoken.empty());

  // A stored device is shown; unknown ones fall back to the first item.
  PlayerState.output_device = 4;
  // Device 4 is found at position 2; the unknown id 9 falls back to position 0.
  EXPECT_EQ(FillOptionsForm().device, 2);
  PlayerState.output_device = 9;
  EXPECT_EQ(FillOptionsForm().device, 0);

  g_calls.clear();
  g_switch_result = false;
  // A failing switch is spoken with the message below, and OK goes on.
  OkWith([](OptionsForm& f) { f.device = 2; });
  EXPECT_EQ(Count("switch 4"), 1);
  ASSERT_EQ(g_spoken.size(), 1u);
  EXPECT_EQ(g_spoken[0], L"Failed to switch audio device");
}

TEST_F(OptionsModel, AnEmptyDeviceListSelectsNothingAndSwitchesNothing) {
  OptionsOps ops = GetOptionsOps();
  ops.listDevices = [] { return std::vector<OutputDevice>{}; };
  SetOptionsOpsForTesting(ops);
  OptionsForm f = FillOptionsForm();
  // With no devices, -1 means no item is selected.
  EXPECT_EQ(f.device, -1);
  f.device = 3;  // nothing a list could hold
  // Position 3 is outside the empty list, so no switch is tried and only the buffer apply and the
  // save run, with the default 500/100.
  ApplyOptionsForm(f);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"buffers 500/100", "save"}));
}

TEST_F(OptionsModel, VolumeAboveFullIsBroughtDownWhenAmplifyIsSwitchedOff) {
  Settings.Playback.AllowAmplify = true;
  Settings.Playback.Volume = 1.5f;
  OkWith([](OptionsForm& f) { f.allowAmplify = true; });
  // While amplify stays on, the 1.5 volume is left alone.
  EXPECT_EQ(Count("volume 100"), 0);
  OkWith([](OptionsForm& f) { f.allowAmplify = false; });
  // Turning amplify off brings 1.5 down to full volume, 1.0, through setVolume.
  EXPECT_EQ(Count("volume 100"), 1);
  EXPECT_FALSE(Settings.Playback.AllowAmplify);
  EXPECT_FLOAT_EQ(EffectState.volume.load(), 1.0f);  // the mixer sees it at once
}

TEST_F(OptionsModel, LegacyVolumeMovesTheVolumeBetweenAttributeAndChain) {
  // What the output then carries is the volume road's (its table covers
  // Options); here only when the model asks for it.
  Settings.Playback.Volume = 0.5f;
  // Without a stream only the setting and the mixer's mirror change.
  OkWith([](OptionsForm& f) { f.legacyVolume = true; });
  // With output_stream 0 there is no stream, so the output is not re-applied.
  EXPECT_EQ(Count("apply volume"), 0);
  EXPECT_TRUE(EffectState.legacyVolume.load());

  // A nonzero stream makes OK re-apply the volume when the legacy box changes.
  PlayerState.output_stream = 77;  // the fakes never touch it
  g_calls.clear();
  OkWith([](OptionsForm& f) { f.legacyVolume = false; });
  // Leaving legacy mode re-applies the volume and also the effect chain.
  EXPECT_EQ(Count("apply volume"), 1);
  EXPECT_EQ(Count("apply effects"), 1);
  EXPECT_FALSE(EffectState.legacyVolume.load());

  g_calls.clear();
  OkWith([](OptionsForm& f) { f.legacyVolume = true; });
  // Entering legacy mode re-applies the volume only.
  EXPECT_EQ(Count("apply volume"), 1);
  EXPECT_EQ(Count("apply effects"), 0);
  // Untouched: nothing moves.
  g_calls.clear();
  OkWith([](OptionsForm& f) { f.legacyVolume = true; });
  EXPECT_EQ(Count("apply volume"), 0);
}

TEST_F(OptionsModel, FileTypesFollowTheBoxOnlyWhenItChanged) {
  // The first true is a change from the stored default and registers; the second OK has nothing
  // changed and registers nothing.
  OkWith([](OptionsForm& f) { f.registerFileTypes = true; });
  OkWith([](OptionsForm& f) { f.registerFileTypes = true; });
  EXPECT_EQ(Count("register"), 1);
  EXPECT_EQ(Count("unregister"), 0);
  // Only the change back to false unregisters, once.
  OkWith([](OptionsForm& f) { f.registerFileTypes = false; });
  OkWith([](OptionsForm& f) { f.registerFileTypes = false; });
  EXPECT_EQ(Count("register"), 1);
  EXPECT_EQ(Count("unregister"), 1);
}

TEST_F(OptionsModel, ALanguageChangeRetitlesTheMenuAndSaysSoInTheNewLanguage) {
  // Position 0 is English, the current language, so nothing is retranslated and no box is shown.
  OkWith([](OptionsForm& f) { f.language = 0; });
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(Count("translate menu"), 0);

  OkWith([](OptionsForm& f) { f.language = 1; });
  EXPECT_EQ(Settings.General.Language, "fr");
  EXPECT_STREQ(GetLanguageCode(), "fr");
  EXPECT_EQ(Count("translate menu"), 1);
  ASSERT_EQ(g_boxes.size(), 1u);
  // The restart notice is already in French because the language is applied before the box is
  // shown.
  EXPECT_EQ(g_boxes[0], L"Le changement de langue sera complet apr\u00e8s le red\u00e9marrage.");

  // A stored code we do not have shows English; keeping English stores "en"
  // without a box, since nothing on screen changes.
  g_boxes.clear();
  SetLanguage("de");
  Settings.General.Language = "de";
  // The stored code "de" has no item, so the form shows position 0, English.
  OkWith([](OptionsForm& f) { EXPECT_EQ(f.language, 0); });
  EXPECT_EQ(Settings.General.Language, "en");
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(OptionsModel, CancelKeepsWhatActedAtOnceAndSavesNothingElse) {
  Settings.Recording.Path.clear();
  Settings.Playback.RememberState = false;
  OptionsForm f = FillOptionsForm();
  // An empty recording path is shown as the folder from ops.musicFolder.
  EXPECT_EQ(f.recordingPath, L"/home/user/Music");
  // What the page buttons do at once.
  HotkeyDlgParams params;
  params.modifiers = 2;
  params.key = 'K';
  params.action = 3;
  // Adding a hotkey writes it to the settings file at once, as the Count read from the file below
  // shows.
  AddHotkeyBinding(params);
  ResetSortOrdersCommand();
  // Choosing an impulse response loads it at once through loadImpulseResponse and returns only the
  // file name for display.
  EXPECT_EQ(ChooseImpulseResponse(L"/irs/church hall.wav"), L"church hall.wav");
  // This change lives only in the dropped form and never reaches Settings.
  f.rememberState = true;
  // Cancel: the form is dropped.
  EXPECT_EQ(Settings.Recording.Path, L"/home/user/Music");
  ASSERT_EQ(Settings.Hotkeys.Bindings.size(), 1u);
  EXPECT_EQ(profile::ReadString(GetIniPath(), "Hotkeys", "Count", ""), "1");
  EXPECT_EQ(ConvolutionIRPath, L"/irs/church hall.wav");
  EXPECT_FALSE(Settings.Playback.RememberState);
  EXPECT_EQ(g_calls,
            (std::vector<std::string>{"reset radio", "reset podcasts", "load ir /irs/church hall.wav"}));
  // The key is missing from the file, so the default "<absent>" comes back, showing no full save
  // ran.
  EXPECT_EQ(profile::ReadString(GetIniPath(), "Playback", "RememberState", "<absent>"), "<absent>");
  // Clears the binding added here.
  Settings.Hotkeys = HotkeysSettings{};
}

TEST_F(OptionsModel, ResetOrderIsReportedDoneOnlyWhenBothOrdersWereReset) {
  const struct {
    bool radio, podcasts;
    const wchar_t* spoken;
  } cases[] = {{true, true, L"Order reset to alphabetical"},
               {false, true, L"Failed to reset order"},
               {true, false, L"Failed to reset order"},
               {false, false, L"Failed to reset order"}};
  for (const auto& c : cases) {
    // Each row sets which reset succeeds; both resets are tried even when the first fails.
    g_radio_reset = c.radio;
    g_podcast_reset = c.podcasts;
    g_spoken.clear();
    g_calls.clear();
    ResetSortOrdersCommand();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"reset radio", "reset podcasts"}));  // both always tried
    ASSERT_EQ(g_spoken.size(), 1u);
    EXPECT_EQ(g_spoken[0], c.spoken);
  }
}

TEST_F(OptionsModel, FillShowsTheStoredValues) {
  Settings.Playback.RewindOnPauseMs = 250;
  // 80.4 is shown as the whole number 80.
  Settings.Advanced.EQBassFreq = 80.4f;
  Settings.General.Language = "fr";
  ConvolutionIRPath = L"/irs/plate.wav";
  SetEffectGroupEnabled(6, true);
  Settings.Hotkeys.Bindings = {HotkeyBinding{1, 2, 'K', 3}};
  const OptionsForm f = FillOptionsForm();
  EXPECT_EQ(f.rewindMs, L"250");
  EXPECT_EQ(f.eqBass, L"80");
  EXPECT_EQ(f.language, 1);
  // The field shows only the file name of the stored impulse-response path.
  EXPECT_EQ(f.irFile, L"plate.wav");
  EXPECT_TRUE(f.groups[6]);
  ASSERT_EQ(f.hotkeyLines.size(), 1u);
  // Action 3 is shown as Stop in the hotkey line.
  EXPECT_NE(f.hotkeyLines[0].find(L" - Stop"), std::wstring::npos);
  EXPECT_EQ(f.recordingPath, L"/home/user/Music");
  // Clears the binding set above.
  Settings.Hotkeys = HotkeysSettings{};
}

TEST_F(OptionsModel, NumberFieldParser) {
  const struct {
    const wchar_t* text;
    bool ok;
    long long value;
  } cases[] = {{L"0", true, 0},        {L"-12", true, -12},   {L" 7 ", true, 7},  {L"+3", true, 3},
               {L"", false, 0},        {L"-", false, 0},      {L"1 2", false, 0}, {L"12a", false, 0},
               {L"2147483647", true, 2147483647}, {L"2147483648", false, 0}, {L"-2147483648", true, -2147483648LL}};
  for (const auto& c : cases) {
    // v starts at 99 and is checked only for accepted text.
    long long v = 99;
    // The failure message carries the text's length to tell rows apart.
    EXPECT_EQ(ParseOptionsInt(c.text, &v), c.ok) << std::wstring(c.text).size();
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

// Each reaction a field names runs once per OK, in one order, however many
// fields name it; the ones that follow a change run only on a change.
TEST_F(OptionsModel, EachReactionRunsOncePerOkInOneOrder) {
  OptionsOps ops = GetOptionsOps();
  // These ops log each reaction so the order of one OK can be compared whole.
  ops.syncEndOfTrack = [] { g_calls.push_back("end of track"); };
  ops.updateWindowTitle = [] { g_calls.push_back("title"); };
  ops.syncMixer = [] { g_calls.push_back("mixer"); };
  ops.setReverbAlgorithm = [](int a) { g_calls.push_back("reverb " + std::to_string(a)); };
  ops.setEffectGroupEnabled = [](int g, bool on) {
    g_calls.push_back("group " + std::to_string(g) + (on ? " on" : ""));
    // Storing the state means the next fill shows these groups as set, so the second OK below sees
    // no change.
    EffectState.groupEnabled[static_cast<std::size_t>(g)].store(on);  // what the fill shows next
  };
  ops.setLanguage = [](const char* code) {
    g_calls.push_back(std::string("language ") + code);
    // Also applies the language, so the box text and the next fill follow it.
    SetLanguage(code);
  };
  SetOptionsOpsForTesting(ops);
  Settings.Playback.AllowAmplify = true;
  Settings.Playback.Volume = 1.5f;
  PlayerState.output_device = -1;
  // A nonzero stream lets the volume reactions run.
  PlayerState.output_stream = 77;  // the fakes never touch it

  OptionsForm f = FillOptionsForm();
  f.device = 1;  // Headphones, device 2
  f.allowAmplify = false;
  f.autoAdvance = !f.autoAdvance;
  f.showTitle = !f.showTitle;
  f.registerFileTypes = true;
  f.reverb = 2;
  f.groups[3] = true;
  f.bufferSize = 0;
  f.updatePeriod = 0;
  f.legacyVolume = true;
  f.language = 1;
  ApplyOptionsForm(f);
  // Each OK sets groups 1 to 7 through the op, with 3 on and the rest off, whether or not they
  // changed.
  const std::vector<std::string> groups = {"group 1", "group 2", "group 3 on", "group 4", "group 5", "group 6", "group 7"};
  std::vector<std::string> expected = {"switch 2", "end of track", "title", "volume 100", "mixer", "register", "reverb 2"};
  expected.insert(expected.end(), groups.begin(), groups.end());
  // Position 0 of each list stores 100 ms of buffer and a 5 ms update period, which the buffer
  // apply then sees.
  expected.insert(expected.end(), {"buffers 100/5", "apply volume", "language fr", "translate menu", "save"});
  EXPECT_EQ(g_calls, expected);

  // Unchanged: what follows a change stays still, the rest runs once.
  g_calls.clear();
  // Filled from what was just stored, the form is unchanged, so the switch, volume, register,
  // reverb, volume apply and language steps stay still.
  ApplyOptionsForm(FillOptionsForm());
  expected = {"end of track", "title", "mixer"};
  expected.insert(expected.end(), groups.begin(), groups.end());
  expected.insert(expected.end(), {"buffers 100/5", "save"});
  EXPECT_EQ(g_calls, expected);
}

// The round trip over every page: a form changed on each page is stored by
// OK; after a restart the fill shows that same form, and OK on it unchanged
// calls nothing but the buffer settings and the save, and changes nothing.
TEST_F(OptionsModel, OkStoresEveryPageAndARestartShowsTheSameForm) {
  OptionsOps ops = GetOptionsOps();
  // Also writes the real settings file, so LoadSettings below reads what OK stored.
  ops.saveSettings = [] {
    g_calls.push_back("save");
    SaveSettings();
  };
  SetOptionsOpsForTesting(ops);
  OptionsForm changed = FillOptionsForm();
  changed.allowAmplify = changed.rememberState = changed.loadFolder = changed.multipleInstances = true;
  changed.bringToFront = changed.minimizeToTray = changed.showTitle = changed.autoAdvance = false;
  changed.playlistFollow = changed.checkForUpdates = false;
  changed.registerFileTypes = true;
  changed.rewindMs = L"750";
  changed.volumeStep = 4;
  changed.rememberPos = 3;
  changed.language = 1;
  changed.recordingPath = L"/rec \u00e9t\u00e9";
  changed.recordingTemplate = L"Recording";  // a text key, kept as typed
  changed.recordingFormat = 1;
  changed.recordingBitrate = 5;
  changed.downloadsPath = L"/" + std::wstring(600, L'd');  // never cut at 259
  changed.organizeByFeed = true;
  changed.speakTrackChange = true;
  changed.speakVolume = changed.speakEffect = false;
  changed.seekUnits = {true, false, true, false, false, false, false, true, false, false, true, false};
  changed.chapterSeek = false;
  changed.streamParams = {true, true, false, true};
  changed.rateStep = 1;
  changed.reverb = 3;
  changed.groups[2] = changed.groups[6] = true;
  changed.bufferSize = 5;
  changed.updatePeriod = 0;
  changed.tempoAlgorithm = 1;
  changed.eqBass = L"120";
  changed.eqMid = L"2500";
  changed.eqTreble = L"9000";
  changed.legacyVolume = changed.disableBatchDelay = true;
  changed.apiKey = L"AIza-key";
  changed.antiAlias = false;
  changed.quick = changed.preventClick = true;
  changed.aaLength = 4;
  changed.interpolation = 2;
  changed.sequenceMs = L"40";
  changed.seekWindowMs = L"15";
  changed.overlapMs = L"12";
  changed.nonlinear = false;
  changed.preset = 1;
  changed.tonality = L"8000";
  changed.soundFont = L"/sf/Font.sf3";
  changed.maxVoices = L"256";
  changed.sinc = true;
  // Makes sure the edits really differ from the stored form before OK.
  ASSERT_FALSE(changed == FillOptionsForm());
  ApplyOptionsForm(changed);
  EXPECT_EQ(Count("save"), 1);
  EXPECT_EQ(g_calls.back(), "save");
  // The key is never in the file in the clear.
  EXPECT_EQ(testenv::ReadFile(GetIniPath()).find("AIza-key"), std::string::npos);

  // The groups and the impulse response are the effects' own state, kept
  // across this restart as the effects' save keeps them.
  ResetSettingsToDefaults();
  // Defaults and then a load from the file stand in for a restart.
  LoadSettings();
  const OptionsForm shown = FillOptionsForm();
  EXPECT_TRUE(shown == changed);
  g_calls.clear();
  ApplyOptionsForm(shown);
  // Position 5 of the buffer list is 2000 ms and position 0 of the update list is 5 ms; nothing
  // else runs for an unchanged form.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"buffers 2000/5", "save"}));
  EXPECT_EQ(g_boxes.size(), 1u);  // only the first OK changed the language
  // The second OK stored the same values, so the form is still identical.
  EXPECT_TRUE(FillOptionsForm() == changed);
}

}  // namespace
