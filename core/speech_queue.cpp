#include "core/speech_queue.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "base/text.h"
#include "core/display_text.h"
#include "core/translate.h"
#include "platform/desktop/messages.h"
#include "platform/speech/speech.h"

namespace {

// Never destroyed: a producer racing with shutdown must still find it valid.
std::mutex& SpeechLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::deque<SpeechQueueItem>& Queue() {
  static auto* queue = new std::deque<SpeechQueueItem>;
  return *queue;
}

std::atomic<bool> g_lock_initialised{false};
std::atomic<bool> g_active{false};
// Set once a command's words went out early (SpeakQueuedNow), until the
// flush its first request posted: words it says after them queue behind
// them instead of cutting them, as they would have been joined to them.
bool g_said_early = false;  // user-interface thread

void Enqueue(std::wstring text, bool interrupt) {
  if (!g_active.load() || !HasMainWindow()) return;
  {
    std::lock_guard<std::mutex> lock(SpeechLock());
    Queue().push_back(SpeechQueueItem{std::move(text), interrupt});
  }
  PostMainMessage(MSG_FLUSH_SPEECH);
}

// Joins and speaks what is queued; false when nothing was.
bool Flush() {
  std::wstring joined;
  bool interrupt = false;
  {
    std::lock_guard<std::mutex> lock(SpeechLock());
    std::deque<SpeechQueueItem>& queue = Queue();
    if (queue.empty()) return false;
    interrupt = queue.front().interrupt && !g_said_early;
    for (const SpeechQueueItem& item : queue) {
      if (!joined.empty()) joined += L", ";
      joined += item.text;
    }
    queue.clear();
  }
  // The kit is called outside the lock so a slow speech service never blocks producers.
  if (joined.empty()) return false;
  speech::Speak(WideToUtf8(SpeakableText(joined)), interrupt);
  return true;
}

}  // namespace

bool InitSpeechQueue() {
  SpeechLock();
  g_said_early = false;
  g_lock_initialised.store(true);
  g_active.store(true);
  return true;
}

void ShutdownSpeechQueue() {
  // What the shutdown itself said ("Recording stopped") is spoken now: the
  // loop that would have flushed it has ended. The speech service finishes
  // it after the connection closes, so it is not stopped then.
  const bool said = g_active.load() && Flush();
  if (g_active.exchange(false)) {
    if (!said) speech::Stop();
    speech::Close();
  }
  if (g_lock_initialised.load()) {
    std::lock_guard<std::mutex> lock(SpeechLock());
    Queue().clear();
  }
}

void SpeakString(const std::string& utf8, bool interrupt) { SpeakCString(utf8.c_str(), interrupt); }

void SpeakCString(const char* utf8, bool interrupt) {
  if (!g_active.load() || !HasMainWindow()) return;
  Enqueue(Utf8ToWide(utf8 ? utf8 : ""), interrupt);
}

void SpeakWString(const std::wstring& text, bool interrupt) { Enqueue(text, interrupt); }

void SpeakWide(const wchar_t* text, bool interrupt) {
  if (!g_active.load() || !HasMainWindow()) return;
  Enqueue(text ? std::wstring(text) : std::wstring(), interrupt);
}

void Say(const char* key) { SpeakWide(Translate(key), true); }

void StopSpeaking() {
  if (!g_active.load()) return;
  {
    std::lock_guard<std::mutex> lock(SpeechLock());
    Queue().clear();
  }
  speech::Stop();
}

void StopSpeakingForDialog() {
  if (!g_active.load()) return;
  // Queued first, so the service says it before what the screen reader
  // reads of the box; the stop then cuts only what was already being heard.
  Flush();
  speech::Stop();
}

void FlushSpeechQueue() {
  if (g_active.load()) Flush();
  g_said_early = false;
}

void SpeakQueuedNow() {
  if (g_active.load() && Flush()) g_said_early = true;
}
