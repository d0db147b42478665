/*
 * Backs the Options dialog with tables of check, choice and text rows, each tying a form field to
 * a setting. FillOptionsForm copies Settings into an OptionsForm through these rows, plus a few
 * fields handled by hand. ApplyOptionsForm writes the edited form back, checking each value and
 * collecting the reaction flags of every row, then runs the matching reactions in table order
 * before the language change and the save. Every effect on the player goes through g_ops, a set of
 * function pointers that defaults to the real engine, can be swapped for tests, and is skipped
 * where a pointer is empty.
 */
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
#include "base/file_names.h"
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

// The array size comes from kOptionsPageCount, so a name added here needs that count raised too.
const char* const kOptionsPageNames[kOptionsPageCount] = {
    "Playback", "Recording",   "Downloads", "Speech", "Movement",    "Global Hotkeys", "Effects",
    "Advanced", "YouTube",     "SoundTouch", "Speedy", "Signalsmith", "MIDI"};

// Each list holds the stored values behind a choice control: item i stands for element i, and
// IndexOf and Valid map between the two. Here 0 minutes is the item shown as Off.
const std::vector<int> kRememberPosMinutes = {0, 5, 10, 20, 30, 45, 60};
const std::vector<int> kVolumeStepPercents = {1, 2, 5, 10, 15, 20, 25};
const std::vector<int> kBufferSizesMs = {100, 200, 300, 500, 1000, 2000};
const std::vector<int> kUpdatePeriodsMs = {5, 10, 20, 50, 100, 200};
const std::vector<int> kRecordingBitrates = {128, 160, 192, 224, 256, 320};
const std::vector<int> kAaFilterLengths = {8, 16, 32, 64, 128};

namespace {

// Caps in UTF-16 units for text rows: paths take up to 4095, while the recording template and the
// API key take up to 511.
constexpr std::size_t kPathChars = 4095;
constexpr std::size_t kTextChars = 511;

// An operation of the port; a test may leave one it does not watch empty.
template <typename Fn, typename... Args>
void Run(Fn* fn, Args&&... args) {
  // A null pointer makes the call a no-op, so no caller needs its own check.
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
  // Example: IndexOf(kBufferSizesMs, 250, 500) misses 250, finds 500 and returns 3. If neither
  // value is listed, the result equals values.size(), one past the last item.
  if (it == values.end()) it = std::find(values.begin(), values.end(), fallback);
  return static_cast<int>(it - values.begin());
}

// Rejects negative indices such as the -1 that FillOptionsForm uses for an out-of-range stored
// choice.
bool Valid(int index, std::size_t count) { return index >= 0 && static_cast<std::size_t>(index) < count; }

std::wstring Number(long long v) { return std::to_wstring(v); }

// A number field taken only inside [lo, hi]; anything else keeps the setting.
bool TakeInRange(const std::wstring& text, long long lo, long long hi, int* setting) {
  long long v = 0;
  // Bounds are inclusive. For the SequenceMs row (0 to 200), "250" parses but is refused, and the
  // old value stays.
  if (!ParseOptionsInt(text, &v) || v < lo || v > hi) return false;
  *setting = static_cast<int>(v);
  return true;
}

// An EQ field: decimal text of at most 31 characters, as C reads a number.
void TakeFrequency(const std::wstring& text, double lo, double hi, float* setting) {
  bool ok = false;
  // The text is cut to 31 units before parsing, so digits past that are never seen; only leading
  // spaces and tabs are stripped here.
  const std::string utf8 = WideToUtf8(TruncateUtf16(text, 31));
  std::string_view t = utf8;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  const double v = ParseDecimalPrefix(t, &ok);
  // NaN and infinity fail isfinite. A bass text of "600" is outside 20 to 500, so the old
  // frequency stays.
  if (ok && std::isfinite(v) && v >= lo && v <= hi) *setting = static_cast<float>(v);
}

// A current choice among `on` that was switched off gives way to the first
// one still on; with none on it stays. An index beyond the flags (the
// chapter unit) always stays.
template <std::size_t N>
void MoveOffCurrent(const std::array<bool, N>& on, int* current) {
  // Example with on = {true, false, true}: current 1 becomes 0, current 0 stays, and current 3 is
  // beyond N and stays.
  if (*current < 0 || static_cast<std::size_t>(*current) >= N || on[static_cast<std::size_t>(*current)]) return;
  for (std::size_t i = 0; i < N; ++i) {
    if (on[i]) {
      *current = static_cast<int>(i);
      return;
    }
  }
}

// Starts as the real operations; SetOptionsOpsForTesting replaces the whole set at once.
OptionsOps g_ops = DefaultOptionsOps();
// Null until SetOptionsDialogRunner runs; while it is null, ShowOptions does nothing.
OptionsDialogRunner g_runner = nullptr;

}  // namespace

