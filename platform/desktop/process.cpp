#include "platform/desktop/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/cancel.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The process groups of the runs in flight, so exit can end them all. A pid
// leaves the set before it is reaped: while it is in, its zombie keeps the
// group id from being reused, so a kill never reaches a stranger.
struct Runs {
  std::mutex mu;
  std::set<pid_t> groups;
  std::atomic<bool> ending{false};
};
Runs& LiveRuns() {
  static Runs* runs = new Runs;  // a worker may still run one past main
  return *runs;
}

void Unregister(pid_t pid) {
  Runs& r = LiveRuns();
  std::lock_guard<std::mutex> lock(r.mu);
  r.groups.erase(pid);
}

// pid, parent and process group of every process, from /proc.
struct ProcEntry {
  pid_t pid;
  pid_t parent;
  pid_t group;
};
std::vector<ProcEntry> ListProcesses() {
  std::vector<ProcEntry> all;
  DIR* proc = opendir("/proc");
  if (!proc) return all;
  while (dirent* d = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(d->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* f = std::fopen(path, "re");
    if (!f) continue;
    char buffer[1024];
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = 0;
    // "pid (name) state ppid pgrp ...": the name may hold blanks and brackets.
    const char* close = nullptr;
    for (const char* c = buffer; *c; ++c)
      if (*c == ')') close = c;
    char state = 0;
    int parent = 0, group = 0;
    if (close && std::sscanf(close + 1, " %c %d %d", &state, &parent, &group) == 3 && state != 'Z')
      all.push_back({static_cast<pid_t>(pid), parent, group});
  }
  closedir(proc);
  return all;
}


bool WaitExited(pid_t pid, int* status, bool block) {
  for (;;) {
    const pid_t r = waitpid(pid, status, block ? 0 : WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno == EINTR) continue;
    return false;
  }
}

// True once the program has ended, without reaping it: while the zombie
// stays, its pid (our process group id) cannot be reused, so killing the
// group afterwards never reaches a stranger.
bool HasEnded(pid_t pid) {
  for (;;) {
    siginfo_t info{};
    const int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0) return info.si_pid == pid;
    if (errno == EINTR) continue;
    return false;
  }
}

// Appends one read's worth; false when the pipe has ended (or failed).
bool ReadSome(int fd, std::size_t maxBytes, std::string* output) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n > 0) {
      const std::size_t room = maxBytes > output->size() ? maxBytes - output->size() : 0;
      output->append(buffer, static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

// Takes what is in the pipe now; false when it has ended.
bool DrainReady(int fd, std::size_t maxBytes, std::string* output) {
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    const int r = poll(&pfd, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return true;
    if (!ReadSome(fd, maxBytes, output)) return false;
  }
}

void Finish(int status, ProcessResult* result) {
  if (WIFEXITED(status)) {
    result->outcome = ProcessOutcome::Exited;
    result->exitCode = WEXITSTATUS(status);
  } else {
    result->outcome = ProcessOutcome::Signalled;
  }
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty() || argv[0].empty()) return result;

  int out_pipe[2] = {-1, -1};
  if (options.captureOutput && pipe2(out_pipe, O_CLOEXEC) != 0) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.captureOutput) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (options.stderrToOutput) posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Descriptors another library opened without close-on-exec stay with us too.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGHUP);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  // Under the exit's lock: a run is either seen by EndAllChildProcesses or
  // never starts.
  // A program meant to outlive its wait (a viewer) is not one to end at exit.
  const bool ours = !options.detachOnTimeout;
  std::unique_lock<std::mutex> starting(LiveRuns().mu);
  const int rc = LiveRuns().ending.load() ? ECANCELED : posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  if (rc == 0 && ours) LiveRuns().groups.insert(pid);
  starting.unlock();
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (options.captureOutput) close(out_pipe[1]);
  if (rc != 0) {
    if (options.captureOutput) close(out_pipe[0]);
    return result;
  }

  const auto deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
  bool ended = false;
  bool cancelled = false;
  bool out_open = options.captureOutput;
  while (!ended) {
    if (ThreadCancelled() || (ours && LiveRuns().ending.load())) {
      cancelled = true;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    if (out_open) {
      pollfd pfd{out_pipe[0], POLLIN, 0};
      if (poll(&pfd, 1, static_cast<int>(left < 50 ? left : 50)) > 0)
        out_open = ReadSome(out_pipe[0], options.maxOutputBytes, &result.output);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(left < 10 ? left : 10));
    }
    ended = HasEnded(pid);
  }
  if (ended && out_open) {
    // What the program wrote before it ended is in the pipe already. A pipe
    // still open after that is held by something it started (a helper left
    // in the background); waiting for it would block until the deadline.
    out_open = DrainReady(out_pipe[0], options.maxOutputBytes, &result.output);
    if (out_open) {
      kill(-pid, SIGKILL);
      DrainReady(out_pipe[0], options.maxOutputBytes, &result.output);
    }
  }
  if (options.captureOutput) close(out_pipe[0]);
  int status = 0;
  if (ended) {
    Unregister(pid);
    if (WaitExited(pid, &status, true)) Finish(status, &result);
    return result;
  }
  result.outcome = cancelled ? ProcessOutcome::Cancelled : ProcessOutcome::TimedOut;
  if (options.detachOnTimeout && !cancelled) {
    Unregister(pid);
    std::thread([pid] {
      int s = 0;
      WaitExited(pid, &s, true);
    }).detach();
  } else {
    kill(-pid, SIGKILL);
    Unregister(pid);
    WaitExited(pid, &status, true);
  }
  return result;
}

int KillChildrenInOwnGroup() {
  const pid_t self = getpid();
  const pid_t group = getpgrp();
  std::set<pid_t> signalled;
  // Again while a new one turns up: a process may fork between the listing
  // and the kill. Their parents reap them (libmpv waits for its own).
  for (int round = 0; round < 5; ++round) {
    const std::vector<ProcEntry> all = ListProcesses();
    std::multimap<pid_t, pid_t> children;
    for (const ProcEntry& e : all) children.emplace(e.parent, e.pid);
    std::vector<pid_t> doomed;
    for (const ProcEntry& e : all)
      if (e.parent == self && e.group == group) doomed.push_back(e.pid);
    // Their descendants, listed before any of them dies and leaves its
    // children to another parent.
    for (size_t i = 0; i < doomed.size(); ++i) {
      const auto range = children.equal_range(doomed[i]);
      for (auto it = range.first; it != range.second; ++it) doomed.push_back(it->second);
    }
    bool fresh = false;
    for (const pid_t pid : doomed) {
      if (kill(pid, SIGKILL) == 0) fresh = signalled.insert(pid).second || fresh;
    }
    if (!fresh) break;
  }
  return static_cast<int>(signalled.size());
}

namespace {

int KillRuns(bool last) {
  int signalled = 0;
  {
    Runs& r = LiveRuns();
    std::lock_guard<std::mutex> lock(r.mu);
    if (last) r.ending.store(true);
    for (const pid_t pid : r.groups)
      if (kill(-pid, SIGKILL) == 0) ++signalled;
  }
  return signalled + KillChildrenInOwnGroup();
}

}  // namespace

int KillRunningProcesses() { return KillRuns(false); }
int EndAllChildProcesses() { return KillRuns(true); }
