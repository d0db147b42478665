#include "platform/speech/speech.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libspeechd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/cancel.h"
#include "base/fd_io.h"
#include "base/log.h"
#include "platform/desktop/process.h"
#include "platform/speech/service_probe.h"

namespace speech {
namespace {

using Clock = std::chrono::steady_clock;

// libspeechd waits for every reply without a bound, so only the speech
// worker calls it; a call still waiting after this is cut (its connection
// shut) and the service counts as not answering.
constexpr int kCallBoundMs = 2000;
// A service that failed is tried again after this, doubling each time: a
// daemon started after us is picked up without an attempt per utterance.
constexpr auto kFirstRetry = std::chrono::seconds(1);
constexpr auto kMostRetry = std::chrono::seconds(60);
// What Close waits for the worker: the end of the process must not wait on
// the service (what was handed over by then is said if the service takes it).
constexpr int kCloseWaitMs = 400;
constexpr int kCloseCutWaitMs = 100;
// Texts handed over while a call hangs: the oldest go first.
constexpr std::size_t kMostWaiting = 32;

// Our utterance the speech service is voicing (0: none) and when it began,
// told by the service's notifications on libspeechd's own thread.
std::atomic<std::size_t> g_voicing_id{0};
std::atomic<std::int64_t> g_voicing_since_ms{0};

// Less than this of a sentence is not a sentence heard: a key that comes so
// soon after it began is usually the one whose echo it waited behind, and
// cutting it there would lose the answer unheard.
constexpr std::int64_t kHeardAfterMs = 300;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Our utterances sent and not yet ended or cancelled, oldest first (the
// service voices a client's messages in order). A lock of its own: the
// notifications come on libspeechd's thread.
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
  g_voicing_id.store(0);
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

std::mutex& CaptureLock() {
  static std::mutex* lock = new std::mutex;  // producers may outlive statics
  return *lock;
}

void AppendCapture(const std::string& path, const std::string& line) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string out = line + "\n";
  WriteAllToFd(fd, out.data(), out.size());
  close(fd);
}

// --- the worker --------------------------------------------------------------

struct Job {
  enum class Kind { Say, Stop, Close } kind = Kind::Say;
  std::string text;
  bool interrupt = false;
  std::uint64_t close = 0;  // the Close this job is
};

// Never destroyed: the worker may still be in a call at exit.
struct Worker {
  std::mutex lock;
  std::condition_variable wake;     // a job came
  std::condition_variable closed;   // a Close was done
  std::condition_variable watched;  // a call began or ended
  std::deque<Job> jobs;
  bool started = false;
  std::uint64_t closes_asked = 0;
  std::uint64_t closes_done = 0;
  // The call in flight, for the watchdog.
  bool in_call = false;
  std::uint64_t call = 0;
  Clock::time_point call_since{};
  std::uint64_t cut_call = 0;  // the call the watchdog cut
  int socket = -1;             // the open connection's, to cut a call
  // Raised by a Close that could not wait: a spawn of the service ends.
  std::atomic<bool> cancel{false};
};
Worker& W() {
  static Worker* worker = new Worker;
  return *worker;
}

// The worker's own (its thread only).
SPDConnection* g_conn = nullptr;
Clock::time_point g_next_attempt{};
Clock::duration g_retry = kFirstRetry;
// The outage was logged: once until the service speaks again.
std::atomic<bool> g_reported{false};

void Report(const char* what, const std::string& why) {
  if (!g_reported.exchange(true)) LogFormat("INIT", "%s: %s", what, why.c_str());
}

constexpr const char* kUnreachable = "Speech dispatcher not reachable, speech is off";
constexpr const char* kNoAnswer = "Speech dispatcher does not answer, speech is off until it does";

// Runs one call to the service under the watchdog; false when it was cut.
template <typename F>
bool Call(F&& f) {
  Worker& w = W();
  std::uint64_t call = 0;
  {
    std::lock_guard<std::mutex> lock(w.lock);
    w.in_call = true;
    call = ++w.call;
    w.call_since = Clock::now();
  }
  w.watched.notify_all();
  f();
  bool cut = false;
  {
    std::lock_guard<std::mutex> lock(w.lock);
    w.in_call = false;
    cut = w.cut_call == call;
  }
  w.watched.notify_all();
  return !cut;
}

void WatchdogLoop() {
  Worker& w = W();
  std::unique_lock<std::mutex> lock(w.lock);
  for (;;) {
    w.watched.wait(lock, [&] { return w.in_call; });
    const std::uint64_t call = w.call;
    const auto same = [&] { return !w.in_call || w.call != call; };
    if (w.watched.wait_until(lock, w.call_since + std::chrono::milliseconds(kCallBoundMs), same)) continue;
    w.cut_call = call;
    // A call on an open connection ends when its socket is shut; the open
    // itself cannot be cut, but the worker is the only one waiting on it.
    if (w.socket >= 0) shutdown(w.socket, SHUT_RDWR);
    lock.unlock();
    Report(kNoAnswer, "no reply within " + std::to_string(kCallBoundMs) + " ms");
    lock.lock();
    w.watched.wait(lock, same);
  }
}

void Failed(const char* what, const std::string& why) {
  g_next_attempt = Clock::now() + g_retry;
  g_retry = std::min<Clock::duration>(g_retry * 2, kMostRetry);
  Report(what, why);
}

void DropConnection() {
  if (g_conn) {
    {
      std::lock_guard<std::mutex> lock(W().lock);
      W().socket = -1;  // from here the descriptor may be another's
    }
    SPDConnection* conn = g_conn;
    g_conn = nullptr;
    Call([conn] { spd_close(conn); });
  }
  ForgetOpen();
  // A service started again numbers its messages from 1.
  std::lock_guard<std::mutex> lock(OpenLock());
  g_finished_max = 0;
}

void Lost(bool cut) {
  DropConnection();
  if (cut) {
    Failed(kNoAnswer, "a call was cut after " + std::to_string(kCallBoundMs) + " ms");
  } else {
    Failed(kUnreachable, "the connection was lost");
  }
}

// Starts the service the way libspeechd's autospawn does, bounded and with
// its output kept out of ours: only for the default address (a test's own
// socket path never gets a daemon). What became of the start, for the log.
std::string Spawn(const std::string& socketPath) {
  const char* cmd = std::getenv("SPEECHD_CMD");
  ProcessOptions options;
  options.timeoutMs = 3000;
  options.stderrToOutput = true;  // with no capture, both go to /dev/null
  const ProcessResult r = RunProcess({cmd && *cmd ? cmd : "/usr/bin/speech-dispatcher", "--spawn",
                                      "--communication-method", "unix_socket", "--socket-path", socketPath},
                                     options);
  switch (r.outcome) {
    case ProcessOutcome::Exited: return "it was started and ended with " + std::to_string(r.exitCode);
    case ProcessOutcome::TimedOut: return "it did not start within 3 s";
    case ProcessOutcome::SpawnFailed: return "it could not be started";
    default: return "its start was cut short";
  }
}

// The service asked with a bound (started first when it is absent from the
// default address); true when the library may be let near it.
bool ServiceAnswers(const SPDConnectionAddress& address) {
  ServiceProbe probe;
  if (address.method == SPD_METHOD_UNIX_SOCKET && address.unix_socket_name) {
    const std::string path = address.unix_socket_name;
    probe = ProbeUnixSocket(path, kCallBoundMs);
    const char* chosen = std::getenv("SPEECHD_ADDRESS");
    if (probe.state == ServiceState::Absent && !(chosen && *chosen)) {
      const std::string spawned = Spawn(path);
      probe = ProbeUnixSocket(path, kCallBoundMs);
      probe.why = path + ": " + probe.why + " (" + spawned + ")";
    }
  } else if (address.method == SPD_METHOD_INET_SOCKET && address.inet_socket_host) {
    probe = ProbeTcp(address.inet_socket_host, address.inet_socket_port, kCallBoundMs);
  } else {
    probe.state = ServiceState::Unasked;
  }
  switch (probe.state) {
    case ServiceState::Answers:
    case ServiceState::Unasked: return true;
    case ServiceState::Absent: Failed(kUnreachable, probe.why); return false;
    case ServiceState::Silent: Failed(kNoAnswer, probe.why); return false;
  }
  return false;
}

bool Connected() {
  if (g_conn) return true;
  if (Clock::now() < g_next_attempt) return false;
  char* error = nullptr;
  SPDConnectionAddress* address = spd_get_default_address(&error);
  if (!address) {
    Failed(kUnreachable, error ? error : "no address");
    std::free(error);
    return false;
  }
  std::free(error);
  error = nullptr;
  if (!ServiceAnswers(*address)) {
    SPDConnectionAddress__free(address);
    return false;
  }
  SPDConnection* conn = nullptr;
  const bool whole = Call([&] {
    conn = spd_open2("tallowbrine", "main", nullptr, SPD_MODE_THREADED, address, 0, &error);
  });
  SPDConnectionAddress__free(address);
  if (!conn || !whole) {
    if (conn) spd_close(conn);
    if (whole) {
      Failed(kUnreachable, error ? error : "unknown error");
    } else {
      Failed(kNoAnswer, "the connection was not made within " + std::to_string(kCallBoundMs) + " ms");
    }
    std::free(error);
    return false;
  }
  std::free(error);
  g_conn = conn;
  {
    std::lock_guard<std::mutex> lock(W().lock);
    W().socket = conn->socket;
  }
  g_voicing_id.store(0);
  g_conn->callback_begin = &OnBegin;
  g_conn->callback_end = &OnFinished;
  g_conn->callback_cancel = &OnFinished;
  int failed = 0;
  const bool answered = Call([&] {
    // Network titles must never become markup.
    failed |= spd_set_data_mode(conn, SPD_DATA_TEXT);
    for (SPDNotification n : {SPD_BEGIN, SPD_END, SPD_CANCEL}) failed |= spd_set_notification_on(conn, n);
  });
  if (!answered || failed) {
    Lost(!answered);
    return false;
  }
  return true;
}

void DoSay(const std::string& text, bool interrupt) {
  if (!Connected()) return;
  // Our own speech only: cancelling every client's would cut the screen
  // reader's echo of the key that was just pressed.
  if (interrupt && CutsTheOneBefore()) {
    if (!Call([] { spd_cancel(g_conn); })) return Lost(true);
    ForgetOpen();
  }
  // MESSAGE queues behind the screen reader's own messages and is not cut
  // off by the next one of ours, as TEXT would be.
  int id = -1;
  if (!Call([&] { id = spd_say(g_conn, SPD_MESSAGE, text.c_str()); })) return Lost(true);
  if (id < 0) return Lost(false);
  g_retry = kFirstRetry;
  g_reported = false;
  std::lock_guard<std::mutex> open(OpenLock());
  if (static_cast<std::size_t>(id) > g_finished_max) g_open.push_back(static_cast<std::size_t>(id));
}

void DoStop() {
  // Only what is being heard: an answer still waiting behind the screen
  // reader's echo of a key keeps its turn, and one that has only just begun
  // (the screen reader's own cancel for this key let it start) goes on.
  if (!g_conn || g_voicing_id.load() == 0) return;
  if (NowMs() - g_voicing_since_ms.load() < kHeardAfterMs) return;
  if (!Call([] { spd_stop(g_conn); })) Lost(true);
}

void WorkerLoop() {
  Worker& w = W();
  // libspeechd writes to a connection the watchdog may have shut: that is an
  // error for the call, not a signal that ends the program. Its own thread,
  // started from here, keeps this mask.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  ScopedThreadCancel cancel(&w.cancel);
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(w.lock);
      w.wake.wait(lock, [&] { return !w.jobs.empty(); });
      job = std::move(w.jobs.front());
      w.jobs.pop_front();
    }
    switch (job.kind) {
      case Job::Kind::Say: DoSay(job.text, job.interrupt); break;
      case Job::Kind::Stop: DoStop(); break;
      case Job::Kind::Close:
        DropConnection();
        // A later Speak tries again at once, and says in the log what fails.
        g_next_attempt = {};
        g_retry = kFirstRetry;
        g_reported = false;
        {
          std::lock_guard<std::mutex> lock(w.lock);
          w.closes_done = std::max(w.closes_done, job.close);
          w.cancel = false;
        }
        w.closed.notify_all();
        break;
    }
  }
}

