#include "player/audio_engine.h"

#include <fmt/printf.h>
#include <fmt/xchar.h>

#include "audio/tempo_processor.h"
#include "base/log.h"
#include "base/text.h"
#include "core/command_ids.h"
#include "core/playback_events.h"
#include "core/player_state.h"
#include "core/program_folder.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "platform/audiolib/bass.h"
#include "player/open_items.h"
#include "player/sound_font.h"
#include "player/tags.h"

namespace {

// Add-on names stand for the layer's format families.
constexpr const wchar_t* kPluginNames[] = {L"bassflac.so", L"bassopus.so", L"basswma.so", L"basswv.so",
                                           L"bassape.so",  L"bassalac.so", L"bassmidi.so", L"basscd.so",
                                           L"bassdsd.so",  L"basshls.so",  L"bassmix.so", L"bass_aac.so"};

std::vector<std::wstring> g_loaded_plugins;
std::vector<std::wstring> g_failed_plugins;
DeviceMenuPopup g_device_popup = nullptr;
bool (*g_audio_starter)() = nullptr;

// The box says why when no output was found, so the user knows what to mend
// (a sound server not running, a driver named that does not exist); the log
// keeps what the sound layer itself said.
void ShowInitFailure() {
  std::wstring text = Translate("Failed to initialize BASS audio library.");
  const char* drivers = "";
  const char* reason = "";
  if (TB_GetOutputFailure(&drivers, &reason)) {
    text += L"\n\n" + fmt::sprintf(std::wstring(Translate("No audio output device found. SDL audio drivers tried: %s.")),
                                    Utf8ToWide(drivers));
    LogLine("audio", std::string("No audio output device found; SDL audio drivers tried: ") + drivers +
                         (*reason ? std::string("; SDL said: ") + reason : std::string()));
  } else {
    LogLine("audio", "The audio library could not be started (code " + std::to_string(BASS_ErrorGetCode()) + ")");
  }
  ShowMessage(text, MessageIcon::Error);
}

std::wstring JoinOrNone(const std::vector<std::wstring>& names) {
  if (names.empty()) return Translate("(none)");
  std::wstring out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += L", ";
    out += names[i];
  }
  return out;
}

void Refresh() {
  NotifyPlaybackEvent(PlaybackEvent::ItemChanged);
}

}  // namespace

void ApplyAudioBufferSettings() {
  BASS_SetConfig(BASS_CONFIG_BUFFER, static_cast<DWORD>(Settings.Advanced.BufferSize));
  BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, static_cast<DWORD>(Settings.Advanced.UpdatePeriod));
}

bool InitAudio() {
  ApplyAudioBufferSettings();
  BASS_SetConfig(BASS_CONFIG_CURVE_VOL, 1);
  const int device = FindDeviceByName(Settings.Playback.DeviceName);
  PlayerState.output_device = device;
  // A stored device that no longer exists: the default plays, and the name is dropped at the next save.
  if (device == -1) Settings.Playback.DeviceName.clear();
  if (!BASS_Init(device, 44100, 0, nullptr, nullptr)) {
    if (device == -1 || !BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
      ShowInitFailure();
      return false;
    }
    // The stored device refuses: the default is used and the name is dropped at the next save.
    PlayerState.output_device = -1;
    Settings.Playback.DeviceName.clear();
  }
  LoadPlugins();
  LoadSoundFont();
  BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");
  BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 30000);
  BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 10000);
  BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 50);
  return true;
}

void LoadPlugins() {
  g_loaded_plugins.clear();
  g_failed_plugins.clear();
  const std::wstring folder = GetExeDirectory() + L"/";
  for (const wchar_t* name : kPluginNames) {
    HPLUGIN plugin = BASS_PluginLoad((folder + L"lib/" + name).c_str(), BASS_UNICODE);
    if (!plugin) plugin = BASS_PluginLoad((folder + name).c_str(), BASS_UNICODE);
    (plugin ? g_loaded_plugins : g_failed_plugins).push_back(name);
  }
}

