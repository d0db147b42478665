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

// The cache file opened by the audio engine, while its output stream is the one open.
std::wstring g_cache_file;
HSTREAM g_cache_stream = 0;

void Speak(const char* key) { SpeakWString(Translate(key), true); }

// The player was set to audio only for a stream; it stays so until reset,
// and a video file opened later would play without its picture.
bool g_audio_only = false;
bool g_opening_stream = false;

void SetAudioOnly(bool on) {
  if (g_engine->setAudioOnly) g_engine->setAudioOnly(on);
  g_audio_only = on;
}

// Anything else opened, or a stop, means the user chose something other
// than the stream: a fill that ends later must not replace it.
void OnPlaybackEvent(PlaybackEvent event) {
  if (event != PlaybackEvent::ItemChanged || g_opening_stream) return;
  g_stream_pending = false;
  if (g_audio_only) SetAudioOnly(false);
}

void Listen() { SubscribePlaybackEvents(&OnPlaybackEvent); }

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
  // A failure ends silently: the stream goes on without effects.
  if (FillClaimedCache(id, path)) PostMainMessage(MSG_YT_CACHE_READY, 0, std::make_unique<ValuePayload<std::wstring>>(id));
  EndCacheFill(id);
}

bool StartFill(const std::wstring& id) {
  // A fill of this id already runs (a second press): it reports for both.
  if (!BeginCacheFill(id)) return false;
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
  Speak("Playing from cache");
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
  Speak("Streaming, effects will activate shortly");
  g_streaming_id = id;
  g_stream_pending = true;
  StartFill(id);
  return true;
}

}  // namespace

void SetYouTubeVideoEngineForTesting(const YouTubeVideoEngine* engine) { g_engine = engine ? engine : &kRealEngine; }

bool PlayYouTubeVideo(const std::wstring& id) {
  Listen();
  CleanupLegacyYouTubeTemp();
  g_stream_pending = false;
  if (!IsUsableVideoId(id)) {
    Speak("Failed to play this video");
    return false;
  }
  if (GetYouTubeVideoMode()) {
    LeavePlaylistEntry();
    FreeCurrentStreams();
    const bool ok = PlayUrl(MakeWatchUrl(id), true);
    Speak(ok ? "Playing video" : "Failed to load video");
    return ok;
  }
  if (PlayFromCache(id)) return true;
  if (Stream(id)) return true;
  // The download blocks this thread: the text must reach speech before it starts.
  Speak("Downloading audio");
  FlushSpeechQueue();
  std::wstring path;
  if (EnsureCachedAudio(id, path)) {
    if (PlayCacheFile(path)) {
      Speak("Playing");
      return true;
    }
    DiscardCachedAudio(id);
  }
  Speak("Failed to play this video");
  return false;
}

void SwitchStreamToCachedFile(const std::wstring& id) {
  if (!g_stream_pending || g_streaming_id != id) return;
  g_stream_pending = false;
  // The fill has just written it; nothing is downloaded here.
  const std::wstring path = FindCachedAudio(id);
  if (path.empty()) return;
  const double position = g_engine->position ? g_engine->position() : 0.0;
  if (g_engine->stop) g_engine->stop();
  PlayerState.mode = kModeNone;  // stopped: the open below need not stop it again
  SetAudioOnly(false);
  HideVideoHost();
  if (!PlayCacheFile(path)) {
    DiscardCachedAudio(id);
    Speak("Failed to play this video");
    return;
  }
  if (position > 1.0) SeekTo(position);
  Speak("Effects activated");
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
  const ShellOps& shell = GetShellOps();
  if (!shell.messageBox || shell.messageBox(question, caption, MessageIcon::Question, true) != 6) return;
  const int removed = ClearYouTubeCache(YouTubeCacheFileInUse());
  shell.messageBox(fmt::sprintf(std::wstring(Translate("Removed %d cached files.")), removed), caption,
                   MessageIcon::Information, false);
}