// Caller holds W().lock.
bool StartWorker() {
  Worker& w = W();
  if (w.started) return true;
  try {
    std::thread(&WorkerLoop).detach();
    std::thread(&WatchdogLoop).detach();
  } catch (...) {
    return false;
  }
  w.started = true;
  return true;
}

void Hand(Job job) {
  Worker& w = W();
  {
    std::lock_guard<std::mutex> lock(w.lock);
    if (!StartWorker()) return;
    if (job.kind == Job::Kind::Say && job.interrupt) {
      // An interrupting text replaces what still waits to be said.
      std::erase_if(w.jobs, [](const Job& j) { return j.kind == Job::Kind::Say; });
    }
    // One stop waiting is enough: what it would stop is what the first finds.
    const auto isStop = [](const Job& j) { return j.kind == Job::Kind::Stop; };
    if (job.kind == Job::Kind::Stop && std::any_of(w.jobs.begin(), w.jobs.end(), isStop)) return;
    w.jobs.push_back(std::move(job));
    if (w.jobs.size() > kMostWaiting) {
      const auto oldest = std::find_if(w.jobs.begin(), w.jobs.end(), [](const Job& j) { return j.kind == Job::Kind::Say; });
      if (oldest != w.jobs.end()) w.jobs.erase(oldest);
    }
  }
  w.wake.notify_one();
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
  if (!capture.empty()) {
    std::lock_guard<std::mutex> lock(CaptureLock());
    AppendCapture(capture, CaptureLine(utf8, interrupt));
    return;
  }
  Hand(Job{Job::Kind::Say, utf8, interrupt, 0});
}

void Stop() {
  if (!CapturePath().empty()) return;
  Hand(Job{Job::Kind::Stop, {}, false, 0});
}

void Close() {
  Worker& w = W();
  std::unique_lock<std::mutex> lock(w.lock);
  if (!w.started) return;
  const std::uint64_t close = ++w.closes_asked;
  w.jobs.push_back(Job{Job::Kind::Close, {}, false, close});
  w.wake.notify_one();
  const auto done = [&] { return w.closes_done >= close; };
  if (w.closed.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs), done)) return;
  // A call that hangs, or a spawn of the service, is cut; past that the
  // worker is left to it.
  w.cancel = true;
  if (w.in_call) w.cut_call = w.call;
  if (w.socket >= 0) shutdown(w.socket, SHUT_RDWR);
  w.closed.wait_for(lock, std::chrono::milliseconds(kCloseCutWaitMs), done);
}

}  // namespace speech
