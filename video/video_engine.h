// The video engine: one libmpv player embedded in the main window's video
// host, created at the first video and destroyed at exit. An event thread
// keeps position, duration and state in atomics, so the user-interface
// thread reads them without asking the player. Every operation but the
// readings belongs to the user-interface thread and does nothing (or
// answers false, 0 or an empty text) without a player.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/messages.h"

// What the options of a new player are made from.
struct VideoOptionInputs {
  std::wstring videoOutput;  // Settings.Video.VideoOutput
  bool hardwareDecoding = true;
  std::wstring ytdlpPath;  // empty: mpv's hook finds yt-dlp itself
  std::string screenshotFolder;
};
// The options set before mpv_initialize (the window id comes first, apart).
std::vector<std::pair<std::string, std::string>> BuildVideoOptions(const VideoOptionInputs& in);

// The library loads on the first call; the answer is kept for the process.
bool IsVideoEngineAvailable();
bool IsVideoEngineRunning();
// windowId: the X11 window the video is drawn into.
bool InitVideoEngine(std::int64_t windowId);
// Bounded: a player that has not stopped within 1.5 s (its yt-dlp hook
// held by a tool that hangs, past the tools being killed) is left running.
void ShutdownVideoEngine();
// True after such a shutdown: the process must end without tearing down
// what the player may still use (an _exit).
bool VideoEngineLeftRunning();

bool LoadVideoFile(const std::wstring& path);
bool LoadVideoUrl(const std::wstring& url);
void StopVideo();
void PauseVideo();
void ResumeVideo();
void TogglePauseVideo();
void SeekVideoRelative(double seconds);
void SeekVideoAbsolute(double seconds);
void SetVideoVolume(float factor);
void SetVideoMute(bool muted);
void SetVideoAudioOnly(bool audioOnly);

// Cached readings; any thread.
double GetVideoPosition();
double GetVideoDuration();
bool IsVideoPaused();
bool IsVideoPlaying();
// The player's pause flag, whether or not an item is loaded: what play/pause toggles.
bool IsVideoPauseOn();
std::wstring GetVideoMediaTitle();

void CycleVideoAspect();
void CycleVideoAudioTrack();
void CycleVideoSubtitles();
void SelectVideoSubtitle(int id);
bool LoadVideoSubtitle(const std::wstring& path);
void TakeVideoScreenshot();

// The event thread reports to the main window with MSG_VIDEO_EVENT: wParam
// one of these, lParam the load the report belongs to. The hub hands it to
// OnVideoEventMessage on the user-interface thread.
enum VideoEventKind : WPARAM {
  kVideoEnded = 0,
  kVideoLoadFailed = 1,
  kVideoScreenshotSaved = 2,
  kVideoScreenshotFailed = 3,
};
void OnVideoEventMessage(WPARAM kind, LPARAM load);

// Asked, once the failure has been said, when the current item does not
// load: true when the caller has taken care of it, and the playlist does not
// move on (an item that is no playlist entry would replay the entry left).
using VideoLoadFailureHandler = bool (*)();
void SetVideoLoadFailureHandler(VideoLoadFailureHandler handler);

// Test seam: options set after the table's (ao=null in tests).
void SetVideoExtraOptionsForTesting(const std::vector<std::pair<std::string, std::string>>& options);
