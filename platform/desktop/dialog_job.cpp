/*
 * Runs each job on a detached thread and stamps its result with the run number current at launch.
 * The result returns as a dialog message, and OnDone applies it only if no Cancel or later Launch
 * has changed run_ since.
 */
#include "platform/desktop/dialog_job.h"

#include <thread>

#include "base/cancel.h"

namespace {

constexpr unsigned kJobDone = WM_APP + 1;

std::atomic<int> g_threads{0};

}  // namespace

DialogJob::DialogJob()
    : messages_([this](unsigned msg, WPARAM, LPARAM lParam) {
        if (msg == kJobDone) OnDone(lParam);
      }) {}

DialogJob::~DialogJob() { Cancel(); }

void DialogJob::Cancel() {
  if (cancel_) cancel_->store(true);
  cancel_.reset();
  // Raising run_ also drops a result that was already posted before the cancel.
  ++run_;
  running_ = false;
}

bool DialogJob::Launch(std::unique_ptr<Done> result, std::function<void()> fill) {
  Cancel();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  result->run = run_;
  // Counted before the thread exists and uncounted if std::thread throws, so the count never
  // misses a running thread.
  ++g_threads;
  try {
    std::thread([handle = messages_.handle(), cancel, result = std::move(result), fill = std::move(fill)]() mutable {
      {
        ScopedThreadCancel scope(cancel.get());
        fill();
      }
      // A cancelled run posts nothing; a closed window drops the post.
      if (!cancel->load()) PostDialogMessage(handle, kJobDone, 0, std::move(result));
      result.reset();
      --g_threads;
    }).detach();
  } catch (...) {
    --g_threads;
    return false;
  }
  cancel_ = std::move(cancel);
  running_ = true;
  return true;
}

void DialogJob::OnDone(LPARAM lParam) {
  auto* result = PayloadOf<Done>(lParam);
  // Stale runs, and results arriving after Cancel, are ignored.
  if (!result || result->run != run_ || !running_) return;
  running_ = false;
  cancel_.reset();
  result->Apply();
}

int DialogJobThreadsRunning() { return g_threads.load(); }
