/*
 * Loads and saves the global settings record through one walk, Walk, which SettingsIo drives in
 * either load or save mode, so both keep one key order. Loading first resets the defaults, then
 * reads the whole file once through a profile batch. A value that cannot be read is logged and
 * keeps its default, and ranges are clamped after reading. Saving writes every key inside one
 * batch. The file lives in the roaming folder for an installed copy, else beside the executable.
 * The yt-dlp path is guarded by a mutex, and the YouTube API key is stored protected.
 */
#include "core/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "base/log.h"
#include "base/numbers.h"
#include "base/text.h"
#include "core/player_state.h"
#include "core/program_folder.h"
#include "core/translate.h"
#include "platform/crypto/protect.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/profile.h"

SettingsRecord Settings;

// Index i here matches SeekUnits[i], and CurrentSeek holds such an index from 0 to 11.
const char* const kSeekUnitKeys[12] = {"Seek1s",  "Seek5s",  "Seek10s", "Seek30s", "Seek1m",  "Seek5m",
                                       "Seek10m", "Seek30m", "Seek1h",  "Seek1t",  "Seek5t",  "Seek10t"};

namespace {

// The longest path Linux takes (PATH_MAX less its terminator).
constexpr std::size_t kMaxPathChars = 4095;

// Empty until InitIniPath runs; GetIniPath fills it on first use, and LoadSettings recomputes it.
std::string g_ini_path;
// Guards Settings.YouTube.YtdlpPath whenever it is reached through GetYtdlpPathCopy and
// SetYtdlpPath.
std::mutex g_ytdlp_lock;
// Called during each save, after the effects keys are written and inside the save's batch.
SettingsSaveHook g_effects_hook = nullptr;

// A value that cannot be read keeps the default, and the log says which and why:
// a hand-edited file must not start the player silent.
void LogKeptDefault(const char* sec, const char* key, const std::string& raw, const char* why) {
  // For example: Settings: [Playback] Volume="abc" is not a number; the default is kept.
  LogLine("INIT", std::string("Settings: [") + sec + "] " + key + "=\"" + raw + "\" " + why + "; the default is kept");
}

enum class Stored { Absent, Number, Bad };

// The leading signed decimal of a stored whole number. Empty text, text
// without a leading number and a number beyond 32 bits are Bad (`why` says
// which).
Stored ParseStoredInt(const std::string& raw, long long* out, const char** why) {
  // Leading spaces and tabs and one '+' are skipped, and trailing text is ignored. So "  +42abc"
  // gives 42, "abc" is "is not a number", "" is "is empty", and "3000000000" is "is out of range".
  std::string_view t = raw;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  // std::from_chars accepts a '-' but not a '+', so the plus sign is removed by hand.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  long long v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (end == t.data()) {
    *why = t.empty() ? "is empty" : "is not a number";
    return Stored::Bad;
  }
  if (ec == std::errc::result_out_of_range || v < INT32_MIN || v > INT32_MAX) {
    *why = "is out of range";
    return Stored::Bad;
  }
  *out = v;
  return Stored::Number;
}

// A decimal as the settings file holds it: the leading number of the text;
// text that is no number, and a value that is not finite (or too large to be
// one), keep the default.
float ReadDecimalText(const std::string& raw, float def, const char** why = nullptr) {
  std::string_view t = raw;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  std::string_view body = t;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  const char* unused = nullptr;
  // The reason is bound either to the caller's pointer or to a local dummy, so the body can write
  // it without testing for null.
  const char*& reason = why ? *why : unused;
  // Preset before any test, so each early return of def below carries this reason unless it is
  // replaced.
  reason = "is out of range";
  // NaN and infinity are refused after an optional sign, so they never become the value.
  if (StartsWithNoCase(body, "nan") || StartsWithNoCase(body, "inf")) return def;
  bool ok = false;
  const double v = ParseDecimalPrefix(t, &ok);
  if (ok) {
    // 3.0e38 lies below the largest float (about 3.4e38), so the cast that follows stays finite.
    if (std::fabs(v) > 3.0e38) return def;
    reason = nullptr;
    return static_cast<float>(v);
  }
  // Text that starts like a number but could not be parsed keeps "is out of range"; anything else
  // is empty or not a number.
  const bool starts_numeric = !body.empty() && ((body.front() >= '0' && body.front() <= '9') ||
                                                (body.size() > 1 && body.front() == '.' && body[1] >= '0' && body[1] <= '9'));
  if (!starts_numeric) reason = t.empty() ? "is empty" : "is not a number";
  return def;
}

