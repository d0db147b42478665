// Waiting in tests: for the condition a test needs, never for a fixed time.
// The bound only ends a wait that would otherwise hang (a fault); it is never
// what a test measures, and it is long enough for a machine whose every core
// is busy.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/test_env.h"

namespace testenv {

inline constexpr std::chrono::milliseconds kWaitBound = std::chrono::seconds(60);

// Polls `done` every `poll` until it holds; false when the bound passed
// first. A condition that must deliver events or posts does so itself.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = kWaitBound,
                      std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(poll);
  }
  return true;
}

// Shut until the test opens it: the other side (a stream procedure, a
// server handler, a thread) holds there until the test wants it to go on.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  bool IsOpen() const {
    std::lock_guard<std::mutex> lock(mu_);
    return open_;
  }
  // False when the bound passed with the gate still shut.
  bool Wait(std::chrono::milliseconds bound = kWaitBound) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, bound, [this] { return open_; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// True while thread `tid` of this process is asleep (state S): a thread the
// test sent towards a held lock is then waiting for it.
inline bool ThreadSleeps(pid_t tid) {
  const std::string stat = ReadFile("/proc/self/task/" + std::to_string(tid) + "/stat");
  const size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'S';
}

}  // namespace testenv
