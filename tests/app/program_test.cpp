// The built program as a user meets it: started under Xvfb with the speech
// capture, read through the accessibility bus, handed files by a second
// start, and ended by every way out with exit code 0.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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
#include "tests/support/program.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"

namespace {

using namespace std::chrono_literals;

using testprog::CopyProgram;
using testprog::Spawn;
using testprog::WaitExit;

using testprog::WaitFor;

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

// A library file that is no database: the program starts without it and
// says so once, beside the log line, instead of losing bookmarks silently.
TEST(ProgramStart, ALibraryThatCannotBeOpenedIsSaidOnceAtStart) {
  const std::string dir = CopyProgram();
  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
  const std::string capture = dir + "/speech.txt";
  testenv::ScopedEnv speech("TALLOWBRINE_SPEECH", ("file:" + capture).c_str());
  ASSERT_TRUE(testenv::WriteFile(dir + "/Tallowbrine.db", std::string(8192, 'Z')));
  const pid_t pid = Spawn({dir + "/tallowbrine"});
  const std::string said =
      "The library cannot be opened: bookmarks, favourites and song history will not be kept.\n";
  EXPECT_TRUE(WaitFor([&] { return testenv::ReadFile(capture).find(said) != std::string::npos; }))
      << testenv::ReadFile(capture);
  ASSERT_TRUE(WaitFor(&WindowShown));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  WaitFor(&WindowGone);
  const std::string spoken = testenv::ReadFile(capture);
  EXPECT_EQ(spoken.find(said), spoken.rfind(said)) << spoken;  // once
}

// FFmpeg, SDL and FluidSynth load on a thread once the window is up: a MIDI
// file or a video named on the command line is the first item and plays all
// the same, started while they may still be loading.
TEST(ProgramStart, TheFirstMidiFileAndTheFirstVideoPlayAfterTheLazyLoad) {
  const std::string media = testenv::MakeTempDir("first");
  // One note of two seconds.
  const std::string track = std::string("\x00\xC0\x00", 3) + std::string("\x00\x90\x45\x64", 4) +
                            std::string("\x87\x40\x80\x45\x00", 5) + std::string("\x00\xFF\x2F\x00", 4);
  std::string midi = "MThd" + std::string("\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 10) + "MTrk";
  midi += std::string{0, 0, 0, static_cast<char>(track.size())} + track;
  ASSERT_TRUE(testenv::WriteFile(media + "/one.mid", midi));
  ASSERT_EQ(testenv::Run("ffmpeg -loglevel error -y -f lavfi -i testsrc=duration=5:size=160x120:rate=10 '" + media +
                         "/clip.mkv'"),
            0);
  for (const std::string name : {"one.mid", "clip.mkv"}) {
    SCOPED_TRACE(name);
    const std::string dir = CopyProgram();
    testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
    testenv::ScopedEnv speech("TALLOWBRINE_SPEECH", ("file:" + dir + "/speech.txt").c_str());
    const pid_t pid = Spawn({dir + "/tallowbrine", media + "/" + name});
    const std::string title = "Tallowbrine - " + name;
    EXPECT_TRUE(WaitFor([&] {
      for (const std::string& t : testx11::WindowTitles())
        if (t == title) return true;
      return false;
    }));
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid), 0);
    WaitFor(&WindowGone);
  }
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
  ProcessResult Start(const std::vector<std::string>& args, bool captureOutput = false) {
    std::vector<std::string> argv = {"sh", "-c", "cd '" + media_ + "' && exec \"$0\" \"$@\"", *program_ + "/tallowbrine"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::atomic<bool> done{false};
    ProcessResult result;
    std::thread runner([&] {
      ProcessOptions o;
      o.timeoutMs = 60000;
      o.captureOutput = captureOutput;
      o.stderrToOutput = captureOutput;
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

// Waits (bounded) until `n` opens of the file watched by `fd` were seen.
bool SeenOpens(int fd, int n) {
  const auto end = std::chrono::steady_clock::now() + testenv::kWaitBound;
  while (n > 0 && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    alignas(inotify_event) char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if (e->mask & IN_OPEN) --n;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return n <= 0;
}

// The first instance holds the lock but listens only once its toolkit is up.
// A start in that moment opens the lock twice before it waits: once to take
// it in main, once to ask, after the socket refused it, whether the holder
// still runs. The socket comes up only then, and the files still go over.
TEST_F(Handoff, AStartDuringTheFirstOnesStartUpWaitsForItsSocketThenHandsOver) {
  instance::StopListening();
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, (instance::InstanceFolder() + "/instance.lock").c_str(), IN_OPEN), 0);
  std::atomic<bool> listening{false};
  std::thread starter([&] {
    if (SeenOpens(watch, 2)) listening = instance::StartListening(&ForwardHandoffRecord);
  });
  const ProcessResult r = Start({"a.mp3"});
  starter.join();
  close(watch);
  if (!listening) ASSERT_TRUE(instance::StartListening(&ForwardHandoffRecord));
  EXPECT_TRUE(listening);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(g_records, (std::vector<std::pair<std::uint32_t, std::string>>{{1, WithNul(media_ + "/a.mp3")}}));
}

// Something listens but never answers (a hung instance): the sender says the
// files were not taken and ends with 1, neither claiming success nor
// becoming a second full instance beside the lock holder.
TEST_F(Handoff, ARecordLeftUnansweredIsAFailureNotASecondInstance) {
  instance::StopListening();
  const std::string path = instance::InstanceFolder() + "/instance.sock";
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  std::thread mute([fd] {
    const int c = accept(fd, nullptr, nullptr);
    char header[8];
    if (c >= 0 && recv(c, header, sizeof header, MSG_WAITALL) > 0) close(c);  // read, never answered
  });
  const ProcessResult r = Start({"a.mp3"}, true);
  mute.join();
  close(fd);
  unlink(path.c_str());
  ASSERT_TRUE(instance::StartListening(&ForwardHandoffRecord));
  EXPECT_EQ(r.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("the running instance did not take the files"), std::string::npos) << r.output;
  EXPECT_TRUE(g_records.empty());
}

// A lock holder that ends before it ever listens (it failed during its
// start): the waiting start takes the lock and becomes the instance itself.
TEST_F(Handoff, AHolderThatEndsWithoutListeningLeavesTheWaitingStartToRunFull) {
  const std::string runtime = testenv::MakeTempDir("run-other");
  const std::string folder = runtime + "/tallowbrine";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string lock = folder + "/instance.lock";
  // The holder: a child that takes the lock and waits (only async-signal-safe calls after fork).
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "1", 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, lock.c_str(), IN_OPEN), 0);
  pid_t second = -1;
  {
    testenv::ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
    second = Spawn({*program_ + "/tallowbrine", media_ + "/a.mp3"});
  }
  EXPECT_TRUE(SeenOpens(watch, 2));  // it waits for the holder
  close(watch);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(WaitFor(&WindowShown));
  EXPECT_TRUE(g_records.empty());
  kill(second, SIGTERM);
  EXPECT_EQ(WaitExit(second), 0);
  WaitFor(&WindowGone);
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
