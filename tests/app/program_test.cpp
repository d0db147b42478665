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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/handoff.h"
#include "app/main_window.h"
#include "base/text.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "platform/desktop/heartbeat.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/process.h"
#include "platform/desktop/single_instance.h"
#include "tests/support/posted_messages.h"
#include "tests/support/program.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"
#include "tests/audio/wav_file.h"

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
    // Outside the program's folder: a watch on it sees the program's own writes only.
    beats_ = testenv::MakeTempDir("beats") + "/beats.txt";
    heartbeat_ = std::make_unique<testenv::ScopedEnv>("TALLOWBRINE_HEARTBEAT", ("file:" + beats_).c_str());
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
  std::string beats_;
  std::unique_ptr<testenv::ScopedEnv> heartbeat_;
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

// The names of the files in the watched folder, in the order their writes ended.
std::vector<std::string> WrittenNames(int fd, const std::string& last) {
  std::vector<std::string> names;
  const auto end = std::chrono::steady_clock::now() + testenv::kWaitBound;
  while (std::chrono::steady_clock::now() < end && (names.empty() || names.back() != last)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    alignas(inotify_event) char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if (e->len > 0) names.emplace_back(e->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return names;
}

// A key that changes a setting is heard before the file is synced, the file
// is replaced whole, and nothing held the window meanwhile.
TEST_F(Program, ASettingKeyIsSpokenBeforeItsFileIsWrittenAndAKillLeavesAWholeFile) {
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO), 0);
  ASSERT_EQ(testenv::Run("xdotool key h"), 0);
  const std::vector<std::string> names = WrittenNames(watch, "Tallowbrine.ini");
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "Tallowbrine.ini");
  EXPECT_EQ(names.front(), "speech.txt") << names.size();
  EXPECT_EQ(testenv::ReadFile(capture_), "! Shuffle on\n");
  close(watch);

  // Kill it the moment the second key is heard: the file is the old one or the new one.
  ASSERT_EQ(testenv::Run("xdotool key h"), 0);
  ASSERT_TRUE(WaitFor([this] { return testenv::ReadFile(capture_) == "! Shuffle on\n! Shuffle off\n"; }));
  kill(pid_, SIGKILL);
  EXPECT_EQ(WaitExit(pid_), 128 + SIGKILL);
  pid_ = -1;
  const std::string ini = testenv::ReadFile(dir_ + "/Tallowbrine.ini");
  EXPECT_TRUE(ini.find("\nShuffle=1\n") != std::string::npos || ini.find("\nShuffle=0\n") != std::string::npos) << ini;
  EXPECT_NE(ini.find("\n[General]\nLanguage="), std::string::npos) << ini;  // the walk's last section
  const heartbeat::Reading beats = heartbeat::ReadFile(beats_);
  EXPECT_GT(beats.beats, 0u);
  EXPECT_LT(beats.worstLateMs, 2000);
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

// The ids of the mapped windows titled "Tallowbrine" (the main window, and a
// box over it, which has the program's name as its caption).
std::vector<std::string> NamedWindows() {
  ProcessOptions o;
  o.captureOutput = true;
  o.timeoutMs = 60000;
  const ProcessResult r = RunProcess({"/bin/sh", "-c", "xdotool search --onlyvisible --name '^Tallowbrine$'"}, o);
  std::vector<std::string> ids;
  std::size_t at = 0;
  while (at < r.output.size()) {
    const std::size_t end = r.output.find('\n', at);
    const std::string id = r.output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!id.empty()) ids.push_back(id);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return ids;
}

