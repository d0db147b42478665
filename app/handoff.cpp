#include "app/handoff.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/command_line.h"
#include "app/main_window.h"
#include "base/log.h"
#include "base/text.h"
#include "core/media_extensions.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "library/folder_scan.h"
#include "library/playlist_files.h"
#include "platform/desktop/single_instance.h"
#include "player/transport.h"
#include "settings/tray.h"

namespace {

using Clock = std::chrono::steady_clock;

bool g_command_line_filled = false;
std::vector<std::string> g_command_line;
bool g_command_line_reading = false;
// Files handed over while the command line is read, to go after its entries.
std::vector<std::wstring> g_join_after_read;
void (*g_read_hook)() = nullptr;

// Paths read on a worker: every entry they gave, in order, and where each
// path's entries end (a playlist file gives many, a missing one none).
struct PathsRead : MessagePayload {
  std::vector<std::wstring> entries;
  std::vector<std::size_t> ends;
  bool emptyPlaylistFile = false;  // one of the paths was a playlist file that gave nothing
};

// A handed-over path waiting for its read, and whether it joins the files
// the instance started with or goes to the next batch.
struct HandedPath {
  std::wstring path;
  bool join = false;
};
std::vector<HandedPath> g_handed;        // arrived, not yet read
std::vector<bool> g_handed_reading;      // the joins of the read under way
bool g_handoff_reading = false;
// A batch that came while a modal dialog or box was open, kept until it closes.
bool g_batch_held = false;
constexpr unsigned kHeldBatchRetryMs = 500;

bool g_have_creation_tick = false;
Clock::time_point g_creation_tick;
std::vector<std::wstring> g_pending;

bool PathExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

// A name that is not UTF-8 keeps its bytes in its wide form (PathToWide).
bool IsUsablePath(const std::string& path) { return PathExists(path); }

// Why a playlist file gave no entry, for the log.
std::string WhyNoEntries(const std::string& path) {
  if (access(path.c_str(), R_OK) != 0) return std::string("it cannot be read: ") + std::strerror(errno);
  return "it names no entry that can be opened";
}

// A URL goes in as itself, to be opened as one typed in Open URL is; a
// playlist file contributes its entries, a folder its media, anything else itself.
// False for a playlist file that gave no entry.
bool AppendOpenedPath(const std::wstring& path, std::vector<std::wstring>& list) {
  if (IsUrl(path)) {
    list.push_back(path);
    return true;
  }
  if (IsPlaylistFile(path)) {
    const std::size_t before = list.size();
    for (const std::wstring& entry : ReadPlaylistFile(path)) list.push_back(entry);
    if (list.size() == before) {
      const std::string utf8 = WideToUtf8(path);
      LogLine("OPEN", "The playlist file \"" + utf8 + "\" gave no entries: " + WhyNoEntries(utf8));
      return false;
    }
    return true;
  }
  AppendPlaylistEntry(path, list);
  return true;
}

// A read that gave nothing at all because a playlist file held nothing is
// said, as Add Folder says an empty folder; the log alone reaches no user.
void SayWhenNothingCame(const PathsRead& read) {
  if (read.entries.empty() && read.emptyPlaylistFile) SpeakString(TranslateUtf8("No audio files found"), true);
}

// Why a path given to open is not taken; empty when it is.
std::string WhyNotUsable(const std::string& path) {
  struct stat st;
  if (path.empty()) return "an empty name";
  if (stat(path.c_str(), &st) != 0) return std::string("no such file or folder (") + std::strerror(errno) + ")";
  return {};
}

// Playlist files and folders are read off the user-interface thread (a
// playlist of 100 000 entries or a slow disk would hold every key); the
// entries come back as `msg` with a PathsRead payload.
void ReadPathsOnWorker(std::vector<std::wstring> paths, unsigned msg) {
  auto read = [paths = std::move(paths), msg, hook = g_read_hook] {
    auto payload = std::make_unique<PathsRead>();
    for (const std::wstring& path : paths) {
      if (!AppendOpenedPath(path, payload->entries)) payload->emptyPlaylistFile = true;
      payload->ends.push_back(payload->entries.size());
    }
    if (hook) hook();
    PostMainMessage(msg, 0, std::move(payload));
  };
  try {
    std::thread(read).detach();
  } catch (const std::system_error&) {
    // No thread to be had: read here rather than lose the files.
    read();
  }
}

// One read at a time, in the order the records came.
void StartHandoffRead() {
  if (g_handoff_reading || g_handed.empty()) return;
  g_handoff_reading = true;
  std::vector<std::wstring> paths;
  g_handed_reading.clear();
  for (HandedPath& handed : g_handed) {
    paths.push_back(std::move(handed.path));
    g_handed_reading.push_back(handed.join);
  }
  g_handed.clear();
  ReadPathsOnWorker(std::move(paths), MSG_HANDOFF_READ);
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

std::vector<std::string> ExistingArguments(const std::vector<std::string>& operands) {
  std::string cwd;
  if (char* c = getcwd(nullptr, 0)) {
    cwd = c;
    free(c);
  }
  std::vector<std::string> paths;
  for (const std::string& operand : operands) {
    // A URL is opened as the Open URL command opens it (a refused scheme is said then).
    if (IsUrl(std::string_view(operand))) {
      paths.push_back(operand);
      continue;
    }
    const std::string path = MakeAbsolutePath(operand, cwd);
    if (IsUsablePath(path)) {
      paths.push_back(path);
    } else {
      LogLine("INIT", "Command line: \"" + operand + "\" is not opened: " + WhyNotUsable(path));
    }
  }
  return paths;
}

std::vector<std::string> ExistingArguments(int argc, char** argv) { return ExistingArguments(ParseCommandLine(argc, argv).operands); }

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
  std::uint32_t kind = kHandoffFirstPath;
  HandoffResult result = HandoffResult::Sent;
  // Nothing to open: the user started the program to get back to its window.
  if (paths.empty() && !instance::SendRecord(fd, kHandoffShowWindow, std::string(1, '\0'))) result = HandoffResult::Failed;
  for (const std::string& path : paths) {
    std::string bytes = path;
    bytes.push_back('\0');
    if (!instance::SendRecord(fd, kind, bytes)) {
      result = HandoffResult::Failed;
      break;
    }
    kind = kHandoffFurtherPath;
  }
  instance::CloseConnection(fd);
  return result;
}

void ParseCommandLineFiles(const std::vector<std::string>& paths) {
  const std::size_t before = Playlist.size();
  for (const std::string& path : paths) AppendOpenedPath(PathToWide(path), Playlist);
  if (Playlist.size() > before) g_command_line_filled = true;
}

bool CommandLineFilledPlaylist() { return g_command_line_filled; }

void SetCommandLineFiles(std::vector<std::string> paths) { g_command_line = std::move(paths); }

bool HasCommandLineFiles() { return !g_command_line.empty(); }

void OnCommandLineRead(LPARAM lParam) {
  auto* read = PayloadOf<PathsRead>(lParam);
  if (!read) {
    if (g_command_line.empty() || g_command_line_reading) return;
    g_command_line_reading = true;
    std::vector<std::wstring> paths;
    for (const std::string& path : g_command_line) paths.push_back(PathToWide(path));
    g_command_line.clear();
    ReadPathsOnWorker(std::move(paths), MSG_COMMAND_LINE_READ);
    return;
  }
  g_command_line_reading = false;
  SayWhenNothingCame(*read);
  const std::size_t before = Playlist.size();
  if (Playlist.empty()) Playlist = std::move(read->entries);
  else Playlist.insert(Playlist.end(), std::make_move_iterator(read->entries.begin()), std::make_move_iterator(read->entries.end()));
  if (Playlist.size() > before) g_command_line_filled = true;
  Playlist.insert(Playlist.end(), g_join_after_read.begin(), g_join_after_read.end());
  g_join_after_read.clear();
  // Nothing from the command line: the last session comes back, as after an empty start.
  PostMainMessage(MSG_START_FIRST_ITEM, g_command_line_filled ? 0 : 1, 0);
}

void SetPathReadHookForTesting(void (*hook)()) { g_read_hook = hook; }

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
  if (record && record->dwData == kHandoffShowWindow) {
    ShowAndFocusWindow();
    return 1;
  }
  if (!record || (record->dwData != kHandoffFirstPath && record->dwData != kHandoffFurtherPath)) return 1;
  const std::size_t nul = record->data.find('\0');
  if (nul == std::string::npos) return 1;
  const std::string path = record->data.substr(0, nul);
  // Senders make their paths absolute; a relative one would be taken against
  // this process's folder, not the sender's. A URL is taken as it came.
  const bool url = IsUrl(std::string_view(path)) && WideToUtf8(Utf8ToWide(path)) == path;
  if (!url) {
    const std::string why = !path.empty() && path[0] != '/' ? "not an absolute path" : WhyNotUsable(path);
    if (!why.empty()) {
      LogLine("OPEN", "A file handed over is not opened: \"" + path + "\": " + why);
      return 1;
    }
  }
  const std::wstring wide = url ? Utf8ToWide(path) : PathToWide(path);

