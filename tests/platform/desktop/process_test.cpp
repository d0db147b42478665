#include "platform/desktop/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <vector>
#include <string>
#include <thread>

#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

ProcessOptions Capture(int timeoutMs = 10000) {
  ProcessOptions o;
  o.captureOutput = true;
  o.timeoutMs = timeoutMs;
  return o;
}

TEST(RunProcess, ExitCodesOutputAndNoShell) {
  ProcessResult r = RunProcess({"sh", "-c", "printf 'a b'; exit 3"}, Capture());
  EXPECT_EQ(r.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.output, "a b");
  // Arguments are passed as they are: no shell sees the metacharacters.
  r = RunProcess({"printf", "%s", "$(id); `id` | x > y"}, Capture());
  EXPECT_EQ(r.output, "$(id); `id` | x > y");
  EXPECT_EQ(RunProcess({"/nonexistent/program"}).outcome, ProcessOutcome::SpawnFailed);
  EXPECT_EQ(RunProcess({}).outcome, ProcessOutcome::SpawnFailed);
}

TEST(RunProcess, StdinIsEmptyAndOurDescriptorsStayHome) {
  EXPECT_EQ(RunProcess({"cat"}, Capture(5000)).output, "");  // /dev/null, so cat ends at once
  const int leaked = dup2(open("/dev/null", O_RDONLY), 57);  // no close-on-exec on purpose
  ASSERT_EQ(leaked, 57);
  const ProcessResult r = RunProcess({"sh", "-c", "ls /proc/$$/fd"}, Capture());
  close(57);
  EXPECT_EQ(r.output.find("57"), std::string::npos) << r.output;
}

