// Cancellation of the blocking work a thread is doing. A worker that runs a
// child process or an HTTP request on behalf of a window sets the flag the
// window may raise; RunProcess and the HTTP client look at it while they
// wait, so no call between the two has to carry it.
#pragma once

#include <atomic>

// The flag set for this thread; null when none.
const std::atomic<bool>* ThreadCancelFlag();
// True once the flag set for this thread was raised.
bool ThreadCancelled();

// Sets the flag for this thread while it lives (the one before comes back).
class ScopedThreadCancel {
 public:
  explicit ScopedThreadCancel(const std::atomic<bool>* flag);
  ~ScopedThreadCancel();
  ScopedThreadCancel(const ScopedThreadCancel&) = delete;
  ScopedThreadCancel& operator=(const ScopedThreadCancel&) = delete;

 private:
  const std::atomic<bool>* before_;
};
