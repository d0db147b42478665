// The real program under Xvfb while something outside it hangs. For each
// fault the user-interface thread's heartbeat never falls more than 500 ms
// behind while the program works, a key's answer still reaches the speech
// file, and SIGTERM ends the program.
#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/heartbeat.h"
#include "tests/support/fake_ytdlp.h"
#include "tests/support/program.h"
#include "tests/support/tag_flood.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"

namespace {

using testprog::WaitFor;

constexpr int kMostLateMs = 500;
constexpr const char* kMark = "TB_OUTSIDE_HANGS";

bool WindowShown() { return testx11::HasWindow("Tallowbrine"); }
bool WindowGone() { return !testx11::HasWindow("Tallowbrine"); }

// The processes still running (zombies aside) that carry NAME=VALUE in their
// environment: what this test started, its children, and the daemons they
// had started, wherever they went. This process itself is left out.
std::vector<pid_t> MarkedProcesses(const std::string& name, const std::string& value) {
  std::vector<pid_t> found;
  const std::string needle = name + "=" + value;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end || pid == getpid()) continue;
    const std::string base = std::string("/proc/") + e->d_name;
    const std::string env = testenv::ReadFile(base + "/environ");
    bool marked = false;
    for (std::size_t at = 0; at < env.size() && !marked;) {
      const std::size_t stop = std::min(env.find('\0', at), env.size());
      marked = std::string_view(env).substr(at, stop - at) == needle;
      at = stop + 1;
    }
    const bool zombie = testenv::ReadFile(base + "/stat").find(") Z") != std::string::npos;
    if (marked && !zombie) found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

std::string CommandLineOf(pid_t pid) {
  std::string line = testenv::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& c : line) {
    if (c == '\0') c = ' ';
  }
  return line;
}

// A folder that takes no new file while it lives, for root too (which
// ignores the mode): immutable then. Refuses() tells whether that worked.
class FolderRefusingFiles {
 public:
  explicit FolderRefusingFiles(std::string dir) : dir_(std::move(dir)) {
    if (geteuid() == 0) {
      testenv::Run("chattr +i '" + dir_ + "' 2>/dev/null");
    } else {
      chmod(dir_.c_str(), 0555);
    }
  }
  ~FolderRefusingFiles() {
    if (geteuid() == 0) {
      testenv::Run("chattr -i '" + dir_ + "' 2>/dev/null");
    } else {
      chmod(dir_.c_str(), 0755);
    }
  }
  bool Refuses() const {
    const std::string probe = dir_ + "/.probe";
    if (!testenv::WriteFile(probe, "x")) return true;
    unlink(probe.c_str());
    return false;
  }

