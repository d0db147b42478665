// The built program as the desktop's media clients meet it: playerctl and
// gdbus on a session bus of the test's own, with gdbus monitor recording
// every signal the player sends, under Xvfb with trayer as the tray.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/desktop/process.h"
#include "tests/support/program.h"
#include "tests/support/test_env.h"
#include "tests/support/x11_window.h"

extern char** environ;

namespace {

using testprog::WaitFor;

// Starts argv with this environment, its output (both streams) into `out`.
pid_t SpawnTo(const std::vector<std::string>& argv, const std::string& out) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ), 0) << argv[0];
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void End(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

ProcessResult Client(const std::vector<std::string>& argv) {
  ProcessOptions o;
  o.captureOutput = true;
  o.stderrToOutput = true;
  o.timeoutMs = 60000;
  return RunProcess(argv, o);
}

// playerctl's answer for the player, without its line end; empty on failure.
std::string Ask(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"playerctl", "--player=tallowbrine"};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProcessResult r = Client(argv);
  if (r.outcome != ProcessOutcome::Exited || r.exitCode != 0) return {};
  std::string s = r.output;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

int Tell(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"playerctl", "--player=tallowbrine"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Client(argv).exitCode;
}

ProcessResult CallPlayer(const std::string& method, const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv = {"gdbus",         "call",
                                   "--session",     "--dest=org.mpris.MediaPlayer2.tallowbrine",
                                   "--object-path", "/org/mpris/MediaPlayer2",
                                   "--method",      method};
  argv.insert(argv.end(), args.begin(), args.end());
  return Client(argv);
}

// A property of the player as gdbus prints it, "(<false>,)" say.
std::string PlayerProperty(const std::string& name) {
  const ProcessResult r = CallPlayer("org.freedesktop.DBus.Properties.Get", {"org.mpris.MediaPlayer2.Player", name});
  return r.exitCode == 0 ? r.output : "";
}

int SetPlayerProperty(const std::string& name, const std::string& value) {
  return CallPlayer("org.freedesktop.DBus.Properties.Set", {"org.mpris.MediaPlayer2.Player", name, value}).exitCode;
}

bool MainWindowMapped() {
  for (const std::string& t : testx11::WindowTitles()) {
    if (t.rfind("Tallowbrine", 0) == 0) return true;
  }
  return false;
}

class MprisProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testprog::CopyProgram();
    runtime_ = std::make_unique<testenv::ScopedEnv>("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
    capture_ = dir_ + "/speech.txt";
    speech_ = std::make_unique<testenv::ScopedEnv>("TALLOWBRINE_SPEECH", ("file:" + capture_).c_str());
    // A bus of this test alone: no other player, no other client.
    const std::string address = "unix:path=" + dir_ + "/bus";
    bus_ = std::make_unique<testenv::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address.c_str());
    daemon_ = SpawnTo({"dbus-daemon", "--session", "--nofork", "--address=" + address}, dir_ + "/daemon.txt");
    ASSERT_TRUE(WaitFor([] {
      return Client({"gdbus", "call", "--session", "--dest=org.freedesktop.DBus", "--object-path=/org/freedesktop/DBus",
                     "--method=org.freedesktop.DBus.GetId"})
                 .exitCode == 0;
    })) << testenv::ReadFile(dir_ + "/daemon.txt");
    trayer_ = SpawnTo({"trayer"}, dir_ + "/trayer.txt");
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    WaitFor([] { return !MainWindowMapped(); });
    End(monitor_);
    End(trayer_);
    End(daemon_);
  }

  // A tone of `seconds` with its title, artist and album tags.
  std::string Tone(const std::string& name, int hz, const std::string& title) {
    const std::string path = media_ + "/" + name;
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=" + std::to_string(hz) +
                                ":duration=60 -ac 1 -ar 8000 -c:a flac -metadata title='" + title +
                                "' -metadata artist='Test Band' -metadata album='Test Album' '" + path + "'";
    EXPECT_EQ(testenv::Run(command), 0);
    return path;
  }

  std::string Signals() const { return testenv::ReadFile(dir_ + "/signals.txt"); }
  // Waits for a signal holding `text` after the first `from` bytes of the record.
  bool SignalAfter(std::size_t from, const std::string& text) const {
    return WaitFor([&] {
      const std::string s = Signals();
      return s.size() > from && s.find(text, from) != std::string::npos;
    });
  }
  // The position of the first Seeked after `from`, in microseconds.
  double SeekedTo(std::size_t from) const {
    const std::string s = Signals();
    const std::string head = "Player.Seeked (int64 ";
    const std::size_t at = s.find(head, from);
    return at == std::string::npos ? -1 : std::atof(s.c_str() + at + head.size());
  }
  bool Said(const std::string& line) const {
    return WaitFor([&] { return testenv::ReadFile(capture_).find(line + "\n") != std::string::npos; });
  }

  std::string dir_;
  std::string media_;
  std::string capture_;
  std::unique_ptr<testenv::ScopedEnv> runtime_;
  std::unique_ptr<testenv::ScopedEnv> speech_;
  std::unique_ptr<testenv::ScopedEnv> bus_;
  pid_t daemon_ = -1;
  pid_t trayer_ = -1;
  pid_t monitor_ = -1;
  pid_t pid_ = -1;
};