// One walk over the keys serves loading and saving, so both keep one order.
class SettingsIo {
 public:
  // The path is fixed when the object is built, so one walk reads or writes a single file.
  explicit SettingsIo(bool save) : save_(save), path_(GetIniPath()) {}
  bool saving() const { return save_; }

  void Flag(const char* sec, const char* key, bool& v) {
    if (save_) {
      Put(sec, key, v ? "1" : "0");
      return;
    }
    long long n = 0;
    // Any nonzero whole number is true: "2" loads as true and saves back as "1".
    if (ReadStoredInt(sec, key, &n)) v = n != 0;
  }
  void Int(const char* sec, const char* key, int& v) {
    if (save_) {
      Put(sec, key, std::to_string(v));
      return;
    }
    long long n = 0;
    // The narrowing cannot lose digits, because ParseStoredInt already refused anything outside 32
    // bits.
    if (ReadStoredInt(sec, key, &n)) v = static_cast<int>(n);
  }
  void IntClamped(const char* sec, const char* key, int& v, int lo, int hi) {
    Int(sec, key, v);
    // Clamped only on load, and without a log line, so a stored 9000 for BufferSize becomes 5000.
    // An absent key's default is clamped too.
    if (!save_) v = std::clamp(v, lo, hi);
  }
  // A whole percentage read as an unsigned number, held as a fraction.
  void Percent(const char* sec, const char* key, float& v) {
    // The fraction is rounded to a whole percent: 0.25 is saved as "25".
    const int stored = static_cast<int>(v * 100.0f + 0.5f);
    if (save_) {
      Put(sec, key, std::to_string(stored));
      return;
    }
    long long n = 0;
    if (!ReadStoredInt(sec, key, &n)) return;
    // Negative values are refused and logged. Values above 100 are taken, since volumes up to 4.0
    // (400) are held this way.
    if (n < 0) {
      LogKeptDefault(sec, key, std::to_string(n), "is below 0");
      return;
    }
    v = static_cast<float>(static_cast<double>(n) / 100.0);
  }
  void Decimal(const char* sec, const char* key, float& v, int decimals) {
    if (save_) {
      Put(sec, key, FormatFixed(v, decimals));
      return;
    }
    // A sentinel default, so an absent key is told apart from one stored empty; only a present
    // value reaches the parse and the log.
    static const char kAbsent[] = "\x01";
    const std::string raw = profile::ReadString(path_, sec, key, kAbsent, 32);
    if (raw == kAbsent) return;
    const char* why = nullptr;
    v = ReadDecimalText(raw, v, &why);
    if (why) LogKeptDefault(sec, key, raw, why);
  }
  void Text(const char* sec, const char* key, std::wstring& v, std::size_t maxChars) {
    if (save_) Put(sec, key, WideToUtf8(v));
    else v = Utf8ToWide(profile::ReadString(path_, sec, key, WideToUtf8(v), maxChars + 1));
  }
  // Texts that cannot be stored (a line break) are skipped; the file keeps its old value.
  void Put(const char* sec, const char* key, const std::string& value) {
    // When the text cannot be written, the key keeps whatever the file already held.
    if (profile::IsWritableText(value)) profile::WriteString(path_, sec, key, value);
  }
  const std::string& path() const { return path_; }

