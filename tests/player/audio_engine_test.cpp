// Start of the audio engine, its add-on report and the output devices, with
// fake devices "Speakers" (the default) and "Headphones".
#include <gtest/gtest.h>

#include "base/log.h"
#include "base/text.h"
#include "core/command_ids.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "platform/audiolib/bass.h"
#include "platform/desktop/profile.h"
#include "player/audio_engine.h"
#include "player/open_items.h"
#include "player/transport.h"
#include "tests/player/playback_fixture.h"
#include "tests/support/test_env.h"

namespace {

using playtest::Boxes;
using playtest::Tone;

std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class AudioEngineTest : public playtest::PlaybackTest {};

TEST_F(AudioEngineTest, DevicesAreFoundByExactName) {
  EXPECT_EQ(FindDeviceByName(L"Headphones"), 2);
  EXPECT_EQ(FindDeviceByName(L"Speakers"), 1);
  EXPECT_EQ(FindDeviceByName(L"headphones"), -1);
  EXPECT_EQ(FindDeviceByName(L"Headphone"), -1);
  EXPECT_EQ(FindDeviceByName(L""), -1);
  EXPECT_EQ(GetDeviceName(2), L"Headphones");
  EXPECT_EQ(GetDeviceName(0), L"");
  EXPECT_EQ(GetDeviceName(-1), L"");
  EXPECT_EQ(GetDeviceName(9), L"");
}

TEST_F(AudioEngineTest, AStoredDeviceThatIsGoneFallsBackToTheDefaultAndIsForgotten) {
  ShutdownAudio();
  Settings.Playback.DeviceName = L"USB Headset";
  ASSERT_TRUE(InitAudio());
  EXPECT_EQ(PlayerState.output_device, -1);
  EXPECT_TRUE(Settings.Playback.DeviceName.empty());
  SaveSettings();
  EXPECT_EQ(profile::ReadString(GetIniPath(), "Playback", "DeviceName", "x"), "");

  ShutdownAudio();
  Settings.Playback.DeviceName = L"Headphones";
  ASSERT_TRUE(InitAudio());
  EXPECT_EQ(PlayerState.output_device, 2);
  EXPECT_TRUE(Boxes().empty());
}

// The box says why, naming the driver tried, and the log keeps what the
// sound layer said.
TEST_F(AudioEngineTest, NoWorkingOutputShowsOneBoxSayingWhy) {
  ShutdownAudio();
  const std::string logs = testenv::MakeTempDir("logs");
  InitLogger(Utf8ToWide(logs));
  // The real device list on a sound driver that does not exist.
  testenv::ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  BASS_SetConfigPtr(TB_CONFIG_FAKE_DEVICES, nullptr);
  EXPECT_FALSE(InitAudio());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Tallowbrine|Failed to initialize BASS audio library.\n\n"
                                              "No audio output device found. SDL audio drivers tried: no-such-driver."});
  const std::string log = testenv::ReadFile(WideToUtf8(GetLogFilePath()));
  ShutdownLogger();
  EXPECT_NE(log.find("[audio] No audio output device found; SDL audio drivers tried: no-such-driver; SDL said: "),
            std::string::npos)
      << log;
  BASS_SetConfigPtr(TB_CONFIG_FAKE_DEVICES, "*Speakers\nHeadphones");
  ASSERT_TRUE(InitAudio());  // for the fixture's own shutdown
}

TEST_F(AudioEngineTest, TheDeviceMenuChecksTheDeviceInUseOrTheDefault) {
  auto checked = [] {
    std::vector<std::wstring> out;
    for (const DeviceMenuItem& item : BuildDeviceMenuItems()) {
      if (item.checked) out.push_back(item.label);
    }
    return out;
  };
  const std::vector<DeviceMenuItem> items = BuildDeviceMenuItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].command, IDM_DEVICE_FIRST + 1);
  EXPECT_EQ(items[1].command, IDM_DEVICE_FIRST + 2);
  EXPECT_EQ(checked(), std::vector<std::wstring>{L"Speakers"});  // nothing stored: the default
  PlayerState.output_device = 2;
  EXPECT_EQ(checked(), std::vector<std::wstring>{L"Headphones"});

  // The chosen item switches the device.
  static int shown = 0;
  SetDeviceMenuPopup([](const std::vector<DeviceMenuItem>& list) {
    shown = static_cast<int>(list.size());
    return IDM_DEVICE_FIRST + 1;
  });
  Command(IDM_PLAYBACK_DEVICE_MENU);
  SetDeviceMenuPopup(nullptr);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(PlayerState.output_device, 1);
  EXPECT_EQ(Spoken(), "! Switched to Speakers\n");
}

