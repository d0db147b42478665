// For display-free tests of code that posts to the main window: the posts
// are kept for the test thread, which delivers them as the window's loop
// would, and what is spoken goes to a capture file the test reads.
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "core/speech_queue.h"
#include "platform/desktop/messages.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace testposts {

inline std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}
inline std::deque<PostedMessage>& Queue() {
  static std::deque<PostedMessage> queue;
  return queue;
}
// The post backend (SetPostBackend(&testposts::Keep)); any thread.
inline void Keep(PostedMessage&& m) {
  std::lock_guard<std::mutex> lock(Mutex());
  Queue().push_back(std::move(m));
}
// Everything posted so far, oldest first.
inline std::deque<PostedMessage> Take() {
  std::deque<PostedMessage> batch;
  std::lock_guard<std::mutex> lock(Mutex());
  batch.swap(Queue());
  return batch;
}
// Delivers what was posted so far; how many there were.
inline std::size_t DeliverAll() {
  std::deque<PostedMessage> batch = Take();
  for (PostedMessage& m : batch) DeliverMainMessage(std::move(m));
  return batch.size();
}
// Delivers until nothing more is posted: a handler may post again.
inline void Pump() {
  while (DeliverAll() != 0) {
  }
}
// Delivers posts until `done`; false when it still fails after the bound.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = testenv::kWaitBound,
                      std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
  return testenv::WaitUntil(
      [&] {
        Pump();
        return done();
      },
      bound, poll);
}

// The main window's receiver for a test that needs only its speech.
inline LRESULT SpeechReceiver(unsigned msg, WPARAM, LPARAM) {
  if (msg == MSG_FLUSH_SPEECH) FlushSpeechQueue();
  return 0;
}

// The speech capture file (TALLOWBRINE_SPEECH=file:PATH): what was said
// since the last call.
struct SpeechLog {
  std::string path;
  std::size_t heard = 0;
  std::string Fresh() {
    const std::string all = testenv::ReadFile(path);
    std::string fresh = all.substr(std::min(heard, all.size()));
    heard = all.size();
    return fresh;
  }
};

// The speech capture file in a folder of its own, in force for the life of
// the object.
class SpeechFile {
 public:
  explicit SpeechFile(const std::string& folder = testenv::MakeTempDir("speech"))
      : log_{folder + "/speech.txt"}, env_("TALLOWBRINE_SPEECH", ("file:" + log_.path).c_str()) {}
  const std::string& path() const { return log_.path; }
  // Everything said so far, one line per utterance.
  std::string All() const { return testenv::ReadFile(log_.path); }
  // What was said since the last call.
  std::string Fresh() { return log_.Fresh(); }
  void Clear() {
    testenv::WriteFile(log_.path, "");
    log_.heard = 0;
  }

 private:
  SpeechLog log_;
  testenv::ScopedEnv env_;
};

// Speech as the main window runs it, without the window: posts kept, the
// receiver given (SpeechReceiver where none is), the queue started, and
// all of it undone at the end.
class SpeechCapture : public SpeechFile {
 public:
  explicit SpeechCapture(LRESULT (*receiver)(unsigned, WPARAM, LPARAM) = &SpeechReceiver,
                         const std::string& folder = testenv::MakeTempDir("speech"))
      : SpeechFile(folder) {
    Take();
    SetPostBackend(&Keep);
    SetMainReceiver(receiver);
    InitSpeechQueue();
  }
  ~SpeechCapture() {
    ShutdownSpeechQueue();
    SetMainReceiver(nullptr);
    SetPostBackend(nullptr);
    Take();
  }
  SpeechCapture(const SpeechCapture&) = delete;
  SpeechCapture& operator=(const SpeechCapture&) = delete;
  // All that was said once what was posted so far is delivered.
  std::string Spoken() {
    DeliverAll();
    return All();
  }
  // What was said since the last call, once what was posted is delivered.
  std::string Said() {
    DeliverAll();
    return Fresh();
  }
};

}  // namespace testposts
