#include "platform/desktop/messages.h"

#include <atomic>
#include <map>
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

// Open dialogs by id; read on the user-interface thread at delivery, checked
// by workers at post time.
std::mutex& DialogLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::map<std::uint64_t, DialogReceiver>& Dialogs() {
  static auto* dialogs = new std::map<std::uint64_t, DialogReceiver>;
  return *dialogs;
}
std::uint64_t g_next_dialog = 1;  // guarded by DialogLock

bool DialogOpen(DialogHandle handle) {
  std::lock_guard<std::mutex> lock(DialogLock());
  return Dialogs().count(handle.id) != 0;
}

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
  if (message.dialog) {
    DialogReceiver receiver;
    {
      std::lock_guard<std::mutex> lock(DialogLock());
      auto it = Dialogs().find(message.dialog.id);
      if (it == Dialogs().end()) return;
      // A copy: the receiver may close its dialog while it runs.
      receiver = it->second;
    }
    if (receiver) receiver(message.msg, message.wParam, lParam);
    return;
  }
  if (MessageReceiver receiver = g_receiver.load()) receiver(message.msg, message.wParam, lParam);
}

DialogHandle RegisterDialogReceiver(DialogReceiver receiver) {
  std::lock_guard<std::mutex> lock(DialogLock());
  DialogHandle handle{g_next_dialog++};
  Dialogs()[handle.id] = std::move(receiver);
  return handle;
}

void UnregisterDialogReceiver(DialogHandle handle) {
  DialogReceiver gone;
  {
    std::lock_guard<std::mutex> lock(DialogLock());
    auto it = Dialogs().find(handle.id);
    if (it == Dialogs().end()) return;
    gone = std::move(it->second);
    Dialogs().erase(it);
  }
  // `gone` is destroyed outside the lock: its captures may post or unregister.
}

bool PostDialogMessage(DialogHandle handle, unsigned msg, WPARAM wParam, std::unique_ptr<MessagePayload> payload) {
  if (!handle || !DialogOpen(handle)) return false;
  PostedMessage m;
  m.msg = msg;
  m.wParam = wParam;
  m.payload = std::move(payload);
  m.dialog = handle;
  std::lock_guard<std::mutex> lock(PostLock());
  if (!g_backend) return false;
  g_backend(std::move(m));
  return true;
}

void SetTimerBackend(const TimerBackend& backend) { g_timers = backend; }

void SetMainTimer(unsigned id, unsigned milliseconds) {
  if (g_timers.set) g_timers.set(id, milliseconds);
}

void KillMainTimer(unsigned id) {
  if (g_timers.kill) g_timers.kill(id);
}