std::wstring BuildLoadedPluginsReport() {
  std::wstring report = Translate("Loaded: ");
  report += JoinOrNone(g_loaded_plugins);
  report += L"\n";
  report += Translate("Failed: ");
  report += JoinOrNone(g_failed_plugins);
  return report;
}

int FindDeviceByName(const std::wstring& name) {
  if (name.empty()) return -1;
  BASS_DEVICEINFO info{};
  for (DWORD device = 1; BASS_GetDeviceInfo(device, &info); ++device) {
    if ((info.flags & BASS_DEVICE_ENABLED) && info.name && Utf8ToWide(info.name) == name) return static_cast<int>(device);
  }
  return -1;
}

std::wstring GetDeviceName(int device) {
  if (device <= 0) return L"";
  BASS_DEVICEINFO info{};
  if (!BASS_GetDeviceInfo(static_cast<DWORD>(device), &info) || !info.name) return L"";
  return Utf8ToWide(info.name);
}

std::wstring DeviceDisplayName(const std::wstring& name) {
  // The sound layer's own name for the system's default output; a device's
  // real name is shown as it comes.
  return name == L"System audio output device" ? std::wstring(Translate("System audio output device")) : name;
}

std::vector<OutputDevice> ListOutputDevices() {
  std::vector<OutputDevice> devices;
  BASS_DEVICEINFO info{};
  for (DWORD n = 1; BASS_GetDeviceInfo(n, &info); ++n) {
    if (!(info.flags & BASS_DEVICE_ENABLED)) continue;
    devices.push_back({static_cast<int>(n), info.name ? Utf8ToWide(info.name) : L"", (info.flags & BASS_DEVICE_DEFAULT) != 0});
  }
  return devices;
}

bool SwitchAudioDevice(int device) {
  // Started as at its first use (add-ons, SoundFont, network settings)
  // before it moves to the other device.
  RequireAudio();
  const bool wasPlaying = PlayerState.output_stream && BASS_ChannelIsActive(PlayerState.output_stream) == BASS_ACTIVE_PLAYING;
  double position = 0.0;
  std::wstring path;
  // An item still opening is opened again, and started, on the new device.
  const bool wasOpening = OpenPending();
  CancelPendingOpen();
  if (PlayerState.output_stream || wasOpening) {
    TempoProcessor* engine = GetTempoProcessor();
    position = PlayerState.output_stream && engine->IsActive() ? engine->GetPositionSeconds() : 0.0;
    if (PlayerState.current_index >= 0 && PlayerState.current_index < static_cast<int>(Playlist.size())) {
      path = Playlist[PlayerState.current_index];
    }
    FreeCurrentStreams();
    ReleaseTempoProcessor();
  }
  BASS_Free();
  if (!BASS_Init(device, 44100, 0, nullptr, nullptr)) {
    if (device != -1 && BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
      PlayerState.output_device = -1;
      Settings.Playback.DeviceName.clear();
    }
    return false;
  }
  PlayerState.output_device = device;
  Settings.Playback.DeviceName = GetDeviceName(device);
  if (!path.empty()) {
    PlayFile(path, false, wasPlaying || wasOpening, [position](bool opened) {
      if (!opened || !PlayerState.output_stream) return;
      TempoProcessor* engine = GetTempoProcessor();
      if (engine->IsActive()) engine->SetPositionSeconds(position);
      Refresh();
    });
  }
  return true;
}

void SelectAudioDevice(int device) {
  if (device <= 0) return;
  const std::wstring name = GetDeviceName(device);
  if (SwitchAudioDevice(device)) {
    PlayerState.output_device = device;
    Settings.Playback.DeviceName = name;
    SpeakWString(std::wstring(Translate("Switched to ")) + DeviceDisplayName(name), true);
    SaveSettingsAfterSpeech();
  } else {
    SpeakWString(Translate("Failed to switch audio device"), true);
  }
}