// Three files handed over while a dialog is open are all kept, through the
// box its answer brings, and they are the playlist, in the order given, once
// both are closed: the dialog's own answer does not replace them.
TEST_F(Program, FilesHandedOverWhileADialogIsOpenArePlayedInOrderAfterIt) {
  const std::string media = testenv::MakeTempDir("held");
  for (const char* name : {"a", "b", "c"}) {
    ASSERT_EQ(testenv::Run("ffmpeg -loglevel error -f lavfi -i anullsrc=r=8000:cl=mono -t 5 '" + media + "/" + name +
                           ".wav'"),
              0);
  }
  const std::vector<std::string> before = NamedWindows();
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(testenv::Run("xdotool key ctrl+u"), 0);
  ASSERT_TRUE(WaitFor([] { return testx11::HasWindow("Open URL"); }));
  ProcessOptions o;
  o.timeoutMs = 60000;
  const ProcessResult second = RunProcess({dir_ + "/tallowbrine", media + "/a.wav", media + "/b.wav", media + "/c.wav"}, o);
  EXPECT_EQ(second.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(second.exitCode, 0);  // every record was answered under the dialog
  // A scheme Open URL refuses: its warning box comes before the files.
  ASSERT_EQ(testenv::Run("xdotool search --name '^Open URL$' windowfocus --sync"), 0);
  ASSERT_EQ(testenv::Run("xdotool type --delay 20 'ftp://127.0.0.1/x.mp3'"), 0);
  ASSERT_EQ(testenv::Run("xdotool key Return"), 0);
  std::string box;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& id : NamedWindows())
      if (id != before.front()) box = id;
    return !box.empty();
  }));
  ASSERT_EQ(testenv::Run("xdotool windowfocus --sync " + box + " key Return"), 0);
  // The first plays, and Next goes through the other two in the order given.
  EXPECT_TRUE(WaitFor(&TitleShowsAWav)) << testx11::WindowTitles().size();
  for (const char* name : {"b", "c"}) {
    ASSERT_EQ(testenv::Run("xdotool windowfocus --sync " + before.front() + " key b"), 0);
    const std::string title = std::string("Tallowbrine - ") + name + ".wav";
    EXPECT_TRUE(WaitFor([&] { return testx11::HasWindow(title); })) << title;
  }
  kill(pid_, SIGTERM);
  ExpectCleanExit("SIGTERM");
}

// Xvfb runs no window manager, and without one a window cannot be minimised:
// openbox manages the display for the length of one test.
class WindowManager {
 public:
  WindowManager() {
    if (access("/usr/bin/openbox", X_OK) == 0) pid_ = Spawn({"/usr/bin/openbox", "--sm-disable"});
  }
  ~WindowManager() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    WaitExit(pid_);
  }
  bool Started() const {
    return pid_ > 0 && WaitFor([] { return testenv::Run("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'") == 0; });
  }

 private:
  pid_t pid_ = -1;
};