  const bool starting = g_have_creation_tick && Clock::now() - g_creation_tick < std::chrono::milliseconds(300);
  // Still starting with its own files: they keep playing, this one joins them.
  const bool join = !Settings.Advanced.DisableBatchDelay && starting && (g_command_line_filled || g_command_line_reading);
  g_handed.push_back({wide, join});
  StartHandoffRead();
  return 1;
}

void OnHandoffRead(LPARAM lParam) {
  auto* read = PayloadOf<PathsRead>(lParam);
  if (!read || !g_handoff_reading) return;
  g_handoff_reading = false;
  SayWhenNothingCame(*read);
  std::size_t from = 0;
  for (std::size_t i = 0; i < read->ends.size() && i < g_handed_reading.size(); ++i) {
    const auto first = read->entries.begin() + static_cast<std::ptrdiff_t>(from);
    const auto last = read->entries.begin() + static_cast<std::ptrdiff_t>(read->ends[i]);
    from = read->ends[i];
    if (g_handed_reading[i]) {
      std::vector<std::wstring>& into = g_command_line_reading ? g_join_after_read : Playlist;
      into.insert(into.end(), std::make_move_iterator(first), std::make_move_iterator(last));
      continue;
    }
    g_pending.insert(g_pending.end(), std::make_move_iterator(first), std::make_move_iterator(last));
    // Re-arming restarts the wait, so a burst of files arrives as one playlist.
    SetMainTimer(TIMER_OPEN_BATCH, Settings.Advanced.DisableBatchDelay ? 0 : 300);
  }
  g_handed_reading.clear();
  // Records that came during the read are read next, after these.
  StartHandoffRead();
}