std::vector<std::wstring> RememberPosItems() {
  // Item 0 stands for 0 minutes and reads Off, so the loop starts at 1, and item i shows
  // kRememberPosMinutes[i].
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

// Indices 1 and 2 are MP3 and OGG Vorbis in RecordingFormatItems; WAV and FLAC take no bitrate.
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
  // Captureless lambdas, so they convert to the plain function pointers that Run expects.
  ops.speak = [](const std::wstring& text) { SpeakWString(text, true); };
  ops.musicFolder = [] { return Utf8ToWide(desktop::MusicFolder()); };
  return ops;
}

void SetOptionsOpsForTesting(const OptionsOps& ops) { g_ops = ops; }
const OptionsOps& GetOptionsOps() { return g_ops; }

// Accepts optional blanks, one optional sign, at least one digit, then only blanks; anything else
// fails. The magnitude may reach 2147483648 so that INT32_MIN fits. For example, "-2147483648"
// gives INT32_MIN, "2147483648" fails at the last check, and " +12 " gives 12.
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
    // Checked after every digit, so a long run of digits stops before v can overflow.
    if (v > std::numeric_limits<std::int32_t>::max() + 1LL) return false;
    ++i;
  }
  // Empty text, blanks alone, or a bare sign has no digits and fails.
  if (i == first) return false;
  while (blank(i)) ++i;
  if (i != text.size()) return false;
  v = negative ? -v : v;
  if (v > std::numeric_limits<std::int32_t>::max()) return false;
  *value = v;
  return true;
}

