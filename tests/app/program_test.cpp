// The built program as a user meets it: started under Xvfb with the speech
// capture, read through the accessibility bus, handed files by a second
// start, and ended by every way out with exit code 0.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/handoff.h"
#include "app/main_window.h"
#include "base/text.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/process.h"
#include "platform/desktop/single_instance.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A copy of the program in a folder of its own: its settings file lies beside it.
std::string CopyProgram() {
  const std::string dir = testenv::MakeTempDir("prog");
  const char* bin = std::getenv("TB_BINARY_DIR");
  EXPECT_NE(bin, nullptr);
  EXPECT_EQ(testenv::Run(std::string("cp '") + bin + "/tallowbrine' '" + dir + "/'"), 0);
  return dir;
}

pid_t Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ), 0);
  return pid;
}

// The limits below only bound a test that fails; every wait ends on its condition.
int WaitExit(pid_t pid, std::chrono::milliseconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

template <typename Done>
bool WaitFor(Done done) {
  return testenv::WaitUntil([&] { return static_cast<bool>(done()); }, testenv::kWaitBound, 50ms);
}

bool WindowShown() { return testx11::HasWindow("Tallowbrine"); }
bool WindowGone() { return !testx11::HasWindow("Tallowbrine"); }

// Runs one of the accessibility scripts beside this test against the running program.
ProcessResult RunAtspiScript(const std::string& name) {
  ProcessOptions options;
  options.captureOutput = true;
  options.timeoutMs = 120000;
  return RunProcess({"/usr/bin/python3", testenv::SourceDir() + "/tests/app/" + name}, options);
}

// --- the program alone ---------------------------------------------------------

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = CopyProgram();
    // A runtime folder of its own, so this copy is the first instance.
    runtime_ = std::make_unique<testenv::ScopedEnv>("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
    capture_ = dir_ + "/speech.txt";
    speech_ = std::make_unique<testenv::ScopedEnv>("TALLOWBRINE_SPEECH", ("file:" + capture_).c_str());
    exits_at_start_ = CountExitLines();
    pid_ = Spawn({dir_ + "/tallowbrine"});
    ASSERT_TRUE(WaitFor(&WindowShown));
    // Started: the screen reader sees the panel focused, and keys reach it.
    const ProcessResult focus = RunAtspiScript("atspi_focus.py");
    ASSERT_EQ(focus.exitCode, 0) << focus.output;
  }
  void TearDown() override {
    if (pid_ > 0 && kill(pid_, 0) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    WaitFor(&WindowGone);
  }
  std::string Log() const { return testenv::ReadFile(WideToUtf8(GetLocalDataFolderForTest()) + "/tallowbrine.log"); }
  static std::wstring GetLocalDataFolderForTest() {
    const char* data = std::getenv("XDG_DATA_HOME");
    return Utf8ToWide(std::string(data ? data : "") + "/Tallowbrine");
  }
  void ExpectCleanExit(const char* how) {
    EXPECT_EQ(WaitExit(pid_), 0) << how;
    pid_ = -1;
    EXPECT_EQ(CountExitLines(), exits_at_start_ + 1) << how;  // the shutdown sequence ran
  }
  std::size_t CountExitLines() const {
    const std::string log = Log();
    std::size_t n = 0;
    for (std::size_t at = log.find("[EXIT] Tallowbrine logger stopped"); at != std::string::npos;
         at = log.find("[EXIT] Tallowbrine logger stopped", at + 1)) {
      ++n;
    }
    return n;
  }

  std::string dir_;
  std::string capture_;
  std::unique_ptr<testenv::ScopedEnv> runtime_;
  std::unique_ptr<testenv::ScopedEnv> speech_;
  pid_t pid_ = -1;
  std::size_t exits_at_start_ = 0;
};

TEST_F(Program, ScreenReaderSeesFrameMenusShortcutsFocusAndStatus) {
  const ProcessResult r = RunAtspiScript("atspi_smoke.py");
  EXPECT_EQ(r.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  kill(pid_, SIGTERM);
  ExpectCleanExit("SIGTERM");
}

TEST_F(Program, ATextPromptIsADialogNamedByItsCaption) {
  ASSERT_EQ(testenv::Run("xdotool key ctrl+u"), 0);
  const ProcessResult r = RunAtspiScript("atspi_dialog_buttons.py");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // GTK gives a wx dialog the role of a frame; the screen reader must hear "dialog".
  EXPECT_EQ(r.output.rfind("dialog\n", 0), 0u) << r.output;
  EXPECT_NE(r.output.find("\nOK\n"), std::string::npos) << r.output;
  ASSERT_EQ(testenv::Run("xdotool key Escape"), 0);
  kill(pid_, SIGTERM);
  ExpectCleanExit("SIGTERM");
}

TEST_F(Program, ShuffleKeySpeaksAndIsSavedThenFileExitEndsCleanly) {
  ASSERT_EQ(testenv::Run("xdotool key h"), 0);
  EXPECT_TRUE(WaitFor([this] { return !testenv::ReadFile(capture_).empty(); }));
  EXPECT_EQ(testenv::ReadFile(capture_), "! Shuffle on\n");
  ASSERT_EQ(testenv::Run("xdotool key alt+F4"), 0);  // File/Exit's key
  ExpectCleanExit("File/Exit");
  EXPECT_NE(testenv::ReadFile(dir_ + "/Tallowbrine.ini").find("\nShuffle=1\n"), std::string::npos);
}

bool TitleShowsAWav() {
  for (const std::string& t : testx11::WindowTitles()) {
    if (t == "Tallowbrine - a.wav") return true;
  }
  return false;
}

TEST_F(Program, ASecondStartHandsItsFileToTheRunningWindow) {
  const std::string media = testenv::MakeTempDir("handed");
  ASSERT_EQ(testenv::Run("ffmpeg -loglevel error -f lavfi -i anullsrc=r=8000:cl=mono -t 5 '" + media + "/a.wav'"), 0);
  ProcessOptions o;
  o.timeoutMs = 60000;
  const ProcessResult second = RunProcess({dir_ + "/tallowbrine", media + "/a.wav"}, o);
  EXPECT_EQ(second.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(second.exitCode, 0);
  // The batch plays it: the title names what plays.
  EXPECT_TRUE(WaitFor(&TitleShowsAWav)) << testx11::WindowTitles().size();
  kill(pid_, SIGTERM);
  ExpectCleanExit("SIGTERM");
}

TEST_F(Program, CloseButtonEndsCleanly) {
  ASSERT_TRUE(testx11::SendDeleteWindow("Tallowbrine"));
  ExpectCleanExit("close button");
  EXPECT_TRUE(testenv::Exists(dir_ + "/Tallowbrine.ini"));  // SaveSettings ran
}

TEST(ProgramStart, WithoutADisplayItEndsWithCodeOne) {
  const std::string dir = CopyProgram();
  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
  testenv::ScopedEnv display("DISPLAY", "");
  testenv::ScopedEnv wayland("WAYLAND_DISPLAY", "");
  ProcessOptions o;
  o.timeoutMs = 60000;
  const ProcessResult r = RunProcess({dir + "/tallowbrine"}, o);
  EXPECT_EQ(r.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(r.exitCode, 1);  // not wx's -1 (255)
}

TEST(ProgramStart, AWaylandSessionStillGetsAnX11Window) {
  const std::string dir = CopyProgram();
  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
  // A session that asks GTK for Wayland alone, with no compositor to answer.
  testenv::ScopedEnv backend("GDK_BACKEND", "wayland");
  testenv::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-tallowbrine-test");
  const pid_t pid = Spawn({dir + "/tallowbrine"});
  ASSERT_TRUE(WaitFor(&WindowShown));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  WaitFor(&WindowGone);
}

// --- a second start hands its files to this test process ------------------------

std::mutex g_lock;
std::vector<std::pair<std::uint32_t, std::string>> g_records;
std::vector<std::pair<unsigned, unsigned>> g_timers;
std::vector<PostedMessage> g_posted;

void KeepPost(PostedMessage&& m) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_posted.push_back(std::move(m));
}

LRESULT Receiver(unsigned msg, WPARAM w, LPARAM l) {
  if (msg == WM_COPYDATA) {
    if (const CopyDataPayload* p = PayloadOf<CopyDataPayload>(l)) g_records.push_back({p->dwData, p->data});
  }
  return MainWndProc(msg, w, l);
}

class Handoff : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // This process plays the running instance, with the real listener and hub.
    ASSERT_EQ(instance::AcquireInstanceLock(), instance::LockResult::Acquired);
    ASSERT_TRUE(instance::StartListening(&ForwardHandoffRecord));
    program_ = new std::string(CopyProgram());
  }
  static void TearDownTestSuite() { instance::StopListening(); }

  void SetUp() override {
    g_records.clear();
    g_timers.clear();
    Playlist.clear();
    ResetHandoffStateForTesting();
    ResetSettingsToDefaults();
    SetPostBackend(&KeepPost);
    SetMainReceiver(&Receiver);
    TimerBackend timers;
    timers.set = [](unsigned id, unsigned ms) { g_timers.push_back({id, ms}); };
    SetTimerBackend(timers);
    media_ = testenv::MakeTempDir("media");
    testenv::WriteFile(media_ + "/a.mp3", "x");
    testenv::WriteFile(media_ + "/b.flac", "x");
  }
  void TearDown() override {
    SetMainReceiver(nullptr);
    SetPostBackend(nullptr);
    SetTimerBackend(TimerBackend{});
    testenv::Run("rm -f '" + *program_ + "/Tallowbrine.ini'");
  }

  // Runs a second start and delivers what it posts, as the window would.
  ProcessResult Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"sh", "-c", "cd '" + media_ + "' && exec \"$0\" \"$@\"", *program_ + "/tallowbrine"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::atomic<bool> done{false};
    ProcessResult result;
    std::thread runner([&] {
      ProcessOptions o;
      o.timeoutMs = 60000;
      result = RunProcess(argv, o);
      done = true;
    });
    while (!done) {
      std::vector<PostedMessage> batch;
      {
        std::lock_guard<std::mutex> lock(g_lock);
        batch.swap(g_posted);
      }
      for (PostedMessage& m : batch) DeliverMainMessage(std::move(m));
      std::this_thread::sleep_for(2ms);
    }
    runner.join();
    return result;
  }

  static std::string* program_;
  std::string media_;
};

