/*
 * Keeps the heartbeat's counters in atomics, so the timer's Beat and Read on any thread share them
 * without a lock. Lateness is the gap since the last beat minus the period: Beat measures it at
 * each beat, and Read measures it against the current time, so a stall still going on counts. The
 * worst value only rises, until ResetWorst. A detached watcher thread can copy readings into a
 * file that ReadFile parses.
 */
#include "platform/desktop/heartbeat.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/atomic_file.h"

namespace heartbeat {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::uint64_t> g_beats{0};
std::atomic<std::int64_t> g_last_ms{0};  // steady clock, at the last beat
std::atomic<int> g_worst_ms{0};
std::atomic<bool> g_watching{false};

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

void RaiseWorst(std::int64_t late) {
  // A beat that comes early gives a negative lateness, which counts as 0; very long gaps are
  // capped so they fit an int. For example, a beat 80 ms after the last one gives 80 - 50 = 30.
  const int value = static_cast<int>(std::clamp<std::int64_t>(late, 0, 1 << 30));
  int seen = g_worst_ms.load();
  // On failure compare_exchange_weak reloads `seen`, so the loop ends once the stored worst is at
  // least `value`.
  while (value > seen && !g_worst_ms.compare_exchange_weak(seen, value)) {
  }
}

}  // namespace

void Beat() {
  const std::int64_t now = NowMs();
  // The first beat only sets the mark: what came before it is start-up.
  if (g_beats.load() > 0) RaiseWorst(now - g_last_ms.load() - kHeartbeatPeriodMs);
  g_last_ms.store(now);
  g_beats.fetch_add(1);
}

Reading Read() {
  Reading r;
  r.beats = g_beats.load();
  // For example, with the last beat 200 ms ago this records 150 even though no beat has come
  // since.
  if (r.beats > 0) RaiseWorst(NowMs() - g_last_ms.load() - kHeartbeatPeriodMs);
  r.worstLateMs = g_worst_ms.load();
  return r;
}

void ResetWorst() { g_worst_ms.store(0); }

std::string FileFromEnvironment() {
  const char* value = std::getenv("TALLOWBRINE_HEARTBEAT");
  if (!value) return {};
  const std::string text = value;
  // Requires the "file:" prefix and at least one character after it; "file:" alone gives an empty
  // path.
  if (text.rfind("file:", 0) != 0 || text.size() <= 5) return {};
  return text.substr(5);
}

void StartFileWatcher(const std::string& path) {
  if (path.empty() || g_watching.exchange(true)) return;
  std::thread([path] {
    // Starts from values no reading has, so the first pass always writes the file.
    Reading written{~std::uint64_t{0}, -1};
    const std::string reset = path + ".reset";
    for (;;) {
      // A test measuring one stretch starts it by leaving this file.
      if (unlink(reset.c_str()) == 0) ResetWorst();
      const Reading now = Read();
      if (now.beats != written.beats || now.worstLateMs != written.worstLateMs) {
        // Rewritten at every beat and of no use after a crash: no syncs.
        if (WriteFileAtomically(path, std::to_string(now.beats) + " " + std::to_string(now.worstLateMs) + "\n", nullptr,
                                {.durable = false}))
          written = now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kHeartbeatPeriodMs));
    }
  }).detach();
}

Reading ReadFile(const std::string& path) {
  Reading r;
  FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return r;
  unsigned long long beats = 0;
  int worst = 0;
  // Both fields must parse; otherwise the reading stays at zero.
  if (std::fscanf(f, "%llu %d", &beats, &worst) == 2) {
    r.beats = beats;
    r.worstLateMs = worst;
  }
  std::fclose(f);
  return r;
}

}  // namespace heartbeat
