/*
 * Tests loading, saving and checking the settings file against the global Settings record. The
 * fixture gives each test its own temporary executable folder, so InitIniPath places the file
 * beside it, and Load writes raw text then calls LoadSettings, as a hand-edited file would arrive.
 * Cases cover where the file lives, defaults without a file, the limit and fallback rule of each
 * value, a full round trip of every key, the protected API key and its key file, and where yt-dlp
 * is searched for.
 */
#include "core/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "base/log.h"
#include "base/text.h"
#include "core/player_state.h"
#include "core/translate.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/profile.h"
#include "tests/support/test_env.h"

namespace {

// Each test runs as a portable copy in a folder of its own.
class SettingsTest : public ::testing::Test {
 protected:
  // InitIniPath must run after the executable path is set, since the portable file location is
  // derived from it; ini_ caches the result for the helpers.
  void SetUp() override {
    dir_ = testenv::MakeTempDir("exe");
    desktop::SetExecutablePathForTesting(dir_ + "/tallowbrine");
    InitIniPath();
    ini_ = GetIniPath();
  }
  void TearDown() override { desktop::SetExecutablePathForTesting(""); }

  void WriteIni(const std::string& text) { testenv::WriteFile(ini_, text); }
  void Load(const std::string& text) {
    WriteIni(text);
    LoadSettings();
  }
  // Reads straight from the file, giving <absent> for a missing key, so a test sees what was
  // written rather than what Settings holds.
  std::string Value(const char* sec, const char* key) { return profile::ReadString(ini_, sec, key, "<absent>"); }

  std::string dir_;
  std::string ini_;
};

}  // namespace

TEST_F(SettingsTest, PortableCopyKeepsFileBesideExecutable) {
  EXPECT_EQ(ini_, dir_ + "/Tallowbrine.ini");
}

