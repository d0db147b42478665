#include "settings/options.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "audio/convolution_reverb.h"
#include "audio/effect_params.h"
#include "audio/effect_values.h"
#include "audio/effects_chain.h"
#include "audio/volume.h"
#include "base/numbers.h"
#include "base/text.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "platform/desktop/folders.h"
#include "player/audio_engine.h"
#include "player/open_items.h"
#include "player/transport.h"
#include "player/window_title.h"
#include "settings/effect_state.h"
#include "settings/file_types.h"
#include "settings/hotkeys.h"

const char* const kOptionsPageNames[kOptionsPageCount] = {
    "Playback", "Recording",   "Downloads", "Speech", "Movement",    "Global Hotkeys", "Effects",
    "Advanced", "YouTube",     "SoundTouch", "Speedy", "Signalsmith", "MIDI"};

const std::vector<int> kRememberPosMinutes = {0, 5, 10, 20, 30, 45, 60};
const std::vector<int> kVolumeStepPercents = {1, 2, 5, 10, 15, 20, 25};
const std::vector<int> kBufferSizesMs = {100, 200, 300, 500, 1000, 2000};
const std::vector<int> kUpdatePeriodsMs = {5, 10, 20, 50, 100, 200};
const std::vector<int> kRecordingBitrates = {128, 160, 192, 224, 256, 320};
const std::vector<int> kAaFilterLengths = {8, 16, 32, 64, 128};

namespace {

// A path field holds what Linux takes; template and key their own caps.
constexpr std::size_t kPathChars = 4095;
constexpr std::size_t kTextChars = 511;

// An operation of the port; a test may leave one it does not watch empty.
template <typename Fn, typename... Args>
void Run(Fn* fn, Args&&... args) {
  if (fn) fn(std::forward<Args>(args)...);
}

std::vector<std::wstring> Suffixed(const std::vector<int>& values, const wchar_t* suffix) {
  std::vector<std::wstring> items;
  for (int v : values) items.push_back(std::to_wstring(v) + suffix);
  return items;
}

// The item whose value matches, else the item of `fallback`.
int IndexOf(const std::vector<int>& values, int value, int fallback) {
  auto it = std::find(values.begin(), values.end(), value);
  if (it == values.end()) it = std::find(values.begin(), values.end(), fallback);
  return static_cast<int>(it - values.begin());
}

bool Valid(int index, std::size_t count) { return index >= 0 && static_cast<std::size_t>(index) < count; }

std::wstring Number(long long v) { return std::to_wstring(v); }

// A number field taken only inside [lo, hi]; anything else keeps the setting.
void TakeInRange(const std::wstring& text, long long lo, long long hi, int* setting) {
  long long v = 0;
  if (ParseOptionsInt(text, &v) && v >= lo && v <= hi) *setting = static_cast<int>(v);
}

// An EQ field: decimal text of at most 31 characters, as C reads a number.
void TakeFrequency(const std::wstring& text, double lo, double hi, float* setting) {
  bool ok = false;
  const std::string utf8 = WideToUtf8(TruncateUtf16(text, 31));
  std::string_view t = utf8;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  const double v = ParseDecimalPrefix(t, &ok);
  if (ok && std::isfinite(v) && v >= lo && v <= hi) *setting = static_cast<float>(v);
}

// A current choice among `on` that was switched off gives way to the first
// one still on; with none on it stays. An index beyond the flags (the
// chapter unit) always stays.
template <std::size_t N>
void MoveOffCurrent(const std::array<bool, N>& on, int* current) {
  if (*current < 0 || static_cast<std::size_t>(*current) >= N || on[static_cast<std::size_t>(*current)]) return;
  for (std::size_t i = 0; i < N; ++i) {
    if (on[i]) {
      *current = static_cast<int>(i);
      return;
    }
  }
}

OptionsOps g_ops = DefaultOptionsOps();
OptionsDialogRunner g_runner = nullptr;

}  // namespace

