// The built program's YouTube dialog under Xvfb, from the keyboard and read
// through the accessibility bus (atspi_youtube.py): a search answered by a
// fake yt-dlp installed as the private copy, a play from the cache, a
// download, Escape, an enlarged window and the cache cleared from the Help
// menu. Nothing leaves the machine: every service points at a closed port.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/process.h"
#include "tests/support/fake_ytdlp.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"

// Last: its macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace {

std::string SearchLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "v%03d", i);
    lines += std::string("{\"id\": \"") + id + "\", \"title\": \"Title " + std::to_string(i) + "\", \"channel\": \"C\"}\n";
  }
  return lines;
}

TEST(YouTubeProgram, SearchPlayFromCacheDownloadAndClearFromTheKeyboard) {
  // Held for the whole test: an X server resets when its last client leaves
  // and then refuses whoever connects meanwhile (here, the program).
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const std::string dir = testenv::MakeTempDir("prog");
  const char* bin = std::getenv("TB_BINARY_DIR");
  ASSERT_NE(bin, nullptr);
  ASSERT_EQ(testenv::Run(std::string("cp '") + bin + "/tallowbrine' '" + dir + "/'"), 0);
  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
  const std::string capture = dir + "/speech.txt";
  testenv::ScopedEnv speech("TALLOWBRINE_SPEECH", ("file:" + capture).c_str());

  // The private copy is where the program looks first.
  const std::string data = std::string(std::getenv("XDG_DATA_HOME")) + "/Tallowbrine";
  ASSERT_EQ(testenv::Run("mkdir -p '" + data + "/YouTubeCache'"), 0);
  testenv::FakeYtdlpOptions options;
  options.output = SearchLines(50);
  options.fileExtension = "m4a";
  testenv::FakeYtdlp fake(options);
  ASSERT_EQ(testenv::Run("cp '" + fake.path() + "' '" + data + "/yt-dlp'"), 0);
  const std::string cached = data + "/YouTubeCache/yt-v000.m4a";
  ASSERT_EQ(testenv::Run("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=frequency=440:duration=30' -ac 2 -c:a aac '" +
                         cached + "'"),
            0);
  ASSERT_TRUE(testenv::WriteFile(data + "/YouTubeCache/yt-v000.v2", ""));

  const std::string program = dir + "/tallowbrine";
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  ASSERT_TRUE(testenv::WaitUntil([] { return testx11::HasWindow("Tallowbrine"); }));

  ProcessOptions run;
  run.captureOutput = true;
  run.stderrToOutput = true;
  run.timeoutMs = 300000;
  const ProcessResult r =
      RunProcess({"/usr/bin/python3", testenv::SourceDir() + "/tests/youtube/atspi_youtube.py", capture}, run);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("count: Removed 1 cached files."), std::string::npos) << r.output;
  const std::string spoken = testenv::ReadFile(capture);
  EXPECT_NE(spoken.find("Searching"), std::string::npos) << spoken;

  // The playing file stayed; its marker went; the download is in Downloads.
  EXPECT_TRUE(testenv::Exists(cached));
  EXPECT_FALSE(testenv::Exists(data + "/YouTubeCache/yt-v000.v2"));
  EXPECT_TRUE(testenv::Exists(std::string(std::getenv("HOME")) + "/Downloads/Tallowbrine/YouTube/Title 0.m4a"));

  kill(pid, SIGTERM);
  int status = 0;
  EXPECT_TRUE(testenv::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  XCloseDisplay(display);
}

}  // namespace