namespace {

// A row's setting: a nested member, which a member pointer cannot name.
#define OPTION_SETTING(member) [](SettingsRecord& s) -> auto& { return s.member; }

// Each row copies one bool both ways. Its reactions are added on every OK whether or not the value
// changed, so reactions that must act only on change compare against before themselves.
const OptionsCheckRow kCheckRows[] = {
    {IDC_ALLOW_AMPLIFY, &OptionsForm::allowAmplify, OPTION_SETTING(Playback.AllowAmplify), kReactVolumeCap | kReactMixer},
    {IDC_REMEMBER_STATE, &OptionsForm::rememberState, OPTION_SETTING(Playback.RememberState), 0},
    {IDC_BRING_TO_FRONT, &OptionsForm::bringToFront, OPTION_SETTING(Playback.BringToFront), 0},
    {IDC_LOAD_FOLDER, &OptionsForm::loadFolder, OPTION_SETTING(Playback.LoadFolder), 0},
    {IDC_MINIMIZE_TO_TRAY, &OptionsForm::minimizeToTray, OPTION_SETTING(Playback.MinimizeToTray), 0},
    {IDC_SHOW_TITLE, &OptionsForm::showTitle, OPTION_SETTING(Playback.ShowTitleInWindow), kReactWindowTitle},
    {IDC_AUTO_ADVANCE, &OptionsForm::autoAdvance, OPTION_SETTING(Playback.AutoAdvance), kReactEndOfTrack},
    {IDC_PLAYLIST_FOLLOW, &OptionsForm::playlistFollow, OPTION_SETTING(Playback.PlaylistFollow), 0},
    {IDC_CHECK_UPDATES, &OptionsForm::checkForUpdates, OPTION_SETTING(Playback.CheckForUpdates), 0},
    {IDC_MULTIPLE_INSTANCES, &OptionsForm::multipleInstances, OPTION_SETTING(Playback.AllowMultipleInstances), 0},
    {IDC_REGISTER_FILE_TYPES, &OptionsForm::registerFileTypes, OPTION_SETTING(Playback.RegisterFileTypes), kReactFileTypes},
    {IDC_ORGANIZE_BY_FEED, &OptionsForm::organizeByFeed, OPTION_SETTING(Downloads.OrganizeByFeed), 0},
    {IDC_SPEAK_TRACK_CHANGE, &OptionsForm::speakTrackChange, OPTION_SETTING(Speech.TrackChange), 0},
    {IDC_SPEAK_VOLUME, &OptionsForm::speakVolume, OPTION_SETTING(Speech.Volume), 0},
    {IDC_SPEAK_EFFECT, &OptionsForm::speakEffect, OPTION_SETTING(Speech.Effect), 0},
    {IDC_CHAPTER_SEEK, &OptionsForm::chapterSeek, OPTION_SETTING(Movement.ChapterSeek), 0},
    {IDC_LEGACY_VOLUME, &OptionsForm::legacyVolume, OPTION_SETTING(Advanced.LegacyVolume), kReactMixer | kReactLegacyVolume},
    {IDC_DISABLE_BATCH_DELAY, &OptionsForm::disableBatchDelay, OPTION_SETTING(Advanced.DisableBatchDelay), 0},
    {IDC_ST_ANTI_ALIAS, &OptionsForm::antiAlias, OPTION_SETTING(SoundTouch.AntiAliasFilter), 0},
    {IDC_ST_QUICK, &OptionsForm::quick, OPTION_SETTING(SoundTouch.QuickAlgorithm), 0},
    {IDC_ST_PREVENT_CLICK, &OptionsForm::preventClick, OPTION_SETTING(SoundTouch.PreventClick), 0},
    {IDC_SPEEDY_NONLINEAR, &OptionsForm::nonlinear, OPTION_SETTING(Speedy.NonlinearSpeedup), 0},
    {IDC_SINC_INTERP, &OptionsForm::sinc, OPTION_SETTING(MIDI.SincInterp), 0},
};

// Rows with a values list store the list's element. Rows without one store the index itself, with
// the fallback column serving as the item count. Rows with a null setting are handled by hand in
// FillOptionsForm and ApplyOptionsForm.
const OptionsChoiceRow kChoiceRows[] = {
    {IDC_OUTPUT_DEVICE, &OptionsForm::device, nullptr, nullptr, 0, 0},
    {IDC_REMEMBER_POS, &OptionsForm::rememberPos, OPTION_SETTING(Playback.RememberPosMinutes), &kRememberPosMinutes, 0, 0},
    {IDC_VOLUME_STEP, &OptionsForm::volumeStep, nullptr, nullptr, 0, 0},
    {IDC_LANGUAGE, &OptionsForm::language, nullptr, nullptr, 0, 0},
    {IDC_RECORDING_FORMAT, &OptionsForm::recordingFormat, OPTION_SETTING(Recording.Format), nullptr, 4, 0},
    {IDC_RECORDING_BITRATE, &OptionsForm::recordingBitrate, OPTION_SETTING(Recording.Bitrate), &kRecordingBitrates, 192, 0},
    {IDC_RATE_STEP_MODE, &OptionsForm::rateStep, OPTION_SETTING(Effects.RateStepMode), nullptr, 2, 0},
    {IDC_REVERB_ALGORITHM, &OptionsForm::reverb, OPTION_SETTING(Effects.ReverbAlgorithm), nullptr, 4, kReactReverb},
    {IDC_BUFFER_SIZE, &OptionsForm::bufferSize, OPTION_SETTING(Advanced.BufferSize), &kBufferSizesMs, 500, kReactBuffers},
    {IDC_UPDATE_PERIOD, &OptionsForm::updatePeriod, OPTION_SETTING(Advanced.UpdatePeriod), &kUpdatePeriodsMs, 100,
     kReactBuffers},
    {IDC_TEMPO_ALGORITHM, &OptionsForm::tempoAlgorithm, OPTION_SETTING(Advanced.TempoAlgorithm), nullptr, 3, 0},
    {IDC_ST_AA_LENGTH, &OptionsForm::aaLength, OPTION_SETTING(SoundTouch.AAFilterLength), &kAaFilterLengths, 32, 0},
    {IDC_ST_INTERPOLATION, &OptionsForm::interpolation, OPTION_SETTING(SoundTouch.Algorithm), nullptr, 3, 0},
    {IDC_SS_PRESET, &OptionsForm::preset, OPTION_SETTING(Signalsmith.Preset), nullptr, 2, 0},
};

// The cap travels in the hi field, which ApplyOptionsForm reads as the truncation length for Text
// rows.
OptionsTextRow CappedText(int id, std::wstring OptionsForm::*field, std::wstring& (*setting)(SettingsRecord&), std::size_t cap) {
  return {id, field, OptionsTextKind::Text, setting, nullptr, nullptr, 0, static_cast<double>(cap), false, 0};
}
// Bounds are kept as double and cast back to long long on apply. With zeroOtherwise, bad text
// stores 0 instead of keeping the old value.
OptionsTextRow WholeNumber(int id, std::wstring OptionsForm::*field, int& (*setting)(SettingsRecord&), long long lo, long long hi,
                     bool zeroOtherwise = false) {
  return {id,      field, OptionsTextKind::Number, nullptr, setting, nullptr, static_cast<double>(lo), static_cast<double>(hi),
          zeroOtherwise, 0};
}
// Parsed by TakeFrequency, so the bounds are inclusive and decimals are allowed.
OptionsTextRow DecimalNumber(int id, std::wstring OptionsForm::*field, float& (*setting)(SettingsRecord&), double lo, double hi) {
  return {id, field, OptionsTextKind::Frequency, nullptr, nullptr, setting, lo, hi, false, 0};
}

// Paths hold what Linux takes (a cut one would send files elsewhere); the
// template and the key have their own cap.
const OptionsTextRow kTextRows[] = {
    // No number, or a negative one, is 0.
    WholeNumber(IDC_REWIND_ON_PAUSE, &OptionsForm::rewindMs, OPTION_SETTING(Playback.RewindOnPauseMs), 0,
          std::numeric_limits<std::int32_t>::max(), true),
    CappedText(IDC_RECORDING_FOLDER, &OptionsForm::recordingPath, OPTION_SETTING(Recording.Path), kPathChars),
    CappedText(IDC_RECORDING_TEMPLATE, &OptionsForm::recordingTemplate, OPTION_SETTING(Recording.Template), kTextChars),
    CappedText(IDC_DOWNLOADS_FOLDER, &OptionsForm::downloadsPath, OPTION_SETTING(Downloads.Path), kPathChars),
    {IDC_IR_FILE, &OptionsForm::irFile, OptionsTextKind::Shown, nullptr, nullptr, nullptr, 0, 0, false, 0},
    DecimalNumber(IDC_EQ_BASS, &OptionsForm::eqBass, OPTION_SETTING(Advanced.EQBassFreq), 20, 500),
    DecimalNumber(IDC_EQ_MID, &OptionsForm::eqMid, OPTION_SETTING(Advanced.EQMidFreq), 200, 5000),
    DecimalNumber(IDC_EQ_TREBLE, &OptionsForm::eqTreble, OPTION_SETTING(Advanced.EQTrebleFreq), 2000, 20000),
    CappedText(IDC_API_KEY, &OptionsForm::apiKey, OPTION_SETTING(YouTube.ApiKey), kTextChars),
    WholeNumber(IDC_ST_SEQUENCE, &OptionsForm::sequenceMs, OPTION_SETTING(SoundTouch.SequenceMs), 0, 200),
    WholeNumber(IDC_ST_SEEK_WINDOW, &OptionsForm::seekWindowMs, OPTION_SETTING(SoundTouch.SeekWindowMs), 0, 100),
    WholeNumber(IDC_ST_OVERLAP, &OptionsForm::overlapMs, OPTION_SETTING(SoundTouch.OverlapMs), 0, 50),
    WholeNumber(IDC_SS_TONALITY, &OptionsForm::tonality, OPTION_SETTING(Signalsmith.TonalityLimit), 0, 20000),
    CappedText(IDC_SOUNDFONT, &OptionsForm::soundFont, OPTION_SETTING(MIDI.SoundFont), kPathChars),
    WholeNumber(IDC_MAX_VOICES, &OptionsForm::maxVoices, OPTION_SETTING(MIDI.MaxVoices), 1, 1000),
};

#undef OPTION_SETTING

// The reactions in the order they run; `before` is Settings as OK found it.
struct Reaction {
  // One kReact bit; each flag appears once in kReactions.
  unsigned flag;
  // Settings already holds the new values when this runs; before is the copy taken ahead of any
  // row write, so a reaction can compare old with new.
  void (*run)(const SettingsRecord& before, const OptionsForm& form);
};
// Reactions run in this array's order, not the order the rows set them. With Allow amplify turned
// off, the volume is capped before the mixer is synced.
const Reaction kReactions[] = {
    {kReactEndOfTrack, [](const SettingsRecord&, const OptionsForm&) { Run(g_ops.syncEndOfTrack); }},
    {kReactWindowTitle, [](const SettingsRecord&, const OptionsForm&) { Run(g_ops.updateWindowTitle); }},
    {kReactVolumeCap,
     [](const SettingsRecord&, const OptionsForm&) {
       // Only lowers the volume: 1.5 becomes 1.0 when amplifying is off, while 0.8 is left alone.
       if (!Settings.Playback.AllowAmplify && Settings.Playback.Volume > 1.0f) Run(g_ops.setVolume, 1.0f);
     }},
    {kReactMixer, [](const SettingsRecord&, const OptionsForm&) { Run(g_ops.syncMixer); }},
    {kReactSeekUnit,
     [](const SettingsRecord&, const OptionsForm&) {
       MoveOffCurrent(Settings.Movement.SeekUnits, &Settings.Movement.CurrentSeek);
     }},
    {kReactFileTypes,
     [](const SettingsRecord& before, const OptionsForm&) {
       const bool on = Settings.Playback.RegisterFileTypes;
       // Registration changes only on a real toggle, even though this reaction runs on every OK.
       if (on && !before.Playback.RegisterFileTypes) Run(g_ops.registerFileTypes);
       if (!on && before.Playback.RegisterFileTypes) Run(g_ops.unregisterFileTypes);
     }},
    {kReactStreamParam,
     [](const SettingsRecord&, const OptionsForm&) {
       MoveOffCurrent(Settings.Effects.StreamParams, &Settings.Effects.CurrentEffect);
     }},
    // Rebuilding an unchanged reverb would cut its tail.
    {kReactReverb,
     [](const SettingsRecord& before, const OptionsForm&) {
       if (Settings.Effects.ReverbAlgorithm != before.Effects.ReverbAlgorithm)
         Run(g_ops.setReverbAlgorithm, Settings.Effects.ReverbAlgorithm);
     }},
    {kReactEffectGroups,
     [](const SettingsRecord&, const OptionsForm& f) {
       // Every group from echo to 3D audio is set from the form, including groups the user did not
       // touch.
       for (int g = kGroupEcho; g <= kGroup3DAudio; ++g)
         Run(g_ops.setEffectGroupEnabled, g, f.groups[static_cast<std::size_t>(g)]);
     }},
    {kReactBuffers, [](const SettingsRecord&, const OptionsForm&) { Run(g_ops.applyBufferSettings); }},
    {kReactLegacyVolume,
     [](const SettingsRecord& before, const OptionsForm&) {
       // Skipped when the option did not change or no output stream is open.
       if (Settings.Advanced.LegacyVolume == before.Advanced.LegacyVolume || !PlayerState.output_stream) return;
       Run(g_ops.applyVolume);
       // The chain's volume stage is attached only when it is needed.
       if (!Settings.Advanced.LegacyVolume) Run(g_ops.applyEffects);
     }},
};

}  // namespace