std::vector<std::wstring> RememberPosItems() {
  std::vector<std::wstring> items = {Translate("Off")};
  for (std::size_t i = 1; i < kRememberPosMinutes.size(); ++i) items.push_back(Number(kRememberPosMinutes[i]) + L" minutes");
  return items;
}
std::vector<std::wstring> VolumeStepItems() { return Suffixed(kVolumeStepPercents, L"%"); }
std::vector<std::wstring> BufferSizeItems() { return Suffixed(kBufferSizesMs, L" ms"); }
std::vector<std::wstring> UpdatePeriodItems() { return Suffixed(kUpdatePeriodsMs, L" ms"); }
std::vector<std::wstring> RecordingBitrateItems() { return Suffixed(kRecordingBitrates, L" kbps"); }
std::vector<std::wstring> AaFilterLengthItems() { return Suffixed(kAaFilterLengths, L""); }
std::vector<std::wstring> LanguageItems() { return {L"English", L"Fran\u00e7ais"}; }
std::vector<std::wstring> RecordingFormatItems() {
  return {Translate("WAV (lossless)"), L"MP3", L"OGG Vorbis", Translate("FLAC (lossless)")};
}
std::vector<std::wstring> RateStepItems() { return {L"0.01x", Translate("Semitone")}; }
std::vector<std::wstring> ReverbItems() {
  return {Translate("Off"), Translate("Freeverb (Musical)"), L"DX8 (DirectX)", Translate("I3DL2 (Environmental)")};
}
std::vector<std::wstring> TempoAlgorithmItems() {
  return {Translate("SoundTouch (BASS_FX) - Fast, good for speech"), Translate("Speedy (Google) - Nonlinear speech speedup"),
          Translate("Signalsmith Stretch - High quality time/pitch")};
}
std::vector<std::wstring> InterpolationItems() { return {Translate("Linear"), Translate("Cubic"), L"Shannon"}; }
std::vector<std::wstring> SignalsmithPresetItems() {
  return {Translate("Default (higher quality)"), Translate("Cheaper (lower CPU)")};
}

bool RecordingFormatHasBitrate(int formatIndex) { return formatIndex == 1 || formatIndex == 2; }

OptionsOps DefaultOptionsOps() {
  OptionsOps ops;
  ops.listDevices = &ListOutputDevices;
  ops.switchDevice = &SwitchAudioDevice;
  ops.setVolume = &SetVolume;
  ops.updateWindowTitle = &UpdateWindowTitle;
  ops.syncEndOfTrack = &SyncEndOfTrackSettings;
  ops.registerFileTypes = &RegisterAllFileTypes;
  ops.unregisterFileTypes = &UnregisterAllFileTypes;
  ops.setLanguage = &SetLanguage;
  ops.syncMixer = &SyncEffectMixerValues;
  ops.effectGroupActive = &IsEffectGroupActive;
  ops.setEffectGroupEnabled = &SetEffectGroupEnabled;
  ops.setReverbAlgorithm = &SetReverbAlgorithm;
  ops.loadImpulseResponse = &LoadImpulseResponseInBackground;
  ops.applyBufferSettings = &ApplyAudioBufferSettings;
  ops.applyVolume = &ApplyVolume;
  ops.applyEffects = &ApplyEffects;
  ops.resetRadioOrder = &Database::ResetRadioSortOrder;
  ops.resetPodcastOrder = &Database::ResetPodcastSortOrder;
  ops.saveSettings = &SaveSettings;
  ops.speak = [](const std::wstring& text) { SpeakWString(text, true); };
  ops.musicFolder = [] { return Utf8ToWide(desktop::MusicFolder()); };
  return ops;
}

void SetOptionsOpsForTesting(const OptionsOps& ops) { g_ops = ops; }
const OptionsOps& GetOptionsOps() { return g_ops; }

