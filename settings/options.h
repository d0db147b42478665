// The Options dialog's model: the values its thirteen pages show (filled
// from Settings), what OK does with them (stores every page, applies what can
// be applied to the running player, saves), and the buttons that act at once.
// The window (options_ui.cpp) only moves values between this form and its
// controls. User-interface thread only.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/desktop/messages.h"
#include "player/audio_engine.h"

constexpr int IDD_OPTIONS = 500;
constexpr int IDC_OPTIONS_TABS = 501;
constexpr int IDC_OUTPUT_DEVICE = 502;
constexpr int IDC_ALLOW_AMPLIFY = 503;
constexpr int IDC_REMEMBER_STATE = 504;
constexpr int IDC_REMEMBER_POS = 505;
constexpr int IDC_VOLUME_STEP = 506;
constexpr int IDC_SHOW_TITLE = 507;
constexpr int IDC_BRING_TO_FRONT = 531;
constexpr int IDC_LOAD_FOLDER = 532;
constexpr int IDC_MINIMIZE_TO_TRAY = 539;
constexpr int IDC_HOTKEY_LIST = 540;
constexpr int IDC_HOTKEY_ADD = 541;
constexpr int IDC_HOTKEY_EDIT = 542;
constexpr int IDC_HOTKEY_REMOVE = 543;
constexpr int IDC_HOTKEYS_ENABLED = 544;
constexpr int IDC_REGISTER_FILE_TYPES = 548;
constexpr int IDC_STREAM_VOLUME = 550;  // 550-553: volume, pitch, tempo, rate
constexpr int IDC_RATE_STEP_MODE = 554;
constexpr int IDC_REVERB_ALGORITHM = 560;
constexpr int IDC_EFFECT_ECHO = 561;  // 561-565: groups 1 to 5
constexpr int IDC_EFFECT_3D = 566;
constexpr int IDC_BUFFER_SIZE = 570;
constexpr int IDC_UPDATE_PERIOD = 571;
constexpr int IDC_TEMPO_ALGORITHM = 572;
constexpr int IDC_EQ_BASS = 573;
constexpr int IDC_EQ_MID = 574;
constexpr int IDC_EQ_TREBLE = 575;
constexpr int IDC_LEGACY_VOLUME = 576;
constexpr int IDC_DISABLE_BATCH_DELAY = 577;
constexpr int IDC_RESET_SORT_ORDER = 578;
constexpr int IDC_ST_ANTI_ALIAS = 580;
constexpr int IDC_ST_AA_LENGTH = 581;
constexpr int IDC_ST_QUICK = 582;
constexpr int IDC_ST_SEQUENCE = 583;
constexpr int IDC_ST_SEEK_WINDOW = 584;
constexpr int IDC_ST_OVERLAP = 585;
constexpr int IDC_ST_PREVENT_CLICK = 586;
constexpr int IDC_ST_INTERPOLATION = 587;
constexpr int IDC_SPEEDY_NONLINEAR = 610;
constexpr int IDC_SS_PRESET = 615;
constexpr int IDC_SS_TONALITY = 616;
constexpr int IDC_SOUNDFONT = 620;
constexpr int IDC_SOUNDFONT_BROWSE = 621;
constexpr int IDC_MAX_VOICES = 622;
constexpr int IDC_SINC_INTERP = 623;
constexpr int IDC_API_KEY = 762;
constexpr int IDC_RECORDING_FOLDER = 830;
constexpr int IDC_RECORDING_BROWSE = 831;
constexpr int IDC_RECORDING_TEMPLATE = 832;
constexpr int IDC_RECORDING_FORMAT = 833;
constexpr int IDC_RECORDING_BITRATE = 834;
constexpr int IDC_SPEAK_TRACK_CHANGE = 840;
constexpr int IDC_SPEAK_VOLUME = 841;
constexpr int IDC_SPEAK_EFFECT = 842;
constexpr int IDC_CHAPTER_SEEK = 900;
constexpr int IDC_AUTO_ADVANCE = 901;
constexpr int IDC_REWIND_ON_PAUSE = 902;
constexpr int IDC_PLAYLIST_FOLLOW = 904;
constexpr int IDC_EFFECT_CONVOLUTION = 920;
constexpr int IDC_IR_FILE = 921;
constexpr int IDC_IR_BROWSE = 922;
constexpr int IDC_DOWNLOADS_FOLDER = 980;
constexpr int IDC_DOWNLOADS_BROWSE = 981;
constexpr int IDC_ORGANIZE_BY_FEED = 982;
constexpr int IDC_CHECK_UPDATES = 998;
constexpr int IDC_MULTIPLE_INSTANCES = 999;
constexpr int IDC_LANGUAGE = 1310;

