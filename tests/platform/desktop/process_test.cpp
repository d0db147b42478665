#include "platform/desktop/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

}  // namespace