bool ParseOptionsInt(const std::wstring& text, long long* value) {
  std::size_t i = 0;
  const auto blank = [&](std::size_t k) { return k < text.size() && (text[k] == L' ' || text[k] == L'\t'); };
  while (blank(i)) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  const std::size_t first = i;
  long long v = 0;
  while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
    v = v * 10 + (text[i] - L'0');
    if (v > std::numeric_limits<std::int32_t>::max() + 1LL) return false;
    ++i;
  }
  if (i == first) return false;
  while (blank(i)) ++i;
  if (i != text.size()) return false;
  v = negative ? -v : v;
  if (v > std::numeric_limits<std::int32_t>::max()) return false;
  *value = v;
  return true;
}

OptionsForm FillOptionsForm() {
  const SettingsRecord& s = Settings;
  OptionsForm f;
  // Playback
  f.devices = g_ops.listDevices ? g_ops.listDevices() : std::vector<OutputDevice>{};
  for (std::size_t i = 0; i < f.devices.size() && f.device < 0; ++i) {
    const OutputDevice& d = f.devices[i];
    if (d.number == PlayerState.output_device || (PlayerState.output_device == -1 && d.isDefault)) f.device = static_cast<int>(i);
  }
  if (f.device < 0 && !f.devices.empty()) f.device = 0;
  f.deviceAtOpen = f.device;
  f.allowAmplify = s.Playback.AllowAmplify;
  f.rememberState = s.Playback.RememberState;
  f.bringToFront = s.Playback.BringToFront;
  f.loadFolder = s.Playback.LoadFolder;
  f.minimizeToTray = s.Playback.MinimizeToTray;
  f.showTitle = s.Playback.ShowTitleInWindow;
  f.autoAdvance = s.Playback.AutoAdvance;
  f.playlistFollow = s.Playback.PlaylistFollow;
  f.checkForUpdates = s.Playback.CheckForUpdates;
  f.multipleInstances = s.Playback.AllowMultipleInstances;
  f.registerFileTypes = s.Playback.RegisterFileTypes;
  f.rewindMs = Number(s.Playback.RewindOnPauseMs);
  f.volumeStep = IndexOf(kVolumeStepPercents, static_cast<int>(std::lround(s.Playback.VolumeStep * 100.0f)), 2);
  f.rememberPos = IndexOf(kRememberPosMinutes, s.Playback.RememberPosMinutes, 0);
  f.language = s.General.Language == "fr" ? 1 : 0;
  // Recording
  if (Settings.Recording.Path.empty() && g_ops.musicFolder) Settings.Recording.Path = g_ops.musicFolder();
  f.recordingPath = s.Recording.Path;
  f.recordingTemplate = s.Recording.Template;
  f.recordingFormat = Valid(s.Recording.Format, 4) ? s.Recording.Format : -1;
  f.recordingBitrate = IndexOf(kRecordingBitrates, s.Recording.Bitrate, 192);
  // Downloads
  f.downloadsPath = s.Downloads.Path;
  f.organizeByFeed = s.Downloads.OrganizeByFeed;
  // Speech
  f.speakTrackChange = s.Speech.TrackChange;
  f.speakVolume = s.Speech.Volume;
  f.speakEffect = s.Speech.Effect;
  // Movement
  f.seekUnits = s.Movement.SeekUnits;
  f.chapterSeek = s.Movement.ChapterSeek;
  // Global Hotkeys
  f.hotkeysEnabled = s.Hotkeys.Enabled;
  for (const HotkeyBinding& b : s.Hotkeys.Bindings) f.hotkeyLines.push_back(HotkeyLineText(b));
  // Effects
  f.streamParams = s.Effects.StreamParams;
  f.rateStep = Valid(s.Effects.RateStepMode, 2) ? s.Effects.RateStepMode : -1;
  f.reverb = Valid(s.Effects.ReverbAlgorithm, 4) ? s.Effects.ReverbAlgorithm : -1;
  for (int g = kGroupEcho; g <= kGroup3DAudio; ++g)
    f.groups[static_cast<std::size_t>(g)] = g_ops.effectGroupActive && g_ops.effectGroupActive(g);
  f.irFile = ConvolutionIRPath.empty() ? L"" : GetFileName(ConvolutionIRPath);
  // Advanced
  f.bufferSize = IndexOf(kBufferSizesMs, s.Advanced.BufferSize, 500);
  f.updatePeriod = IndexOf(kUpdatePeriodsMs, s.Advanced.UpdatePeriod, 100);
  f.tempoAlgorithm = Valid(s.Advanced.TempoAlgorithm, 3) ? s.Advanced.TempoAlgorithm : -1;
  f.eqBass = FormatFixedWide(s.Advanced.EQBassFreq, 0);
  f.eqMid = FormatFixedWide(s.Advanced.EQMidFreq, 0);
  f.eqTreble = FormatFixedWide(s.Advanced.EQTrebleFreq, 0);
  f.legacyVolume = s.Advanced.LegacyVolume;
  f.disableBatchDelay = s.Advanced.DisableBatchDelay;
  // YouTube
  f.apiKey = s.YouTube.ApiKey;
  // SoundTouch
  f.antiAlias = s.SoundTouch.AntiAliasFilter;
  f.quick = s.SoundTouch.QuickAlgorithm;
  f.preventClick = s.SoundTouch.PreventClick;
  f.aaLength = IndexOf(kAaFilterLengths, s.SoundTouch.AAFilterLength, 32);
  f.interpolation = Valid(s.SoundTouch.Algorithm, 3) ? s.SoundTouch.Algorithm : -1;
  f.sequenceMs = Number(s.SoundTouch.SequenceMs);
  f.seekWindowMs = Number(s.SoundTouch.SeekWindowMs);
  f.overlapMs = Number(s.SoundTouch.OverlapMs);
  // Speedy, Signalsmith, MIDI
  f.nonlinear = s.Speedy.NonlinearSpeedup;
  f.preset = Valid(s.Signalsmith.Preset, 2) ? s.Signalsmith.Preset : -1;
  f.tonality = Number(s.Signalsmith.TonalityLimit);
  f.soundFont = s.MIDI.SoundFont;
  f.maxVoices = Number(s.MIDI.MaxVoices);
  f.sinc = s.MIDI.SincInterp;
  return f;
}