std::string* Handoff::program_ = nullptr;

std::string WithNul(const std::string& s) { return s + std::string(1, '\0'); }

TEST_F(Handoff, ExistingFilesGoOverAsFirstAndFurtherRecordsThenPlayAsOneList) {
  // Relative names reach the instance as absolute paths of the sender's folder.
  const ProcessResult r = Start({"a.mp3", "missing.mp3", media_ + "/b.flac"});
  EXPECT_EQ(r.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(g_records, (std::vector<std::pair<std::uint32_t, std::string>>{{1, WithNul(media_ + "/a.mp3")},
                                                                             {2, WithNul(media_ + "/b.flac")}}));
  EXPECT_EQ(g_timers, (std::vector<std::pair<unsigned, unsigned>>{{401, 300}, {401, 300}}));
  MainWndProc(WM_TIMER, TIMER_OPEN_BATCH, 0);
  EXPECT_EQ(Playlist, (std::vector<std::wstring>{Utf8ToWide(media_ + "/a.mp3"), Utf8ToWide(media_ + "/b.flac")}));
}

TEST_F(Handoff, DisableBatchDelayArmsTheTimerAtZero) {
  Settings.Advanced.DisableBatchDelay = true;
  EXPECT_EQ(Start({"a.mp3"}).exitCode, 0);
  EXPECT_EQ(g_timers, (std::vector<std::pair<unsigned, unsigned>>{{401, 0}}));
}

TEST_F(Handoff, NoArgumentsSendsNothingAndEnds) {
  const ProcessResult r = Start({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(g_records.empty());
  EXPECT_FALSE(testx11::HasWindow("Tallowbrine"));
}

TEST_F(Handoff, MultipleInstancesStillHandFilesOverButStartFullWithout) {
  testenv::WriteFile(*program_ + "/Tallowbrine.ini", "[Playback]\nAllowMultipleInstances=1\n");
  EXPECT_EQ(Start({"a.mp3"}).exitCode, 0);
  EXPECT_EQ(g_records.size(), 1u);

  const pid_t second = Spawn({*program_ + "/tallowbrine"});
  ASSERT_TRUE(WaitFor(&WindowShown));
  EXPECT_EQ(g_records.size(), 1u);  // a full instance, not a hand-off
  kill(second, SIGTERM);
  EXPECT_EQ(WaitExit(second), 0);
}

}  // namespace
