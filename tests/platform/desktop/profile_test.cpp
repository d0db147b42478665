// Batches of calls on one settings file: one rewrite, other threads wait.
#include "platform/desktop/profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/platform/desktop/profile_scratch.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

using profiletest::Scratch;

TEST(ProfileBatch, OneRewriteAndOtherThreadsWait) {
  const std::string p = Scratch("[S]\nk=0\n", false);
  std::string seen;
  std::atomic<pid_t> reader{0};
  std::atomic<bool> read{false};
  std::thread other;
  {
    profile::Batch batch(p);
    for (int i = 0; i < 300; ++i) profile::WriteString(p, "S", "k" + std::to_string(i), std::to_string(i));
    // Reads inside the batch see its writes; the file is untouched until the end.
    EXPECT_EQ(profile::ReadString(p, "S", "k299", ""), "299");
    EXPECT_EQ(testenv::ReadFile(p), "[S]\nk=0\n");
    other = std::thread([&] {
      reader = gettid();
      seen = profile::ReadString(p, "S", "k150", "none");
      read = true;
    });
    // Its read waits (asleep) for as long as the batch is open.
    EXPECT_TRUE(testenv::WaitUntil([&] { return read || (reader != 0 && testenv::ThreadSleeps(reader)); }));
    EXPECT_FALSE(read);
    profile::WriteString(p, "S", "late", "1");
  }
  other.join();
  // The other thread could only read once the batch had been written.
  EXPECT_EQ(seen, "150");
  EXPECT_EQ(profile::ReadString(p, "S", "late", ""), "1");
}

