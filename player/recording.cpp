/*
 * Starts and stops an encoder on the output stream, writing into a new file of the recording
 * folder. The file name comes from the template: named placeholders become time codes, those codes
 * are formatted against local time, an empty or overlong result falls back to the default
 * template, and the result is cleaned to a plain file name. StartInFreeFile then tries the bare
 * name and numbered variants until the encoder accepts one. ToggleRecording checks the folder,
 * tries the configured format, falls back to WAV once, and keeps the encoder in PlayerState;
 * StopRunning ends it and announces the stop.
 */
#include "player/recording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/printf.h>
#include <fmt/xchar.h>

#include <cstddef>
#include <string_view>

#include "base/file_names.h"
#include "base/numbers.h"
#include "base/text.h"
#include "core/playback_events.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "platform/audiolib/bass.h"
#include "platform/desktop/folders.h"

namespace {

// A named placeholder of the template and the time code that replaces it.
struct Placeholder {
  const wchar_t* name;
  const wchar_t* code;
};

// Table order matters only in that every code is inserted once and never searched again.
constexpr Placeholder kPlaceholders[] = {
    {L"{année}", L"%Y"},  {L"{annee}", L"%Y"}, {L"{mois}", L"%m"},   {L"{jour}", L"%d"},  {L"{heure}", L"%H"},
    {L"{minute}", L"%M"}, {L"{seconde}", L"%S"}, {L"{year}", L"%Y"}, {L"{month}", L"%m"}, {L"{day}", L"%d"},
    {L"{hour}", L"%H"},   {L"{min}", L"%M"},   {L"{second}", L"%S"}, {L"{sec}", L"%S"},
};

// Used when the template formats to nothing or to more than kMaxNameUnits: zero-padded
// year-month-day_hour-minute-second.
constexpr const wchar_t* kDefaultTemplate = L"%Y-%m-%d_%H-%M-%S";
// Counted in UTF-16 units by Utf16Length on the formatted name, before the extension.
constexpr std::size_t kMaxNameUnits = 255;
// Linux allows 255 bytes a name; this leaves room for " (999)" and ".flac".
constexpr std::size_t kMaxStemBytes = 240;
// After " (999)" is taken too, StartInFreeFile gives up and returns 0.
constexpr int kMaxNameTries = 999;

// AUTOFREE lets the library free the encoder with its channel; the 16-bit flag turns
// floating-point samples into 16-bit ones for FLAC and WAV, which take no other options here.
constexpr DWORD kFlagsCompressed = DWORD{BASS_UNICODE} | DWORD{BASS_ENCODE_AUTOFREE};
constexpr DWORD kFlagsPcm16 = kFlagsCompressed | DWORD{BASS_ENCODE_FP_16BIT};

// The six numeric codes are written here so the name does not depend on the
// locale; any other conversion goes to strftime one at a time.
std::wstring FormatTime(const std::wstring& t, const std::tm& when) {
  std::wstring out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // A lone "%" at the end of the text is kept as written.
    if (t[i] != L'%' || i + 1 >= t.size()) {
      out += t[i];
      continue;
    }
    const wchar_t c = t[++i];
    switch (c) {
      case L'Y': out += fmt::format(L"{:04}", when.tm_year + 1900); continue;
      case L'm': out += fmt::format(L"{:02}", when.tm_mon + 1); continue;
      case L'd': out += fmt::format(L"{:02}", when.tm_mday); continue;
      case L'H': out += fmt::format(L"{:02}", when.tm_hour); continue;
      case L'M': out += fmt::format(L"{:02}", when.tm_min); continue;
      case L'S': out += fmt::format(L"{:02}", when.tm_sec); continue;
      case L'%': out += L'%'; continue;
      default: break;
    }
    std::wstring piece = L"%";
    piece += c;
    // "%E" and "%O" are modifiers, so the character after them goes into the same strftime call.
    if ((c == L'E' || c == L'O') && i + 1 < t.size()) piece += t[++i];
    char buf[256];
    // Only an ASCII conversion reaches strftime; a wider one, or one that strftime turns into no
    // bytes, is kept as typed.
    const std::size_t n = c < 0x80 ? std::strftime(buf, sizeof buf, WideToUtf8(piece).c_str(), &when) : 0;
    out += n > 0 ? Utf8ToWide(std::string_view(buf, n)) : piece;
  }
  return out;
}

