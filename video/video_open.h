// Opening an item through the video engine, as playback's opening does for
// audio: the engine started on the first video, the host shown, the item
// loaded, the player's volume and mute applied. The audio engine has let go
// of its streams before these run. Failures are spoken, not boxed. Also the
// video engine's table for playback (core/video_engine_ops.h), opening and
// transport alike. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/desktop/messages.h"

// What the main window lends: the host's X11 window, and its layout.
struct VideoWindowOps {
  // Realises the host; 0 when it has no X11 window.
  std::int64_t (*hostWindowId)() = nullptr;
  // Shows the host; a window smaller than 640 x 400 becomes 854 x 530.
  void (*showHost)() = nullptr;
  // Leaves fullscreen, hides the host and sets the window back to 500 x 150.
  void (*leaveVideoLayout)() = nullptr;
  // Enters or leaves fullscreen and says which.
  void (*toggleFullscreen)() = nullptr;
  // The subtitle file dialog; false when cancelled.
  bool (*chooseSubtitleFile)(std::wstring* path) = nullptr;
};
void SetVideoWindowOps(const VideoWindowOps& ops);
const VideoWindowOps& GetVideoWindowOps();

// Hands playback the video engine's table. Works without window ops too
// (tests): the layout steps are then skipped.
void InstallVideoEngineOps();

bool PlayVideoFile(const std::wstring& path);
bool PlayVideoUrl(const std::wstring& url);

// The Video menu's commands: fullscreen acts while a video shows, the others
// in video mode only; otherwise they do nothing.
void VideoFullscreenCommand(int, LPARAM);
void VideoCycleSubtitlesCommand(int, LPARAM);
void VideoLoadSubtitleCommand(int, LPARAM);
void VideoSubtitlesOffCommand(int, LPARAM);
void VideoCycleAudioCommand(int, LPARAM);
void VideoCycleAspectCommand(int, LPARAM);
void VideoScreenshotCommand(int, LPARAM);