TEST_F(MprisProgram, PlayerctlReadsAndDrivesThePlayerAndEveryChangeIsSignalled) {
  media_ = testenv::MakeTempDir("tones");
  const std::string first = Tone("first.flac", 440, "First Tone");
  const std::string second = Tone("second.flac", 660, "Second Tone");
  const std::string opened = Tone("opened tone.flac", 880, "Opened Tone");
  pid_ = testprog::Spawn({dir_ + "/tallowbrine", first, second});
  ASSERT_TRUE(WaitFor(&MainWindowMapped));

  // Playing the first file, as the command line asked.
  ASSERT_TRUE(WaitFor([] { return Ask({"status"}) == "Playing"; })) << Ask({"status"});
  EXPECT_EQ(Ask({"metadata", "title"}), "First Tone");
  EXPECT_EQ(Ask({"metadata", "artist"}), "Test Band");
  EXPECT_EQ(Ask({"metadata", "album"}), "Test Album");
  EXPECT_NEAR(std::atof(Ask({"metadata", "mpris:length"}).c_str()), 60e6, 0.1e6);
  EXPECT_EQ(Ask({"metadata", "xesam:url"}), "file://" + first);
  EXPECT_TRUE(WaitFor([] { return std::atof(Ask({"position"}).c_str()) > 0.0; }));
  const ProcessResult entry = Client({"gdbus", "call", "--session", "--dest=org.mpris.MediaPlayer2.tallowbrine",
                                      "--object-path=/org/mpris/MediaPlayer2",
                                      "--method=org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2",
                                      "DesktopEntry"});
  EXPECT_EQ(entry.output, "(<'org.tallowbrine.Tallowbrine'>,)\n");

  // From here on every signal of the player is recorded.
  monitor_ = SpawnTo({"gdbus", "monitor", "--session", "--dest=org.mpris.MediaPlayer2.tallowbrine",
                      "--object-path=/org/mpris/MediaPlayer2"},
                     dir_ + "/signals.txt");
  ASSERT_TRUE(WaitFor([&] { return Signals().find("is owned by") != std::string::npos; })) << Signals();

  std::size_t mark = Signals().size();
  ASSERT_EQ(Tell({"pause"}), 0);
  EXPECT_TRUE(SignalAfter(mark, "'PlaybackStatus': <'Paused'>")) << Signals();
  EXPECT_EQ(Ask({"status"}), "Paused");

  mark = Signals().size();
  ASSERT_EQ(Tell({"volume", "0.5"}), 0);
  EXPECT_TRUE(SignalAfter(mark, "'Volume': <0.5>")) << Signals();
  EXPECT_TRUE(Said("! Volume 50%")) << testenv::ReadFile(capture_);  // as the volume keys say it
  EXPECT_DOUBLE_EQ(std::atof(Ask({"volume"}).c_str()), 0.5);

  mark = Signals().size();
  ASSERT_EQ(Tell({"next"}), 0);
  EXPECT_TRUE(SignalAfter(mark, "'xesam:title': <'Second Tone'>")) << Signals();
  EXPECT_TRUE(WaitFor([] { return Ask({"status"}) == "Playing"; }));
  EXPECT_EQ(Ask({"metadata", "title"}), "Second Tone");
  // The last entry, with neither repeat nor shuffle: Next would only stop.
  EXPECT_EQ(PlayerProperty("CanGoNext"), "(<false>,)\n");

  // Rate, as a client sets it: the speed within the published bounds, the
  // bound beyond them.
  EXPECT_EQ(PlayerProperty("MaximumRate"), "(<4.0>,)\n");
  mark = Signals().size();
  ASSERT_EQ(SetPlayerProperty("Rate", "<2.0>"), 0);
  EXPECT_TRUE(SignalAfter(mark, "'Rate': <2.0>")) << Signals();
  mark = Signals().size();
  ASSERT_EQ(SetPlayerProperty("Rate", "<100.0>"), 0);
  EXPECT_TRUE(SignalAfter(mark, "'Rate': <4.0>")) << Signals();
  mark = Signals().size();
  ASSERT_EQ(SetPlayerProperty("Rate", "<1.0>"), 0);
  EXPECT_TRUE(SignalAfter(mark, "'Rate': <1.0>")) << Signals();

  mark = Signals().size();
  ASSERT_EQ(Tell({"shuffle", "On"}), 0);
  EXPECT_TRUE(SignalAfter(mark, "'Shuffle': <true>")) << Signals();
  EXPECT_TRUE(SignalAfter(mark, "'CanGoNext': <true>")) << Signals();
  EXPECT_TRUE(Said("! Shuffle on"));
  mark = Signals().size();
  ASSERT_EQ(Tell({"loop", "Playlist"}), 0);
  EXPECT_TRUE(SignalAfter(mark, "'LoopStatus': <'Playlist'>")) << Signals();
  EXPECT_TRUE(Said("! Repeat all"));

  // Paused, so the positions sought stay where they were put.
  mark = Signals().size();
  ASSERT_EQ(Tell({"pause"}), 0);
  ASSERT_TRUE(SignalAfter(mark, "'PlaybackStatus': <'Paused'>")) << Signals();
  mark = Signals().size();
  ASSERT_EQ(Tell({"position", "30"}), 0);
  ASSERT_TRUE(SignalAfter(mark, "Player.Seeked (int64 ")) << Signals();
  EXPECT_NEAR(SeekedTo(mark), 30e6, 0.5e6) << Signals();
  EXPECT_NEAR(std::atof(Ask({"position"}).c_str()), 30.0, 0.5);
  // Seek: back by an offset, and past the end to the next entry (with
  // shuffle on, the other one of the two).
  mark = Signals().size();
  ASSERT_EQ(Tell({"position", "5-"}), 0);
  ASSERT_TRUE(SignalAfter(mark, "Player.Seeked (int64 ")) << Signals();
  EXPECT_NEAR(SeekedTo(mark), 25e6, 0.5e6) << Signals();
  mark = Signals().size();
  ASSERT_EQ(Tell({"position", "100+"}), 0);
  EXPECT_TRUE(SignalAfter(mark, "'xesam:title': <'First Tone'>")) << Signals();

  // OpenUri: a file plays in place of the playlist; what cannot be opened is an error.
  ASSERT_EQ(Tell({"open", "file://" + media_ + "/opened%20tone.flac"}), 0);
  EXPECT_TRUE(WaitFor([] { return Ask({"metadata", "title"}) == "Opened Tone"; })) << Ask({"metadata", "title"});
  EXPECT_TRUE(WaitFor([] { return Ask({"status"}) == "Playing"; }));
  EXPECT_EQ(Ask({"metadata", "xesam:url"}), "file://" + media_ + "/opened%20tone.flac");
  const ProcessResult missing = CallPlayer("org.mpris.MediaPlayer2.Player.OpenUri", {"file://" + media_ + "/none.flac"});
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.output.find("org.freedesktop.DBus.Error.FileNotFound"), std::string::npos) << missing.output;
  const ProcessResult scheme = CallPlayer("org.mpris.MediaPlayer2.Player.OpenUri", {"ftp://127.0.0.1/a.flac"});
  EXPECT_NE(scheme.output.find("org.freedesktop.DBus.Error.NotSupported"), std::string::npos) << scheme.output;
  EXPECT_EQ(Ask({"metadata", "title"}), "Opened Tone");

  // Raise brings back a window hidden to the tray.
  ASSERT_EQ(testenv::Run("xdotool search --onlyvisible --name '^Tallowbrine' windowfocus --sync key ctrl+h"), 0);
  ASSERT_TRUE(WaitFor([] { return !MainWindowMapped(); })) << "Hide to Tray left the window up";
  const ProcessResult raise = CallPlayer("org.mpris.MediaPlayer2.Raise");
  EXPECT_EQ(raise.exitCode, 0) << raise.output;
  EXPECT_TRUE(WaitFor(&MainWindowMapped));
  EXPECT_TRUE(WaitFor([] {
    const ProcessResult focus = Client({"xdotool", "getwindowfocus", "getwindowname"});
    return focus.output.rfind("Tallowbrine", 0) == 0;
  }));

  kill(pid_, SIGTERM);
  EXPECT_EQ(testprog::WaitExit(pid_), 0);
  pid_ = -1;
}

}  // namespace
