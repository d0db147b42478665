#include "youtube/youtube_playback.h"

#include <fmt/printf.h>
#include <fmt/xchar.h>

#include <memory>
#include <thread>

#include "core/playback_events.h"
#include "core/player_state.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "core/video_engine_ops.h"
#include "player/chapters.h"
#include "player/open_items.h"
#include "player/resume_positions.h"
#include "player/transport.h"
#include "video/video_engine.h"
#include "video/video_open.h"
#include "youtube/video_mode.h"
#include "youtube/youtube_cache.h"
#include "youtube/youtube_search.h"
#include "youtube/ytdlp.h"

namespace {

bool RealInit() {
  if (IsVideoEngineRunning()) return true;
  const VideoWindowOps& window = GetVideoWindowOps();
  const std::int64_t id = window.hostWindowId ? window.hostWindowId() : 0;
  // Without the host the player would open a window of its own.
  if (window.hostWindowId && id == 0) return false;
  return InitVideoEngine(id);
}

const YouTubeVideoEngine kRealEngine = {&IsVideoEngineAvailable, &RealInit, &SetVideoAudioOnly, &StopVideo,
                                        &GetVideoPosition};
const YouTubeVideoEngine* g_engine = &kRealEngine;

// The video that streams through the video engine while its fill runs, and
// whether it still waits for its swap.
std::wstring g_streaming_id;
bool g_stream_pending = false;

// The video whose audio is downloaded to be played (no video engine), while
// nothing else has been chosen since.
std::wstring g_download_id;
bool g_download_pending = false;

// The cache file opened by the audio engine, while its output stream is the one open.
std::wstring g_cache_file;
HSTREAM g_cache_stream = 0;

// The player was set to audio only for a stream; it stays so until reset,
// and a video file opened later would play without its picture.
bool g_audio_only = false;
bool g_opening_stream = false;

// What the video engine plays is a YouTube item, no playlist entry; and its
// stream failed while the fill still ran, so the fill's file is what plays.
bool g_youtube_item = false;
bool g_stream_failed = false;

void SetAudioOnly(bool on) {
  if (g_engine->setAudioOnly) g_engine->setAudioOnly(on);
  g_audio_only = on;
}

// Anything else opened, or a stop, means the user chose something other
// than the stream: a fill that ends later must not replace it.
void OnPlaybackEvent(PlaybackEvent event) {
  if (event != PlaybackEvent::ItemChanged || g_opening_stream) return;
  g_stream_pending = false;
  g_download_pending = false;
  g_youtube_item = false;
  g_stream_failed = false;
  if (g_audio_only) SetAudioOnly(false);
}

// The video engine could not play a YouTube item (it has said so). Moving
// on to the next entry would replay the one the user left: the item's audio
// plays instead once the fill has it, or the item ends here.
bool OnVideoLoadFailed() {
  if (!g_youtube_item) return false;
  g_youtube_item = false;
  if (g_stream_pending) {
    g_stream_failed = true;
    Say("Downloading audio");
    return true;
  }
  Stop();
  return true;
}

void Listen() {
  SubscribePlaybackEvents(&OnPlaybackEvent);
  SetVideoLoadFailureHandler(&OnVideoLoadFailed);
}

// What the YouTube item replaces is no playlist entry: none is current while
// it plays, so no position of it is stored under the entry played before.
void LeavePlaylistEntry() {
  SaveCurrentResumePosition();
  PlayerState.current_index = -1;
}

bool PlayCacheFile(const std::wstring& path) {
  LeavePlaylistEntry();
  // Silent: a cache file that does not open is handled here, never boxed.
  if (!PlayFile(path, true)) return false;
  g_cache_file = path;
  g_cache_stream = PlayerState.output_stream;
  return true;
}

void HideVideoHost() {
  if (!PlayerState.video_shown) return;
  if (GetVideoEngineOps().leaveVideoLayout) GetVideoEngineOps().leaveVideoLayout();
  PlayerState.video_shown = false;
}

void FillWorker(std::wstring id) {
  std::wstring path;
  // Reported either way: without the file the stream goes on without
  // effects, unless it has failed too.
  FillClaimedCache(id, path);
  PostMainMessage(MSG_YT_CACHE_READY, 0, std::make_unique<ValuePayload<std::wstring>>(id));
  EndCacheFill(id);
}

// True when a fill of id will report: started here, or already running (a
// second press), in which case it reports for both.
bool StartFill(const std::wstring& id) {
  if (!BeginCacheFill(id)) return true;
  try {
    std::thread(&FillWorker, id).detach();
  } catch (...) {
    EndCacheFill(id);
    return false;
  }
  return true;
}

bool PlayFromCache(const std::wstring& id) {
  if (FindCachedAudio(id).empty()) return false;
  ApplyPendingCacheRefresh(id);
  std::wstring path;
  if (!EnsureCachedAudio(id, path)) return false;
  if (!PlayCacheFile(path)) {
    // A broken file would otherwise be found, and fail, at every play.
    DiscardCachedAudio(id);
    return false;
  }
  Say("Playing from cache");
  if (HasChapters()) {
    WriteCacheMarker(id);
  } else {
    StartCacheRefreshIfNeeded(id);
  }
  return true;
}

bool Stream(const std::wstring& id) {
  if (!g_engine->available || !g_engine->available()) return false;
  if (!g_engine->init || !g_engine->init()) return false;
  SetAudioOnly(true);
  LeavePlaylistEntry();
  // The video engine's open leaves the audio engine's streams to its caller.
  FreeCurrentStreams();
  g_opening_stream = true;
  const bool playing = PlayUrl(MakeWatchUrl(id), true);
  g_opening_stream = false;
  if (!playing) {
    SetAudioOnly(false);
    return false;
  }
  HideVideoHost();
  Say("Streaming, effects will activate shortly");
  g_streaming_id = id;
  g_stream_pending = true;
  g_youtube_item = true;
  StartFill(id);
  return true;
}

}  // namespace