// What xdotool prints, without its line end; empty when it fails.
std::string Xdotool(const std::string& arguments) {
  ProcessOptions o;
  o.captureOutput = true;
  o.timeoutMs = 60000;
  const ProcessResult r = RunProcess({"/bin/sh", "-c", "xdotool " + arguments}, o);
  if (r.exitCode != 0) return "";
  std::string out = r.output;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The user minimised the window (or hid it, without a tray): a start without
// files brings it back, mapped and focused, and no second window opens.
TEST_F(Program, ASecondStartWithoutFilesBringsTheMinimisedWindowBackFocused) {
  WindowManager wm;
  ASSERT_TRUE(wm.Started()) << "openbox is missing or did not start";
  // The window manager maps the window again once it has taken it over.
  std::string window;
  WaitFor([&] { return !(window = Xdotool("search --onlyvisible --name '^Tallowbrine$' | head -n 1")).empty(); });
  ASSERT_FALSE(window.empty());
  ASSERT_EQ(testenv::Run("timeout 60 xdotool windowminimize --sync " + window), 0);
  ASSERT_TRUE(WaitFor([&] { return Xdotool("search --onlyvisible --name '^Tallowbrine$'").empty(); }));
  ProcessOptions o;
  o.timeoutMs = 60000;
  const ProcessResult second = RunProcess({dir_ + "/tallowbrine"}, o);
  EXPECT_EQ(second.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_TRUE(WaitFor([&] {
    return Xdotool("search --onlyvisible --name '^Tallowbrine$'") == window && Xdotool("getactivewindow") == window;
  })) << "active: " << Xdotool("getactivewindow getwindowname");
  kill(pid_, SIGTERM);
  ExpectCleanExit("SIGTERM");
}

TEST_F(Program, CloseButtonEndsCleanly) {
  ASSERT_TRUE(testx11::SendDeleteWindow("Tallowbrine"));
  ExpectCleanExit("close button");
  EXPECT_TRUE(testenv::Exists(dir_ + "/Tallowbrine.ini"));  // SaveSettings ran
}

// Another client destroys the frame's X window (xdotool windowclose calls
// XDestroyWindow): the program ends as a close ends it, and the next start
// is an instance of its own with a window.
TEST_F(Program, AWindowDestroyedFromOutsideEndsTheProgramAsACloseDoes) {
  const std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/tallowbrine/instance.sock";
  ASSERT_TRUE(testenv::Exists(socket));
  ASSERT_EQ(testenv::Run("xdotool search --onlyvisible --name '^Tallowbrine$' windowclose"), 0);
  ExpectCleanExit("window destroyed");
  EXPECT_FALSE(testenv::Exists(socket));
  EXPECT_TRUE(testenv::Exists(dir_ + "/Tallowbrine.ini"));  // SaveSettings ran
  WaitFor(&WindowGone);
  pid_ = Spawn({dir_ + "/tallowbrine"});
  EXPECT_TRUE(WaitFor(&WindowShown));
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

// A file whose name is Latin-1, not UTF-8 (as old archives hold), plays by
// every road a file comes in: its name is shown and said as Latin-1 reads it,
// and the playlist saved at exit holds its very bytes.
TEST(ProgramStart, ALatin1FileNamePlaysByEveryRoadAndIsSavedByteForByte) {
  const std::string media = testenv::MakeTempDir("latin1");
  const std::string file = media + "/caf\xe9.wav";
  ASSERT_EQ(testenv::Run("ffmpeg -loglevel error -f lavfi -i anullsrc=r=8000:cl=mono -t 30 '" + file + "'"), 0);
  const std::string only = testenv::MakeTempDir("latin1-folder");  // a folder holding only such a file
  ASSERT_EQ(link(file.c_str(), (only + "/caf\xe9.wav").c_str()), 0);
  ASSERT_TRUE(testenv::WriteFile(media + "/list.m3u", "#EXTM3U\ncaf\xe9.wav\n"));
  const struct Road {
    const char* what;
    std::string argument;
    bool handedOver;
    std::string saved;  // the entry the playlist keeps
  } roads[] = {
      {"command line", file, false, file},
      {"folder", only, false, only + "/caf\xe9.wav"},
      {"M3U", media + "/list.m3u", false, file},
      {"hand-off", file, true, file},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    const std::string dir = CopyProgram();
    testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
    const std::string capture = dir + "/speech.txt";
    testenv::ScopedEnv speech("TALLOWBRINE_SPEECH", ("file:" + capture).c_str());
    ASSERT_TRUE(testenv::WriteFile(dir + "/Tallowbrine.ini", "[Playback]\nRememberState=1\n[Speech]\nTrackChange=1\n"));
    pid_t pid = -1;
    if (road.handedOver) {
      pid = Spawn({dir + "/tallowbrine"});
      ASSERT_TRUE(WaitFor(&WindowShown));
      ProcessOptions o;
      o.timeoutMs = 60000;
      const ProcessResult second = RunProcess({dir + "/tallowbrine", road.argument}, o);
      EXPECT_EQ(second.exitCode, 0);
    } else {
      pid = Spawn({dir + "/tallowbrine", road.argument});
    }
    // WM_NAME is Latin-1 text (ICCCM's STRING): "café.wav" is shown.
    EXPECT_TRUE(WaitFor([] {
      for (const std::string& t : testx11::WindowTitles())
        if (t == "Tallowbrine - caf\xE9.wav") return true;
      return false;
    })) << testing::PrintToString(testx11::WindowTitles());
    EXPECT_TRUE(WaitFor([&] { return testenv::ReadFile(capture).find("caf\xC3\xA9.wav\n") != std::string::npos; }))
        << testenv::ReadFile(capture);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid), 0);
    WaitFor(&WindowGone);
    const std::string ini = testenv::ReadFile(dir + "/Tallowbrine.ini");
    EXPECT_NE(ini.find("=" + road.saved + "\n"), std::string::npos) << ini;
  }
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
  // On the command line, and handed by a second start to a window that
  // started without files, so nothing loaded the audio libraries before.
  for (const bool handed : {false, true}) {
    for (const std::string name : {"one.mid", "clip.mkv"}) {
      SCOPED_TRACE(name + (handed ? " handed over" : " on the command line"));
      const std::string dir = CopyProgram();
      testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
      testenv::ScopedEnv speech("TALLOWBRINE_SPEECH", ("file:" + dir + "/speech.txt").c_str());
      std::vector<std::string> argv = {dir + "/tallowbrine"};
      if (!handed) argv.push_back(media + "/" + name);
      const pid_t pid = Spawn(argv);
      if (handed) {
        ASSERT_TRUE(WaitFor(&WindowShown));
        ProcessOptions o;
        o.timeoutMs = 60000;
        EXPECT_EQ(RunProcess({dir + "/tallowbrine", media + "/" + name}, o).exitCode, 0);
      }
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
}

// A remembered playlist of 100 000 entries comes back whole in the program
// itself: its current entry plays from where it was, and the next exit
// saves the same list again.
TEST(ProgramStart, ARememberedLongPlaylistComesBackWholeAndIsSavedAgain) {
  const std::string dir = CopyProgram();
  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
  testenv::ScopedEnv speech("TALLOWBRINE_SPEECH", ("file:" + dir + "/speech.txt").c_str());
  const std::string media = testenv::MakeTempDir("remembered");
  ASSERT_EQ(testenv::Run("ffmpeg -loglevel error -f lavfi -i anullsrc=r=8000:cl=mono -t 60 '" + media + "/a.wav'"), 0);
  constexpr int kCount = 100000, kCurrent = 54321;
  std::string ini = "[Playback]\nRememberState=1\n[State]\nTrackCount=100000\nCurrentTrack=54321\nLastFile=" + media +
                    "/a.wav\nLastPosition=30.00\n[Playlist]\n";
  for (int i = 0; i < kCount; ++i)
    ini += "Track" + std::to_string(i) + "=" + media + (i == kCurrent ? "/a.wav\n" : "/b" + std::to_string(i) + ".wav\n");
  ASSERT_TRUE(testenv::WriteFile(dir + "/Tallowbrine.ini", ini));
  const pid_t pid = Spawn({dir + "/tallowbrine"});
  EXPECT_TRUE(WaitFor([&] {
    for (const std::string& t : testx11::WindowTitles())
      if (t == "Tallowbrine - a.wav") return true;
    return false;
  }));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  WaitFor(&WindowGone);
  const std::string saved = testenv::ReadFile(dir + "/Tallowbrine.ini");
  EXPECT_NE(saved.find("\nTrackCount=100000\n"), std::string::npos);
  EXPECT_NE(saved.find("\nCurrentTrack=54321\n"), std::string::npos);
  EXPECT_NE(saved.find("\nTrack0=" + media + "/b0.wav\n"), std::string::npos);
  EXPECT_NE(saved.find("\nTrack99999=" + media + "/b99999.wav\n"), std::string::npos);
  const std::size_t at = saved.find("\nLastPosition=");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GE(std::atof(saved.c_str() + at + 14), 30.0);
}

// The output device's capture (SDL's disk driver), as interleaved stereo float.
std::vector<float> CapturedOutput(const std::string& path) {
  const std::string raw = testenv::ReadFile(path);
  std::vector<float> out(raw.size() / sizeof(float));
  std::memcpy(out.data(), raw.data(), out.size() * sizeof(float));
  return out;
}

// The frame of the first sound in the capture, once `after` frames have followed it; -1 before.
long FirstSound(const std::vector<float>& out, long after) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (std::fabs(out[i]) < 1e-4f) continue;
    const long frame = static_cast<long>(i / 2);
    return static_cast<long>(out.size() / 2) - frame > after ? frame : -1;
  }
  return -1;
}

// A stored convolution impulse is in effect from the first item after a
// start; a stored file that cannot be read is said once.
TEST(ProgramStart, TheStoredImpulseResponseShapesTheFirstItem) {
  const std::string dir = CopyProgram();
  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
  const std::string capture = dir + "/speech.txt";
  testenv::ScopedEnv speech("TALLOWBRINE_SPEECH", ("file:" + capture).c_str());
  testenv::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  testenv::ScopedEnv output("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str());
  // The response: 0.5 three frames late, -0.25 at frame 100.
  std::vector<float> ir(101, 0.0f);
  ir[3] = 0.5f;
  ir[100] = -0.25f;
  ASSERT_TRUE(fxtest::WriteFloatWav(dir + "/ir.wav", ir, 1, 44100));
  // The item: silence with one unit sample two seconds in.
  std::vector<float> item(2 * 44100 * 3, 0.0f);
  item[2 * 88200] = item[2 * 88200 + 1] = 1.0f;
  ASSERT_TRUE(fxtest::WriteFloatWav(dir + "/item.wav", item, 2, 44100));
  const auto start = [&](const std::string& irPath) {
    testenv::WriteFile(dir + "/Tallowbrine.ini", "[DSPEffects]\nConvolution=1\nConvolutionIR=" + irPath +
                                                     "\n[DSPParams]\nConvolutionMix=100.00\nConvolutionGain=0.00\n");
    testenv::WriteFile(dir + "/out.raw", "");
    testenv::WriteFile(capture, "");
    return Spawn({dir + "/tallowbrine", dir + "/item.wav"});
  };

  // All wet: the unit sample comes out as the response, a block late.
  pid_t pid = start(dir + "/ir.wav");
  long first = -1;
  ASSERT_TRUE(WaitFor([&] { return (first = FirstSound(CapturedOutput(dir + "/out.raw"), 200)) >= 0; }));
  const std::vector<float> out = CapturedOutput(dir + "/out.raw");
  EXPECT_NEAR(out[2 * first], 0.5f, 1e-3f);
  EXPECT_NEAR(out[2 * first + 1], 0.5f, 1e-3f);
  EXPECT_NEAR(out[2 * (first + 97)], -0.25f, 1e-3f);
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  WaitFor(&WindowGone);
  EXPECT_EQ(testenv::ReadFile(capture).find("impulse"), std::string::npos) << testenv::ReadFile(capture);

  // A stored file that is gone: said once, and the item plays dry.
  pid = start(dir + "/gone.wav");
  const std::string said = "! Could not load the impulse response gone.wav\n";
  EXPECT_TRUE(WaitFor([&] { return testenv::ReadFile(capture).find(said) != std::string::npos; }))
      << testenv::ReadFile(capture);
  ASSERT_TRUE(WaitFor([&] { return (first = FirstSound(CapturedOutput(dir + "/out.raw"), 200)) >= 0; }));
  EXPECT_NEAR(CapturedOutput(dir + "/out.raw")[2 * first], 1.0f, 1e-3f);
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  WaitFor(&WindowGone);
  const std::string spoken = testenv::ReadFile(capture);
  EXPECT_EQ(spoken.find(said), spoken.rfind(said)) << spoken;
}

// A libmpv in a lib/ folder that others can write to is refused, and no
// other road loads it either: the system's library plays the video.
TEST(ProgramStart, ARefusedVideoLibraryIsNeverLoadedByItsBareName) {
  const std::string dir = CopyProgram();
  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
  const std::string capture = dir + "/speech.txt";
  testenv::ScopedEnv speech("TALLOWBRINE_SPEECH", ("file:" + capture).c_str());
  const std::string stub = dir + "/lib/libmpv.so.2";
  ASSERT_EQ(testenv::Run("mkdir -p '" + dir + "/lib' && cp '" STUB_MPV "' '" + stub + "' && chmod 0644 '" + stub +
                         "' && chmod 0775 '" + dir + "/lib'"),
            0);
  const std::string media = testenv::MakeTempDir("refused");
  ASSERT_EQ(testenv::Run("ffmpeg -loglevel error -y -f lavfi -i testsrc=duration=5:size=160x120:rate=10 '" + media +
                         "/clip.mkv'"),
            0);
  const pid_t pid = Spawn({dir + "/tallowbrine", media + "/clip.mkv"});
  // The video plays, or the stand-in fails to start an engine.
  const auto settled = [&] {
    for (const std::string& t : testx11::WindowTitles())
      if (t == "Tallowbrine - clip.mkv") return true;
    return testenv::ReadFile(capture).find("Failed") != std::string::npos;
  };
  EXPECT_TRUE(WaitFor(settled));
  const std::string maps = testenv::ReadFile("/proc/" + std::to_string(pid) + "/maps");
  EXPECT_EQ(maps.find(stub), std::string::npos);
  EXPECT_NE(maps.find("/libmpv.so"), std::string::npos);
  EXPECT_EQ(testenv::ReadFile(capture).find("Failed"), std::string::npos) << testenv::ReadFile(capture);
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  WaitFor(&WindowGone);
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

std::vector<std::pair<std::uint32_t, std::string>> g_records;
std::vector<std::pair<unsigned, unsigned>> g_timers;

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
    SetPostBackend(&testposts::Keep);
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
      testposts::DeliverAll();
      std::this_thread::sleep_for(2ms);
    }
    runner.join();
    return result;
  }

  // Delivers what is posted (the reads of handed-over files come back so)
  // until done() holds.
  static bool DeliverUntil(const std::function<bool()>& done) {
    return testposts::PumpUntil(done, testenv::kWaitBound, 2ms);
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
  EXPECT_TRUE(DeliverUntil([] { return g_timers.size() >= 2; }));
  EXPECT_EQ(g_timers, (std::vector<std::pair<unsigned, unsigned>>{{401, 300}, {401, 300}}));
  MainWndProc(WM_TIMER, TIMER_OPEN_BATCH, 0);
  EXPECT_EQ(Playlist, (std::vector<std::wstring>{Utf8ToWide(media_ + "/a.mp3"), Utf8ToWide(media_ + "/b.flac")}));
}

TEST_F(Handoff, DisableBatchDelayArmsTheTimerAtZero) {
  Settings.Advanced.DisableBatchDelay = true;
  EXPECT_EQ(Start({"a.mp3"}).exitCode, 0);
  EXPECT_TRUE(DeliverUntil([] { return !g_timers.empty(); }));
  EXPECT_EQ(g_timers, (std::vector<std::pair<unsigned, unsigned>>{{401, 0}}));
}

// No argument at all, or none that can be opened.
TEST_F(Handoff, NoArgumentsAsksTheWindowToShowItselfAndEnds) {
  const std::vector<std::string> cases[] = {{}, {"missing.mp3"}};
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.empty() ? "no argument" : args.front());
    g_records.clear();
    const ProcessResult r = Start(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(g_records, (std::vector<std::pair<std::uint32_t, std::string>>{{kHandoffShowWindow, WithNul("")}}));
    EXPECT_FALSE(testx11::HasWindow("Tallowbrine"));
  }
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
  if (!listening) {
    ASSERT_TRUE(instance::StartListening(&ForwardHandoffRecord));
  }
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