TEST_F(AudioEngineTest, AMenuWithoutDevicesIsNotShownButSaid) {
  static bool shown = false;
  SetDeviceMenuPopup([](const std::vector<DeviceMenuItem>&) {
    shown = true;
    return 0;
  });
  BASS_SetConfigPtr(TB_CONFIG_FAKE_DEVICES, "");
  ShowDeviceMenu();
  BASS_SetConfigPtr(TB_CONFIG_FAKE_DEVICES, "*Speakers\nHeadphones");
  SetDeviceMenuPopup(nullptr);
  Pump();
  EXPECT_FALSE(shown);
  EXPECT_EQ(Spoken(), "! No audio devices found\n");
}

TEST_F(AudioEngineTest, SwitchingKeepsTheItemItsPositionAndItsPausedState) {
  CountDeliveredFrames();
  Playlist = {W(Tone("minute.wav", 70.0))};
  for (const bool playing : {false, true}) {
    PlayTrack(0, true);
    playtest::ResetDelivered();
    SeekTo(60.0);
    if (!playing) Pause();
    ASSERT_TRUE(SwitchAudioDevice(playing ? 1 : 2)) << playing;
    ASSERT_NE(PlayerState.output_stream, 0u);
    // On from 60 s by at most what the old and the new stream delivered.
    const double position = GetPlaybackPosition();
    EXPECT_GE(position, 60.0 - 0.3) << playing;
    EXPECT_LE(position, 60.0 + playtest::DeliveredSeconds() + 0.3) << playing;
    EXPECT_EQ(BASS_ChannelIsActive(PlayerState.output_stream) == BASS_ACTIVE_PLAYING, playing);
    EXPECT_EQ(PlayerState.output_device, playing ? 1 : 2);
    EXPECT_EQ(Settings.Playback.DeviceName, playing ? L"Speakers" : L"Headphones");
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(AudioEngineTest, SelectingADeviceSavesItAndAFailedSwitchIsSpoken) {
  Command(IDM_DEVICE_FIRST + 2);
  EXPECT_EQ(PlayerState.output_device, 2);
  EXPECT_EQ(profile::ReadString(GetIniPath(), "Playback", "DeviceName", ""), "Headphones");
  Command(IDM_DEVICE_FIRST + 7);  // no such device: the default takes over
  EXPECT_EQ(PlayerState.output_device, -1);
  Command(IDM_DEVICE_FIRST + 0);  // not a device: nothing
  EXPECT_EQ(Spoken(), "! Switched to Headphones\n! Failed to switch audio device\n");
}

TEST_F(AudioEngineTest, TheAddOnReportListsEveryFamily) {
  const std::wstring report = BuildLoadedPluginsReport();
  EXPECT_EQ(report.rfind(L"Loaded: bassflac.so, bassopus.so, ", 0), 0u) << std::string(report.begin(), report.end());
  // CD tracks exist only on Windows: that family never loads here.
  EXPECT_NE(report.find(L"\nFailed: basscd.so"), std::wstring::npos);
  Command(IDM_HELP_LOADED_PLUGINS);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "Loaded Plugins|" + std::string(report.begin(), report.end()));
}

// The window starts the layer on first use, through its starter: a device
// switch starts it first (its add-ons and SoundFont as at any start), and so
// does a file opened before anything else.
int g_starts = 0;
TEST_F(AudioEngineTest, ALayerNotStartedYetStartsThroughTheStarterOnFirstUse) {
  ShutdownAudio();
  g_starts = 0;
  SetAudioStarter([] {
    ++g_starts;
    return InitAudio();
  });
  ASSERT_TRUE(SwitchAudioDevice(2));
  EXPECT_EQ(g_starts, 1);
  EXPECT_EQ(PlayerState.output_device, 2);
  ShutdownAudio();
  EXPECT_TRUE(PlayFile(W(Tone("a.wav", 2.0))));
  EXPECT_EQ(g_starts, 2);
  EXPECT_TRUE(AudioStarted());
  SetAudioStarter(nullptr);
}

TEST_F(AudioEngineTest, BitrateComesFromTheItemOrTheNoteAtOpen) {
  EXPECT_EQ(GetCurrentBitrate(), 0);
  ASSERT_TRUE(PlayFile(W(Tone("minute.mp3", 70.0, "-b:a 64k"))));
  EXPECT_NEAR(GetCurrentBitrate(), 64, 2);
  PlayerState.tag_channel = 0;
  PlayerState.open_bitrate_kbps = 128;
  EXPECT_EQ(GetCurrentBitrate(), 128);
}

TEST_F(AudioEngineTest, ShutdownReleasesEverythingAndLaterCallsAreHarmless) {
  ASSERT_TRUE(PlayFile(W(Tone("a.wav", 2.0))));
  ShutdownAudio();
  EXPECT_EQ(PlayerState.output_stream, 0u);
  EXPECT_EQ(PlayerState.tag_channel, 0u);
  Stop();
  SeekTo(1.0);
  EXPECT_EQ(GetPlaybackPosition(), 0.0);
  ASSERT_TRUE(InitAudio());  // for the fixture's own shutdown
}

}  // namespace