void SetYouTubeVideoEngineForTesting(const YouTubeVideoEngine* engine) { g_engine = engine ? engine : &kRealEngine; }

bool PlayYouTubeVideo(const std::wstring& id) {
  Listen();
  CleanupLegacyYouTubeTemp();
  g_stream_pending = false;
  g_stream_failed = false;
  g_youtube_item = false;
  g_download_pending = false;
  if (!IsUsableVideoId(id)) {
    Say("Failed to play this video");
    return false;
  }
  if (GetYouTubeVideoMode()) {
    LeavePlaylistEntry();
    FreeCurrentStreams();
    const bool ok = PlayUrl(MakeWatchUrl(id), true);
    g_youtube_item = ok;
    Say(ok ? "Playing video" : "Failed to load video");
    return ok;
  }
  if (PlayFromCache(id)) return true;
  if (Stream(id)) return true;
  // The download runs on the fill's worker; the file plays when it is in
  // (SwitchStreamToCachedFile), unless something else was chosen meanwhile.
  Say("Downloading audio");
  FlushSpeechQueue();
  if (!IsYtdlpAvailable() || !StartFill(id)) {
    Say("Failed to play this video");
    return false;
  }
  g_download_id = id;
  g_download_pending = true;
  return true;
}

namespace {

// The download of a video played without the video engine has ended.
void PlayDownloadedAudio(const std::wstring& id) {
  g_download_pending = false;
  const std::wstring path = FindCachedAudio(id);
  if (!path.empty()) {
    if (PlayCacheFile(path)) {
      Say("Playing");
      return;
    }
    DiscardCachedAudio(id);
  }
  Say("Failed to play this video");
}

}  // namespace

void SwitchStreamToCachedFile(const std::wstring& id) {
  if (g_download_pending && g_download_id == id) {
    PlayDownloadedAudio(id);
    return;
  }
  if (!g_stream_pending || g_streaming_id != id) return;
  g_stream_pending = false;
  const bool streamFailed = g_stream_failed;
  g_stream_failed = false;
  // The fill has just written it; nothing is downloaded here.
  const std::wstring path = FindCachedAudio(id);
  if (path.empty()) {
    if (!streamFailed) return;
    SetAudioOnly(false);
    Stop();
    Say("Failed to play this video");
    return;
  }
  // A failed stream has no position of its own.
  const double position = !streamFailed && g_engine->position ? g_engine->position() : 0.0;
  if (g_engine->stop) g_engine->stop();
  PlayerState.mode = kModeNone;  // stopped: the open below need not stop it again
  SetAudioOnly(false);
  HideVideoHost();
  if (!PlayCacheFile(path)) {
    DiscardCachedAudio(id);
    Say("Failed to play this video");
    return;
  }
  if (position > 1.0) SeekTo(position);
  Say(streamFailed ? "Playing" : "Effects activated");
}

void OnYouTubeCacheReadyMessage(LPARAM lParam) {
  if (const auto* id = PayloadOf<ValuePayload<std::wstring>>(lParam)) SwitchStreamToCachedFile(id->value);
}

std::wstring YouTubeCacheFileInUse() {
  if (g_cache_stream == 0 || PlayerState.output_stream != g_cache_stream) return {};
  return g_cache_file;
}

bool IsYouTubeStreamPending() { return g_stream_pending; }

void ClearYouTubeCacheCommand(int, LPARAM) {
  const double megabytes = static_cast<double>(GetYouTubeCacheSize()) / 1048576.0;
  const std::wstring question = fmt::sprintf(L"%s\n\n%.1f MB", Translate("Clear all cached YouTube audio?"), megabytes);
  const std::wstring caption = Translate("Clear YouTube cache");
  if (!AskYesNo(question, caption)) return;
  const int removed = ClearYouTubeCache(YouTubeCacheFileInUse());
  ShowMessage(fmt::sprintf(std::wstring(TranslateCount("Removed %d cached files.", removed)), removed), MessageIcon::Information,
              caption);
}