void OnOpenBatchTimer() {
  KillMainTimer(TIMER_OPEN_BATCH);
  // Files still being read belong to this batch: their read arms the timer again.
  if (g_handoff_reading || !g_handed.empty()) return;
  if (g_pending.empty()) return;
  // Opening now would change the playlist under the dialog, and the code that
  // opened it would go on with a list it no longer has.
  if (const auto modalOpen = GetShellOps().modalOpen; modalOpen && modalOpen()) {
    g_batch_held = true;
    // Asked again now and then, in case a loop closes unseen by the watch.
    SetMainTimer(TIMER_OPEN_BATCH, kHeldBatchRetryMs);
    return;
  }
  g_batch_held = false;
  int start = 0;
  std::vector<std::wstring> entries;
  // A URL has no folder to load.
  if (Settings.Playback.LoadFolder && g_pending.size() == 1 && !IsUrl(g_pending.front())) {
    start = LoadFolderOfFile(g_pending.front(), entries);
  } else {
    entries = std::move(g_pending);
  }
  g_pending.clear();
  ReplacePlaylist(std::move(entries));
  PlayTrack(start, true);
  if (Settings.Playback.BringToFront) ShowAndFocusWindow();
}

void OnModalLoopEnded() {
  if (!g_batch_held) return;
  g_batch_held = false;
  // Opened from the message loop, once the code that showed the dialog has
  // returned; a dialog opened right after holds the batch again.
  SetMainTimer(TIMER_OPEN_BATCH, 0);
}

const std::vector<std::wstring>& PendingOpenFiles() { return g_pending; }

void ResetHandoffStateForTesting() {
  g_command_line_filled = false;
  g_have_creation_tick = false;
  g_pending.clear();
  g_command_line.clear();
  g_command_line_reading = false;
  g_join_after_read.clear();
  g_read_hook = nullptr;
  g_handed.clear();
  g_handed_reading.clear();
  g_handoff_reading = false;
  g_batch_held = false;
}