TEST(RunProcess, StandardErrorJoinsTheOutputInWriteOrder) {
  // One pipe for both: the output holds the writes in the order they were made.
  ProcessOptions o = Capture();
  o.stderrToOutput = true;
  ProcessResult r = RunProcess(
      {"sh", "-c", "printf out1; printf err1 >&2; printf out2; printf 'err2\\n' >&2; printf end"}, o);
  EXPECT_EQ(r.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(r.output, "out1err1out2err2\nend");

  // Without the option standard error is not captured.
  r = RunProcess({"sh", "-c", "printf out; printf err >&2"}, Capture());
  EXPECT_EQ(r.output, "out");
}

TEST(RunProcess, AHelperLeftHoldingTheOutputIsKilledWhenTheProgramEnds) {
  const std::string pid_file = testenv::MakeTempDir("helper") + "/pid";
  ProcessOptions o = Capture(600000);
  o.stderrToOutput = true;
  // Only the helper holds the pipe once the shell has exited; the run must
  // end then, long before its deadline.
  std::atomic<bool> done{false};
  ProcessResult r;
  std::thread runner([&] {
    r = RunProcess({"sh", "-c", "sleep 1000 & echo $! > " + pid_file + "; echo $!; echo last >&2; exit 4"}, o);
    done = true;
  });
  const bool finished = testenv::WaitUntil([&] { return done.load(); });
  if (!finished) {
    // End the helper so that the run returns and the runner can be joined.
    const std::string left = testenv::ReadFile(pid_file);
    if (!left.empty()) kill(std::stoi(left), SIGKILL);
  }
  runner.join();
  ASSERT_TRUE(finished) << "the run waited for the helper that held its pipe";
  EXPECT_EQ(r.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(r.exitCode, 4);
  const size_t line = r.output.find('\n');
  ASSERT_NE(line, std::string::npos) << r.output;
  EXPECT_EQ(r.output.substr(line), "\nlast\n");
  const pid_t helper = std::stoi(r.output.substr(0, line));
  ASSERT_GT(helper, 1);
  // Gone, or a zombie waiting for its new parent: never still sleeping.
  const std::string stat_path = "/proc/" + std::to_string(helper) + "/stat";
  std::string stat;
  EXPECT_TRUE(testenv::WaitUntil([&] {
    if (kill(helper, 0) != 0 && errno == ESRCH) return true;
    stat = testenv::ReadFile(stat_path);
    return stat.find(") Z") != std::string::npos;
  })) << stat;
}

TEST(RunProcess, TimeLimitKillsTheWholeGroup) {
  const std::string pids = testenv::MakeTempDir("proc") + "/pids";
  ProcessOptions o;
  // Time enough for the shell to start its child on a busy machine; the
  // child would sleep far longer, so only the limit ends the run.
  o.timeoutMs = 2000;
  const ProcessResult r = RunProcess({"sh", "-c", "sleep 300 & echo $! > " + pids + "; wait"}, o);
  EXPECT_EQ(r.outcome, ProcessOutcome::TimedOut);
  const std::string pid = testenv::ReadFile(pids);
  ASSERT_FALSE(pid.empty()) << "the shell had not started its child within the time limit";
  const std::string grandchild = "/proc/" + std::to_string(std::stoi(pid)) + "/stat";
  // Gone, or a zombie waiting for its new parent: never still sleeping.
  std::string stat;
  EXPECT_TRUE(testenv::WaitUntil([&] {
    stat = testenv::ReadFile(grandchild);
    return stat.empty() || stat.find(") Z") != std::string::npos;
  })) << stat;
}

TEST(RunProcess, DetachedProgramOutlivesTheTimeLimit) {
  const std::string dir = testenv::MakeTempDir("detach");
  ProcessOptions o;
  o.timeoutMs = 200;
  o.detachOnTimeout = true;
  const ProcessResult r = RunProcess({"sh", "-c", "sleep 0.6; touch " + dir + "/done"}, o);
  EXPECT_EQ(r.outcome, ProcessOutcome::TimedOut);
  EXPECT_TRUE(testenv::WaitUntil([&] { return testenv::Exists(dir + "/done"); }));
}

// Gone, or a zombie waiting for its new parent: never still running.
bool Ended(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  return testenv::ReadFile("/proc/" + std::to_string(pid) + "/stat").find(") Z") != std::string::npos;
}

std::vector<pid_t> Pids(const std::string& file) {
  std::vector<pid_t> pids;
  std::istringstream in(testenv::ReadFile(file));
  for (long pid; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
  return pids;
}

// A tool that hangs, with two children that keep its output open: what the
// cache fill or a download meets when yt-dlp hangs on the network.
const char kHungTool[] = "echo $$ >> \"$0\"; sleep 600 & echo $! >> \"$0\"; sleep 600 & echo $! >> \"$0\"; wait";

TEST(ExitKills, ARunThatHangsEndsAtOnceWithItsWholeGroup) {
  const std::string pids = testenv::MakeTempDir("hung") + "/pids";
  std::atomic<bool> done{false};
  ProcessResult r;
  std::thread runner([&] {
    r = RunProcess({"sh", "-c", kHungTool, pids}, Capture(600000));
    done = true;
  });
  ASSERT_TRUE(testenv::WaitUntil([&] { return Pids(pids).size() == 3; }));
  // Runs that may be left to go on (document viewers) are not ours to end:
  // one past its time-out, one still within it.
  const std::string viewer = testenv::MakeTempDir("viewer") + "/pid";
  ProcessOptions detached;
  detached.timeoutMs = 1;
  detached.detachOnTimeout = true;
  RunProcess({"sh", "-c", "echo $$ >> \"$0\"; exec sleep 600", viewer}, detached);
  ASSERT_TRUE(testenv::WaitUntil([&] { return Pids(viewer).size() == 1; }));
  detached.timeoutMs = 600000;
  std::thread waiting([&] { RunProcess({"sh", "-c", "echo $$ >> \"$0\"; exec sleep 600", viewer}, detached); });
  ASSERT_TRUE(testenv::WaitUntil([&] { return Pids(viewer).size() == 2; }));

  EXPECT_GE(KillRunningProcesses(), 1);
  const bool returned = testenv::WaitUntil([&] { return done.load(); });
  if (!returned)
    for (const pid_t pid : Pids(pids)) kill(pid, SIGKILL);
  runner.join();
  ASSERT_TRUE(returned);
  EXPECT_EQ(r.outcome, ProcessOutcome::Signalled);
  for (const pid_t pid : Pids(pids)) EXPECT_TRUE(testenv::WaitUntil([&] { return Ended(pid); })) << pid;
  for (const pid_t kept : Pids(viewer)) {
    EXPECT_FALSE(Ended(kept));
    kill(kept, SIGKILL);
  }
  waiting.join();
}

// A library that starts a tool itself (libmpv's yt-dlp hook) leaves it in
// our process group, with whatever it started.
TEST(ExitKills, ChildrenALibraryStartedInOurGroupGoWithTheirDescendants) {
  const std::string pids = testenv::MakeTempDir("library") + "/pids";
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", kHungTool, pids.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  ASSERT_TRUE(testenv::WaitUntil([&] { return Pids(pids).size() == 3; }));
  EXPECT_EQ(KillChildrenInOwnGroup(), 3);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);  // the library reaps its own
  EXPECT_TRUE(WIFSIGNALED(status));
  for (const pid_t pid : Pids(pids)) EXPECT_TRUE(testenv::WaitUntil([&] { return Ended(pid); })) << pid;
}

// The last call, at the end of the process: a run still waiting ends, and
// none starts after it. In a child of its own, since it holds for the process.
TEST(ExitKills, AfterTheLastCallNoRunStarts) {
  const pid_t child = fork();
  if (child == 0) {
    const std::string pids = testenv::MakeTempDir("last") + "/pids";
    ProcessResult r;
    std::thread runner([&] { r = RunProcess({"sh", "-c", kHungTool, pids}, Capture(600000)); });
    if (!testenv::WaitUntil([&] { return Pids(pids).size() == 3; })) _exit(2);
    EndAllChildProcesses();
    runner.join();
    if (r.outcome != ProcessOutcome::Cancelled && r.outcome != ProcessOutcome::Signalled) _exit(3);
    if (RunProcess({"true"}).outcome != ProcessOutcome::SpawnFailed) _exit(4);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
