/*
 * Saves a video's audio into a downloads subfolder: the title becomes a file name, yt-dlp runs on
 * the id, and the result is found by trying each known audio extension on that name. A name
 * already matching a file gets the id appended first, so the file found afterwards is this
 * video's.
 */
#include "youtube/youtube_download.h"

#include <sys/stat.h>

#include <cwctype>

#include "base/file_names.h"
#include "base/text.h"
#include "core/settings.h"
#include "platform/desktop/folders.h"
#include "youtube/youtube_cache.h"
#include "youtube/youtube_search.h"
#include "youtube/ytdlp.h"

namespace {

constexpr std::size_t kMaxNameBytes = 200;

std::wstring Trimmed(std::wstring text) {
  while (!text.empty() && std::iswspace(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && std::iswspace(text[start])) ++start;
  return text.substr(start);
}

bool Exists(const std::wstring& path) {
  struct stat st;
  // lstat does not follow a link, so a dangling link also takes the name.
  return lstat(WideToUtf8(path).c_str(), &st) == 0;
}

std::wstring FindDownloaded(const std::wstring& base) {
  for (const wchar_t* ext : kYouTubeAudioExtensions)
    if (Exists(base + ext)) return base + ext;
  return {};
}

}  // namespace

std::wstring GetYouTubeDownloadFolder() {
  std::string downloads = desktop::DownloadsFolder();
  const std::string home = desktop::HomeFolder();
  // A missing Downloads folder, or one equal to home, falls back to "Downloads" under home.
  if (downloads.empty() || downloads == home) downloads = home + "/Downloads";
  const std::string folder = downloads + "/Tallowbrine/YouTube";
  desktop::MakeDirs(folder, 0755);
  return Utf8ToWide(folder);
}

std::wstring MakeDownloadFileName(const std::wstring& title) {
  std::wstring name;
  name.reserve(title.size());
  for (const wchar_t c : title) {
    if (c < 32) continue;
    // Characters below 32 go and the nine reserved ones become blanks: "a:b?" gives "a b " before
    // trimming.
    name += std::wstring_view(L"\"*/:<>?\\|").find(c) == std::wstring_view::npos ? c : L' ';
  }
  // The one cleaner of outside names, for what is left (a leading ".", the
  // other control characters) and the cut at a character boundary.
  name = Trimmed(CleanFileName(Trimmed(name), kMaxNameBytes));
  return name.empty() ? L"video" : name;
}

bool DownloadYouTubeAudio(const std::wstring& id, const std::wstring& title, std::wstring& path) {
  path.clear();
  const std::wstring tool = GetYtdlpPathCopy();
  // StripShellChars must leave the id unchanged before it reaches the tool's arguments.
  if (!IsYtdlpPresent(tool) || !IsUsableVideoId(id) || StripShellChars(id) != id) return false;
  const std::wstring folder = GetYouTubeDownloadFolder();
  std::wstring name = MakeDownloadFileName(title);
  if (!FindDownloaded(folder + L"/" + name).empty()) {
    const std::wstring suffix = L" [" + id + L"]";
    // The name is cut so name and suffix fit the limit: an 11-byte id gives a 14-byte suffix and a
    // name of 186 bytes.
    name = Utf8ToWide(TruncateUtf8(WideToUtf8(name), kMaxNameBytes - WideToUtf8(suffix).size())) + suffix;
  }
  // The run's outcome is judged only by a file of that name appearing.
  RunYtdlpAt(tool, YtdlpDownloadArgs(folder, name, id), kYtdlpDownloadLimitMs);
  path = FindDownloaded(folder + L"/" + name);
  return !path.empty();
}