void ApplyOptionsForm(const OptionsForm& f) {
  SettingsRecord& s = Settings;
  // 1. The chosen device; switched at step 6 only when the user chose
  // another item than the one shown, so an OK with the system default in use
  // neither cuts what plays nor pins a device name.
  const bool deviceChosen = Valid(f.device, f.devices.size()) && f.device != f.deviceAtOpen;
  const int device = deviceChosen ? f.devices[static_cast<std::size_t>(f.device)].number : 0;
  // 2.
  s.Playback.RememberState = f.rememberState;
  s.Playback.BringToFront = f.bringToFront;
  s.Playback.LoadFolder = f.loadFolder;
  s.Playback.MinimizeToTray = f.minimizeToTray;
  s.Playback.ShowTitleInWindow = f.showTitle;
  s.Playback.AutoAdvance = f.autoAdvance;
  s.Playback.PlaylistFollow = f.playlistFollow;
  s.Playback.CheckForUpdates = f.checkForUpdates;
  s.Playback.AllowMultipleInstances = f.multipleInstances;
  Run(g_ops.syncEndOfTrack);
  Run(g_ops.updateWindowTitle);
  // 3. No number, or a negative one, is 0.
  {
    long long v = 0;
    s.Playback.RewindOnPauseMs = ParseOptionsInt(f.rewindMs, &v) && v > 0 ? static_cast<int>(v) : 0;
  }
  // 4. The path whole: a cut one would send downloads elsewhere.
  s.Downloads.Path = TruncateUtf16(f.downloadsPath, kPathChars);
  s.Downloads.OrganizeByFeed = f.organizeByFeed;
  // 5.
  if (Valid(f.volumeStep, kVolumeStepPercents.size()))
    s.Playback.VolumeStep = static_cast<float>(kVolumeStepPercents[static_cast<std::size_t>(f.volumeStep)]) / 100.0f;
  if (Valid(f.rememberPos, kRememberPosMinutes.size()))
    s.Playback.RememberPosMinutes = kRememberPosMinutes[static_cast<std::size_t>(f.rememberPos)];
  // 6. The layer stores the new device and its name itself.
  if (deviceChosen && g_ops.switchDevice && !g_ops.switchDevice(device))
    Run(g_ops.speak, Translate("Failed to switch audio device"));
  // 7.
  s.Playback.AllowAmplify = f.allowAmplify;
  if (!s.Playback.AllowAmplify && s.Playback.Volume > 1.0f) Run(g_ops.setVolume, 1.0f);
  Run(g_ops.syncMixer);
  // 8.
  s.Movement.SeekUnits = f.seekUnits;
  s.Movement.ChapterSeek = f.chapterSeek;
  MoveOffCurrent(s.Movement.SeekUnits, &s.Movement.CurrentSeek);
  // 9.
  if (f.registerFileTypes && !s.Playback.RegisterFileTypes) Run(g_ops.registerFileTypes);
  if (!f.registerFileTypes && s.Playback.RegisterFileTypes) Run(g_ops.unregisterFileTypes);
  s.Playback.RegisterFileTypes = f.registerFileTypes;
  // 10.
  s.Effects.StreamParams = f.streamParams;
  if (Valid(f.rateStep, 2)) s.Effects.RateStepMode = f.rateStep;
  MoveOffCurrent(s.Effects.StreamParams, &s.Effects.CurrentEffect);
  // 11. The reverb is rebuilt only when its algorithm changed, so an OK does
  // not cut its tail; each group attaches or detaches at once.
  if (Valid(f.reverb, 4) && f.reverb != s.Effects.ReverbAlgorithm) Run(g_ops.setReverbAlgorithm, f.reverb);
  for (int g = kGroupEcho; g <= kGroup3DAudio; ++g) Run(g_ops.setEffectGroupEnabled, g, f.groups[static_cast<std::size_t>(g)]);
  // 12. For streams opened from now on.
  if (Valid(f.bufferSize, kBufferSizesMs.size())) s.Advanced.BufferSize = kBufferSizesMs[static_cast<std::size_t>(f.bufferSize)];
  if (Valid(f.updatePeriod, kUpdatePeriodsMs.size()))
    s.Advanced.UpdatePeriod = kUpdatePeriodsMs[static_cast<std::size_t>(f.updatePeriod)];
  Run(g_ops.applyBufferSettings);
  if (Valid(f.tempoAlgorithm, 3)) s.Advanced.TempoAlgorithm = f.tempoAlgorithm;
  // 13.
  TakeFrequency(f.eqBass, 20, 500, &s.Advanced.EQBassFreq);
  TakeFrequency(f.eqMid, 200, 5000, &s.Advanced.EQMidFreq);
  TakeFrequency(f.eqTreble, 2000, 20000, &s.Advanced.EQTrebleFreq);
  // 14. Legacy volume moves the volume between the output's attribute and
  // the chain's software stage.
  const bool legacyChanged = f.legacyVolume != s.Advanced.LegacyVolume;
  s.Advanced.LegacyVolume = f.legacyVolume;
  s.Advanced.DisableBatchDelay = f.disableBatchDelay;
  Run(g_ops.syncMixer);
  if (legacyChanged && PlayerState.output_stream) {
    Run(g_ops.applyVolume);
    // The chain's volume stage is attached only when it is needed.
    if (!s.Advanced.LegacyVolume) Run(g_ops.applyEffects);
  }
  // 15.
  s.YouTube.ApiKey = TruncateUtf16(f.apiKey, kTextChars);
  s.Recording.Path = TruncateUtf16(f.recordingPath, kPathChars);
  s.Recording.Template = TruncateUtf16(f.recordingTemplate, kTextChars);
  if (Valid(f.recordingFormat, 4)) s.Recording.Format = f.recordingFormat;
  if (Valid(f.recordingBitrate, kRecordingBitrates.size()))
    s.Recording.Bitrate = kRecordingBitrates[static_cast<std::size_t>(f.recordingBitrate)];
  // 16.
  s.Speech.TrackChange = f.speakTrackChange;
  s.Speech.Volume = f.speakVolume;
  s.Speech.Effect = f.speakEffect;
  s.SoundTouch.AntiAliasFilter = f.antiAlias;
  s.SoundTouch.QuickAlgorithm = f.quick;
  s.SoundTouch.PreventClick = f.preventClick;
  // 17. The filter length is read from its item's text, like the fields.
  if (Valid(f.aaLength, kAaFilterLengths.size()))
    TakeInRange(AaFilterLengthItems()[static_cast<std::size_t>(f.aaLength)], 8, 128, &s.SoundTouch.AAFilterLength);
  TakeInRange(f.sequenceMs, 0, 200, &s.SoundTouch.SequenceMs);
  TakeInRange(f.seekWindowMs, 0, 100, &s.SoundTouch.SeekWindowMs);
  TakeInRange(f.overlapMs, 0, 50, &s.SoundTouch.OverlapMs);
  if (Valid(f.interpolation, 3)) s.SoundTouch.Algorithm = f.interpolation;
  // 18.
  s.Speedy.NonlinearSpeedup = f.nonlinear;
  if (Valid(f.preset, 2)) s.Signalsmith.Preset = f.preset;
  TakeInRange(f.tonality, 0, 20000, &s.Signalsmith.TonalityLimit);
  // 19.
  s.MIDI.SoundFont = TruncateUtf16(f.soundFont, kPathChars);
  TakeInRange(f.maxVoices, 1, 1000, &s.MIDI.MaxVoices);
  s.MIDI.SincInterp = f.sinc;
  // 20. The menu follows at once; the box already speaks the new language.
  // A stored code we have no texts for shows as English: choosing English
  // then stores "en", but nothing on screen changes, so no box.
  const std::string language = f.language == 1 ? "fr" : "en";
  if (language != s.General.Language) {
    s.General.Language = language;
    const bool shownChanges = language != GetLanguageCode();
    Run(g_ops.setLanguage, language.c_str());
    if (shownChanges) {
      if (GetShellOps().translateMenu) GetShellOps().translateMenu();
      ShowMessage(Translate("Language change will fully apply after restart."), MessageIcon::Information);
    }
  }
  // 21.
  Run(g_ops.saveSettings);
}

void ResetSortOrdersCommand() {
  // Both run, and success is spoken only when both held: a closed database
  // must not be reported as done.
  const bool radio = g_ops.resetRadioOrder && g_ops.resetRadioOrder();
  const bool podcasts = g_ops.resetPodcastOrder && g_ops.resetPodcastOrder();
  Run(g_ops.speak, Translate(radio && podcasts ? "Order reset to alphabetical" : "Failed to reset order"));
}

std::wstring ChooseImpulseResponse(const std::wstring& path) {
  ConvolutionIRPath = path;
  Run(g_ops.loadImpulseResponse, path);
  return GetFileName(path);
}

void SetOptionsDialogRunner(OptionsDialogRunner runner) { g_runner = runner; }

void ShowOptions() {
  if (g_runner) g_runner();
}

void ShowOptionsCommand(int, LPARAM) { ShowOptions(); }