std::span<const OptionsCheckRow> OptionsCheckRows() { return kCheckRows; }
std::span<const OptionsChoiceRow> OptionsChoiceRows() { return kChoiceRows; }
std::span<const OptionsTextRow> OptionsTextRows() { return kTextRows; }

OptionsForm FillOptionsForm() {
  SettingsRecord& s = Settings;
  OptionsForm f;
  // Before the rows read it: the Music folder stays even when the dialog is
  // cancelled.
  if (s.Recording.Path.empty() && g_ops.musicFolder) s.Recording.Path = g_ops.musicFolder();
  // f.*row.field is the form's copy and row.setting(s) a reference into Settings, so one table
  // drives both directions.
  for (const OptionsCheckRow& row : kCheckRows) f.*row.field = row.setting(s);
  for (const OptionsChoiceRow& row : kChoiceRows) {
    if (!row.setting) continue;
    const int v = row.setting(s);
    // Advanced.BufferSize 250 is not listed, so the row shows 500 ms (item 3), and OK would then
    // store 500. An index row storing 5 with a count of 4 shows -1.
    if (row.values) f.*row.field = IndexOf(*row.values, v, row.fallback);
    else f.*row.field = Valid(v, static_cast<std::size_t>(row.fallback)) ? v : -1;
  }
  for (const OptionsTextRow& row : kTextRows) {
    switch (row.kind) {
      case OptionsTextKind::Text: f.*row.field = row.text(s); break;
      case OptionsTextKind::Number: f.*row.field = Number(row.number(s)); break;
      case OptionsTextKind::Frequency: f.*row.field = FormatFixedWide(row.frequency(s), 0); break;
      case OptionsTextKind::Shown: break;
    }
  }
  // The device list; the current device, else the default one while none is
  // chosen, else the first item.
  f.devices = g_ops.listDevices ? g_ops.listDevices() : std::vector<OutputDevice>{};
  // Stops at the first match: the device in use by number, or the default device while none is
  // chosen (-1).
  for (std::size_t i = 0; i < f.devices.size() && f.device < 0; ++i) {
    const OutputDevice& d = f.devices[i];
    if (d.number == PlayerState.output_device || (PlayerState.output_device == -1 && d.isDefault)) f.device = static_cast<int>(i);
  }
  // With no match the first item is shown, and deviceAtOpen records it, so ApplyOptionsForm
  // switches only if the user picks another.
  if (f.device < 0 && !f.devices.empty()) f.device = 0;
  f.deviceAtOpen = f.device;
  // VolumeStep is a fraction: 0.05 rounds to 5 and shows item 2. An unlisted 0.03 rounds to 3 and
  // falls back to the value 2, which is item 1.
  f.volumeStep = IndexOf(kVolumeStepPercents, static_cast<int>(std::lround(s.Playback.VolumeStep * 100.0f)), 2);
  // Any code other than "fr" shows as English.
  f.language = s.General.Language == "fr" ? 1 : 0;
  f.seekUnits = s.Movement.SeekUnits;
  f.hotkeysEnabled = s.Hotkeys.Enabled;
  for (const HotkeyBinding& b : s.Hotkeys.Bindings) f.hotkeyLines.push_back(HotkeyLineText(b));
  f.streamParams = s.Effects.StreamParams;
  // The groups and the impulse response are the effects' own state.
  for (int g = kGroupEcho; g <= kGroup3DAudio; ++g)
    f.groups[static_cast<std::size_t>(g)] = g_ops.effectGroupActive && g_ops.effectGroupActive(g);
  f.irFile = ConvolutionIRPath.empty() ? L"" : GetFileName(ConvolutionIRPath);
  return f;
}

