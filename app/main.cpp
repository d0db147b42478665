// Program entry: the hand-off to a running instance, then the start of every
// subsystem in its order, the main window and its message loop.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/handoff.h"
#include "app/main_window.h"
#include "app/main_window_ui.h"
#include "base/log.h"
#include "core/player_state.h"
#include "core/program_folder.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/translate.h"
#include "player/open_items.h"
#include "platform/desktop/exit_deadline.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/process.h"
#include "platform/desktop/profile.h"
#include "platform/desktop/single_instance.h"
#include "settings/file_types.h"
#include "settings/hotkeys.h"
#include "settings/playback_state.h"
#include "youtube/youtube_dialog.h"
#include "update/update_install.h"
#include "update/update_swap.h"
#include "update/version.h"
#include "video/video_engine.h"

namespace {

// Termination signals close the main window, so the settings and the
// position are saved as on any other way out. Before the window exists
// there is nothing to save and the process just ends.
void WatchTerminationSignals(const sigset_t& signals) {
  std::thread([signals] {
    for (;;) {
      int sig = 0;
      if (sigwait(&signals, &sig) != 0) continue;
      // Armed here too: a user-interface thread that hangs never starts the shutdown.
      ArmExitDeadline();
      if (!PostMainMessage(WM_CLOSE) && !HasMainWindow()) _exit(128 + sig);
    }
  }).detach();
}

// An update whose swap was cut short (a kill, a power cut) is mended before
// anything reads the program folder. When the roll-back put back the file
// this process runs from, the program put back starts in its place.
void MendProgramFolder(int argc, char** argv) {
  const std::string exe = desktop::ExecutablePath();
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string folder = exe.substr(0, slash);
  const UpdateRecovery r = RecoverInterruptedUpdate(folder);
  if (r == UpdateRecovery::Nothing) return;
  LogLine("UPDATE", std::string("At start: ") + UpdateRecoveryName(r));
  if (r != UpdateRecovery::RolledBack) return;
  struct stat running, now;
  if (stat("/proc/self/exe", &running) != 0 || stat(exe.c_str(), &now) != 0) return;
  if (running.st_ino == now.st_ino && running.st_dev == now.st_dev) return;
  RestartProgram(exe, std::vector<std::string>(argv + 1, argv + argc));
  LogLine("UPDATE", "Could not start the program put back: " + exe);
}

}  // namespace

int main(int argc, char** argv) {
  // Help, the version and a refused line need nothing else: no display, no
  // settings, no log.
  const CommandLine line = ParseCommandLine(argc, argv);
  switch (line.action) {
    case CommandLineAction::Help:
      std::fputs(UsageText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLineAction::Version:
      std::fputs(VersionText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLineAction::Refused:
      std::fprintf(stderr, "tallowbrine: %s\n%s\n", line.error.c_str(), kCommandLineHint);
      return 2;
    case CommandLineAction::Run:
      break;
  }

  // Blocked before any thread starts, so only the watcher takes them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  WatchTerminationSignals(signals);

  InitLogger(GetLocalDataFolder());
  // The process id tells apart the runs of several copies in one log.
  LogLine("INIT", std::string("Tallowbrine ") + ProgramVersion() +
                      (*ProgramCommit() ? std::string(" (") + ProgramCommit() + ")" : std::string()) + ", process " +
                      std::to_string(getpid()));
  MendProgramFolder(argc, argv);
  InitIniPath();
  // A key that changes a setting is heard before the file is synced: the
  // file is written behind, by one thread, and exit waits for it.
  profile::WriteBehind(GetIniPath());
  // Everything the start reads comes from one read of the file; the first
  // item's start lets the copy go.
  profile::HoldCopy();
  const bool allowMultiple = profile::ReadInt(GetIniPath(), "Playback", "AllowMultipleInstances", 0) != 0;
  const std::vector<std::string> existing = ExistingArguments(line.operands);

  std::string lockError;
  const instance::LockResult lock = instance::AcquireInstanceLock(&lockError);
  if (lock == instance::LockResult::Failed) LogLine("INIT", "Single instance: " + lockError);
  if (lock == instance::LockResult::HeldByOther && (!allowMultiple || !existing.empty())) {
    // The running instance takes the files; with none, it shows its window.
    const HandoffResult sent = SendToRunningInstance(existing);
    if (sent == HandoffResult::Sent) return 0;
    if (sent == HandoffResult::Failed) {
      // Going on would make a second full instance beside the one that holds the lock.
      LogLine("INIT", "Hand-off: the running instance did not answer");
      std::fprintf(stderr, "tallowbrine: the running instance did not take the files\n");
      return 1;
    }
  }

  InitTranslations();
  LoadSettings();
  if (Settings.Playback.RegisterFileTypes) RegisterAllFileTypes();
  LoadHotkeys();
  ResetYouTubeState();
  SetCommandLineFiles(existing);

  std::vector<char*> toolkitArgv = ToolkitArguments(argc, argv);
  int toolkitArgc = static_cast<int>(toolkitArgv.size()) - 1;
  if (!StartToolkit(toolkitArgc, toolkitArgv.data())) return 1;
  if (!CreateMainWindow()) {
    ShowMessage(Translate("Failed to create window."), MessageIcon::Error);
    StopToolkit();
    instance::StopListening();
    return 1;
  }
  // Files from the command line win over the last session's playlist; it is
  // restored, like the first item opened, once the window is up (with files,
  // once they are read and gave nothing).
  if (!HasCommandLineFiles()) PostMainMessage(MSG_START_FIRST_ITEM, 1, 0);
  SetShutdownStartHook([] { ArmExitDeadline(); });
  const int code = RunMessageLoop();
  NoteExitStep("profile::FlushWrites");
  profile::FlushWrites();
  NoteExitStep("StopToolkit");
  StopToolkit();
  instance::StopListening();
  // Our tools are gone already; this is for any a library started since.
  EndAllChildProcesses();
  if (VideoEngineLeftRunning()) {
    // Its threads still run: the static destructors must not run under them.
    LogLine("EXIT", "Ended without the player's stop");
    _exit(code);
  }
  // An installed update: the new program takes this process's place now that
  // the lock and the socket are closed, so it starts as the one instance.
  const std::string restart = TakeRestartPath();
  if (!restart.empty()) {
    RestartProgram(restart);
    std::fprintf(stderr, "tallowbrine: could not start %s after the update\n", restart.c_str());
  }
  // A file's open given up but still inside FFmpeg (deep in a file's tags):
  // the static destructors must not run under its worker.
  if (!WaitForOpenWorkers(0)) _exit(code);
  return code;
}
