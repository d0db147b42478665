#include "update/update_check.h"

#include <chrono>
#include <memory>
#include <thread>

#include "base/text.h"
#include "core/program_folder.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "platform/desktop/dialog_job.h"
#include "update/update_download.h"
#include "update/update_install.h"

namespace {

void RunCheck(bool silent) {
  auto result = std::make_unique<UpdateCheckResult>();
  result->info = CheckForUpdate();
  result->silent = silent;
  // Dropped, and freed, when the main window is gone by now.
  PostMainMessage(MSG_UPDATE_CHECK_DONE, 0, std::move(result));
}

// The menu's check: one at a time, the newest wins. Never destroyed: the
// outcome may come back while the process ends.
DialogJob& MenuCheck() {
  static DialogJob* job = new DialogJob;
  return *job;
}

// Each build's commit in brackets, when it has one.
std::wstring WithCommit(const std::string& version, const std::string& commit) {
  std::wstring text = Utf8ToWide(version);
  if (!commit.empty()) text += L" (" + Utf8ToWide(commit.substr(0, 7)) + L")";
  return text;
}

}  // namespace

void StartUpdateCheck(bool silent) { std::thread(&RunCheck, silent).detach(); }

void CheckForUpdatesCommand(int, LPARAM) {
  Say("Checking for updates");
  // Heard before the feed answers, however long that takes.
  FlushSpeechQueue();
  RunOnJob<UpdateInfo>(&MenuCheck(), [] { return CheckForUpdate(); }, [](UpdateInfo& info) {
    UpdateCheckResult result;
    result.info = std::move(info);
    result.silent = false;
    ShowUpdateResult(result);
  });
}

bool CancelUpdateCheckCommand() {
  if (!MenuCheck().Running()) return false;
  MenuCheck().Cancel();
  Say("Update check cancelled");
  return true;
}

void StopUpdateCheck() { MenuCheck().Cancel(); }

void StartStartupUpdateCheck() {
  if (!Settings.Playback.CheckForUpdates) return;
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    if (HasMainWindow()) RunCheck(true);
  }).detach();
}

std::wstring BuildUpdateOffer(const UpdateInfo& info, const ProgramIdentity& self) {
  std::wstring text = Translate("A new version of Tallowbrine is available!");
  text += L"\n\n";
  text += Translate("Current version: ");
  text += WithCommit(self.version, self.commit);
  text += L"\n";
  text += Translate("Latest version: ");
  text += WithCommit(info.version, info.commit);
  text += L"\n\n";
  text += Translate("Do you want to download and install the update?");
  return text;
}

void ShowUpdateResult(const UpdateCheckResult& result) {
  const UpdateInfo& info = result.info;
  if (!info.error.empty()) {
    if (!result.silent) ShowMessage(Utf8ToWide(info.error), MessageIcon::Error, Translate("Check for Updates"));
    return;
  }
  if (!info.available) {
    if (result.silent) return;
    const std::wstring text = Translate("No updates available. You are running the latest version.");
    SpeakWString(text, true);
    FlushSpeechQueue();
    ShowMessage(text, MessageIcon::Information, Translate("Check for Updates"));
    return;
  }
  SpeakWString(std::wstring(Translate("Update available. ")) + Utf8ToWide(info.version), true);
  // Said before the box opens: the box stops what is still waiting.
  FlushSpeechQueue();
  if (!AskYesNo(BuildUpdateOffer(info), Translate("Update Available"), MessageIcon::Information)) return;
  // Linux has no setup program: both kinds of copy take the package.
  const std::string& url = IsInstalledCopy() && !info.installerUrl.empty() ? info.installerUrl
                           : !info.zipUrl.empty()                           ? info.zipUrl
                                                                            : info.installerUrl;
  // A folder this user cannot write would fail only after the whole download.
  if (!UpdateDownloadRunning() && !CanReplaceProgramFiles(WideToUtf8(GetExeDirectory()))) {
    ShowMessage(Translate("Failed to launch update script."), MessageIcon::Error, Translate("Update Error"));
    return;
  }
  StartUpdateDownload(url, info.digest);
}

bool HandleUpdateMessage(unsigned msg, WPARAM, LPARAM lParam) {
  if (msg == MSG_UPDATE_CHECK_DONE) {
    if (const auto* result = PayloadOf<UpdateCheckResult>(lParam)) ShowUpdateResult(*result);
    return true;
  }
  if (msg == MSG_UPDATE_INSTALL) {
    if (const auto* package = PayloadOf<UpdatePackagePayload>(lParam)) InstallDownloadedUpdate(*package);
    return true;
  }
  return false;
}
