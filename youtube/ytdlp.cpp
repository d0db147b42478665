/*
 * Builds yt-dlp command lines and runs them. Every run goes through RunYtdlpAt, which first checks
 * that the path names an executable regular file. It then passes the arguments as a UTF-8 argument
 * vector to RunProcess, with a time limit and captured output. The builders strip shell characters
 * from ids and queries, double "%" in literal output-template parts, and put the supplied value
 * last after "--". The three audio commands share AudioArgs and differ only in output name and
 * where "--no-overwrites" sits. TraceYt sends masked trace lines to standard error.
 */
#include "youtube/ytdlp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/text.h"
#include "base/url_secrets.h"
#include "core/settings.h"
#include "platform/desktop/process.h"
#include "platform/net/hosts.h"

namespace {

// The "/" alternatives are tried left to right, and yt-dlp uses the first format the video offers.
const std::vector<std::wstring> kAudioFormat = {L"-f", L"bestaudio[ext=m4a]/bestaudio[acodec=aac]/140"};

std::wstring SiteUrl(std::wstring_view pathAndQuery) {
  return Utf8ToWide(net::ServiceUrl(net::Service::YouTubeSite, WideToUtf8(pathAndQuery)));
}

// The head shared by the cache fill, the refresh and the download; `extra`
// goes where each command puts its "--no-overwrites".
std::vector<std::wstring> AudioArgs(bool overwriteGuardBeforeChapters, bool overwriteGuardAfterChapters,
                                    const std::wstring& outputTemplate, const std::wstring& videoId) {
  // Cache fill passes no overwrite guard, refresh places it after "--embed-chapters", and download
  // places it before.
  std::vector<std::wstring> args = kAudioFormat;
  for (const wchar_t* a : {L"--no-playlist", L"--no-progress", L"--no-warnings", L"--quiet"}) args.push_back(a);
  if (overwriteGuardBeforeChapters) args.push_back(L"--no-overwrites");
  args.push_back(L"--embed-chapters");
  if (overwriteGuardAfterChapters) args.push_back(L"--no-overwrites");
  args.push_back(L"-o");
  args.push_back(outputTemplate);
  args.push_back(L"--");
  args.push_back(MakeWatchUrl(videoId));
  return args;
}

}  // namespace

bool IsYtdlpPresent(const std::wstring& path) {
  if (path.empty()) return false;
  const std::string p = WideToUtf8(path);
  struct stat st;
  // stat follows links, so a link to an executable regular file counts as present.
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

bool IsYtdlpAvailable() { return IsYtdlpPresent(GetYtdlpPathCopy()); }

YtdlpRun RunYtdlpAt(const std::wstring& path, const std::vector<std::wstring>& args, int limitMs,
                    bool withErrors) {
  YtdlpRun run;
  // An absent tool gives started false, exitCode -1 and empty output.
  if (!IsYtdlpPresent(path)) return run;
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  std::string program = WideToUtf8(path);
  // A name without "/" would be looked up on PATH rather than run as tested.
  if (program.find('/') == std::string::npos) program = "./" + program;
  argv.push_back(std::move(program));
  for (const std::wstring& a : args) argv.push_back(WideToUtf8(a));
  ProcessOptions options;
  options.timeoutMs = limitMs;
  options.captureOutput = true;
  options.stderrToOutput = withErrors;
  const ProcessResult result = RunProcess(argv, options);
  // Only a failed spawn counts as not started. A timed-out or killed run is started, with exitCode
  // -1 and whatever output arrived.
  if (result.outcome == ProcessOutcome::SpawnFailed) return run;
  run.started = true;
  if (result.outcome == ProcessOutcome::Exited) run.exitCode = result.exitCode;
  run.output = Utf8ToWide(result.output);
  return run;
}

std::wstring RunYtdlp(const std::vector<std::wstring>& args, int limitMs) {
  return RunYtdlpAt(GetYtdlpPathCopy(), args, limitMs).output;
}

std::wstring StripShellChars(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (const wchar_t c : text)
    if (std::wstring_view(L"\"%&<>^|").find(c) == std::wstring_view::npos) out += c;
  return out;
}

std::wstring EscapeOutputTemplate(std::wstring_view literal) {
  std::wstring out;
  out.reserve(literal.size());
  for (const wchar_t c : literal) {
    out += c;
    // For example, "/music/100%" becomes "/music/100%%". The ".%(ext)s" added after escaping stays
    // a live template field.
    if (c == L'%') out += L'%';
  }
  return out;
}

std::wstring MakeWatchUrl(const std::wstring& videoId) { return SiteUrl(L"/watch?v=" + StripShellChars(videoId)); }

std::wstring MakePlaylistUrl(const std::wstring& playlistId) {
  return SiteUrl(L"/playlist?list=" + StripShellChars(playlistId));
}

std::vector<std::wstring> YtdlpSearchArgs(int count, const std::wstring& query) {
  return {L"--flat-playlist", L"--dump-json", L"--",
          L"ytsearch" + std::to_wstring(count) + L":" + StripShellChars(query)};
}

std::vector<std::wstring> YtdlpPlaylistArgs(const std::wstring& playlistId) {
  return {L"--flat-playlist", L"--dump-json", L"--", MakePlaylistUrl(playlistId)};
}

std::vector<std::wstring> YtdlpCacheFillArgs(const std::wstring& cacheFolder, const std::wstring& videoId) {
  const std::wstring id = StripShellChars(videoId);
  // The fill writes cacheFolder/yt-<id>.<ext>, and refresh writes yt-<id>.refresh.<ext> beside it
  // under a different name.
  return AudioArgs(false, false, EscapeOutputTemplate(cacheFolder + L"/yt-" + id) + L".%(ext)s", id);
}

std::vector<std::wstring> YtdlpCacheRefreshArgs(const std::wstring& cacheFolder, const std::wstring& videoId) {
  const std::wstring id = StripShellChars(videoId);
  return AudioArgs(false, true, EscapeOutputTemplate(cacheFolder + L"/yt-" + id + L".refresh") + L".%(ext)s", id);
}

std::vector<std::wstring> YtdlpDownloadArgs(const std::wstring& folder, const std::wstring& fileName,
                                            const std::wstring& videoId) {
  return AudioArgs(true, false, EscapeOutputTemplate(folder + L"/" + fileName) + L".%(ext)s",
                   StripShellChars(videoId));
}

std::vector<std::wstring> YtdlpVersionArgs() { return {L"--version"}; }

std::wstring JoinYtdlpCommand(const std::wstring& path, const std::vector<std::wstring>& args) {
  // Arguments are not quoted, so one containing blanks cannot be told apart from two.
  std::wstring line = path;
  for (const std::wstring& a : args) {
    line += L' ';
    line += a;
  }
  return line;
}

void TraceYt(std::wstring_view text) {
  // Each line is masked before it is written, and the whole line, newline included, goes out in
  // one fwrite.
  const std::string line = "[YT] " + MaskUrlSecrets(WideToUtf8(text)) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}
