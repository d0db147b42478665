// Playing a YouTube video: from the audio cache through the audio engine
// (effects, tempo and pitch apply), or streamed at once through the video
// engine while a worker fills the cache, then swapped for the local file at
// the same position. User-interface thread, except the workers it starts.
#pragma once

#include <string>

#include "platform/desktop/messages.h"

// The calls into the video engine, in one table so that tests can put a
// fake in its place; the real engine by default.
struct YouTubeVideoEngine {
  bool (*available)() = nullptr;
  // Starts the player on the main window's video host (true when it runs).
  bool (*init)() = nullptr;
  void (*setAudioOnly)(bool audioOnly) = nullptr;
  void (*stop)() = nullptr;
  double (*position)() = nullptr;
};
// Null restores the real engine.
void SetYouTubeVideoEngineForTesting(const YouTubeVideoEngine* engine);

// True when something started playing, or (without the video engine) the
// audio's download started; the outcome is spoken.
bool PlayYouTubeVideo(const std::wstring& id);
// MSG_YT_CACHE_READY: swaps the stream for the cached file when that
// stream still plays this id and nothing else was opened since; plays a
// downloaded file the same way, or says it failed.
void SwitchStreamToCachedFile(const std::wstring& id);
// The hub's handler: the payload is a ValuePayload<std::wstring> (the id);
// none does nothing.
void OnYouTubeCacheReadyMessage(LPARAM lParam);

// The cache file the audio engine has open now; empty when none.
std::wstring YouTubeCacheFileInUse();
// Whether a stream still waits for its swap (tests and the dialog).
bool IsYouTubeStreamPending();

// Help > Clear YouTube cache (119): the size, the question, the count.
void ClearYouTubeCacheCommand(int offset, LPARAM lParam);
