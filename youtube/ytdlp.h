// yt-dlp, run hidden from an argument vector: the one runner, the cleaning of
// values put on its command line, and the argument vector of every command
// the program gives it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Each run has a time limit after which its process group (yt-dlp and the
// ffmpeg it starts) is killed: a yt-dlp stuck on the network would otherwise
// hold its caller for ever.
inline constexpr int kYtdlpListingLimitMs = 120 * 1000;
inline constexpr int kYtdlpSelfTestLimitMs = 30 * 1000;
inline constexpr int kYtdlpDownloadLimitMs = 60 * 60 * 1000;

// Present: the path names an executable regular file.
bool IsYtdlpPresent(const std::wstring& path);
// Present for the path taken under the yt-dlp path lock.
bool IsYtdlpAvailable();

struct YtdlpRun {
  bool started = false;  // the program ran (whatever it answered)
  int exitCode = -1;     // its exit status; -1 when killed, timed out or not started
  std::wstring output;   // standard output and error in the order written
};
// Runs the tool at path with args; output read while it runs, invalid UTF-8
// as U+FFFD. Not started when the tool is absent or cannot be started. With
// withErrors false, standard error is left out of the output (it goes to
// ours): an answer to be read as a value must not hold the tool's complaints.
YtdlpRun RunYtdlpAt(const std::wstring& path, const std::vector<std::wstring>& args, int limitMs,
                    bool withErrors = true);
// The same with the current yt-dlp path; empty when absent or not started.
std::wstring RunYtdlp(const std::vector<std::wstring>& args, int limitMs = kYtdlpListingLimitMs);

// The text without any of the seven characters " % & < > ^ |.
std::wstring StripShellChars(std::wstring_view text);
// A literal part of an output template (folder, file name) with every "%"
// doubled: yt-dlp would expand "%(title)s" in a folder name and write a file
// the program never finds.
std::wstring EscapeOutputTemplate(std::wstring_view literal);

// The video's watch page and a playlist's page on the video site; the id is
// cleaned with StripShellChars.
std::wstring MakeWatchUrl(const std::wstring& videoId);
std::wstring MakePlaylistUrl(const std::wstring& playlistId);

// The argument vectors (after the tool's path). The value a user or a remote
// answer supplies always comes last, after "--", so it can never be read as
// an option.
std::vector<std::wstring> YtdlpSearchArgs(int count, const std::wstring& query);
std::vector<std::wstring> YtdlpPlaylistArgs(const std::wstring& playlistId);
std::vector<std::wstring> YtdlpCacheFillArgs(const std::wstring& cacheFolder, const std::wstring& videoId);
std::vector<std::wstring> YtdlpCacheRefreshArgs(const std::wstring& cacheFolder, const std::wstring& videoId);
std::vector<std::wstring> YtdlpDownloadArgs(const std::wstring& folder, const std::wstring& fileName,
                                            const std::wstring& videoId);
std::vector<std::wstring> YtdlpVersionArgs();

// The path and arguments joined with blanks: for traces only, never run.
std::wstring JoinYtdlpCommand(const std::wstring& path, const std::vector<std::wstring>& args);
// One "[YT] " trace line on standard error (there is no debugger channel;
// the log's content is fixed and never gets these).
void TraceYt(std::wstring_view text);