constexpr int kOptionsPageCount = 13;
// The tab texts (keys of the text table), in page order.
extern const char* const kOptionsPageNames[kOptionsPageCount];

// The value tables of the drop-down lists, in item order.
extern const std::vector<int> kRememberPosMinutes;
extern const std::vector<int> kVolumeStepPercents;
extern const std::vector<int> kBufferSizesMs;
extern const std::vector<int> kUpdatePeriodsMs;
extern const std::vector<int> kRecordingBitrates;
extern const std::vector<int> kAaFilterLengths;

// The items of each list as shown; literal texts, not translated.
std::vector<std::wstring> RememberPosItems();
std::vector<std::wstring> VolumeStepItems();
std::vector<std::wstring> BufferSizeItems();
std::vector<std::wstring> UpdatePeriodItems();
std::vector<std::wstring> RecordingBitrateItems();
std::vector<std::wstring> AaFilterLengthItems();
std::vector<std::wstring> LanguageItems();
std::vector<std::wstring> RecordingFormatItems();
std::vector<std::wstring> RateStepItems();
std::vector<std::wstring> ReverbItems();
std::vector<std::wstring> TempoAlgorithmItems();
std::vector<std::wstring> InterpolationItems();
std::vector<std::wstring> SignalsmithPresetItems();

// The bitrate list is live only for formats that have one (MP3, OGG).
bool RecordingFormatHasBitrate(int formatIndex);

// What the controls hold. A list's field is its selected item, -1 for none;
// a number field is its text, read at OK.
struct OptionsForm {
  // Playback
  std::vector<OutputDevice> devices;
  int device = -1;
  int deviceAtOpen = -1;  // the item shown when the dialog opened
  bool allowAmplify = false, rememberState = false, bringToFront = false, loadFolder = false, minimizeToTray = false,
       showTitle = false, autoAdvance = false, playlistFollow = false, checkForUpdates = false,
       multipleInstances = false, registerFileTypes = false;
  std::wstring rewindMs;
  int volumeStep = -1;
  int rememberPos = -1;
  int language = 0;
  // Recording
  std::wstring recordingPath, recordingTemplate;
  int recordingFormat = -1;
  int recordingBitrate = -1;
  // Downloads
  std::wstring downloadsPath;
  bool organizeByFeed = false;
  // Speech
  bool speakTrackChange = false, speakVolume = false, speakEffect = false;
  // Movement
  std::array<bool, 12> seekUnits{};
  bool chapterSeek = false;
  // Global Hotkeys (its buttons act at once; the list only shows)
  bool hotkeysEnabled = false;
  std::vector<std::wstring> hotkeyLines;
  // Effects
  std::array<bool, 4> streamParams{};
  int rateStep = -1;
  int reverb = -1;
  std::array<bool, 8> groups{};  // 1-7 are shown; 0 (reverb) is the reverb list
  std::wstring irFile;
  // Advanced
  int bufferSize = -1, updatePeriod = -1, tempoAlgorithm = -1;
  std::wstring eqBass, eqMid, eqTreble;
  bool legacyVolume = false, disableBatchDelay = false;
  // YouTube
  std::wstring apiKey;
  // SoundTouch
  bool antiAlias = false, quick = false, preventClick = false;
  int aaLength = -1, interpolation = -1;
  std::wstring sequenceMs, seekWindowMs, overlapMs;
  // Speedy
  bool nonlinear = false;
  // Signalsmith
  int preset = -1;
  std::wstring tonality;
  // MIDI
  std::wstring soundFont, maxVoices;
  bool sinc = false;

  bool operator==(const OptionsForm&) const = default;
};

struct SettingsRecord;

// What a stored field needs beyond Settings. OK stores every field first,
// then runs each reaction its rows name once, in the order of this list;
// a reaction that depends on a change compares with Settings before OK.
enum OptionsReaction : unsigned {
  kReactEndOfTrack = 1u << 0,     // the player's copy of auto-advance
  kReactWindowTitle = 1u << 1,
  kReactVolumeCap = 1u << 2,      // amplify off: a volume above 100% comes down
  kReactMixer = 1u << 3,          // the mixer thread's copy of the volume settings
  kReactSeekUnit = 1u << 4,       // an unticked current seek unit gives way
  kReactFileTypes = 1u << 5,      // registered or unregistered as the box changed
  kReactStreamParam = 1u << 6,    // a current parameter out of the cycle gives way
  kReactReverb = 1u << 7,         // rebuilt only when its algorithm changed
  kReactEffectGroups = 1u << 8,   // each group attached or detached at once
  kReactBuffers = 1u << 9,        // for streams opened from now on
  kReactLegacyVolume = 1u << 10,  // the volume moves between attribute and chain
};