 private:
  // False (and logged when present) unless the key holds a whole number.
  bool ReadStoredInt(const char* sec, const char* key, long long* out) {
    static const char kAbsent[] = "\x01";
    const std::string raw = profile::ReadString(path_, sec, key, kAbsent, 64);
    // An absent key returns false without a log line; only a present but unreadable value is
    // logged.
    if (raw == kAbsent) return false;
    const char* why = nullptr;
    if (ParseStoredInt(raw, out, &why) == Stored::Number) return true;
    LogKeptDefault(sec, key, raw, why);
    return false;
  }

  bool save_;
  std::string path_;
};

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a regular executable file counts.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The stored key as read when it could not be decrypted (the key file
// missing, replaced or untrusted): it stays in the file as it is until the
// user sets a new one, since writing the empty key would erase it for good.
std::string g_unreadable_api_key;

void ApiKey(SettingsIo& io) {
  std::wstring& key = Settings.YouTube.ApiKey;
  if (io.saving()) {
    // On save, an empty key while an unreadable stored one exists leaves the file untouched, so
    // the old key is not overwritten.
    if (key.empty() && !g_unreadable_api_key.empty()) return;
    if (key.empty()) {
      io.Put("YouTube", "ApiKey", "");
      return;
    }
    // Never in the clear: when it cannot be protected the file keeps what it had.
    const std::string stored = ProtectText(WideToUtf8(key));
    // If protection yields nothing, nothing is written and any unreadable stored key stays
    // recorded.
    if (!stored.empty()) {
      io.Put("YouTube", "ApiKey", stored);
      g_unreadable_api_key.clear();
    }
    return;
  }
  const std::string raw = profile::ReadString(io.path(), "YouTube", "ApiKey", "", 4096);
  std::string plain;
  // Cleared on every load, so it only ever reflects the file just read.
  g_unreadable_api_key.clear();
  if (IsProtectedText(raw)) {
    if (!UnprotectText(raw, &plain)) {
      plain.clear();
      g_unreadable_api_key = raw;
      const std::string problem = SecretKeyProblem();
      LogLine("Settings", "The stored YouTube API key cannot be read (secret.key " +
                              (problem.empty() ? std::string("does not match it") : problem) +
                              "); it is kept in the file until a new key is set");
    }
  } else {
    plain = raw;  // written by hand: taken, and protected by the next save
  }
  // The result is cut to 511 UTF-16 units, whichever branch produced it.
  key = TruncateUtf16(Utf8ToWide(plain), 511);
}

void SeekUnitCheck() {
  auto& m = Settings.Movement;
  const int cur = m.CurrentSeek;
  // Keeps CurrentSeek when it names an enabled unit. Otherwise it takes the first enabled unit:
  // with CurrentSeek 20 and only unit 3 on, it becomes 3. With no unit on, it becomes 1.
  if (cur >= 0 && cur <= 11 && m.SeekUnits[static_cast<std::size_t>(cur)]) return;
  for (int i = 0; i < 12; ++i) {
    if (m.SeekUnits[static_cast<std::size_t>(i)]) {
      m.CurrentSeek = i;
      return;
    }
  }
  m.CurrentSeek = 1;
}

void StreamParameterCheck() {
  auto& e = Settings.Effects;
  // The unsigned cast turns a negative value such as -1 into 4294967295, so the single test cur <=
  // 3 rejects both ends.
  const auto cur = static_cast<std::uint32_t>(e.CurrentEffect);
  if (cur <= 3 && e.StreamParams[cur]) return;
  for (int i = 0; i < 4; ++i) {
    if (e.StreamParams[static_cast<std::size_t>(i)]) {
      e.CurrentEffect = i;
      return;
    }
  }
  e.CurrentEffect = 0;
}

void Walk(SettingsIo& io) {
  const bool load = !io.saving();
  auto& p = Settings.Playback;
  io.Text("Playback", "DeviceName", p.DeviceName, 255);
  // On load no earlier device index survives; only the DeviceName just read remains.
  if (load) PlayerState.output_device = -1;
  io.Int("Playback", "RewindOnPauseMs", p.RewindOnPauseMs);
  // Negative values become 0; no upper bound is applied.
  if (load && p.RewindOnPauseMs < 0) p.RewindOnPauseMs = 0;
  io.Flag("Playback", "AllowAmplify", p.AllowAmplify);
  io.Flag("Playback", "RememberState", p.RememberState);
  io.Int("Playback", "RememberPosMinutes", p.RememberPosMinutes);
  io.Flag("Playback", "BringToFront", p.BringToFront);
  io.Flag("Playback", "MinimizeToTray", p.MinimizeToTray);
  io.Flag("Playback", "LoadFolder", p.LoadFolder);
  io.Flag("Playback", "RegisterFileTypes", p.RegisterFileTypes);
  io.Percent("Playback", "VolumeStep", p.VolumeStep);
  // Kept between 1% and 25% per step.
  if (load) p.VolumeStep = std::clamp(p.VolumeStep, 0.01f, 0.25f);
  io.Flag("Playback", "ShowTitleInWindow", p.ShowTitleInWindow);
  io.Percent("Playback", "Volume", p.Volume);
  // AllowAmplify was read above, and that order matters here. A stored 250 with AllowAmplify 0
  // loads as 1.0, and with 1 as 2.5.
  if (load) p.Volume = std::min(p.Volume, p.AllowAmplify ? 4.0f : 1.0f);
  io.Decimal("Playback", "Pitch", p.Pitch, 1);
  if (load) p.Pitch = std::clamp(p.Pitch, -12.0f, 12.0f);
  io.Decimal("Playback", "Tempo", p.Tempo, 1);
  if (load) p.Tempo = std::clamp(p.Tempo, -75.0f, 200.0f);
  io.Decimal("Playback", "Rate", p.Rate, 2);
  if (load) p.Rate = std::clamp(p.Rate, 0.25f, 4.0f);

  auto& a = Settings.Advanced;
  io.IntClamped("Advanced", "BufferSize", a.BufferSize, 100, 5000);
  io.IntClamped("Advanced", "UpdatePeriod", a.UpdatePeriod, 5, 500);
  io.Int("Advanced", "TempoAlgorithm", a.TempoAlgorithm);
  // A value outside 0..2 is reset to 0 rather than clamped, as RepeatMode and RateStepMode are
  // below.
  if (load && (a.TempoAlgorithm < 0 || a.TempoAlgorithm > 2)) a.TempoAlgorithm = 0;
  io.Flag("Advanced", "LegacyVolume", a.LegacyVolume);
  io.Flag("Advanced", "DisableBatchDelay", a.DisableBatchDelay);

  auto& st = Settings.SoundTouch;
  io.Flag("SoundTouch", "AntiAliasFilter", st.AntiAliasFilter);
  io.IntClamped("SoundTouch", "AAFilterLength", st.AAFilterLength, 8, 128);
  io.Flag("SoundTouch", "QuickAlgorithm", st.QuickAlgorithm);
  io.IntClamped("SoundTouch", "SequenceMs", st.SequenceMs, 0, 200);
  io.IntClamped("SoundTouch", "SeekWindowMs", st.SeekWindowMs, 0, 100);
  io.IntClamped("SoundTouch", "OverlapMs", st.OverlapMs, 0, 50);
  io.Flag("SoundTouch", "PreventClick", st.PreventClick);
  io.IntClamped("SoundTouch", "Algorithm", st.Algorithm, 0, 2);
  io.Flag("Speedy", "NonlinearSpeedup", Settings.Speedy.NonlinearSpeedup);
  io.IntClamped("Signalsmith", "Preset", Settings.Signalsmith.Preset, 0, 1);
  io.IntClamped("Signalsmith", "TonalityLimit", Settings.Signalsmith.TonalityLimit, 0, 20000);

  io.IntClamped("Effects", "ReverbAlgorithm", Settings.Effects.ReverbAlgorithm, 0, 3);

  auto& midi = Settings.MIDI;
  io.Text("MIDI", "SoundFont", midi.SoundFont, kMaxPathChars);
  io.IntClamped("MIDI", "MaxVoices", midi.MaxVoices, 1, 1000);
  io.Flag("MIDI", "SincInterp", midi.SincInterp);

  io.Decimal("Advanced", "EQBassFreq", a.EQBassFreq, 1);
  io.Decimal("Advanced", "EQMidFreq", a.EQMidFreq, 1);
  io.Decimal("Advanced", "EQTrebleFreq", a.EQTrebleFreq, 1);

  if (load) {
    std::wstring stored;
    // The stored value is read and discarded; the path found by FindYtdlp replaces it at every
    // load, and that path is what the next save writes.
    io.Text("YouTube", "YtdlpPath", stored, 511);  // found anew at every start
    SetYtdlpPath(FindYtdlp());
  } else {
    std::wstring copy = GetYtdlpPathCopy();
    io.Text("YouTube", "YtdlpPath", copy, 511);
  }
  ApiKey(io);

  io.Text("Downloads", "Path", Settings.Downloads.Path, kMaxPathChars);
  io.Flag("Downloads", "OrganizeByFeed", Settings.Downloads.OrganizeByFeed);
  auto& rec = Settings.Recording;
  io.Text("Recording", "Path", rec.Path, kMaxPathChars);
  io.Text("Recording", "Template", rec.Template, 511);
  io.IntClamped("Recording", "Format", rec.Format, 0, 3);
  io.Int("Recording", "Bitrate", rec.Bitrate);
  io.Flag("Speech", "TrackChange", Settings.Speech.TrackChange);
  io.Flag("Speech", "Volume", Settings.Speech.Volume);
  io.Flag("Speech", "Effect", Settings.Speech.Effect);

  io.Flag("Playback", "Shuffle", p.Shuffle);
  io.Flag("Playback", "AutoAdvance", p.AutoAdvance);
  io.Int("Playback", "RepeatMode", p.RepeatMode);
  if (load && (p.RepeatMode < 0 || p.RepeatMode > 2)) p.RepeatMode = 0;
  io.Flag("Playback", "PlaylistFollow", p.PlaylistFollow);
  io.Flag("Playback", "CheckForUpdates", p.CheckForUpdates);
  io.Flag("Playback", "AllowMultipleInstances", p.AllowMultipleInstances);

  auto& m = Settings.Movement;
  // Each unit goes through a local bool, because Flag takes a bool&.
  for (std::size_t i = 0; i < 12; ++i) {
    bool flag = m.SeekUnits[i];
    io.Flag("Movement", kSeekUnitKeys[i], flag);
    m.SeekUnits[i] = flag;
  }
  io.Flag("Movement", "ChapterSeek", m.ChapterSeek);
  io.Int("Movement", "CurrentSeek", m.CurrentSeek);
  // Runs only after both the units and CurrentSeek are read, since it checks one against the
  // other.
  if (load) SeekUnitCheck();

  auto& e = Settings.Effects;
  static const char* const kStreamKeys[4] = {"Volume", "Pitch", "Tempo", "Rate"};
  for (std::size_t i = 0; i < 4; ++i) {
    bool flag = e.StreamParams[i];
    io.Flag("Effects", kStreamKeys[i], flag);
    e.StreamParams[i] = flag;
  }
  io.Int("Effects", "CurrentEffect", e.CurrentEffect);
  io.Int("Effects", "RateStepMode", e.RateStepMode);
  if (load) {
    // The same unsigned cast lets one comparison keep RateStepMode to 0 or 1.
    if (static_cast<std::uint32_t>(e.RateStepMode) > 1) e.RateStepMode = 0;
    // Runs after CurrentEffect and all four StreamParams flags are read.
    StreamParameterCheck();
  }
  if (!load && g_effects_hook) g_effects_hook();

  io.Flag("Video", "HardwareDecoding", Settings.Video.HardwareDecoding);
  io.Text("Video", "VideoOutput", Settings.Video.VideoOutput, 63);

  io.Flag("YouTube", "VideoMode", Settings.YouTube.VideoMode);

  auto& g = Settings.General;
  if (load) {
    std::wstring lang;
    io.Text("General", "Language", lang, 7);
    // An empty or absent language falls back to DetectUiLanguage, and the result takes effect at
    // once through SetLanguage.
    g.Language = lang.empty() ? DetectUiLanguage() : TruncateUtf8(WideToUtf8(lang), 8);
    SetLanguage(g.Language.c_str());
  } else {
    // Saved cut to 7 UTF-16 units, the same length the load reads.
    std::wstring lang = TruncateUtf16(Utf8ToWide(g.Language), 7);
    io.Text("General", "Language", lang, 7);
  }
}

}  // namespace

