// A check for tests that the user-interface thread keeps answering: a timer
// on that thread beats every kHeartbeatPeriodMs, and the longest time it came
// late is kept. An event that holds the thread (a wait on a server, a tool or
// a big file) shows as a late beat. Off unless a test starts it, in process
// (StartHeartbeat in heartbeat_ui.h) or with TALLOWBRINE_HEARTBEAT=file:PATH,
// which has a watcher thread keep "<beats> <worst late ms>" in PATH.
#pragma once

#include <cstdint>
#include <string>

namespace heartbeat {

constexpr int kHeartbeatPeriodMs = 50;

struct Reading {
  std::uint64_t beats = 0;
  // The longest lateness since the first beat (or the last reset), a stall
  // still going on included.
  int worstLateMs = 0;
};

// One beat; user-interface thread, from the timer.
void Beat();
// Any thread.
Reading Read();
// Forgets the worst lateness so far (not a stall going on).
void ResetWorst();
// The PATH of TALLOWBRINE_HEARTBEAT=file:PATH; empty when unset or malformed.
std::string FileFromEnvironment();
// Starts the thread that keeps `path` current with Read(); once per process.
// A file "<path>.reset" found there is removed and the worst lateness forgotten.
void StartFileWatcher(const std::string& path);
// The file's reading; beats 0 when it is missing or unreadable.
Reading ReadFile(const std::string& path);

}  // namespace heartbeat
