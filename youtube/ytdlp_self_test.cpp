#include "youtube/ytdlp_self_test.h"

#include "base/log.h"
#include "core/settings.h"
#include "core/translate.h"
#include "platform/desktop/dialog_job.h"
#include "video/video_engine.h"

namespace {

std::wstring WithoutTrailingBlanks(std::wstring text) {
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return text;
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
  const std::wstring version = WithoutTrailingBlanks(run.output);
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
  job->Start<YtdlpRun>([path] { return RunYtdlpAt(path, YtdlpVersionArgs(), kYtdlpSelfTestLimitMs); }, show);
}
