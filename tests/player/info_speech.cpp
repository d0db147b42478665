#include "tests/player/info_speech.h"

#include <mutex>
#include <vector>

#include "core/speech_queue.h"
#include "platform/desktop/messages.h"

namespace infotest {

namespace {

std::mutex g_lock;
std::vector<PostedMessage> g_posted;

void KeepPost(PostedMessage&& m) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_posted.push_back(std::move(m));
}

LRESULT Receiver(unsigned msg, WPARAM, LPARAM) {
  if (msg == MSG_FLUSH_SPEECH) FlushSpeechQueue();
  return 0;
}

void Pump() {
  std::vector<PostedMessage> batch;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    batch.swap(g_posted);
  }
  for (PostedMessage& m : batch) DeliverMainMessage(std::move(m));
}

}  // namespace

SpeechCapture::SpeechCapture() {
  path_ = testenv::MakeTempDir("speech") + "/speech.txt";
  env_ = std::make_unique<testenv::ScopedEnv>("TALLOWBRINE_SPEECH", ("file:" + path_).c_str());
  SetPostBackend(&KeepPost);
  SetMainReceiver(&Receiver);
  InitSpeechQueue();
}

SpeechCapture::~SpeechCapture() {
  ShutdownSpeechQueue();
  SetMainReceiver(nullptr);
  SetPostBackend(nullptr);
  Pump();
}

std::string SpeechCapture::Take() {
  Pump();
  const std::string all = testenv::ReadFile(path_);
  std::string fresh = all.substr(std::min(seen_, all.size()));
  seen_ = all.size();
  return fresh;
}

}  // namespace infotest
