// The video engine as playback sees it: opening and transport reach the
// engine only through this table, which the engine installs when it starts.
// A null isAvailable means no engine is built: a video file is then refused
// with its message. Every other member may be null too. User-interface thread.
#pragma once

#include <string>

struct VideoEngineOps {
  bool (*isAvailable)() = nullptr;
  bool (*playFile)(const std::wstring& path) = nullptr;
  bool (*playUrl)(const std::wstring& url) = nullptr;
  void (*stop)() = nullptr;
  void (*pause)(bool paused) = nullptr;
  void (*togglePause)() = nullptr;
  void (*seek)(double seconds, bool relative) = nullptr;
  double (*position)() = nullptr;
  double (*length)() = nullptr;
  void (*setVolume)(float volume) = nullptr;
  void (*setMute)(bool muted) = nullptr;
  // The loader's error text (empty when it has none).
  std::wstring (*loadError)() = nullptr;
  // Hides the video host when it shows and sets the main window back to 500 x 150.
  void (*leaveVideoLayout)() = nullptr;
};

void SetVideoEngineOps(const VideoEngineOps& ops);
const VideoEngineOps& GetVideoEngineOps();
