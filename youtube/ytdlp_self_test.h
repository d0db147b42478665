// Help > Test YouTube playback: which yt-dlp is used, whether it runs, its
// version, whether video works, and where the log is.
#pragma once

#include <string>

#include "core/shell_ops.h"
#include "youtube/ytdlp.h"

struct YtdlpTestBox {
  std::wstring text;
  MessageIcon icon = MessageIcon::Information;
};

// The box for one of the three outcomes: no tool (present false), a tool
// that failed (not started, a non-zero exit, a first line that is no
// version), or one that exited 0 and printed its version first.
YtdlpTestBox BuildYtdlpTestBox(const std::wstring& path, bool present, const YtdlpRun& run,
                               bool videoEngineAvailable, const std::wstring& logPath);

// The command's handler: runs "--version" (limited to 30 s) on a worker and
// shows the box captioned "Test YouTube playback" when it has answered.
void TestYtdlp();
