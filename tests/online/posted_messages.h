// For display-free tests of code that posts to the main window: the posts
// are kept for the test thread, which delivers them as the window's loop
// would, and the speech capture is read a piece at a time.
#pragma once

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>

#include "platform/desktop/messages.h"
#include "tests/support/test_env.h"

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
inline void DeliverAll() {
  for (PostedMessage& m : Take()) DeliverMainMessage(std::move(m));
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

}  // namespace testposts
