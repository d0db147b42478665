// The built program's YouTube dialog under Xvfb, from the keyboard and read
// through the accessibility bus (atspi_youtube.py): a search answered by a
// fake yt-dlp installed as the private copy, a play from the cache, a
// download, Escape, an enlarged window and the cache cleared from the Help
// menu. Nothing leaves the machine: every service points at a closed port.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/crypto/protect.h"
#include "platform/desktop/process.h"
#include "platform/desktop/profile.h"
#include "tests/support/http_server.h"
#include "tests/support/fake_ytdlp.h"
#include "tests/support/program.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"

// Last: its macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>

namespace {

using testprog::CopyProgram;

// Started, and its window up; -1 when either fails.
pid_t StartProgram(const std::string& dir) {
  const pid_t pid = testprog::Spawn({dir + "/tallowbrine"});
  if (pid <= 0 || !testenv::WaitUntil([] { return testx11::HasWindow("Tallowbrine"); })) return -1;
  return pid;
}

// SIGTERM closes the window as any other way out does; the exit code.
int EndProgram(pid_t pid) {
  kill(pid, SIGTERM);
  return testprog::WaitExit(pid);
}

ProcessResult RunScript(const std::string& name, const std::string& argument) {
  ProcessOptions run;
  run.captureOutput = true;
  run.stderrToOutput = true;
  run.timeoutMs = 300000;
  return RunProcess({"/usr/bin/python3", testenv::SourceDir() + "/tests/youtube/" + name, argument}, run);
}

TEST(YouTubeProgram, SearchPlayFromCacheDownloadAndClearFromTheKeyboard) {
  // Held for the whole test: an X server resets when its last client leaves
  // and then refuses whoever connects meanwhile (here, the program).
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const std::string dir = CopyProgram();
  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
  const std::string capture = dir + "/speech.txt";
  testenv::ScopedEnv speech("TALLOWBRINE_SPEECH", ("file:" + capture).c_str());

  // The private copy is where the program looks first.
  const std::string data = std::string(std::getenv("XDG_DATA_HOME")) + "/Tallowbrine";
  ASSERT_EQ(testenv::Run("mkdir -p '" + data + "/YouTubeCache'"), 0);
  testenv::FakeYtdlpOptions options;
  // A search answers as many results as it asks for, up to 120.
  options.beforeFile =
      "q=''; for a in \"$@\"; do q=\"$a\"; done\n"
      "case \"$q\" in ytsearch*) n=${q#ytsearch}; n=${n%%:*}; [ \"$n\" -gt 120 ] && n=120; i=0\n"
      "  while [ $i -lt $n ]; do printf '{\"id\": \"v%03d\", \"title\": \"Title %d\", \"channel\": \"C\"}\\n' $i $i;"
      " i=$((i+1)); done;; esac\n";
  options.fileExtension = "m4a";
  testenv::FakeYtdlp fake(options);
  ASSERT_EQ(testenv::Run("cp '" + fake.path() + "' '" + data + "/yt-dlp'"), 0);
  const std::string cached = data + "/YouTubeCache/yt-v000.m4a";
  ASSERT_EQ(testenv::Run("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=frequency=440:duration=30' -ac 2 -c:a aac '" +
                         cached + "'"),
            0);
  ASSERT_TRUE(testenv::WriteFile(data + "/YouTubeCache/yt-v000.v2", ""));

  const pid_t pid = StartProgram(dir);
  ASSERT_GT(pid, 0);

  const ProcessResult r = RunScript("atspi_youtube.py", capture);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("count: Removed 1 cached files."), std::string::npos) << r.output;
  const std::string spoken = testenv::ReadFile(capture);
  EXPECT_NE(spoken.find("Searching"), std::string::npos) << spoken;

  // The playing file stayed; its marker went; the download is in Downloads.
  EXPECT_TRUE(testenv::Exists(cached));
  EXPECT_FALSE(testenv::Exists(data + "/YouTubeCache/yt-v000.v2"));
  EXPECT_TRUE(testenv::Exists(std::string(std::getenv("HOME")) + "/Downloads/Tallowbrine/YouTube/Title 0.m4a"));

  EXPECT_EQ(EndProgram(pid), 0);
  XCloseDisplay(display);
}

// Five seconds after start the updater installs the release server's copy
// (feed, checksum file and build on loopback HTTPS); Help > Test YouTube
// playback then names that copy and its version, read from its box.
TEST(YouTubeProgram, TheUpdatersCopyIsInstalledAfterStartAndTheSelfTestNamesIt) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const std::string dir = CopyProgram();
  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
  const std::string data = std::string(std::getenv("XDG_DATA_HOME")) + "/Tallowbrine";
  const std::string copy = data + "/yt-dlp";
  std::remove(copy.c_str());

  testhttp::TestCertificate cert;
  ASSERT_TRUE(testhttp::MakeSelfSignedCertificate(testenv::MakeTempDir("tls"), &cert));
  testhttp::HttpServer server;
  ASSERT_TRUE(server.StartTls(cert.certFile, cert.keyFile));
  const std::string tool = "#!/bin/sh\necho 2099.01.01\n";
  const std::string toolFile = testenv::MakeTempDir("tool") + "/yt-dlp_linux";
  ASSERT_TRUE(testenv::WriteFile(toolFile, tool));
  const std::string release = "/yt-dlp/yt-dlp/releases/download/2099.01.01/";
  server.Handle("/repos/yt-dlp/yt-dlp/releases/latest", testhttp::Respond(200, "{\n  \"tag_name\": \"2099.01.01\"\n}"));
  server.Handle(release + "SHA2-256SUMS", testhttp::Respond(200, Sha256File(toolFile) + "  yt-dlp_linux\n"));
  server.Handle(release + "yt-dlp_linux", testhttp::Respond(200, tool));
  const std::string base = "https://127.0.0.1:" + std::to_string(server.Port());
  testenv::ScopedEnv api("TALLOWBRINE_SERVICE_RELEASEAPI", base.c_str());
  testenv::ScopedEnv download("TALLOWBRINE_SERVICE_RELEASEDOWNLOAD", base.c_str());
  testenv::ScopedEnv ca("TALLOWBRINE_TEST_CA_FILE", cert.certFile.c_str());

  const pid_t pid = StartProgram(dir);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(testenv::WaitUntil([&] { return access(copy.c_str(), X_OK) == 0; }));
  EXPECT_EQ(testenv::ReadFile(copy), tool);

  const ProcessResult r = RunScript("atspi_ytdlp_test.py", copy);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Path: " + copy + "\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Version: 2099.01.01\n"), std::string::npos) << r.output;
  EXPECT_EQ(EndProgram(pid), 0);
  EXPECT_EQ(profile::ReadString(dir + "/Tallowbrine.ini", "YouTube", "YtdlpVersion", ""), "2099.01.01");
  server.Stop();
  XCloseDisplay(display);
}

}  // namespace
