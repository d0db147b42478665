#include "platform/speech/speech.h"

#include <fcntl.h>
#include <unistd.h>

#include <libspeechd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/log.h"

namespace speech {
namespace {

std::mutex& Lock() {
  static std::mutex* lock = new std::mutex;  // producers may outlive statics
  return *lock;
}

SPDConnection* g_conn = nullptr;
bool g_reported_unreachable = false;
std::chrono::steady_clock::time_point g_last_attempt{};
bool g_attempted = false;

// A daemon started after us is picked up, without a connect attempt per utterance.
constexpr auto kRetryInterval = std::chrono::seconds(10);

// Empty when speech goes to speech-dispatcher.
std::string CapturePath() {
  const char* v = std::getenv("TALLOWBRINE_SPEECH");
  if (!v || std::strncmp(v, "file:", 5) != 0 || !v[5]) return {};
  return v + 5;
}

void AppendCapture(const std::string& path, const std::string& line) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string out = line + "\n";
  const char* p = out.data();
  std::size_t left = out.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  close(fd);
}

// Caller holds Lock().
SPDConnection* Connection() {
  if (g_conn) return g_conn;
  const auto now = std::chrono::steady_clock::now();
  if (g_attempted && now - g_last_attempt < kRetryInterval) return nullptr;
  g_attempted = true;
  g_last_attempt = now;
  char* error = nullptr;
  g_conn = spd_open2("tallowbrine", "main", nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
  if (!g_conn) {
    if (!g_reported_unreachable) {
      g_reported_unreachable = true;
      LogFormat("INIT", "Speech dispatcher not reachable, speech is off: %s", error ? error : "unknown error");
    }
    std::free(error);
    return nullptr;
  }
  std::free(error);
  // Network titles must never become markup.
  spd_set_data_mode(g_conn, SPD_DATA_TEXT);
  return g_conn;
}

void DropConnection() {
  if (g_conn) spd_close(g_conn);
  g_conn = nullptr;
}

}  // namespace

std::string CaptureLine(const std::string& utf8, bool interrupt) {
  std::string line = interrupt ? "! " : "";
  for (char c : utf8) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  return line;
}

void Speak(const std::string& utf8, bool interrupt) {
  const std::string capture = CapturePath();
  std::lock_guard<std::mutex> lock(Lock());
  if (!capture.empty()) {
    AppendCapture(capture, CaptureLine(utf8, interrupt));
    return;
  }
  SPDConnection* conn = Connection();
  if (!conn) return;
  // Our own speech only: cancelling every client's would cut the screen
  // reader's echo of the key that was just pressed.
  if (interrupt) spd_cancel(conn);
  // MESSAGE queues behind the screen reader's own messages and is not cut
  // off by the next one of ours, as TEXT would be.
  if (spd_say(conn, SPD_MESSAGE, utf8.c_str()) < 0) DropConnection();
}

void Stop() {
  if (!CapturePath().empty()) return;
  std::lock_guard<std::mutex> lock(Lock());
  if (g_conn) spd_cancel(g_conn);
}

void Close() {
  std::lock_guard<std::mutex> lock(Lock());
  DropConnection();
}

}  // namespace speech
