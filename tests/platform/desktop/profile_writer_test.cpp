// The settings file written behind: reads at once from the copy, the file
// replaced by the newest state.
#include "platform/desktop/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/platform/desktop/profile_scratch.h"
#include "tests/support/test_env.h"

using profiletest::Scratch;

// Written behind: every read sees the writes before it at once, the file
// gets the newest state whole, and once the writer is done the file is the
// truth again (another program's edit is read).
TEST(ProfileWriteBehind, ReadsSeeWritesAtOnceAndTheFileGetsTheNewestWhole) {
  const std::string p = Scratch("[Keep]\nold=1\n", false);
  profile::WriteBehind(p);
  std::thread other([&] {
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(profile::WriteString(p, "Other", "n", std::to_string(i)));
  });
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(profile::WriteString(p, "Count", "n", std::to_string(i)));
    ASSERT_EQ(profile::ReadInt(p, "Count", "n", -1), i);
  }
  other.join();
  {
    profile::Batch batch(p);
    for (int i = 0; i < 1000; ++i) profile::WriteString(p, "Many", "k" + std::to_string(i), "v");
  }
  EXPECT_EQ(profile::ReadString(p, "Many", "k999", ""), "v");
  profile::FlushWrites();
  const std::string file = testenv::ReadFile(p);
  for (const char* part : {"[Keep]\nold=1\n", "[Other]\nn=199\n", "[Count]\nn=199\n", "[Many]\nk0=v\n", "\nk999=v\n"})
    EXPECT_NE(file.find(part), std::string::npos) << part << file;

  testenv::WriteFile(p, "[Keep]\nold=2\n");
  EXPECT_EQ(profile::ReadInt(p, "Keep", "old", 0), 2);
  ASSERT_TRUE(profile::WriteString(p, "Keep", "new", "3"));
  profile::FlushWrites();
  EXPECT_EQ(testenv::ReadFile(p), "[Keep]\nold=2\nnew=3\n");
}


// While the copy is held every read comes from the one read of the file,
// writes included; once let go, reads see the file again.
TEST(ProfileWriteBehind, AHeldCopyServesTheReadsUntilLetGo) {
  const std::string p = Scratch("[Playback]\nVolume=1\n", false);
  profile::WriteBehind(p);
  profile::HoldCopy();
  EXPECT_EQ(profile::ReadInt(p, "Playback", "Volume", 0), 1);
  testenv::WriteFile(p, "[Playback]\nVolume=7\n");  // another program's edit meanwhile
  EXPECT_EQ(profile::ReadInt(p, "Playback", "Volume", 0), 1);
  ASSERT_TRUE(profile::WriteString(p, "Playback", "Rate", "2"));
  EXPECT_EQ(profile::ReadInt(p, "Playback", "Rate", 0), 2);
  profile::FlushWrites();
  profile::LetCopyGo();
  EXPECT_EQ(testenv::ReadFile(p), "[Playback]\nVolume=1\nRate=2\n");
  testenv::WriteFile(p, "[Playback]\nVolume=9\n");
  EXPECT_EQ(profile::ReadInt(p, "Playback", "Volume", 0), 9);
}