void ApplyOptionsForm(const OptionsForm& f) {
  // Copied before any write, for the reactions that compare old with new.
  const SettingsRecord before = Settings;
  SettingsRecord& s = Settings;
  unsigned reactions = 0;
  for (const OptionsCheckRow& row : kCheckRows) {
    row.setting(s) = f.*row.field;
    reactions |= row.reactions;
  }
  for (const OptionsChoiceRow& row : kChoiceRows) {
    if (!row.setting) continue;
    const int index = f.*row.field;
    // An out-of-range index, such as -1, leaves the setting as it was.
    if (row.values && Valid(index, row.values->size())) row.setting(s) = (*row.values)[static_cast<std::size_t>(index)];
    if (!row.values && Valid(index, static_cast<std::size_t>(row.fallback))) row.setting(s) = index;
    reactions |= row.reactions;
  }
  for (const OptionsTextRow& row : kTextRows) {
    const std::wstring& text = f.*row.field;
    switch (row.kind) {
      // Overlong text is cut to the row's cap in UTF-16 units, not refused.
      case OptionsTextKind::Text: row.text(s) = TruncateUtf16(text, static_cast<std::size_t>(row.hi)); break;
      case OptionsTextKind::Number:
        // Bad or out-of-range text keeps the old value, except on zeroOtherwise rows: rewind text
        // of "-5" or "abc" stores 0.
        if (!TakeInRange(text, static_cast<long long>(row.lo), static_cast<long long>(row.hi), &row.number(s)) &&
            row.zeroOtherwise)
          row.number(s) = 0;
        break;
      case OptionsTextKind::Frequency: TakeFrequency(text, row.lo, row.hi, &row.frequency(s)); break;
      case OptionsTextKind::Shown: break;
    }
    reactions |= row.reactions;
  }
  if (Valid(f.volumeStep, kVolumeStepPercents.size()))
    s.Playback.VolumeStep = static_cast<float>(kVolumeStepPercents[static_cast<std::size_t>(f.volumeStep)]) / 100.0f;
  s.Movement.SeekUnits = f.seekUnits;
  s.Effects.StreamParams = f.streamParams;
  // These three reactions always run, because seek units and stream parameters are copied
  // wholesale and groups are set from the form, with no comparison.
  reactions |= kReactSeekUnit | kReactStreamParam | kReactEffectGroups;

  // Switched only when the user chose another item than the one shown, so an
  // OK with the system default in use neither cuts what plays nor pins a
  // device name. The layer stores the new device and its name itself.
  if (Valid(f.device, f.devices.size()) && f.device != f.deviceAtOpen && g_ops.switchDevice &&
      !g_ops.switchDevice(f.devices[static_cast<std::size_t>(f.device)].number))
    Run(g_ops.speak, Translate("Failed to switch audio device"));

  // Each reaction runs at most once, even when several rows asked for it, since their flags were
  // ORed together.
  for (const Reaction& r : kReactions)
    if (reactions & r.flag) r.run(before, f);

  // The menu follows at once; the box already speaks the new language.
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
  // Saved last, because the seek-unit and stream-parameter reactions can still change the current
  // choices in Settings.
  Run(g_ops.saveSettings);
}

void ResetSortOrdersCommand() {
  // Both run, and success is spoken only when both held: a closed database
  // must not be reported as done.
  const bool radio = g_ops.resetRadioOrder && g_ops.resetRadioOrder();
  const bool podcasts = g_ops.resetPodcastOrder && g_ops.resetPodcastOrder();
  Run(g_ops.speak, Translate(radio && podcasts ? "Order reset to alphabetical" : "Failed to reset order"));
}

// The path is stored whether or not the load works; only the file name is returned.
std::wstring ChooseImpulseResponse(const std::wstring& path) {
  ConvolutionIRPath = path;
  Run(g_ops.loadImpulseResponse, path);
  return GetFileName(path);
}

void SetOptionsDialogRunner(OptionsDialogRunner runner) { g_runner = runner; }

void ShowOptions() {
  // Does nothing until a runner has been installed.
  if (g_runner) g_runner();
}

// Fits the command handler's signature; both arguments are ignored.
void ShowOptionsCommand(int, LPARAM) { ShowOptions(); }
