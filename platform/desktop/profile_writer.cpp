#include "platform/desktop/profile_writer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "platform/desktop/profile_file.h"

namespace profile {
namespace {

// The file written behind: while a write is waiting or being written, `doc`
// is the truth and every read and write of the file uses it; once the writer
// has caught up the copy is dropped and the file is the truth again, as for
// any other file. Guarded by CallLock().
struct WriteBehindState {
  std::string path;
  Document doc;
  bool cached = false;
  std::uint64_t taken = 0;     // snapshots made (states handed to the writer)
  std::uint64_t written = 0;   // snapshots the writer has finished with
  bool writerStarted = false;
  bool failing = false;        // the last write failed
  bool held = false;           // HoldCopy: reads too are served from doc
};
std::atomic<void (*)(const std::string&)> g_failure_handler{nullptr};
// Never destroyed: the writer thread and exit handlers use it to the end.
WriteBehindState* g_behind = nullptr;
std::condition_variable_any& BehindChanged() {
  static auto* cv = new std::condition_variable_any;
  return *cv;
}

void WriterLoop() {
  std::unique_lock<std::recursive_mutex> lock(CallLock());
  for (;;) {
    WriteBehindState& w = *g_behind;
    BehindChanged().wait(lock, [&w] { return w.written != w.taken; });
    // Only the newest state is written: older snapshots it replaced are done
    // too. It is serialised here, under the lock, rather than by the thread
    // that changed it: a setting key's speech does not wait for it.
    const std::uint64_t generation = w.taken;
    const bool refused = w.doc.refused;
    const std::string bytes = refused ? std::string() : Serialize(w.doc);
    const std::string path = w.path;
    lock.unlock();
    std::string failedFolder;
    const bool ok = !refused && WriteBytes(path, bytes, &failedFolder);
    lock.lock();
    w.written = generation;
    DropCopyWhenIdle();
    BehindChanged().notify_all();
    // Told at the first failure of a run of them, not at each.
    const bool told = !failedFolder.empty() && !w.failing;
    if (ok) w.failing = false;
    if (!failedFolder.empty()) w.failing = true;
    if (told) {
      if (auto* handler = g_failure_handler.load()) {
        lock.unlock();
        handler(failedFolder);
        lock.lock();
      }
    }
  }
}

}  // namespace

bool WritesBehind(const std::string& path) { return g_behind && g_behind->path == path; }

Document* BehindCopy(bool forChange) {
  WriteBehindState& w = *g_behind;
  if (!w.cached) {
    if (!forChange && !w.held) return nullptr;
    w.doc = Load(w.path);
    w.cached = true;
  }
  return &w.doc;
}

// The writer reads the state as it stands when it gets the lock: a
// consistent state, never older than this one.
bool TakeSnapshot() {
  WriteBehindState& w = *g_behind;
  if (w.doc.refused) return false;
  ++w.taken;
  if (!w.writerStarted) {
    w.writerStarted = true;
    std::thread(&WriterLoop).detach();
  }
  BehindChanged().notify_all();
  return true;
}

void DropCopyWhenIdle() {
  WriteBehindState& w = *g_behind;
  if (w.cached && !w.held && w.written == w.taken && !BatchOn(w.path)) {
    w.cached = false;
    w.doc = Document();
  }
}

void WriteBehind(const std::string& path) {
  std::unique_lock<std::recursive_mutex> lock(CallLock());
  if (!g_behind) {
    g_behind = new WriteBehindState;
    // Every way out through exit() waits for the writer too.
    std::atexit(&FlushWrites);
  }
  if (g_behind->path == path) return;
  // Another file: what waits for the first is written before it is let go.
  BehindChanged().wait(lock, [] { return g_behind->written == g_behind->taken; });
  g_behind->path = path;
  g_behind->cached = false;
  g_behind->doc = Document();
}

void SetWriteFailureHandler(void (*handler)(const std::string& folder)) { g_failure_handler = handler; }

void HoldCopy() {
  std::lock_guard<std::recursive_mutex> lock(CallLock());
  if (g_behind) g_behind->held = true;
}

void LetCopyGo() {
  std::lock_guard<std::recursive_mutex> lock(CallLock());
  if (!g_behind || !g_behind->held) return;
  g_behind->held = false;
  DropCopyWhenIdle();
}

void FlushWrites() {
  std::unique_lock<std::recursive_mutex> lock(CallLock());
  if (!g_behind) return;
  BehindChanged().wait(lock, [] { return g_behind->written == g_behind->taken; });
}

}  // namespace profile
