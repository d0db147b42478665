// The built program under Xvfb against servers on 127.0.0.1 that answer
// badly: the window is up and answers keys while an item opens, and a
// termination signal ends the program cleanly even with a failure box open.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/program.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"

namespace {

using namespace std::chrono_literals;

using testprog::Spawn;
using testprog::WaitExit;

int CountTitled(const std::string& title) {
  int n = 0;
  for (const std::string& t : testx11::WindowTitles()) n += t == title;
  return n;
}

// The main window and a box captioned like it.
bool BoxShown() { return CountTitled("Tallowbrine") >= 2; }

class ProgramAgainstServer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testprog::CopyProgram();
    runtime_ = std::make_unique<testenv::ScopedEnv>("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
    speech_ = std::make_unique<testenv::ScopedEnv>("TALLOWBRINE_SPEECH", ("file:" + dir_ + "/speech.txt").c_str());
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    testenv::WaitUntil([] { return !testx11::HasWindow("Tallowbrine"); });
    server_.Stop();
  }
  // Starts the program with a playlist of one URL of the server.
  void StartWith(const std::string& path) {
    // The playlist is saved only when the user asked for the state to be kept.
    testenv::WriteFile(dir_ + "/Tallowbrine.ini", "[Playback]\nRememberState=1\n");
    const std::string m3u = dir_ + "/list.m3u";
    testenv::WriteFile(m3u, "#EXTM3U\n" + server_.Url(path) + "\n");
    pid_ = Spawn({dir_ + "/tallowbrine", m3u});
  }
  void ExpectCleanExitOnSignal() {
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    EXPECT_EQ(WaitExit(pid_), 0);
    pid_ = -1;
    // The shutdown sequence saved the settings and the playlist.
    const std::string ini = testenv::ReadFile(dir_ + "/Tallowbrine.ini");
    EXPECT_NE(ini.find(server_.Url("/")), std::string::npos) << ini.substr(0, 2000);
  }

  std::string dir_;
  testhttp::HttpServer server_;
  std::unique_ptr<testenv::ScopedEnv> runtime_;
  std::unique_ptr<testenv::ScopedEnv> speech_;
  pid_t pid_ = -1;
};

TEST_F(ProgramAgainstServer, TheWindowIsUpWhileATricklingServerHoldsTheOpen) {
  // Headers a byte at a time, for as long as the client stays.
  auto trickling = std::make_shared<std::atomic<int>>(0);
  auto gaveUp = std::make_shared<std::atomic<bool>>(false);
  server_.Handle("/slow", [trickling, gaveUp](const testhttp::Request&, testhttp::Connection& c) {
    ++*trickling;
    if (c.Send("HTTP/1.1 200 OK\r\nX-Slow: ")) {
      if (!testenv::WaitUntil([&] { return !c.Send("a") || !c.Wait(50); })) gaveUp->store(true);
    }
    --*trickling;
  });
  StartWith("/slow");
  ASSERT_TRUE(testenv::WaitUntil([] { return testx11::HasWindow("Tallowbrine"); }));
  // The window came while the server still held the open.
  EXPECT_FALSE(gaveUp->load());
  EXPECT_TRUE(testenv::WaitUntil([&] { return trickling->load() == 1; }));
  // A key is answered while the open waits for the server: the open runs
  // off the user-interface thread.
  ASSERT_EQ(testenv::Run("xdotool key h"), 0);
  EXPECT_TRUE(testenv::WaitUntil([&] { return testenv::ReadFile(dir_ + "/speech.txt").find("Shuffle on") != std::string::npos; }));
  EXPECT_EQ(trickling->load(), 1);
  // The open's deadline ends it with the failure box, and the signal sent
  // meanwhile ends the box and the program.
  ExpectCleanExitOnSignal();
  EXPECT_FALSE(gaveUp->load());
}

TEST_F(ProgramAgainstServer, ASignalEndsTheFailureBoxAndThenTheProgram) {
  StartWith("/missing.mp3");  // 404
  ASSERT_TRUE(testenv::WaitUntil(&BoxShown)) << testx11::WindowTitles().size();
  ExpectCleanExitOnSignal();
  EXPECT_FALSE(testx11::HasWindow("Tallowbrine"));
}

}  // namespace
