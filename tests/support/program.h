// The built program started as a user starts it, for the tests that run the
// whole program under Xvfb.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tests/support/wait.h"

extern char** environ;

namespace testprog {

// A copy of the program in a folder of its own: its settings file lies
// beside it, so no test reads another's.
inline std::string CopyProgram() {
  const std::string dir = testenv::MakeTempDir("prog");
  const char* bin = std::getenv("TB_BINARY_DIR");
  EXPECT_NE(bin, nullptr);
  EXPECT_EQ(testenv::Run(std::string("cp '") + (bin ? bin : ".") + "/tallowbrine' '" + dir + "/'"), 0);
  return dir;
}

// Starts argv[0] with this environment; -1 when it could not be started.
inline pid_t Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ), 0);
  return pid;
}

// The exit code (128 + the signal for one killed), or -1 when the process
// is still alive at the wait bound: a fault, so it is killed then.
inline int WaitExit(pid_t pid) {
  int status = 0;
  if (!testenv::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, testenv::kWaitBound,
                          std::chrono::milliseconds(20))) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits for what the program shows from outside it (its windows, its
// files, its speech capture): looked at every 50 ms, not every millisecond.
template <typename Done>
bool WaitFor(Done done) {
  return testenv::WaitUntil([&] { return static_cast<bool>(done()); }, testenv::kWaitBound,
                            std::chrono::milliseconds(50));
}

}  // namespace testprog