void InitIniPath() {
  std::string folder;
  // An installed copy keeps its settings in the roaming data folder; if that folder is unknown, or
  // the copy is not installed, the file sits beside the executable.
  if (IsInstalledCopy()) {
    const std::string roaming = desktop::RoamingDataFolder();
    if (!roaming.empty()) {
      folder = roaming + "/Tallowbrine";
      desktop::MakeDirs(folder, 0700);
    }
  }
  if (folder.empty()) folder = WideToUtf8(GetExeDirectory());
  g_ini_path = folder + "/Tallowbrine.ini";
}

const std::string& GetIniPath() {
  if (g_ini_path.empty()) InitIniPath();
  return g_ini_path;
}

void ResetSettingsToDefaults() { Settings = SettingsRecord{}; }

// The path is recomputed and the defaults restored before reading, so an absent key takes its
// default, not a value left from an earlier load.
void LoadSettings() {
  InitIniPath();
  ResetSettingsToDefaults();
  profile::RemoveStaleTemporaries(g_ini_path);
  // The batch lives until the function returns, so every key the walk reads comes from this one
  // read of the file.
  profile::Batch batch(g_ini_path);  // one read of the file for every key
  SettingsIo io(false);
  Walk(io);
}

void SaveSettings() {
  // One atomic rewrite for the whole record instead of one per key.
  profile::Batch batch(GetIniPath());
  SettingsIo io(true);
  Walk(io);
}

