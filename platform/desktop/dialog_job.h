// Blocking work a window hands to a worker thread: a yt-dlp run, a feed or
// directory fetch, a release check. The window keeps one DialogJob per kind
// of work it does (a member, so it lives exactly as long as the window). A
// Start cancels the run before it; closing the window (the job destroyed)
// cancels too. A cancelled run's child process is killed and its request
// stopped at once (base/cancel.h), and its result is never applied. The
// result of the newest run reaches `done` on the user-interface thread,
// through the job's own dialog messages, only while the job still exists.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "platform/desktop/messages.h"

class DialogJob {
 public:
  DialogJob();
  ~DialogJob();
  DialogJob(const DialogJob&) = delete;
  DialogJob& operator=(const DialogJob&) = delete;

  // User-interface thread. `work` runs on a new thread (with the job's cancel
  // flag as that thread's own); `done` gets its result back on this thread.
  // False when no thread could be started (nothing runs, `done` never does).
  template <typename R>
  bool Start(std::function<R()> work, std::function<void(R&)> done) {
    auto result = std::make_unique<Result<R>>();
    result->done = std::move(done);
    auto* raw = result.get();
    return Launch(std::move(result), [raw, work = std::move(work)] { raw->value = work(); });
  }
  // The run under way is cancelled: its tool killed, its result dropped.
  void Cancel();
  // A run was started and its result has not been applied (nor cancelled).
  bool Running() const { return running_; }

 private:
  struct Done : MessagePayload {
    std::uint64_t run = 0;
    virtual void Apply() = 0;
  };
  template <typename R>
  struct Result : Done {
    R value{};
    std::function<void(R&)> done;
    void Apply() override {
      if (done) done(value);
    }
  };
  bool Launch(std::unique_ptr<Done> result, std::function<void()> fill);
  void OnDone(LPARAM lParam);

  std::uint64_t run_ = 0;  // the newest run; results of older ones are dropped
  bool running_ = false;
  std::shared_ptr<std::atomic<bool>> cancel_;
  DialogMessages messages_;
};

// On the job when there is one (a window's), else on this thread at once: the
// same rules serve a window and a caller without one.
template <typename R>
void RunOnJob(DialogJob* job, std::function<R()> work, std::function<void(R&)> done) {
  if (job && job->Start(work, done)) return;
  R result = work();
  done(result);
}

// A command's answer both ways: returned when the work ended at once (no job,
// or no thread for it), and handed to `then` once `apply` has made it from the
// result. While the work waits on the job the call returns `pending`.
template <typename R, typename A>
A RunOnJobAnswer(DialogJob* job, A pending, std::function<R()> work, std::function<A(R&)> apply,
                 std::function<void(A)> then) {
  auto answer = std::make_shared<A>(pending);
  RunOnJob<R>(job, std::move(work), [answer, apply = std::move(apply), then = std::move(then)](R& r) {
    *answer = apply(r);
    if (then) then(*answer);
  });
  return *answer;
}

// Worker threads of DialogJobs that have not ended yet (a cancelled run's
// thread ends once its tool is killed): for tests.
int DialogJobThreadsRunning();
