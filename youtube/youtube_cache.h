// The YouTube audio cache: one audio file a video ("yt-<id><ext>") in the
// local data folder, an empty ".v2" marker once it is known to carry its
// chapters, and a ".refresh<ext>" file waiting to replace it. Every call
// refuses an id that is not 1-64 ASCII letters, digits, "-" and "_" before
// it builds any path: the id names the files, and yt-dlp creates folders.
#pragma once

#include <cstdint>
#include <string>

// Tried in this order when looking for a cached or downloaded file.
inline constexpr const wchar_t* kYouTubeAudioExtensions[] = {L".m4a", L".mp4", L".aac", L".mp3", L".webm", L".opus"};
inline constexpr const wchar_t* kYouTubeRefreshExtensions[] = {L".m4a", L".mp4", L".aac", L".mp3"};

// "<local data>/YouTubeCache", created when missing; no trailing "/".
std::wstring GetYouTubeCacheFolder();

// The first cached audio file of the id that exists; empty when none.
std::wstring FindCachedAudio(const std::wstring& id);
std::wstring GetCacheMarkerPath(const std::wstring& id);
bool HasCacheMarker(const std::wstring& id);
// Creates (or empties) the marker; a failure is ignored.
void WriteCacheMarker(const std::wstring& id);
// Deletes the cached audio and the marker of an id (a file that does not
// open, which would otherwise be found for ever).
void DiscardCachedAudio(const std::wstring& id);
// Moves a finished refresh file into place (the other cached file deleted,
// the marker written); a failed move leaves it for the next play.
void ApplyPendingCacheRefresh(const std::wstring& id);
// Starts one refresh worker unless the marker or a refresh file exists, or
// a refresh of the id already runs; true when one was started.
bool StartCacheRefreshIfNeeded(const std::wstring& id);

// True with the cached file's path, running the cache fill first when there
// is none (this blocks for the whole download). False when yt-dlp is absent,
// the id is refused, another fill of the id runs, or nothing arrived.
bool EnsureCachedAudio(const std::wstring& id, std::wstring& path);

// One fill of an id at a time: two runs would write the same file. Claim
// before a worker starts, so two quick presses never start two.
bool BeginCacheFill(const std::wstring& id);
void EndCacheFill(const std::wstring& id);
// The fill itself for an id already claimed (runs yt-dlp when nothing is cached).
bool FillClaimedCache(const std::wstring& id, std::wstring& path);

// Sizes of the "yt-*.*" files of the cache folder that are not folders.
std::uint64_t GetYouTubeCacheSize();
// Deletes those files except `keep` (the file the player has open: Linux
// would delete it under the player); the number deleted.
int ClearYouTubeCache(const std::wstring& keep = {});

// Nothing: no version of this program wrote YouTube files to the shared
// temporary folder, and deleting by pattern there could follow another
// user's link.
void CleanupLegacyYouTubeTemp();