 private:
  std::string dir_;
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class OutsideHangs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testprog::CopyProgram();
    media_ = testenv::MakeTempDir("media");
    // A runtime folder of its own, so this copy is the first instance.
    runtime_ = std::make_unique<testenv::ScopedEnv>("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
    capture_ = dir_ + "/speech.txt";
    speech_ = std::make_unique<testenv::ScopedEnv>("TALLOWBRINE_SPEECH", ("file:" + capture_).c_str());
    beats_ = dir_ + "/beats.txt";
    heartbeat_ = std::make_unique<testenv::ScopedEnv>("TALLOWBRINE_HEARTBEAT", ("file:" + beats_).c_str());
    // Everything started from here on carries it, the daemons of a bus too.
    mark_ = std::make_unique<testenv::ScopedEnv>(kMark, dir_.c_str());
  }
  void TearDown() override {
    if (pid_ > 0 && kill(pid_, 0) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    WaitFor(&WindowGone);
    // A test's own bus and what it started; a stopped one is let go first.
    for (const pid_t pid : MarkedProcesses(kMark, dir_)) {
      kill(pid, SIGCONT);
      kill(pid, SIGKILL);
    }
  }

  // A silent WAV of `seconds` in the media folder; its path.
  std::string Silence(const std::string& name, int seconds) {
    const std::string path = media_ + "/" + name;
    EXPECT_EQ(testenv::Run("ffmpeg -loglevel error -f lavfi -i anullsrc=r=8000:cl=mono -t " +
                           std::to_string(seconds) + " '" + path + "'"),
              0);
    return path;
  }

  // Starts the program with `args` and waits for its window and its
  // heartbeat; its key panel takes the keyboard itself.
  void Start(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {dir_ + "/tallowbrine"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = testprog::Spawn(argv);
    ASSERT_TRUE(WaitFor(&WindowShown));
    ASSERT_TRUE(WaitFor([this] { return heartbeat::ReadFile(beats_).beats > 0; }));
  }

  // The worst lateness is counted from here on.
  void ResetHeartbeat() {
    ASSERT_TRUE(testenv::WriteFile(beats_ + ".reset", ""));
    ASSERT_TRUE(WaitFor([this] { return !testenv::Exists(beats_ + ".reset"); }));
    reset_beats_ = heartbeat::ReadFile(beats_).beats;
  }
  // The worst lateness since the reset, once `beats` more beats came.
  int WorstLateAfter(std::uint64_t beats) {
    EXPECT_TRUE(WaitFor([&] { return heartbeat::ReadFile(beats_).beats >= reset_beats_ + beats; }));
    return heartbeat::ReadFile(beats_).worstLateMs;
  }

  // Each track change says the new title (the screen reader's registry is
  // asked first, whether one would read it).
  void SayTrackChanges() { ASSERT_TRUE(testenv::WriteFile(dir_ + "/Tallowbrine.ini", "[Speech]\nTrackChange=1\n")); }

  std::string Spoken() const { return testenv::ReadFile(capture_); }
  static void Key(const std::string& key) { ASSERT_EQ(testenv::Run("xdotool key " + key), 0); }

  void ExpectSigtermEnds() {
    kill(pid_, SIGTERM);
    EXPECT_EQ(testprog::WaitExit(pid_), 0);
    pid_ = -1;
  }

  std::string dir_;
  std::string media_;
  std::string capture_;
  std::string beats_;
  std::unique_ptr<testenv::ScopedEnv> runtime_;
  std::unique_ptr<testenv::ScopedEnv> speech_;
  std::unique_ptr<testenv::ScopedEnv> heartbeat_;
  std::unique_ptr<testenv::ScopedEnv> mark_;
  pid_t pid_ = -1;
  std::uint64_t reset_beats_ = 0;
};

// Another process holds the database's write lock: M returns at once, the
// bookmark is said added once the lock is let go and the row is stored.
TEST_F(OutsideHangs, ADatabaseWhoseWritesAreHeld) {
  Start({Silence("a.wav", 60)});
  const std::string db = dir_ + "/Tallowbrine.db";
  ASSERT_TRUE(WaitFor([&] { return testenv::Exists(db); }));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
  const auto exec = [other](const char* sql) { return sqlite3_exec(other, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
  const auto bookmarks = [other] {
    sqlite3_stmt* st = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(other, "SELECT count(*) FROM bookmarks;", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return n;
  };
  ASSERT_EQ(bookmarks(), 0);
  Key("h");  // the keys reach the window
  ASSERT_TRUE(WaitFor([this] { return Spoken().find("! Shuffle on\n") != std::string::npos; })) << Spoken();
  ASSERT_TRUE(exec("BEGIN IMMEDIATE;"));
  ResetHeartbeat();
  Key("m");
  EXPECT_LT(WorstLateAfter(20), kMostLateMs);
  // The window still answers its keys meanwhile.
  Key("h");
  ASSERT_TRUE(WaitFor([this] { return Spoken().find("! Shuffle off\n") != std::string::npos; })) << Spoken();
  EXPECT_EQ(Spoken().find("Bookmark"), std::string::npos) << Spoken();

  ASSERT_TRUE(exec("COMMIT;"));
  ASSERT_TRUE(WaitFor([this] { return Spoken().find("! Bookmark added\n") != std::string::npos; })) << Spoken();
  EXPECT_EQ(bookmarks(), 1);
  EXPECT_LT(WorstLateAfter(10), kMostLateMs);
  sqlite3_close(other);
  ExpectSigtermEnds();
}

// A speech service that takes connections and never answers (the real one
// does so when it was started and its audio output cannot open): keys that
// speak leave the window answering, the service is said in the log once as
// not answering, and SIGTERM ends the program in its own time.
TEST_F(OutsideHangs, ASpeechServiceThatNeverAnswers) {
  const std::string socketPath = dir_ + "/speechd.sock";
  const int service = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(bind(service, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(service, 64), 0);  // the kernel completes connections; nobody reads them
  testenv::ScopedEnv speech("TALLOWBRINE_SPEECH", "");
  testenv::ScopedEnv address("SPEECHD_ADDRESS", ("unix_socket:" + socketPath).c_str());
  const std::string logPath = std::string(std::getenv("XDG_DATA_HOME")) + "/Tallowbrine/tallowbrine.log";
  const size_t logStart = testenv::ReadFile(logPath).size();
  const auto log = [&] { return testenv::ReadFile(logPath).substr(logStart); };

  Start({Silence("a.wav", 60)});
  ResetHeartbeat();
  Key("h");
  EXPECT_LT(WorstLateAfter(20), kMostLateMs);
  ASSERT_TRUE(WaitFor([&] { return log().find("[INIT] Speech dispatcher does not answer") != std::string::npos; }))
      << log();
  Key("h");
  Key("h");
  EXPECT_LT(WorstLateAfter(20), kMostLateMs);

  const auto sent = std::chrono::steady_clock::now();
  ExpectSigtermEnds();
  const long ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count());
  std::printf("[ measured ] SIGTERM to the end of the program with a silent speech service: %ld ms\n", ms);
  const std::string said = log();
  EXPECT_NE(said.find("[EXIT] Tallowbrine logger stopped"), std::string::npos) << said;  // the shutdown ran
  EXPECT_EQ(said.find("did not end within"), std::string::npos) << said;                 // and was not cut short
  std::size_t reports = 0;
  for (std::size_t at = said.find("Speech dispatcher"); at != std::string::npos; at = said.find("Speech dispatcher", at + 1))
    ++reports;
  EXPECT_EQ(reports, 1u) << said;
  close(service);
}

// The first entry is a file whose tag FFmpeg takes minutes over: the window
// answers meanwhile, Next gives it up and plays the next entry, and SIGTERM
// ends the program with the given-up open still inside FFmpeg.
TEST_F(OutsideHangs, AFileWhoseTagTakesMinutes) {
  const std::string body = media_ + "/body.mp3";
  ASSERT_EQ(testenv::Run("ffmpeg -loglevel error -f lavfi -i anullsrc=r=8000:cl=mono -t 1 -c:a libmp3lame '" + body + "'"), 0);
  const std::string flood = media_ + "/flood.mp3";
  ASSERT_TRUE(testenv::WriteTagFloodMp3(flood, body));
  Start({flood, Silence("next.wav", 60)});
  ResetHeartbeat();
  Key("h");
  ASSERT_TRUE(WaitFor([this] { return Spoken().find("! Shuffle on\n") != std::string::npos; })) << Spoken();
  EXPECT_LT(WorstLateAfter(20), kMostLateMs);
  EXPECT_FALSE(testx11::HasWindow("Tallowbrine - flood.mp3"));

  Key("b");
  ASSERT_TRUE(WaitFor([] { return testx11::HasWindow("Tallowbrine - next.wav"); }));
  EXPECT_LT(WorstLateAfter(10), kMostLateMs);
  ExpectSigtermEnds();
}

std::vector<pid_t> PidsIn(const std::string& file) {
  std::vector<pid_t> pids;
  std::istringstream in(testenv::ReadFile(file));
  for (long pid; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
  return pids;
}

// Gone, or a zombie its new parent has yet to reap: never still running.
bool Ended(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  return testenv::ReadFile("/proc/" + std::to_string(pid) + "/stat").find(") Z") != std::string::npos;
}

// A YouTube address the player opens through its yt-dlp hook (the site is
// the closed port of the test set-up, so the hook is asked), the private
// yt-dlp hanging with two children that keep its output open. The program
// and every one of them are gone soon after SIGTERM (the program promises
// 3 s; the bound here is only a give-up, the time is reported).
TEST_F(OutsideHangs, AHungYtdlpWithAChildHoldingItsOutputAtExit) {
  const std::string data = std::string(std::getenv("XDG_DATA_HOME")) + "/Tallowbrine";
  ASSERT_EQ(testenv::Run("mkdir -p '" + data + "'"), 0);
  const std::string logPath = data + "/tallowbrine.log";
  const size_t logStart = testenv::ReadFile(logPath).size();
  testenv::FakeYtdlpOptions options;
  options.beforeFile =
      "echo $$ >> \"$d/pids\"; sleep 600 & echo $! >> \"$d/pids\"; sleep 600 & echo $! >> \"$d/pids\"; wait";
  testenv::FakeYtdlp fake(options);
  ASSERT_EQ(testenv::Run("cp '" + fake.path() + "' '" + data + "/yt-dlp'"), 0);
  const std::string pids = fake.dir() + "/pids";
  const char* site = std::getenv("TALLOWBRINE_SERVICE_YOUTUBE");
  ASSERT_NE(site, nullptr);
  Start({std::string(site) + "/watch?v=dQw4w9WgXcQ"});
  ASSERT_TRUE(WaitFor([&] { return PidsIn(pids).size() == 3; }));

  ResetHeartbeat();
  Key("h");
  ASSERT_TRUE(WaitFor([this] { return Spoken().find("! Shuffle on\n") != std::string::npos; })) << Spoken();
  EXPECT_LT(WorstLateAfter(20), kMostLateMs);

  const auto sent = std::chrono::steady_clock::now();
  kill(pid_, SIGTERM);
  EXPECT_EQ(testprog::WaitExit(pid_), 0);
  pid_ = -1;
  const long ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count());
  // Measured only: that it ended in time is what the log says (the exit
  // deadline did not cut it short), not a bound on the clock.
  std::printf("[ measured ] SIGTERM to the end of the program with a hung yt-dlp: %ld ms\n", ms);
  for (const pid_t pid : PidsIn(pids)) EXPECT_TRUE(WaitFor([&] { return Ended(pid); })) << pid;
  const std::string log = testenv::ReadFile(logPath).substr(logStart);
  EXPECT_NE(log.find("[EXIT] Tallowbrine logger stopped"), std::string::npos) << log;  // the shutdown ran
  EXPECT_EQ(log.find("did not end within"), std::string::npos) << log;                 // and was not cut short
}

// A session bus of this test alone, with its accessibility bus started; the
// accessibility bus's daemon is stopped while the program plays. Track
// changes still let the window answer (the registry is asked on a thread,
// waited for a bounded time, and not again for a while after it was silent),
// keys are still said, and SIGTERM ends the program.
TEST_F(OutsideHangs, AnAccessibilityBusWhoseDaemonIsStopped) {
  const std::string address = "unix:path=" + dir_ + "/bus";
  testenv::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address.c_str());
  testenv::ScopedEnv noA11y("AT_SPI_BUS_ADDRESS", nullptr);
  const testx11::KeepRootProperty sharedA11yBus("AT_SPI_BUS");
  ASSERT_EQ(testenv::Run("dbus-daemon --session --fork --address='" + address + "'"), 0);
  ASSERT_EQ(testenv::Run("gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus "
                         "--method org.a11y.Bus.GetAddress > /dev/null"),
            0);
  pid_t a11y = -1;
  ASSERT_TRUE(WaitFor([&] {
    for (const pid_t pid : MarkedProcesses(kMark, dir_)) {
      const std::string line = CommandLineOf(pid);
      if (line.find("dbus-daemon") != std::string::npos && line.find("accessibility") != std::string::npos) a11y = pid;
    }
    return a11y > 0;
  }));
  SayTrackChanges();
  Start({Silence("a.wav", 60), Silence("b.wav", 60), Silence("c.wav", 60), Silence("d.wav", 60), Silence("e.wav", 60)});
  Key("b");  // a track change asked while the bus answers
  ASSERT_TRUE(WaitFor([this] { return Spoken().find("b.wav") != std::string::npos; })) << Spoken();

  ASSERT_EQ(kill(a11y, SIGSTOP), 0);
  ResetHeartbeat();
  for (const char* title : {"! c.wav\n", "! d.wav\n", "! e.wav\n"}) {
    const std::size_t before = Count(Spoken(), title);
    Key("b");
    ASSERT_TRUE(WaitFor([&] { return Count(Spoken(), title) > before; })) << Spoken();
  }
  Key("h");
  ASSERT_TRUE(WaitFor([this] { return Spoken().find("! Shuffle on\n") != std::string::npos; })) << Spoken();
  const int worst = WorstLateAfter(20);
  std::printf("[ measured ] longest stall of the window over track changes with the accessibility bus stopped: %d ms\n",
              worst);
  EXPECT_LT(worst, kMostLateMs);
  ExpectSigtermEnds();
}

// Started without a session bus, the program starts none (GLib and libdbus
// would autolaunch one, with an accessibility bus behind it, that outlives
// the program): nothing it started runs on after it.
TEST_F(OutsideHangs, NoSessionBusLeavesNoDaemonBehind) {
  testenv::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  testenv::ScopedEnv noA11y("AT_SPI_BUS_ADDRESS", nullptr);
  SayTrackChanges();
  Start({Silence("a.wav", 60), Silence("b.wav", 60)});
  Key("b");  // a track change, where the accessibility bus is asked
  ASSERT_TRUE(WaitFor([this] { return Spoken().find("b.wav") != std::string::npos; })) << Spoken();
  Key("h");
  ASSERT_TRUE(WaitFor([this] { return Spoken().find("! Shuffle on\n") != std::string::npos; })) << Spoken();
  ExpectSigtermEnds();
  std::string left;
  for (const pid_t pid : MarkedProcesses(kMark, dir_)) left += CommandLineOf(pid) + "\n";
  EXPECT_EQ(left, "");
}

// The settings folder stops taking files while the program runs (the file
// not there yet, so it cannot be rewritten in place): the failed save is
// said once, however many follow, and the keys are still said.
TEST_F(OutsideHangs, ASettingsSaveThatFailsIsSaidOnce) {
  Start({Silence("a.wav", 60)});
  const std::string ini = dir_ + "/Tallowbrine.ini";
  Key("h");
  ASSERT_TRUE(WaitFor([this] { return Spoken().find("! Shuffle on\n") != std::string::npos; })) << Spoken();
  ASSERT_TRUE(WaitFor([&] { return testenv::ReadFile(ini).find("Shuffle=1") != std::string::npos; }));
  ASSERT_EQ(unlink(ini.c_str()), 0);
  {
    FolderRefusingFiles shut(dir_);
    if (!shut.Refuses()) GTEST_SKIP() << "this file system lets the folder take files whatever is done";
    const std::string said = "Settings cannot be saved: the folder " + dir_ + " cannot be written.";
    Key("h");
    ASSERT_TRUE(WaitFor([&] { return Spoken().find(said) != std::string::npos; })) << Spoken();
    for (const char* answer : {"! Shuffle on\n", "! Shuffle off\n"}) {
      const std::size_t before = Count(Spoken(), answer);
      Key("h");
      ASSERT_TRUE(WaitFor([&] { return Count(Spoken(), answer) > before; })) << Spoken();
    }
    EXPECT_FALSE(testenv::Exists(ini));
  }
  // Saved again once the folder takes files: the last state, and nothing more said.
  Key("h");
  ASSERT_TRUE(WaitFor([&] { return testenv::ReadFile(ini).find("Shuffle=1") != std::string::npos; }));
  EXPECT_EQ(Count(Spoken(), "Settings cannot be saved"), 1u) << Spoken();
  ExpectSigtermEnds();
}

}  // namespace