// The dialog's fields, one row each: the control, the form's member, the
// setting it shows and stores, and the reactions a stored value needs. A row
// without a setting is filled and stored by the explicit steps (the device,
// the language, the volume step, the impulse-response name).
struct OptionsCheckRow {
  int id;
  bool OptionsForm::*field;
  bool& (*setting)(SettingsRecord&);
  unsigned reactions;
};
struct OptionsChoiceRow {
  int id;
  int OptionsForm::*field;
  int& (*setting)(SettingsRecord&);
  // The items' values; empty: the item number is the value.
  const std::vector<int>* values;
  // With values, the value whose item shows an unlisted one; else the count
  // of items.
  int fallback;
  unsigned reactions;
};
enum class OptionsTextKind {
  Text,       // stored cut to `hi` UTF-16 units
  Number,     // taken only inside [lo, hi]; else kept, or 0 with `zeroOtherwise`
  Frequency,  // decimal text taken only inside [lo, hi]
  Shown,      // only shown; the page's button stores it
};
struct OptionsTextRow {
  int id;
  std::wstring OptionsForm::*field;
  OptionsTextKind kind;
  std::wstring& (*text)(SettingsRecord&);
  int& (*number)(SettingsRecord&);
  float& (*frequency)(SettingsRecord&);
  double lo, hi;
  bool zeroOtherwise;
  unsigned reactions;
};
std::span<const OptionsCheckRow> OptionsCheckRows();
std::span<const OptionsChoiceRow> OptionsChoiceRows();
std::span<const OptionsTextRow> OptionsTextRows();

// Everything the model does outside Settings and itself goes through here:
// every member defaults to the real operation, and tests replace the ones
// they watch.
struct OptionsOps {
  // Playback
  std::vector<OutputDevice> (*listDevices)();
  bool (*switchDevice)(int device);
  void (*setVolume)(float factor);
  void (*updateWindowTitle)();
  // The player's copy of the end-of-track choices (auto-advance).
  void (*syncEndOfTrack)();
  void (*registerFileTypes)();
  void (*unregisterFileTypes)();
  void (*setLanguage)(const char* code);
  // Effects: the mixer thread's copy of the volume settings, and the groups
  // attached or detached at once.
  void (*syncMixer)();
  bool (*effectGroupActive)(int group);
  void (*setEffectGroupEnabled)(int group, bool on);
  void (*setReverbAlgorithm)(int algorithm);
  void (*loadImpulseResponse)(const std::wstring& path);
  // Advanced: the stored buffer length and update period, for streams opened
  // from now on.
  void (*applyBufferSettings)();
  // Volume and mute onto the playing output, by the legacy-volume setting.
  void (*applyVolume)();
  void (*applyEffects)();
  bool (*resetRadioOrder)();
  bool (*resetPodcastOrder)();
  // Every page
  void (*saveSettings)();
  void (*speak)(const std::wstring& text);
  // The user's Music folder; empty when there is none.
  std::wstring (*musicFolder)();
};
OptionsOps DefaultOptionsOps();
void SetOptionsOpsForTesting(const OptionsOps& ops);
const OptionsOps& GetOptionsOps();

// The controls' values from Settings. An empty recording folder becomes the
// Music folder in Settings itself (it stays when the dialog is cancelled).
OptionsForm FillOptionsForm();
// OK: every field stored, the device switched when another was chosen, the
// reactions the rows name run once each, the language, then SaveSettings.
void ApplyOptionsForm(const OptionsForm& form);

// A number field read as the dialog reads it: blanks around, an optional
// sign, digits and nothing else; false for anything else or a value beyond
// 32 bits.
bool ParseOptionsInt(const std::wstring& text, long long* value);

// "Reset station/podcast order": both orders, spoken outcome.
void ResetSortOrdersCommand();
// A chosen impulse-response file: stored, loaded at once; the file-name
// part the dialog shows.
std::wstring ChooseImpulseResponse(const std::wstring& path);

// The window side, installed from CreateMainWindow.
using OptionsDialogRunner = void (*)();
void SetOptionsDialogRunner(OptionsDialogRunner runner);
// Command 103.
void ShowOptions();
void ShowOptionsCommand(int offset, LPARAM lParam);
