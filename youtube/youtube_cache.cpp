/*
 * Keeps an on-disk cache of YouTube audio in the local data folder: per video, a "yt-<id>" audio
 * file, a ".v2" marker and possibly a ".refresh" download waiting. Fills run yt-dlp on the calling
 * thread; refreshes run it on a detached thread and their file is swapped in later by
 * ApplyPendingCacheRefresh. Both are guarded by claims in one mutex-protected set, so a second
 * fill or refresh of one id is refused rather than run twice. Calls taking an id reject ids
 * IsUsableVideoId refuses or StripShellChars would change.
 */
#include "youtube/youtube_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "base/text.h"
#include "core/program_folder.h"
#include "core/settings.h"
#include "platform/desktop/folders.h"
#include "youtube/youtube_search.h"
#include "youtube/ytdlp.h"

namespace {

// Ids whose fill or refresh runs. Detached workers use it until the process
// ends, so it is never destroyed.
std::mutex& RunningMutex() {
  static auto* mu = new std::mutex;
  return *mu;
}
std::set<std::wstring>& Running() {
  static auto* running = new std::set<std::wstring>;
  return *running;
}

// True only for the first claimant: a second Claim of the same key answers false until Release.
bool Claim(const std::wstring& key) {
  std::lock_guard<std::mutex> lock(RunningMutex());
  return Running().insert(key).second;
}
void Release(const std::wstring& key) {
  std::lock_guard<std::mutex> lock(RunningMutex());
  Running().erase(key);
}

// A separate key, so a fill and a refresh of one id can be claimed at the same time.
std::wstring RefreshKey(const std::wstring& id) { return L"refresh:" + id; }

// The id after the cleaning every command gets, when it is one we accept.
bool UsableId(const std::wstring& id) { return IsUsableVideoId(id) && StripShellChars(id) == id; }

// For id "abc" and suffix ".v2" this is "<cache folder>/yt-abc.v2"; the folder is made again on
// every call.
std::wstring CacheFile(const std::wstring& id, const std::wstring& suffix) {
  return GetYouTubeCacheFolder() + L"/yt-" + id + suffix;
}

// lstat does not follow links: a symbolic link counts as a file, a folder does not.
bool IsFile(const std::wstring& path) {
  struct stat st;
  return lstat(WideToUtf8(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool Remove(const std::wstring& path) { return unlink(WideToUtf8(path).c_str()) == 0; }

// The first extension of kYouTubeRefreshExtensions with a file wins; its extension is handed back
// for the final name.
std::wstring FindRefreshFile(const std::wstring& id, std::wstring* extension) {
  for (const wchar_t* ext : kYouTubeRefreshExtensions) {
    const std::wstring path = CacheFile(id, std::wstring(L".refresh") + ext);
    if (IsFile(path)) {
      if (extension) *extension = ext;
      return path;
    }
  }
  return {};
}

// Calls `each` with the full path and lstat of every "yt-*.*" entry of the
// cache folder that is not a folder.
template <typename Each>
void ForEachCacheFile(Each each) {
  const std::string folder = WideToUtf8(GetYouTubeCacheFolder());
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    // Matches names starting "yt-" with a dot after, so audio, marker and refresh files alike.
    if (fnmatch("yt-*.*", entry->d_name, FNM_PERIOD) != 0) continue;
    const std::string path = folder + "/" + entry->d_name;
    struct stat st;
    // Entries gone between readdir and lstat are skipped as well.
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    each(path, st);
  }
  closedir(dir);
}

// The claim is released even when yt-dlp is absent, so a later call may try again.
void RefreshWorker(std::wstring id) {
  const std::wstring path = GetYtdlpPathCopy();
  if (IsYtdlpPresent(path)) RunYtdlpAt(path, YtdlpCacheRefreshArgs(GetYouTubeCacheFolder(), id), kYtdlpDownloadLimitMs);
  Release(RefreshKey(id));
}

}  // namespace

std::wstring GetYouTubeCacheFolder() {
  const std::wstring folder = GetLocalDataFolder() + L"/YouTubeCache";
  // Created with owner-only access when missing.
  desktop::MakeDirs(WideToUtf8(folder), 0700);
  return folder;
}

std::wstring FindCachedAudio(const std::wstring& id) {
  if (!UsableId(id)) return {};
  // The first extension of kYouTubeAudioExtensions with a file wins.
  for (const wchar_t* ext : kYouTubeAudioExtensions) {
    const std::wstring path = CacheFile(id, ext);
    if (IsFile(path)) return path;
  }
  return {};
}

std::wstring GetCacheMarkerPath(const std::wstring& id) {
  if (!UsableId(id)) return {};
  return CacheFile(id, L".v2");
}

bool HasCacheMarker(const std::wstring& id) {
  const std::wstring marker = GetCacheMarkerPath(id);
  return !marker.empty() && IsFile(marker);
}

void WriteCacheMarker(const std::wstring& id) {
  const std::wstring marker = GetCacheMarkerPath(id);
  if (marker.empty()) return;
  // An empty file: only its presence counts. A failed open is ignored, and O_NOFOLLOW refuses a
  // link in the marker's place.
  const int fd = open(WideToUtf8(marker).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) close(fd);
}

void DiscardCachedAudio(const std::wstring& id) {
  if (!UsableId(id)) return;
  // Without the break, a file that cannot be removed would be found again on every turn.
  for (std::wstring path = FindCachedAudio(id); !path.empty(); path = FindCachedAudio(id))
    if (!Remove(path)) break;
  // The marker goes even when no audio was found.
  Remove(CacheFile(id, L".v2"));
}

void ApplyPendingCacheRefresh(const std::wstring& id) {
  if (!UsableId(id)) return;
  std::wstring extension;
  const std::wstring refresh = FindRefreshFile(id, &extension);
  if (refresh.empty()) return;
  const std::wstring target = CacheFile(id, extension);
  // A cached file of another extension would be found before the new one.
  for (std::wstring old = FindCachedAudio(id); !old.empty() && old != target; old = FindCachedAudio(id))
    if (!Remove(old)) break;
  // rename() replaces the target in one step; on failure both stay.
  if (std::rename(WideToUtf8(refresh).c_str(), WideToUtf8(target).c_str()) == 0) WriteCacheMarker(id);
}

bool StartCacheRefreshIfNeeded(const std::wstring& id) {
  // Refused when the marker shows the file is current, a refresh is already waiting, or the id is
  // rejected.
  if (!UsableId(id) || HasCacheMarker(id) || !FindRefreshFile(id, nullptr).empty()) return false;
  if (!Claim(RefreshKey(id))) return false;
  try {
    std::thread(&RefreshWorker, id).detach();
  } catch (...) {
    Release(RefreshKey(id));
    return false;
  }
  return true;
}

// After true, the caller must call EndCacheFill.
bool BeginCacheFill(const std::wstring& id) { return UsableId(id) && Claim(id); }
void EndCacheFill(const std::wstring& id) { Release(id); }

// The caller holds the claim. A file present already, for instance left by a fill that just ended,
// is used without running yt-dlp; the marker is written only once a file is found.
bool FillClaimedCache(const std::wstring& id, std::wstring& path) {
  path = FindCachedAudio(id);
  if (!path.empty()) return true;
  const std::wstring tool = GetYtdlpPathCopy();
  if (!UsableId(id) || !IsYtdlpPresent(tool)) return false;
  RunYtdlpAt(tool, YtdlpCacheFillArgs(GetYouTubeCacheFolder(), id), kYtdlpDownloadLimitMs);
  path = FindCachedAudio(id);
  if (path.empty()) return false;
  WriteCacheMarker(id);
  return true;
}

bool EnsureCachedAudio(const std::wstring& id, std::wstring& path) {
  path = FindCachedAudio(id);
  if (!path.empty()) return true;
  // A fill of the same id already running means false at once, with no waiting for it.
  if (!UsableId(id) || !IsYtdlpAvailable() || !BeginCacheFill(id)) return false;
  const bool filled = FillClaimedCache(id, path);
  EndCacheFill(id);
  return filled;
}

std::uint64_t GetYouTubeCacheSize() {
  std::uint64_t total = 0;
  // Markers and waiting refresh files count towards the total too.
  ForEachCacheFile([&](const std::string&, const struct stat& st) { total += static_cast<std::uint64_t>(st.st_size); });
  return total;
}

int ClearYouTubeCache(const std::wstring& keep) {
  const std::string kept = WideToUtf8(keep);
  int removed = 0;
  ForEachCacheFile([&](const std::string& path, const struct stat&) {
    // keep is compared as a full UTF-8 path; an empty keep removes every cache file.
    if (!kept.empty() && path == kept) return;
    if (unlink(path.c_str()) == 0) ++removed;
  });
  return removed;
}

// Does nothing.
void CleanupLegacyYouTubeTemp() {}
