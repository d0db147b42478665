#include "platform/desktop/messages.h"

#include <atomic>
#include <mutex>

namespace {

// Leaked on purpose: producers on other threads may post while the process
// is ending, after static destructors would have run.
std::mutex& PostLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

PostBackend g_backend = nullptr;  // guarded by PostLock
std::atomic<MessageReceiver> g_receiver{nullptr};
TimerBackend g_timers;

}  // namespace

void SetPostBackend(PostBackend backend) {
  std::lock_guard<std::mutex> lock(PostLock());
  g_backend = backend;
}

bool PostMainMessage(unsigned msg, WPARAM wParam, std::unique_ptr<MessagePayload> payload) {
  PostedMessage m;
  m.msg = msg;
  m.wParam = wParam;
  m.payload = std::move(payload);
  std::lock_guard<std::mutex> lock(PostLock());
  if (!g_backend || !g_receiver.load()) return false;  // payload freed on return
  g_backend(std::move(m));
  return true;
}

bool PostMainMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
  PostedMessage m;
  m.msg = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  std::lock_guard<std::mutex> lock(PostLock());
  if (!g_backend || !g_receiver.load()) return false;
  g_backend(std::move(m));
  return true;
}

void SetMainReceiver(MessageReceiver receiver) { g_receiver.store(receiver); }

bool HasMainWindow() { return g_receiver.load() != nullptr; }

void DeliverMainMessage(PostedMessage&& message) {
  std::unique_ptr<MessagePayload> payload = std::move(message.payload);
  const LPARAM lParam = payload ? reinterpret_cast<LPARAM>(payload.get()) : message.lParam;
  if (MessageReceiver receiver = g_receiver.load()) receiver(message.msg, message.wParam, lParam);
}

void SetTimerBackend(const TimerBackend& backend) { g_timers = backend; }

void SetMainTimer(unsigned id, unsigned milliseconds) {
  if (g_timers.set) g_timers.set(id, milliseconds);
}

void KillMainTimer(unsigned id) {
  if (g_timers.kill) g_timers.kill(id);
}