TEST_F(SettingsTest, InstalledCopyUsesRoamingFolder) {
  // The marker beside the executable makes this an installed copy, but only once InitIniPath is
  // called again.
  testenv::WriteFile(dir_ + "/installed.txt", "");
  InitIniPath();
  // This relies on XDG_CONFIG_HOME being set in the test environment; getenv returning null here
  // would crash the test.
  const std::string roaming = std::string(getenv("XDG_CONFIG_HOME")) + "/Tallowbrine";
  EXPECT_EQ(GetIniPath(), roaming + "/Tallowbrine.ini");
  struct stat st;
  ASSERT_EQ(stat(roaming.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  Settings.Playback.Shuffle = true;
  SaveSettings();
  EXPECT_TRUE(testenv::Exists(roaming + "/Tallowbrine.ini"));
  // Saving writes only the roaming file and leaves nothing beside the executable.
  EXPECT_FALSE(testenv::Exists(dir_ + "/Tallowbrine.ini"));
  // Removing the marker makes the next computation portable again.
  unlink((dir_ + "/installed.txt").c_str());
  InitIniPath();
  EXPECT_EQ(GetIniPath(), dir_ + "/Tallowbrine.ini");
}

TEST_F(SettingsTest, DefaultsWithoutFile) {
  // LANGUAGE lists fr_CA before en; with no stored language the first entry, reduced to its base
  // code fr, is taken.
  testenv::ScopedEnv lang("LANGUAGE", "fr_CA:en");
  // A stale output device is set first to show that loading resets it to -1 even when no file
  // exists.
  PlayerState.output_device = 3;
  LoadSettings();
  EXPECT_EQ(PlayerState.output_device, -1);
  const auto& s = Settings;
  EXPECT_EQ(s.Playback.DeviceName, L"");
  EXPECT_FLOAT_EQ(s.Playback.VolumeStep, 0.02f);
  EXPECT_FLOAT_EQ(s.Playback.Volume, 1.0f);
  EXPECT_FLOAT_EQ(s.Playback.Rate, 1.0f);
  EXPECT_TRUE(s.Playback.AutoAdvance);
  EXPECT_TRUE(s.Playback.CheckForUpdates);
  EXPECT_EQ(s.Advanced.BufferSize, 500);
  EXPECT_FLOAT_EQ(s.Advanced.EQTrebleFreq, 12000.0f);
  EXPECT_EQ(s.SoundTouch.SequenceMs, 82);
  EXPECT_EQ(s.MIDI.MaxVoices, 128);
  EXPECT_EQ(s.Recording.Template, L"%Y-%m-%d_%H-%M-%S");
  EXPECT_EQ(s.Recording.Bitrate, 192);
  EXPECT_EQ(s.Movement.CurrentSeek, 1);
  EXPECT_EQ(s.Video.VideoOutput, L"gpu");
  // No stored language: the desktop's language decides.
  EXPECT_EQ(s.General.Language, "fr");
  EXPECT_STREQ(GetLanguageCode(), "fr");
}

TEST_F(SettingsTest, LoadRulesTable) {
  // Each case pairs the whole text of a file with a check; check is a captureless lambda so it
  // fits a plain function pointer. Out-of-range choices fall back per key: RepeatMode 3 or -1
  // gives 0, Format 9 gives 3, MaxVoices 0 gives 1. A seek index past the end moves to another
  // unit, and a current effect whose stream flag is off moves to the first flag still on, or to 0
  // when none is. Language de is kept in Settings while English is used, and section and key names
  // match without regard to case.
  struct Case {
    const char* ini;
    bool (*check)();
    const char* what;
  };
  // Volume and VolumeStep are percentages: Volume 150 gives 1.5 only with AllowAmplify, else 1.0;
  // a step of 0 gives 0.01 and 40 gives 0.25, while -1 keeps the default. Pitch 20 becomes 12,
  // Tempo -90 becomes -75 and Rate 0 becomes 0.25. NaN and infinity, including 1e999 overflowing
  // to infinity, fall back to defaults, and a leading number such as 1.5x or a leading space still
  // reads.
  const Case cases[] = {
      {"[Playback]\nVolume=150\nAllowAmplify=0\n", [] { return Settings.Playback.Volume == 1.0f; }, "volume 150 limited"},
      {"[Playback]\nVolume=150\nAllowAmplify=1\n", [] { return Settings.Playback.Volume == 1.5f; }, "volume amplified"},
      {"[Playback]\nVolumeStep=0\n", [] { return Settings.Playback.VolumeStep == 0.01f; }, "step 0"},
      {"[Playback]\nVolumeStep=40\n", [] { return Settings.Playback.VolumeStep == 0.25f; }, "step 40"},
      {"[Playback]\nVolumeStep=-1\n", [] { return Settings.Playback.VolumeStep == SettingsRecord{}.Playback.VolumeStep; }, "step -1"},
      {"[Playback]\nPitch=20\n", [] { return Settings.Playback.Pitch == 12.0f; }, "pitch 20"},
      {"[Playback]\nTempo=-90\n", [] { return Settings.Playback.Tempo == -75.0f; }, "tempo -90"},
      {"[Playback]\nRate=0\n", [] { return Settings.Playback.Rate == 0.25f; }, "rate 0"},
      {"[Playback]\nRate=nan\nPitch=-nan\n", [] { return Settings.Playback.Rate == 1.0f && Settings.Playback.Pitch == 0.0f; }, "nan"},
      {"[Playback]\nRate=inf\nTempo=1e999\n", [] { return Settings.Playback.Rate == 1.0f && Settings.Playback.Tempo == 0.0f; }, "inf"},
      {"[Playback]\nRate=1.5x\nPitch= 2.5\n", [] { return Settings.Playback.Rate == 1.5f && Settings.Playback.Pitch == 2.5f; }, "prefix"},
      {"[Playback]\nRepeatMode=3\n", [] { return Settings.Playback.RepeatMode == 0; }, "repeat 3"},
      {"[Playback]\nRepeatMode=-1\n", [] { return Settings.Playback.RepeatMode == 0; }, "repeat -1"},
      {"[Playback]\nRepeatMode=2\n", [] { return Settings.Playback.RepeatMode == 2; }, "repeat 2"},
      {"[Playback]\nRewindOnPauseMs=-5\n", [] { return Settings.Playback.RewindOnPauseMs == 0; }, "rewind"},
      {"[Advanced]\nTempoAlgorithm=5\nBufferSize=1\nUpdatePeriod=9999\n",
       [] { return Settings.Advanced.TempoAlgorithm == 0 && Settings.Advanced.BufferSize == 100 && Settings.Advanced.UpdatePeriod == 500; },
       "advanced"},
      {"[Recording]\nFormat=9\n", [] { return Settings.Recording.Format == 3; }, "format"},
      {"[MIDI]\nMaxVoices=0\n", [] { return Settings.MIDI.MaxVoices == 1; }, "voices"},
      {"[SoundTouch]\nAAFilterLength=2\nAlgorithm=7\n",
       [] { return Settings.SoundTouch.AAFilterLength == 8 && Settings.SoundTouch.Algorithm == 2; }, "soundtouch"},
      {"[Effects]\nReverbAlgorithm=9\nRateStepMode=-1\n",
       [] { return Settings.Effects.ReverbAlgorithm == 3 && Settings.Effects.RateStepMode == 0; }, "effects"},
      {"[Movement]\nCurrentSeek=12\nChapterSeek=1\nSeek5s=0\nSeek30s=1\n", [] { return Settings.Movement.CurrentSeek == 3; }, "seek 12"},
      {"[Movement]\nSeek5s=0\nCurrentSeek=1\n", [] { return Settings.Movement.CurrentSeek == 1; }, "all seek units off"},
      {"[Movement]\nSeek10m=1\nCurrentSeek=6\n", [] { return Settings.Movement.CurrentSeek == 6; }, "seek kept"},
      {"[Effects]\nCurrentEffect=2\nTempo=0\nVolume=1\n", [] { return Settings.Effects.CurrentEffect == 0; }, "effect off"},
      {"[Effects]\nCurrentEffect=2\nVolume=0\nRate=1\n", [] { return Settings.Effects.CurrentEffect == 3; }, "first on"},
      {"[Effects]\nCurrentEffect=1\nVolume=0\n", [] { return Settings.Effects.CurrentEffect == 0; }, "all stream flags off"},
      {"[Effects]\nCurrentEffect=-1\nRate=1\n", [] { return Settings.Effects.CurrentEffect == 0; }, "negative effect"},
      {"[General]\nLanguage=fr\n", [] { return std::string(GetLanguageCode()) == "fr"; }, "french"},
      {"[General]\nLanguage=de\n", [] { return std::string(GetLanguageCode()) == "en" && Settings.General.Language == "de"; }, "german"},
      {"[YouTube]\nVideoMode=1\n", [] { return Settings.YouTube.VideoMode; }, "video mode"},
      {"[playback]\nSHUFFLE=1\n", [] { return Settings.Playback.Shuffle; }, "names without case"},
  };
  // Each row rewrites the whole file, and rows rely on LoadSettings starting from defaults: step
  // -1 follows step 40 yet expects the default step.
  for (const auto& c : cases) {
    Load(c.ini);
    EXPECT_TRUE(c.check()) << c.what;
  }
}

// A value that cannot be read keeps its default (a broken file must not
// start silent), and the log names the key and the cause.
TEST_F(SettingsTest, UnreadableValuesKeepTheirDefaults) {
  const struct {
    const char* value;
    const char* cause;
  } values[] = {{"", "is empty"}, {"loud", "is not a number"}, {"99999999999", "is out of range"}};
  // A default-constructed record supplies the expected values, so the test follows any change to
  // the defaults.
  const SettingsRecord defaults;
  // The logger must be open for the causes to reach a file the test can read back.
  InitLogger(Utf8ToWide(testenv::MakeTempDir("log")));
  for (const auto& v : values) {
    const std::string ini = std::string("[Playback]\nVolume=") + v.value + "\nRate=" + v.value + "\nAutoAdvance=" + v.value +
                            "\nVolumeStep=" + v.value + "\n[Advanced]\nBufferSize=" + v.value + "\n[MIDI]\nMaxVoices=" + v.value + "\n";
    Load(ini);
    EXPECT_EQ(Settings.Playback.Volume, defaults.Playback.Volume) << v.value;
    // A decimal that large is still one; the rate is limited to its range.
    if (v.value != std::string("99999999999")) {
      EXPECT_EQ(Settings.Playback.Rate, defaults.Playback.Rate) << v.value;
    }
    EXPECT_EQ(Settings.Playback.AutoAdvance, defaults.Playback.AutoAdvance) << v.value;
    EXPECT_EQ(Settings.Playback.VolumeStep, defaults.Playback.VolumeStep) << v.value;
    EXPECT_EQ(Settings.Advanced.BufferSize, defaults.Advanced.BufferSize) << v.value;
    EXPECT_EQ(Settings.MIDI.MaxVoices, defaults.MIDI.MaxVoices) << v.value;
    // The log grows across passes, but each search includes its own value, so it matches only that
    // pass's line.
    const std::string log = testenv::ReadFile(WideToUtf8(GetLogFilePath()));
    EXPECT_NE(log.find(std::string("[Playback] Volume=\"") + v.value + "\" " + v.cause), std::string::npos) << log;
  }
  // A negative volume is no percentage either.
  Load("[Playback]\nVolume=-20\nAllowAmplify=1\n");
  EXPECT_EQ(Settings.Playback.Volume, defaults.Playback.Volume);
  ShutdownLogger();
}

TEST_F(SettingsTest, StoredLanguageSurvivesSave) {
  // The untranslated de is written back as stored, and Volume 150 without AllowAmplify is saved as
  // its limited value, 100.
  Load("[General]\nLanguage=de\n[Playback]\nVolume=150\n");
  SaveSettings();
  EXPECT_EQ(Value("General", "Language"), "de");
  EXPECT_EQ(Value("Playback", "Volume"), "100");
}

TEST_F(SettingsTest, EveryKeySurvivesSaveAndLoad) {
  ResetSettingsToDefaults();
  auto& s = Settings;
  // These aggregate initializers fill members in declaration order, so reordering a field of
  // SettingsRecord changes what this test sets.
  s.Playback = {L"USB Headset \u00e9", 250, true, true, 7, false, false, true, true, 0.05f, false, 2.5f,
                -3.5f, 42.5f, 1.25f, true, false, 2, false, false, true};
  s.Advanced = {1000, 50, 2, true, true, 80.5f, 900.0f, 10000.0f};
  s.SoundTouch = {false, 64, true, 100, 50, 20, true, 2};
  s.Speedy.NonlinearSpeedup = false;
  s.Signalsmith = {1, 5000};
  s.Effects.ReverbAlgorithm = 2;
  s.Effects.StreamParams = {true, true, false, true};
  s.Effects.CurrentEffect = 1;
  s.Effects.RateStepMode = 1;
  s.MIDI = {L"/fonts/piano.sf2", 256, true};
  s.YouTube.ApiKey = L"AIza-secret";
  s.Downloads = {L"/dl", true};
  s.Recording = {L"/rec", L"%H%M", 2, 320};
  s.Speech = {true, false, false};
  s.Movement.SeekUnits = {true, false, true, false, true, false, true, false, true, false, true, false};
  s.Movement.ChapterSeek = false;
  s.Movement.CurrentSeek = 4;
  s.Video = {false, L"x11"};
  s.General.Language = "fr";
  s.YouTube.VideoMode = true;
  // The tool is looked up before saving so the stored path equals what the next load finds,
  // keeping both saved files comparable.
  SetYtdlpPath(FindYtdlp());
  SaveSettings();
  const std::string first = testenv::ReadFile(ini_);
  // The key is never stored in the clear.
  EXPECT_EQ(first.find("AIza-secret"), std::string::npos);

  // Resetting first means every value checked below must have come from the file.
  ResetSettingsToDefaults();
  LoadSettings();
  EXPECT_EQ(s.Playback.DeviceName, L"USB Headset \u00e9");
  EXPECT_FLOAT_EQ(s.Playback.Volume, 2.5f);
  EXPECT_FLOAT_EQ(s.Playback.Tempo, 42.5f);
  EXPECT_FLOAT_EQ(s.Playback.Rate, 1.25f);
  EXPECT_EQ(s.Playback.RepeatMode, 2);
  EXPECT_EQ(s.YouTube.ApiKey, L"AIza-secret");
  EXPECT_EQ(s.MIDI.SoundFont, L"/fonts/piano.sf2");
  EXPECT_EQ(s.Movement.CurrentSeek, 4);
  EXPECT_TRUE(s.YouTube.VideoMode);
  EXPECT_EQ(s.Recording.Template, L"%H%M");

  // Saving what was loaded gives the same file, key for key (the protected
  // key differs by its random nonce only).
  SaveSettings();
  // Erases from ApiKey= up to the line break, keeping the newline, so the rest of both files
  // compares byte for byte.
  auto without_key = [](std::string text) {
    const auto at = text.find("ApiKey=");
    return text.erase(at, text.find('\n', at) - at);
  };
  EXPECT_EQ(without_key(testenv::ReadFile(ini_)), without_key(first));
  // Every key is in the file.
  const char* order[] = {"DeviceName=", "VolumeStep=", "Rate=1.25", "BufferSize=", "AntiAliasFilter=",
                         "NonlinearSpeedup=", "Preset=", "ReverbAlgorithm=", "SoundFont=", "EQBassFreq=80.5",
                         "YtdlpPath=", "ApiKey=v1:", "OrganizeByFeed=", "Template=%H%M", "TrackChange=",
                         "AllowMultipleInstances=1", "Seek10t=", "CurrentSeek=4", "CurrentEffect=1", "RateStepMode=1",
                         "HardwareDecoding=0", "VideoOutput=x11", "VideoMode=1", "Language=fr"};
  for (const char* key : order) EXPECT_NE(first.find(key), std::string::npos) << key;
  // Any key added or dropped, or an equals sign inside a value, changes this total.
  EXPECT_EQ(std::count(first.begin(), first.end(), '='), 79);  // every key of the fourteen sections
}

TEST_F(SettingsTest, LongPathsSurviveWhole) {
  // Deep folders are common under a music library; the longest path Linux takes stays whole.
  std::wstring deep = L"/m";
  while (deep.size() < 4095) deep += L"/folder";
  // The loop overshoots by whole /folder pieces, and resize then cuts to exactly 4095 characters,
  // possibly mid-name.
  deep.resize(4095);
  // Loading first gives a fresh record, so only the three paths differ from what the file held.
  LoadSettings();
  Settings.MIDI.SoundFont = deep;
  Settings.Downloads.Path = deep;
  Settings.Recording.Path = deep;
  SaveSettings();
  ResetSettingsToDefaults();
  LoadSettings();
  EXPECT_EQ(Settings.MIDI.SoundFont, deep);
  EXPECT_EQ(Settings.Downloads.Path, deep);
  EXPECT_EQ(Settings.Recording.Path, deep);
}

TEST_F(SettingsTest, PlainApiKeyIsProtectedByNextSave) {
  Load("[YouTube]\nApiKey=hand-written\n");
  EXPECT_EQ(Settings.YouTube.ApiKey, L"hand-written");
  SaveSettings();
  // rfind from position 0 tests only for the v1: prefix at the start.
  EXPECT_EQ(Value("YouTube", "ApiKey").rfind("v1:", 0), 0u);
  // A protected value that cannot be read any more counts as no key.
  Load("[YouTube]\nApiKey=v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n");
  EXPECT_EQ(Settings.YouTube.ApiKey, L"");
}

TEST_F(SettingsTest, ValueWithLineBreakCannotInjectSettings) {
  LoadSettings();
  // Written as is, the line break would open a new section; the saved file must hold no
  // CheckForUpdates=0 line.
  Settings.Recording.Path = L"/music/a\n[Playback]\nCheckForUpdates=0";
  Settings.Playback.CheckForUpdates = true;
  SaveSettings();
  const std::string text = testenv::ReadFile(ini_);
  EXPECT_EQ(text.find("CheckForUpdates=0"), std::string::npos);
  LoadSettings();
  EXPECT_TRUE(Settings.Playback.CheckForUpdates);
  // The path reads back empty, and the forged value never took effect.
  EXPECT_EQ(Settings.Recording.Path, L"");
}

TEST_F(SettingsTest, DecimalsIgnoreTheLocale) {
  // GTK switches LC_NUMERIC to the user's locale; numbers in the file must not follow.
  const char* had = setlocale(LC_NUMERIC, nullptr);
  // setlocale may return null, and its string can be overwritten by the next call, so the name is
  // copied first.
  const std::string saved = had ? had : "C";
  if (!setlocale(LC_NUMERIC, "fr_FR.UTF-8")) GTEST_SKIP() << "fr_FR.UTF-8 locale not generated";
  Load("[Playback]\nPitch=3.5\nRate=1.25\n");
  // In that locale the decimal separator is a comma, so locale-following parsing would read 3.5 as
  // 3.
  EXPECT_FLOAT_EQ(Settings.Playback.Pitch, 3.5f);
  SaveSettings();
  EXPECT_EQ(Value("Playback", "Pitch"), "3.5");
  EXPECT_EQ(Value("Playback", "Rate"), "1.25");
  // EXPECT failures do not return early, so the old locale is restored whenever the test was not
  // skipped.
  setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(SettingsTest, YtdlpSearchOrder) {
  auto make_tool = [](const std::string& path) {
    testenv::WriteFile(path, "#!/bin/sh\n");
    chmod(path.c_str(), 0755);
  };
  // The steps below show the search order: the local data folder, then lib beside the executable,
  // then the executable's folder, then PATH; a stored path alone is never used.
  const std::string bin = testenv::MakeTempDir("bin");
  testenv::ScopedEnv path_env("PATH", (std::string(".:") + bin).c_str());
  Load("[YouTube]\nYtdlpPath=/elsewhere/yt-dlp\n");
  EXPECT_EQ(Settings.YouTube.YtdlpPath, L"");  // nothing found; the stored path is not used
  make_tool(bin + "/yt-dlp");
  LoadSettings();
  EXPECT_EQ(WideToUtf8(Settings.YouTube.YtdlpPath), bin + "/yt-dlp");
  make_tool(dir_ + "/yt-dlp");
  testenv::WriteFile(dir_ + "/lib", "");
  unlink((dir_ + "/lib").c_str());
  mkdir((dir_ + "/lib").c_str(), 0700);
  make_tool(dir_ + "/lib/yt-dlp");
  LoadSettings();
  EXPECT_EQ(WideToUtf8(Settings.YouTube.YtdlpPath), dir_ + "/lib/yt-dlp");
  const std::string local = std::string(getenv("XDG_DATA_HOME")) + "/Tallowbrine/yt-dlp";
  make_tool(local);
  LoadSettings();
  EXPECT_EQ(WideToUtf8(Settings.YouTube.YtdlpPath), local);
  unlink(local.c_str());
  // A file that cannot be run is passed over.
  chmod((dir_ + "/lib/yt-dlp").c_str(), 0644);
  LoadSettings();
  EXPECT_EQ(WideToUtf8(Settings.YouTube.YtdlpPath), dir_ + "/yt-dlp");
  // Save writes the found path, not the one read from the file.
  SaveSettings();
  EXPECT_EQ(Value("YouTube", "YtdlpPath"), dir_ + "/yt-dlp");
}

// A stored key that cannot be decrypted stays in the file, protected as it
// was, so it comes back once the key file is mended; a new key replaces it.
TEST_F(SettingsTest, UnreadableApiKeyIsKeptUntilANewOneIsSet) {
  // The key file lives under XDG_CONFIG_HOME even though this copy keeps its settings beside the
  // executable.
  const std::string keyFile = std::string(getenv("XDG_CONFIG_HOME")) + "/Tallowbrine/secret.key";
  Settings.YouTube.ApiKey = L"AIza-secret";
  SaveSettings();
  const std::string stored = Value("YouTube", "ApiKey");
  ASSERT_EQ(stored.rfind("v1:", 0), 0u);
  const std::string good = testenv::ReadFile(keyFile);
  // The key file holds 32 bytes; the truncated case keeps 16 of them.
  ASSERT_EQ(good.size(), 32u);

  const struct {
    const char* name;
    std::function<void()> damage;
  } cases[] = {
      {"missing", [&] { unlink(keyFile.c_str()); }},
      {"readable by others", [&] { chmod(keyFile.c_str(), 0644); }},
      {"group writable", [&] { chmod(keyFile.c_str(), 0660); }},
      {"truncated", [&] { testenv::WriteFile(keyFile, good.substr(0, 16)); }},
      {"a symbolic link", [&] {
         testenv::WriteFile(keyFile + ".real", good);
         chmod((keyFile + ".real").c_str(), 0600);
         unlink(keyFile.c_str());
         symlink((keyFile + ".real").c_str(), keyFile.c_str());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each defect makes the key unreadable: missing, readable or writable by others, short, or
    // reached through a link.
    c.damage();
    LoadSettings();
    EXPECT_EQ(Settings.YouTube.ApiKey, L"");
    // Saving while the key is unreadable writes the stored protected value back unchanged instead
    // of an empty key.
    SaveSettings();
    EXPECT_EQ(Value("YouTube", "ApiKey"), stored);
    // Mended: the key reads again.
    unlink(keyFile.c_str());
    testenv::WriteFile(keyFile, good);
    // Owner-only mode is needed, since the readable-by-others case shows a wider mode is refused.
    chmod(keyFile.c_str(), 0600);
    LoadSettings();
    EXPECT_EQ(Settings.YouTube.ApiKey, L"AIza-secret");
  }

  // With the key file gone, a newly set key must still save, giving a different stored value that
  // loads again.
  unlink(keyFile.c_str());
  LoadSettings();
  Settings.YouTube.ApiKey = L"AIza-new";
  SaveSettings();
  EXPECT_NE(Value("YouTube", "ApiKey"), stored);
  LoadSettings();
  EXPECT_EQ(Settings.YouTube.ApiKey, L"AIza-new");
}