// Formats 1 to 3 pick MP3, OGG and FLAC; any other value, 0 included, gives WAV, matching
// StartEncoder's default.
std::wstring ExtensionFor(int format) {
  switch (format) {
    case 1: return L".mp3";
    case 2: return L".ogg";
    case 3: return L".flac";
    default: return L".wav";
  }
}

// The configured folder, else the music folder, else the current directory; empty when getcwd
// fails too.
std::wstring RecordingFolder() {
  if (!Settings.Recording.Path.empty()) return Settings.Recording.Path;
  std::string folder = desktop::MusicFolder();
  if (folder.empty()) {
    char buf[4096];
    if (::getcwd(buf, sizeof buf)) folder = buf;
  }
  return Utf8ToWide(folder);
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm when{};
  localtime_r(&now, &when);
  return when;
}

// lstat, so a dangling link still counts as a taken name.
bool PathExists(const std::wstring& path) {
  struct stat st;
  return ::lstat(WideToUtf8(path).c_str(), &st) == 0;
}

HENCODE StartEncoder(int format, const std::wstring& path) {
  const HSTREAM out = PlayerState.output_stream;
  // Options are cut to 63 units: with a bitrate of 192, MP3 gets "--preset cbr 192" and OGG
  // "--bitrate 192"; FLAC and WAV get none.
  const std::wstring options =
      TruncateUtf16(format == 1   ? fmt::format(L"--preset cbr {}", Settings.Recording.Bitrate)
                    : format == 2 ? fmt::format(L"--bitrate {}", Settings.Recording.Bitrate)
                                  : std::wstring(),
                    63);
  switch (format) {
    case 1: return BASS_Encode_MP3_StartFile(out, options.c_str(), kFlagsCompressed, path.c_str());
    case 2: return BASS_Encode_OGG_StartFile(out, options.c_str(), kFlagsCompressed, path.c_str());
    case 3: return BASS_Encode_FLAC_StartFile(out, nullptr, kFlagsPcm16, path.c_str());
    default: return BASS_Encode_StartPCMFile(out, kFlagsPcm16, path.c_str());
  }
}

// The encoder refuses an existing file, so a taken name gets " (2)", " (3)", ...
// A name taken between the look and the start is caught by that refusal.
HENCODE StartInFreeFile(int format, const std::wstring& folder, const std::wstring& extension) {
  std::wstring base = folder;
  if (base.empty() || base.back() != L'/') base += L'/';
  // The time is read once, so every numbered try shares the same stem.
  const std::wstring name = BuildRecordingFileNameAt(LocalNow(), extension);
  const std::wstring stem = name.substr(0, name.size() - extension.size());
  for (int i = 1; i <= kMaxNameTries; ++i) {
    // The first try is the bare name, then " (2)", " (3)" and so on before the extension.
    const std::wstring path = base + stem + (i == 1 ? std::wstring() : fmt::format(L" ({})", i)) + extension;
    if (PathExists(path)) continue;
    const HENCODE enc = StartEncoder(format, path);
    // Moves to the next number only when the start failed with a create error and the path now
    // exists; any other failure is returned as is.
    if (enc != 0 || BASS_ErrorGetCode() != BASS_ERROR_CREATE || !PathExists(path)) return enc;
  }
  return 0;
}

void StopRunning() {
  BASS_Encode_Stop(PlayerState.encoder);
  PlayerState.encoder = 0;
  PlayerState.recording = false;
  SpeakString(TranslateUtf8("Recording stopped"), true);
  NotifyPlaybackEvent(PlaybackEvent::StatusChanged);
}

}  // namespace

// Each search resumes after the inserted code, so a code is never searched again: "{year}-{year}"
// becomes "%Y-%Y". Unknown names such as "{foo}" stay as text.
std::wstring ExpandTemplatePlaceholders(const std::wstring& tmpl) {
  std::wstring t = tmpl;
  for (const Placeholder& p : kPlaceholders) {
    const std::wstring_view name = p.name;
    const std::wstring_view code = p.code;
    for (std::size_t at = t.find(name); at != std::wstring::npos; at = t.find(name, at + code.size())) {
      t.replace(at, name.size(), code);
    }
  }
  return t;
}

