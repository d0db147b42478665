// The program itself: Ctrl+Shift+P opens Podcasts, an episode download is
// started from the keyboard, and quitting while its body still arrives ends
// the program cleanly with no part file and no half episode left behind.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/text.h"
#include "core/database.h"
#include "platform/desktop/folders.h"
#include "tests/support/http_server.h"
#include "tests/support/program.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"

namespace {

bool Keys(const std::string& keys) { return testenv::Run("xdotool key --delay 80 " + keys) == 0; }

TEST(PodcastsProgram, CtrlShiftPOpensPodcastsAndQuittingMidDownloadLeavesNoPartFile) {
  testhttp::HttpServer server;
  ASSERT_TRUE(server.Start());
  server.Handle("/feed.xml", testhttp::Respond(200, "<rss><channel><title>Slow</title><item><title>Long talk</title>"
                                                    "<enclosure url=\"" + server.Url("/talk.mp3") +
                                                    "\" type=\"audio/mpeg\"/></item></channel></rss>"));
  // Part of the body, then nothing until the server stops.
  server.Handle("/talk.mp3", testhttp::StallAfterHeaders(600000, std::string(4000, 'a'), 1000000));

  const std::string dir = testprog::CopyProgram();
  desktop::SetExecutablePathForTesting(dir + "/tallowbrine");
  ASSERT_TRUE(Database::Open());
  ASSERT_GE(Database::InsertPodcastSubscription(L"Slow", Utf8ToWide(server.Url("/feed.xml")), L""), 1);
  Database::Close();
  desktop::SetExecutablePathForTesting("");
  const std::string downloads = dir + "/episodes";
  testenv::WriteFile(dir + "/Tallowbrine.ini", "[Downloads]\nPath=" + downloads + "\n");
  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
  const std::string capture = dir + "/speech.txt";
  testenv::ScopedEnv speech("TALLOWBRINE_SPEECH", ("file:" + capture).c_str());

  pid_t pid = testprog::Spawn({dir + "/tallowbrine"});
  ASSERT_GT(pid, 0);
  // A failed step below must not leave the program running.
  struct Reaper {
    pid_t& pid;
    ~Reaper() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaper{pid};
  ASSERT_TRUE(testprog::WaitFor([] { return testx11::HasWindow("Tallowbrine"); }));
  ASSERT_EQ(testenv::Run("xdotool search --sync --onlyvisible --name '^Tallowbrine$' windowfocus --sync"), 0);

  ASSERT_TRUE(Keys("ctrl+shift+p"));
  ASSERT_TRUE(testprog::WaitFor([] { return testx11::HasWindow("Podcasts"); }));
  ASSERT_EQ(testenv::Run("xdotool search --sync --onlyvisible --name '^Podcasts$' windowfocus --sync"), 0);
  // The caret row of the subscriptions, selected with Space; Enter loads it.
  ASSERT_TRUE(Keys("Home space Return"));
  ASSERT_TRUE(testprog::WaitFor([&] { return testenv::ReadFile(capture).find("1 episodes") != std::string::npos; }));
  ASSERT_TRUE(Keys("alt+d"));
  const std::string part = downloads + "/Long talk.mp3.part";
  struct stat st;
  ASSERT_TRUE(testprog::WaitFor([&] { return ::stat(part.c_str(), &st) == 0 && st.st_size == 4000; }));
  // Speech is written by its own thread, so it may land after the first bytes.
  EXPECT_TRUE(testprog::WaitFor([&] { return testenv::ReadFile(capture).find("Downloading") != std::string::npos; }));

  // Quit while the worker waits for the rest of the body.
  kill(pid, SIGTERM);
  EXPECT_EQ(testprog::WaitExit(pid), 0);
  pid = -1;
  EXPECT_FALSE(testenv::Exists(part));
  EXPECT_FALSE(testenv::Exists(downloads + "/Long talk.mp3"));
  // A download that ends at shutdown is not announced.
  EXPECT_EQ(testenv::ReadFile(capture).find("Download failed"), std::string::npos);
}

}  // namespace
