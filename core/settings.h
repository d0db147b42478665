// The settings record and the settings file "Tallowbrine.ini".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct PlaybackSettings {
  std::wstring DeviceName;
  int RewindOnPauseMs = 0;
  bool AllowAmplify = false;
  bool RememberState = false;
  int RememberPosMinutes = 0;
  bool BringToFront = true;
  bool MinimizeToTray = true;
  bool LoadFolder = false;
  bool RegisterFileTypes = false;
  float VolumeStep = 0.02f;
  bool ShowTitleInWindow = true;
  float Volume = 1.0f;
  float Pitch = 0.0f;
  float Tempo = 0.0f;
  float Rate = 1.0f;
  bool Shuffle = false;
  bool AutoAdvance = true;
  int RepeatMode = 0;  // 0 off, 1 track, 2 all
  bool PlaylistFollow = true;
  bool CheckForUpdates = true;
  bool AllowMultipleInstances = false;
};

struct AdvancedSettings {
  int BufferSize = 500;
  int UpdatePeriod = 100;
  int TempoAlgorithm = 0;  // 0 SoundTouch, 1 Speedy, 2 Signalsmith
  bool LegacyVolume = false;
  bool DisableBatchDelay = false;
  float EQBassFreq = 50.0f;
  float EQMidFreq = 1000.0f;
  float EQTrebleFreq = 12000.0f;
};

struct SoundTouchSettings {
  bool AntiAliasFilter = true;
  int AAFilterLength = 32;
  bool QuickAlgorithm = false;
  int SequenceMs = 82;
  int SeekWindowMs = 28;
  int OverlapMs = 8;
  bool PreventClick = false;
  int Algorithm = 1;  // 0 Linear, 1 Cubic, 2 Shannon
};

struct SpeedySettings {
  bool NonlinearSpeedup = true;
};

struct SignalsmithSettings {
  int Preset = 0;
  int TonalityLimit = 0;
};

struct EffectsSettings {
  int ReverbAlgorithm = 0;  // 0 off, 1 Freeverb, 2 DX8, 3 I3DL2
  // Stream parameters 0..3 (Volume, Pitch, Tempo, Rate) in the effect cycle.
  std::array<bool, 4> StreamParams = {true, false, false, false};
  int CurrentEffect = 0;
  int RateStepMode = 0;
};

struct MidiSettings {
  std::wstring SoundFont;
  int MaxVoices = 128;
  bool SincInterp = false;
};

struct YouTubeSettings {
  std::wstring YtdlpPath;
  std::wstring ApiKey;  // in memory in the clear; protected in the file
  bool VideoMode = false;  // YouTube items play as video
};

struct DownloadsSettings {
  std::wstring Path;
  bool OrganizeByFeed = false;
};

struct RecordingSettings {
  std::wstring Path;
  std::wstring Template = L"%Y-%m-%d_%H-%M-%S";
  int Format = 0;  // 0 WAV, 1 MP3, 2 OGG, 3 FLAC
  int Bitrate = 192;
};

struct SpeechSettings {
  bool TrackChange = false;
  bool Volume = true;
  bool Effect = true;
};

struct MovementSettings {
  // Seek units 0..11 (1 s, 5 s, 10 s, 30 s, 1 min, 5 min, 10 min, 30 min, 1 h, 1, 5, 10 tracks).
  std::array<bool, 12> SeekUnits = {false, true, false, false, false, false,
                                    false, false, false, false, false, false};
  bool ChapterSeek = true;
  int CurrentSeek = 1;
};

struct VideoSettings {
  bool HardwareDecoding = true;
  std::wstring VideoOutput = L"gpu";
};

struct GeneralSettings {
  std::string Language;  // UTF-8; may hold codes other than "en" and "fr"
};

// A global hotkey: the system's modifier bits (1 Alt, 2 Ctrl, 4 Shift, 8 Win),
// a virtual-key code and the index of its action in kHotkeyActions. The id
// names it to the grab layer and is never reused within a process.
struct HotkeyBinding {
  int id = 0;
  std::uint32_t modifiers = 0;
  std::uint32_t key = 0;
  int action = 0;
};

struct HotkeysSettings {
  bool Enabled = true;
  std::vector<HotkeyBinding> Bindings;  // [Hotkeys], read and written by LoadHotkeys/SaveHotkeys
};

struct SettingsRecord {
  PlaybackSettings Playback;
  AdvancedSettings Advanced;
  SoundTouchSettings SoundTouch;
  SpeedySettings Speedy;
  SignalsmithSettings Signalsmith;
  EffectsSettings Effects;
  MidiSettings MIDI;
  YouTubeSettings YouTube;
  DownloadsSettings Downloads;
  RecordingSettings Recording;
  SpeechSettings Speech;
  MovementSettings Movement;
  VideoSettings Video;
  GeneralSettings General;
  HotkeysSettings Hotkeys;
};

extern SettingsRecord Settings;

// Names of the seek-unit keys of [Movement], indexed like Settings.Movement.SeekUnits.
extern const char* const kSeekUnitKeys[12];

void InitIniPath();
// The settings file path (UTF-8), fixed by InitIniPath.
const std::string& GetIniPath();
void LoadSettings();
void SaveSettings();
// A setting key's save: the file is written once the messages posted before
// (the key's speech among them) have been handled, so the key is heard
// first; keys pressed meanwhile share the one save. Without a main window to
// post to, it saves at once.
void SaveSettingsAfterSpeech();
// MSG_SAVE_SETTINGS, on the user-interface thread.
void OnSaveSettingsMessage();

// Sections written between [Effects] RateStepMode and [Video] HardwareDecoding
// by SaveSettings (effect state and recent files register themselves here).
using SettingsSaveHook = void (*)();
void SetEffectsSaveHook(SettingsSaveHook hook);

// The lock around Settings.YouTube.YtdlpPath (the updater thread replaces it).
std::wstring GetYtdlpPathCopy();
void SetYtdlpPath(const std::wstring& path);
// The yt-dlp search run by LoadSettings.
std::wstring FindYtdlp();

// Values restored to the defaults of the tables (tests).
void ResetSettingsToDefaults();
