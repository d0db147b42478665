#include "app/handoff.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/main_window.h"
#include "base/text.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "library/folder_scan.h"
#include "library/media_extensions.h"
#include "library/playlist_files.h"
#include "platform/desktop/single_instance.h"
#include "player/transport.h"
#include "settings/tray.h"

namespace {

using Clock = std::chrono::steady_clock;

bool g_command_line_filled = false;
bool g_have_creation_tick = false;
Clock::time_point g_creation_tick;
std::vector<std::wstring> g_pending;

bool PathExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

// A name that is not valid UTF-8 could not be opened again by name once it
// is wide text, so it is skipped like a missing one.
bool IsUsablePath(const std::string& path) { return PathExists(path) && WideToUtf8(Utf8ToWide(path)) == path; }

// A playlist file contributes its entries, a folder its media, anything else itself.
void AppendOpenedPath(const std::wstring& path, std::vector<std::wstring>& list) {
  if (IsPlaylistFile(path)) {
    for (const std::wstring& entry : ReadPlaylistFile(path)) list.push_back(entry);
    return;
  }
  AppendPlaylistEntry(path, list);
}

struct Waiter {
  std::mutex lock;
  std::condition_variable done;
  bool released = false;
};

void ReleaseWaiter(void* context) {
  auto* waiter = static_cast<Waiter*>(context);
  std::lock_guard<std::mutex> guard(waiter->lock);
  waiter->released = true;
  waiter->done.notify_all();
}

}  // namespace

std::string MakeAbsolutePath(const std::string& argument, const std::string& workingDirectory) {
  if (argument.empty() || argument[0] == '/') return argument;
  if (workingDirectory.empty()) return argument;
  if (workingDirectory.back() == '/') return workingDirectory + argument;
  return workingDirectory + "/" + argument;
}

std::vector<std::string> ExistingArguments(int argc, char** argv) {
  std::string cwd;
  if (char* c = getcwd(nullptr, 0)) {
    cwd = c;
    free(c);
  }
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    const std::string path = MakeAbsolutePath(argv[i], cwd);
    if (IsUsablePath(path)) paths.push_back(path);
  }
  return paths;
}

HandoffResult SendToRunningInstance(const std::vector<std::string>& paths, int waitForListenerMs) {
  int fd = instance::ConnectToRunningInstance();
  // The holder may still be starting (its socket listens once the toolkit is
  // up): wait for it while it holds the lock. A lock let go means it ended.
  const auto until = Clock::now() + std::chrono::milliseconds(waitForListenerMs);
  while (fd < 0 && Clock::now() < until) {
    if (instance::AcquireInstanceLock() == instance::LockResult::Acquired) return HandoffResult::NoInstance;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fd = instance::ConnectToRunningInstance();
  }
  if (fd < 0) return HandoffResult::NoInstance;
  std::uint32_t kind = 1;
  HandoffResult result = HandoffResult::Sent;
  for (const std::string& path : paths) {
    std::string bytes = path;
    bytes.push_back('\0');
    if (!instance::SendRecord(fd, kind, bytes)) {
      result = HandoffResult::Failed;
      break;
    }
    kind = 2;
  }
  instance::CloseConnection(fd);
  return result;
}

void ParseCommandLineFiles(const std::vector<std::string>& paths) {
  const std::size_t before = Playlist.size();
  for (const std::string& path : paths) AppendOpenedPath(Utf8ToWide(path), Playlist);
  if (Playlist.size() > before) g_command_line_filled = true;
}

bool CommandLineFilledPlaylist() { return g_command_line_filled; }

void ForwardHandoffRecord(std::uint32_t kind, const std::string& bytes) {
  // Shared ownership would outlive a timed-out wait; the waiter is leaked
  // instead when the hub does not answer in time, which only a hung window causes.
  auto* waiter = new Waiter;
  auto payload = std::make_unique<CopyDataPayload>();
  payload->dwData = kind;
  payload->data = bytes;
  payload->release = &ReleaseWaiter;
  payload->context = waiter;
  PostMainMessage(WM_COPYDATA, 0, std::move(payload));
  std::unique_lock<std::mutex> guard(waiter->lock);
  const bool released = waiter->done.wait_for(guard, std::chrono::milliseconds(instance::kRecordTimeoutMs),
                                              [waiter] { return waiter->released; });
  guard.unlock();
  if (released) delete waiter;
}

void NoteCreationTick() {
  g_creation_tick = Clock::now();
  g_have_creation_tick = true;
}

LRESULT OnCopyData(LPARAM lParam) {
  const CopyDataPayload* record = PayloadOf<CopyDataPayload>(lParam);
  if (!record || (record->dwData != 1 && record->dwData != 2)) return 1;
  const std::size_t nul = record->data.find('\0');
  if (nul == std::string::npos) return 1;
  const std::string path = record->data.substr(0, nul);
  // Senders make their paths absolute; a relative one would be taken against
  // this process's folder, not the sender's.
  if (path.empty() || path[0] != '/' || !IsUsablePath(path)) return 1;
  const std::wstring wide = Utf8ToWide(path);

  const bool starting = g_have_creation_tick && Clock::now() - g_creation_tick < std::chrono::milliseconds(300);
  if (!Settings.Advanced.DisableBatchDelay && starting && g_command_line_filled) {
    // Still starting with its own files: they keep playing, this one joins them.
    AppendOpenedPath(wide, Playlist);
    return 1;
  }
  AppendOpenedPath(wide, g_pending);
  // Re-arming restarts the wait, so a burst of files arrives as one playlist.
  SetMainTimer(TIMER_OPEN_BATCH, Settings.Advanced.DisableBatchDelay ? 0 : 300);
  return 1;
}

void OnOpenBatchTimer() {
  KillMainTimer(TIMER_OPEN_BATCH);
  if (g_pending.empty()) return;
  int start = 0;
  std::vector<std::wstring> entries;
  if (Settings.Playback.LoadFolder && g_pending.size() == 1) {
    start = LoadFolderOfFile(g_pending.front(), entries);
  } else {
    entries = std::move(g_pending);
  }
  g_pending.clear();
  ReplacePlaylist(std::move(entries));
  PlayTrack(start, true);
  if (Settings.Playback.BringToFront) {
    // A window hidden to the tray comes back the way the tray brings it.
    RestoreWindow();
    if (auto front = GetShellOps().bringToFront) front();
  }
}

const std::vector<std::wstring>& PendingOpenFiles() { return g_pending; }

void ResetHandoffStateForTesting() {
  g_command_line_filled = false;
  g_have_creation_tick = false;
  g_pending.clear();
}