std::wstring BuildRecordingFileNameAt(const std::tm& when, const std::wstring& extension) {
  std::wstring name = FormatTime(ExpandTemplatePlaceholders(Settings.Recording.Template), when);
  // Too long a name, or one that formats to nothing, takes the plain default.
  if (name.empty() || Utf16Length(name) > kMaxNameUnits) name = FormatTime(kDefaultTemplate, when);
  // The stem keeps room for the " (n)" of a taken name.
  return CleanFileName(name + extension, kMaxStemBytes + WideToUtf8(extension).size());
}

std::wstring BuildRecordingFileName() {
  return BuildRecordingFileNameAt(LocalNow(), ExtensionFor(Settings.Recording.Format));
}

void ToggleRecording() {
  if (PlayerState.recording) {
    // A recording flag without an encoder is left as it is.
    if (PlayerState.encoder != 0) StopRunning();
    return;
  }
  if (PlayerState.output_stream == 0) {
    SpeakString(TranslateUtf8("Nothing to record"), true);
    return;
  }
  const std::wstring folder = RecordingFolder();
  // Only the last level is made. A folder that is still not there, or that
  // this user may not write in, is said as such: no format would fare better.
  const std::string folderBytes = WideToUtf8(folder);
  ::mkdir(folderBytes.c_str(), 0777);
  struct stat st;
  const bool isFolder = ::stat(folderBytes.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  // Writing a file needs both write and search permission on the folder.
  if (!isFolder || ::access(folderBytes.c_str(), W_OK | X_OK) != 0) {
    const std::wstring cause = Translate(isFolder ? "Permission denied." : "The folder does not exist.");
    // The message carries BASS_ERROR_CREATE as its code though no encoder was started, and is cut
    // to 1024 units.
    ShowMessage(TruncateUtf16(fmt::sprintf(std::wstring(Translate("Failed to start recording (error %d)")),
                                           static_cast<int>(BASS_ERROR_CREATE)) +
                                  L"\n" + folder + L"\n" + cause,
                              1024),
                MessageIcon::Error);
    return;
  }
  BASS_CHANNELINFO info{};
  // A stream that the library cannot describe stops the start before any file is made.
  if (!BASS_ChannelGetInfo(PlayerState.output_stream, &info)) {
    SpeakString(TranslateUtf8("Cannot get stream info"), true);
    return;
  }
  const int format = Settings.Recording.Format;
  HENCODE enc = StartInFreeFile(format, folder, ExtensionFor(format));
  // kFallback is indexed by format - 1, so OGG (2) shows its second text; WAV is then tried once,
  // from a fresh free name.
  if (enc == 0 && format >= 1 && format <= 3) {
    static const char* const kFallback[] = {
        "MP3 encoding failed.\nFalling back to WAV format.",
        "OGG encoding failed.\nFalling back to WAV format.",
        "FLAC encoding failed.\nFalling back to WAV format.",
    };
    ShowMessage(Translate(kFallback[format - 1]), MessageIcon::Warning);
    enc = StartInFreeFile(0, folder, L".wav");
  }
  // Stored even when it is 0, so a failed start leaves no encoder behind.
  PlayerState.encoder = enc;
  if (enc != 0) {
    PlayerState.recording = true;
    SpeakString(TranslateUtf8("Recording started"), true);
    NotifyPlaybackEvent(PlaybackEvent::StatusChanged);
    return;
  }
  // The code of the last failed attempt, the WAV one after a fallback; the message is cut to 255
  // units.
  const int code = BASS_ErrorGetCode();
  ShowMessage(TruncateUtf16(fmt::sprintf(std::wstring(Translate("Failed to start recording (error %d)")), code), 255),
          MessageIcon::Error);
}

// Like the stop branch of ToggleRecording: a flag without an encoder is left as it is.
void StopRecording() {
  if (PlayerState.recording && PlayerState.encoder != 0) StopRunning();
}
