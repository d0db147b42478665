#include "platform/desktop/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/test_env.h"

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

TEST(RunProcess, TimeLimitKillsTheWholeGroup) {
  const std::string pids = testenv::MakeTempDir("proc") + "/pids";
  const auto start = std::chrono::steady_clock::now();
  ProcessOptions o;
  o.timeoutMs = 300;
  const ProcessResult r = RunProcess({"sh", "-c", "sleep 30 & echo $! > " + pids + "; wait"}, o);
  EXPECT_EQ(r.outcome, ProcessOutcome::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  const pid_t grandchild = std::stoi(testenv::ReadFile(pids));
  // Gone, or a zombie waiting for its new parent: never still sleeping.
  std::string stat;
  for (int i = 0; i < 50; ++i) {
    stat = testenv::ReadFile("/proc/" + std::to_string(grandchild) + "/stat");
    if (stat.empty() || stat.find(") Z") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(stat.empty() || stat.find(") Z") != std::string::npos) << stat;
}

TEST(RunProcess, DetachedProgramOutlivesTheTimeLimit) {
  const std::string dir = testenv::MakeTempDir("detach");
  ProcessOptions o;
  o.timeoutMs = 200;
  o.detachOnTimeout = true;
  const ProcessResult r = RunProcess({"sh", "-c", "sleep 0.6; touch " + dir + "/done"}, o);
  EXPECT_EQ(r.outcome, ProcessOutcome::TimedOut);
  for (int i = 0; i < 100 && !testenv::Exists(dir + "/done"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(testenv::Exists(dir + "/done"));
}

}  // namespace
