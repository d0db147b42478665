// The heartbeat under the real toolkit: a held user-interface thread shows as
// a late beat, seen from another thread while it lasts and kept after it.
#include <gtest/gtest.h>

#include <thread>

#include "platform/desktop/heartbeat.h"
#include "platform/desktop/heartbeat_ui.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/wx_test_env.h"

namespace {

constexpr int kBoundMs = 2000;

bool PumpBeats(std::uint64_t more) {
  const std::uint64_t until = heartbeat::Read().beats + more;
  return testenv::PumpUntil([&] { return heartbeat::Read().beats >= until; });
}

TEST(Heartbeat, AHeldThreadIsSeenWhileHeldAndKeptAfterwards) {
  heartbeat::StartHeartbeat();
  ASSERT_TRUE(PumpBeats(3));
  heartbeat::ResetWorst();
  ASSERT_TRUE(PumpBeats(3));
  EXPECT_LT(heartbeat::Read().worstLateMs, kBoundMs);

  // This thread is the toolkit's: holding it here is an event that does not return.
  testenv::Gate seen;
  std::thread watcher([&] {
    testenv::WaitUntil([] { return heartbeat::Read().worstLateMs > kBoundMs; });
    seen.Open();
  });
  EXPECT_TRUE(seen.Wait());
  watcher.join();
  ASSERT_TRUE(PumpBeats(2));
  EXPECT_GT(heartbeat::Read().worstLateMs, kBoundMs);
}

TEST(Heartbeat, TheEnvironmentNamesAFileTheWatcherKeepsCurrent) {
  {
    testenv::ScopedEnv unset("TALLOWBRINE_HEARTBEAT", nullptr);
    EXPECT_EQ(heartbeat::FileFromEnvironment(), "");
  }
  for (const char* bad : {"", "file:", "/tmp/x", "beat:/tmp/x"}) {
    testenv::ScopedEnv env("TALLOWBRINE_HEARTBEAT", bad);
    EXPECT_EQ(heartbeat::FileFromEnvironment(), "") << bad;
  }
  const std::string path = testenv::MakeTempDir("beat") + "/beats";
  testenv::ScopedEnv env("TALLOWBRINE_HEARTBEAT", ("file:" + path).c_str());
  EXPECT_EQ(heartbeat::FileFromEnvironment(), path);
  EXPECT_EQ(heartbeat::ReadFile(path).beats, 0u);  // no file yet
  heartbeat::StartHeartbeatFromEnvironment();
  const std::uint64_t first = [&] {
    testenv::PumpUntil([&] { return heartbeat::ReadFile(path).beats > 0; });
    return heartbeat::ReadFile(path).beats;
  }();
  ASSERT_GT(first, 0u);
  EXPECT_TRUE(testenv::PumpUntil([&] { return heartbeat::ReadFile(path).beats > first; }));
}

}  // namespace
