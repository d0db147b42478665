// The video engine as playback sees it: opening and transport reach the
// engine only through this table, which the engine installs when it starts.
// A null isAvailable means no engine is built: a video file is then refused
// with its message. The other pointers may be null too; the transport table
// does nothing until the engine fills it. User-interface thread.
#pragma once

#include <string>

#include "core/playback_engine.h"

struct VideoEngineOps {
  bool (*isAvailable)() = nullptr;
  bool (*playFile)(const std::wstring& path) = nullptr;
  bool (*playUrl)(const std::wstring& url) = nullptr;
  // Stops the item before another engine opens one; the mode and the layout
  // are left to the open.
  void (*stop)() = nullptr;
  // The loader's error text (empty when it has none).
  std::wstring (*loadError)() = nullptr;
  // Hides the video host when it shows and sets the main window back to 500 x 150.
  void (*leaveVideoLayout)() = nullptr;
  // Transport while the video holds the item.
  PlaybackEngineOps playback;
};

void SetVideoEngineOps(const VideoEngineOps& ops);
const VideoEngineOps& GetVideoEngineOps();