namespace {
bool g_save_posted = false;  // user-interface thread
}  // namespace

// Saves are merged: while a posted save is pending, further calls do nothing. If posting fails,
// the save happens at once.
void SaveSettingsAfterSpeech() {
  if (g_save_posted) return;
  if (PostMainMessage(MSG_SAVE_SETTINGS)) {
    g_save_posted = true;
    return;
  }
  SaveSettings();
}

void OnSaveSettingsMessage() {
  // Cleared before saving, so a call made during or after this save posts a new one.
  g_save_posted = false;
  SaveSettings();
}

void SetEffectsSaveHook(SettingsSaveHook hook) { g_effects_hook = hook; }

std::wstring GetYtdlpPathCopy() {
  std::lock_guard<std::mutex> lock(g_ytdlp_lock);
  return Settings.YouTube.YtdlpPath;
}

void SetYtdlpPath(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(g_ytdlp_lock);
  Settings.YouTube.YtdlpPath = path;
}

std::wstring FindYtdlp() {
  const std::string exe_dir = WideToUtf8(GetExeDirectory());
  // The candidates are tried in order: the local data folder first (GetLocalDataFolder creates it
  // on the way), then lib/ and the executable's own folder.
  const std::string candidates[] = {
      WideToUtf8(GetLocalDataFolder()) + "/yt-dlp",
      exe_dir + "/lib/yt-dlp",
      exe_dir + "/yt-dlp",
  };
  for (const auto& c : candidates)
    if (IsExecutableFile(c)) return Utf8ToWide(c);
  // The search path, absolute entries only: "." or an empty entry would run
  // whatever lies in the current folder.
  const char* path_env = std::getenv("PATH");
  std::string_view rest = path_env ? path_env : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // With no colon left, the last entry is taken. For PATH "/usr/bin::bin:/opt", "/usr/bin" and
    // "/opt" are checked, while "" and "bin" are skipped.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (entry.empty() || entry.front() != '/') continue;
    const std::string candidate = std::string(entry) + "/yt-dlp";
    if (IsExecutableFile(candidate)) return Utf8ToWide(candidate);
  }
  return {};
}