std::vector<DeviceMenuItem> BuildDeviceMenuItems() {
  std::vector<DeviceMenuItem> items;
  for (OutputDevice& d : ListOutputDevices()) {
    DeviceMenuItem item;
    item.command = IDM_DEVICE_FIRST + d.number;
    item.label = DeviceDisplayName(d.name);
    item.checked = d.number == PlayerState.output_device || (PlayerState.output_device == -1 && d.isDefault);
    items.push_back(std::move(item));
  }
  return items;
}

void SetDeviceMenuPopup(DeviceMenuPopup popup) { g_device_popup = popup; }

void ShowDeviceMenu() {
  const std::vector<DeviceMenuItem> items = BuildDeviceMenuItems();
  if (items.empty()) {
    SpeakWString(Translate("No audio devices found"), true);
    return;
  }
  if (!g_device_popup) return;
  const int choice = g_device_popup(items);
  if (choice >= IDM_DEVICE_FIRST && choice <= IDM_DEVICE_LAST) SelectAudioDevice(choice - IDM_DEVICE_FIRST);
}

int GetCurrentBitrate() {
  float kbps = 0.0f;
  if (PlayerState.tag_channel && BASS_ChannelGetAttribute(PlayerState.tag_channel, BASS_ATTRIB_BITRATE, &kbps) && kbps > 0.0f) {
    return static_cast<int>(kbps);
  }
  if (PlayerState.open_bitrate_kbps > 0) return PlayerState.open_bitrate_kbps;
  if (PlayerState.tag_channel) {
    const int icy = GetIcyBitrate(PlayerState.tag_channel);
    if (icy >= 1) return icy;
  }
  return 0;
}

void ShutdownAudio() {
  CancelPendingOpen();
  if (PlayerState.output_stream) BASS_StreamFree(PlayerState.output_stream);
  PlayerState.output_stream = 0;
  if (PlayerState.source_stream) BASS_StreamFree(PlayerState.source_stream);
  PlayerState.source_stream = 0;
  PlayerState.tag_channel = 0;
  PlayerState.open_bitrate_kbps = 0;
  PlayerState.end_sync = PlayerState.meta_sync = PlayerState.download_sync = 0;
  // The engine's own free then meets handles already gone, which the layer refuses harmlessly.
  ReleaseTempoProcessor();
  FreeSoundFont();
  BASS_Free();
  // Freeing the layer ended the opens still on their way; their workers
  // only post what is left (dropped) and go. A local file's open ends at
  // FFmpeg's next read, which a tag of a hundred thousand frames can hold
  // off for seconds: the exit does not wait for that (main sees it).
  if (!WaitForOpenWorkers(1000)) LogLine("audio", "an open did not end with the audio layer");
}

void LoadedPluginsCommand(int, LPARAM) {
  RequireAudio();  // the add-ons load with the layer
  ShowMessage(BuildLoadedPluginsReport(), MessageIcon::Information, Translate("Loaded Plugins"));
}

void DeviceMenuCommand(int, LPARAM) { ShowDeviceMenu(); }

void SelectDeviceCommand(int offset, LPARAM) { SelectAudioDevice(offset); }

bool LoadAudioLibraries() { return TB_LoadMediaLibraries() != FALSE; }

bool AudioStarted() {
  BASS_GetDevice();
  return BASS_ErrorGetCode() == BASS_OK;
}

bool RequireAudio() {
  if (AudioStarted()) return true;
  return g_audio_starter ? g_audio_starter() : false;
}

void SetAudioStarter(bool (*starter)()) { g_audio_starter = starter; }

bool OutputAdvancing() {
  if (!PlayerState.output_stream) return false;
  const DWORD active = BASS_ChannelIsActive(PlayerState.output_stream);
  return active == BASS_ACTIVE_PLAYING || active == BASS_ACTIVE_STALLED;
}
