#include "platform/speech/speech.h"

#include <fcntl.h>
#include <unistd.h>

#include <libspeechd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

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

// Our utterance the speech service is voicing (0: none) and when it began,
// told by the service's notifications on libspeechd's own thread. Atomics,
// not Lock(): a notification can come while Speak waits for a reply under it.
std::atomic<std::size_t> g_voicing_id{0};
std::atomic<std::int64_t> g_voicing_since_ms{0};

// Less than this of a sentence is not a sentence heard: a key that comes so
// soon after it began is usually the one whose echo it waited behind, and
// cutting it there would lose the answer unheard.
constexpr std::int64_t kHeardAfterMs = 300;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Our utterances sent and not yet ended or cancelled, oldest first (the
// service voices a client's messages in order). A lock of its own: the
// notifications come on libspeechd's thread while Speak may hold Lock().
std::mutex& OpenLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::vector<std::size_t> g_open;
std::size_t g_finished_max = 0;  // an id can end before spd_say hands it back

void OnBegin(std::size_t id, std::size_t, SPDNotificationType) {
  g_voicing_since_ms.store(NowMs());
  g_voicing_id.store(id);
}

void OnFinished(std::size_t id, std::size_t, SPDNotificationType) {
  std::size_t expected = id;
  g_voicing_id.compare_exchange_strong(expected, 0);
  std::lock_guard<std::mutex> lock(OpenLock());
  if (id > g_finished_max) g_finished_max = id;
  std::erase_if(g_open, [id](std::size_t open) { return open <= id; });
}

void ForgetOpen() {
  std::lock_guard<std::mutex> lock(OpenLock());
  g_open.clear();
}

// Whether a new interrupting answer cuts what came before it. The one before
// is kept when it is the only one and has not been heard yet (it still waits
// behind the screen reader's echo of the key, or has only just begun): the
// new one then follows it, so an answer is never dropped unheard because the
// next key came soon. A third in a row cuts both, so keys faster than
// speech never build a backlog.
bool CutsTheOneBefore() {
  std::size_t open = 0, first = 0;
  {
    std::lock_guard<std::mutex> lock(OpenLock());
    open = g_open.size();
    first = open ? g_open.front() : 0;
  }
  if (open == 0) return false;
  if (open > 1) return true;
  if (g_voicing_id.load() != first) return false;
  return NowMs() - g_voicing_since_ms.load() >= kHeardAfterMs;
}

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
  g_voicing_id.store(0);
  g_conn->callback_begin = &OnBegin;
  g_conn->callback_end = &OnFinished;
  g_conn->callback_cancel = &OnFinished;
  for (SPDNotification n : {SPD_BEGIN, SPD_END, SPD_CANCEL}) spd_set_notification_on(g_conn, n);
  return g_conn;
}

void DropConnection() {
  if (g_conn) spd_close(g_conn);
  g_conn = nullptr;
  g_voicing_id.store(0);
  ForgetOpen();
  // A service started again numbers its messages from 1.
  std::lock_guard<std::mutex> lock(OpenLock());
  g_finished_max = 0;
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
  if (interrupt && CutsTheOneBefore()) {
    spd_cancel(conn);
    ForgetOpen();
  }
  // MESSAGE queues behind the screen reader's own messages and is not cut
  // off by the next one of ours, as TEXT would be.
  const int id = spd_say(conn, SPD_MESSAGE, utf8.c_str());
  if (id < 0) {
    DropConnection();
    return;
  }
  std::lock_guard<std::mutex> open(OpenLock());
  if (static_cast<std::size_t>(id) > g_finished_max) g_open.push_back(static_cast<std::size_t>(id));
}

void Stop() {
  if (!CapturePath().empty()) return;
  std::lock_guard<std::mutex> lock(Lock());
  // Only what is being heard: an answer still waiting behind the screen
  // reader's echo of a key keeps its turn, and one that has only just begun
  // (the screen reader's own cancel for this key let it start) goes on.
  if (!g_conn || g_voicing_id.load() == 0) return;
  if (NowMs() - g_voicing_since_ms.load() < kHeardAfterMs) return;
  spd_stop(g_conn);
}

void Close() {
  std::lock_guard<std::mutex> lock(Lock());
  DropConnection();
}

}  // namespace speech
