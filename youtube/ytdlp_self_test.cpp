#include "youtube/ytdlp_self_test.h"

#include "base/log.h"
#include "core/settings.h"
#include "core/translate.h"
#include "platform/desktop/dialog_job.h"
#include "video/video_engine.h"

namespace {

// The version yt-dlp prints ("2024.04.09", "2023.11.16.232532"): the first
// line of its output, when that line looks like one. Empty otherwise: an
// error message or stray bytes are no version.
std::wstring VersionLine(const std::wstring& output) {
  std::wstring line = output.substr(0, output.find_first_of(L"\r\n"));
  while (!line.empty() && line.back() == L' ') line.pop_back();
  if (line.empty() || line.size() > 64 || line[0] < L'0' || line[0] > L'9') return {};
  for (const wchar_t c : line) {
    const bool ok = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                    c == L'.' || c == L'-' || c == L'+' || c == L'_';
    if (!ok) return {};
  }
  return line;
}

}  // namespace

YtdlpTestBox BuildYtdlpTestBox(const std::wstring& path, bool present, const YtdlpRun& run,
                               bool videoEngineAvailable, const std::wstring& logPath) {
  YtdlpTestBox box;
  if (!present) {
    // Shown as it stands: the "%" in the text is no format.
    box.text = Translate("yt-dlp not found.\n\nTallowbrine looks for it in:\n  - %LOCALAPPDATA%\\Tallowbrine\\yt-dlp.exe\n  - <install>\\lib\\yt-dlp.exe\n  - system PATH");
    box.icon = MessageIcon::Warning;
    return box;
  }
  // Working only when the tool ended well and said its version: a tool that
  // fails (exit 1 with "ERROR: ...", a missing interpreter's 127) or prints
  // garbage is not called working.
  const std::wstring version = run.exitCode == 0 ? VersionLine(run.output) : std::wstring();
  if (!run.started || version.empty()) {
    box.text = std::wstring(Translate("yt-dlp is present but failed to run.\n\nPath: ")) + path;
    box.icon = MessageIcon::Error;
    return box;
  }
  box.text = Translate("yt-dlp is working.\n\nPath: ");
  box.text += path;
  box.text += L'\n';
  box.text += Translate("Version: ");
  box.text += version;
  box.text += L"\n\n";
  box.text += Translate("libmpv (for video / fallback): ");
  box.text += Translate(videoEngineAvailable ? "available" : "not available");
  box.text += L"\n\n";
  box.text += Translate("If a YouTube video still fails, check the log file at:\n");
  box.text += logPath;
  box.icon = MessageIcon::Information;
  return box;
}

void TestYtdlp() {
  const std::wstring path = GetYtdlpPathCopy();
  const bool present = IsYtdlpPresent(path);
  auto show = [path, present](YtdlpRun& run) {
    // The video library is asked only when the box needs the answer.
    const bool video = present && run.started && IsVideoEngineAvailable();
    const YtdlpTestBox box = BuildYtdlpTestBox(path, present, run, video, GetLogFilePath());
    ShowMessage(box.text, box.icon, Translate("Test YouTube playback"));
  };
  if (!present) {
    YtdlpRun none;
    show(none);
    return;
  }
  // The run waits on a worker: the window keeps answering keys meanwhile. A
  // second press while one runs replaces it. Never destroyed: the result may
  // come back while the process ends.
  static DialogJob* job = new DialogJob;
  job->Start<YtdlpRun>([path] { return RunYtdlpAt(path, YtdlpVersionArgs(), kYtdlpSelfTestLimitMs, false); }, show);
}
