#include "platform/speech/speech.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "platform/speech/service_probe.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

// libspeechd keeps a message of its failed autospawn that nobody can free
// (the one it hands back is freed by us); LeakSanitizer is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:__vasprintf_internal\n"; }

namespace {

using testenv::WaitUntil;

// A listening unix socket at `path`; the kernel completes connections to it
// whether or not anyone accepts them.
int Listen(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  EXPECT_EQ(listen(fd, 16), 0);
  return fd;
}

// A speech service on a unix socket that answers SSIP as speech-dispatcher
// does, or, once `hang` is raised, reads and answers nothing.
class FakeService {
 public:
  explicit FakeService(const std::string& path) : fd_(Listen(path)) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeService() {
    stop_ = true;
    thread_.join();
    for (int c : clients_) close(c);
    close(fd_);
  }
  std::atomic<bool> hang{false};
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(lock_);
    return texts_;
  }
  bool Heard(const std::string& text) {
    const std::vector<std::string> all = Texts();
    return std::find(all.begin(), all.end(), text) != all.end();
  }

 private:
  struct Client {
    int fd;
    std::string in{};
    bool data = false;
    std::string text{};
  };
  void Serve() {
    std::vector<Client> clients;
    while (!stop_) {
      std::vector<pollfd> fds{{fd_, POLLIN, 0}};
      for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          clients.push_back({c, {}});
          clients_.push_back(c);
        }
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        Client& c = clients[i - 1];
        char buf[4096];
        const ssize_t n = read(c.fd, buf, sizeof(buf));
        if (n <= 0) {
          c.fd = -1;
          continue;
        }
        c.in.append(buf, static_cast<std::size_t>(n));
        for (std::size_t end; (end = c.in.find("\r\n")) != std::string::npos;) {
          const std::string line = c.in.substr(0, end);
          c.in.erase(0, end + 2);
          if (!hang) Answer(c, line);
        }
      }
      std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
    }
  }
  void Answer(Client& c, const std::string& line) {
    std::string upper = line;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string reply = "200 OK\r\n";
    if (c.data) {
      if (line != ".") {
        c.text += line;
        return;
      }
      c.data = false;
      std::lock_guard<std::mutex> lock(lock_);
      texts_.push_back(c.text);
      reply = "225-" + std::to_string(texts_.size()) + "\r\n225 OK MESSAGE QUEUED\r\n";
    } else if (upper == "SPEAK") {
      c.data = true;
      c.text.clear();
      reply = "230 OK RECEIVING DATA\r\n";
    } else if (upper == "QUIT") {
      reply = "231 HAPPY HACKING\r\n";
    }
    if (send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) c.fd = -1;
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> texts_;
  std::vector<int> clients_;
};

std::size_t Count(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

class SpeechService : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testenv::MakeTempDir("spd");
    InitLogger(Utf8ToWide(dir_));
  }
  void TearDown() override {
    speech::Close();
    ShutdownLogger();
  }
  std::string Log() const { return testenv::ReadFile(WideToUtf8(GetLogFilePath())); }
  bool Logged(const std::string& line) const { return Log().find(line) != std::string::npos; }

  std::string dir_;
  testenv::ScopedEnv capture_{"TALLOWBRINE_SPEECH", ""};
};

TEST(SpeechCapture, OneLinePerUtteranceWithInterruptMarkAndEscapedBreaks) {
  const std::string path = testenv::MakeTempDir("speech") + "/capture.txt";
  testenv::ScopedEnv env("TALLOWBRINE_SPEECH", ("file:" + path).c_str());
  speech::Speak("Shuffle on", true);
  speech::Speak("first\nsecond\r\nthird", false);
  speech::Speak("", false);
  speech::Speak("Caf\xc3\xa9", false);
  EXPECT_EQ(testenv::ReadFile(path), "! Shuffle on\nfirst\\nsecond\\r\\nthird\n\nCaf\xc3\xa9\n");
}

TEST(SpeechServiceProbe, TellsAnAnsweringServiceFromAnAbsentOrASilentOne) {
  const std::string dir = testenv::MakeTempDir("probe");
  const int silent = Listen(dir + "/silent.sock");  // takes connections, never answers
  FakeService answering(dir + "/answering.sock");
  EXPECT_EQ(speech::ProbeUnixSocket(dir + "/none.sock", 2000).state, speech::ServiceState::Absent);
  EXPECT_EQ(speech::ProbeUnixSocket(dir + "/silent.sock", 200).state, speech::ServiceState::Silent);
  EXPECT_EQ(speech::ProbeUnixSocket(dir + "/answering.sock", 2000).state, speech::ServiceState::Answers);
  EXPECT_EQ(speech::ProbeTcp("speech.invalid", 6560, 2000).state, speech::ServiceState::Unasked);
  close(silent);
}

TEST_F(SpeechService, AnUnreachableServiceDropsSpeechAndIsLoggedOnce) {
  // A socket nobody serves at an address of our own: no daemon is started for it.
  testenv::ScopedEnv address("SPEECHD_ADDRESS", ("unix_socket:" + dir_ + "/none.sock").c_str());
  speech::Speak("one", true);
  speech::Speak("two", false);
  speech::Stop();
  ASSERT_TRUE(WaitUntil([&] { return Logged("[INIT] Speech dispatcher not reachable"); })) << Log();
  speech::Speak("three", false);
  speech::Close();  // after what was handed over before it
  EXPECT_EQ(Count(Log(), "[INIT] Speech dispatcher not reachable"), 1u) << Log();
}

// At the default address with no service there, the service is started the
// way libspeechd's autospawn does it, on the worker.
TEST_F(SpeechService, AnAbsentServiceAtTheDefaultAddressIsStarted) {
  testenv::ScopedEnv address("SPEECHD_ADDRESS", nullptr);
  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", dir_.c_str());
  const std::string spawner = dir_ + "/spawn.sh";
  ASSERT_TRUE(testenv::WriteFile(spawner, "#!/bin/sh\necho \"$@\" > '" + dir_ + "/spawned'\nexit 1\n"));
  chmod(spawner.c_str(), 0755);
  testenv::ScopedEnv cmd("SPEECHD_CMD", spawner.c_str());
  speech::Speak("one", true);
  ASSERT_TRUE(WaitUntil([&] { return Logged("[INIT] Speech dispatcher not reachable"); })) << Log();
  // GLib reads the runtime folder once per process: an earlier test's may be the one named.
  const std::string args = testenv::ReadFile(dir_ + "/spawned");
  EXPECT_EQ(args.rfind("--spawn --communication-method unix_socket --socket-path /", 0), 0u) << args;
  EXPECT_NE(args.find("/speech-dispatcher/speechd.sock\n"), std::string::npos) << args;
}

// A service that takes connections and never answers: no caller waits on it
// (the test itself would hang), it is logged once, and Close returns.
TEST_F(SpeechService, AServiceThatNeverAnswersHoldsNoCaller) {
  const int silent = Listen(dir_ + "/silent.sock");
  testenv::ScopedEnv address("SPEECHD_ADDRESS", ("unix_socket:" + dir_ + "/silent.sock").c_str());
  for (int i = 0; i < 100; ++i) {
    speech::Speak("key " + std::to_string(i), true);
    speech::Stop();
  }
  ASSERT_TRUE(WaitUntil([&] { return Logged("[INIT] Speech dispatcher does not answer"); })) << Log();
  speech::Speak("more", false);
  speech::Close();
  EXPECT_EQ(Count(Log(), "Speech dispatcher"), 1u) << Log();
  close(silent);
}

// A service that answered, then stops in the middle of the session: the call
// that waits is cut, and once it answers again speech goes on by itself.
TEST_F(SpeechService, AServiceThatStopsAnsweringIsCutAndTakenBackWhenItAnswers) {
  FakeService service(dir_ + "/spd.sock");
  testenv::ScopedEnv address("SPEECHD_ADDRESS", ("unix_socket:" + dir_ + "/spd.sock").c_str());
  speech::Speak("first", false);
  ASSERT_TRUE(WaitUntil([&] { return service.Heard("first"); }));
  service.hang = true;
  speech::Speak("unanswered", false);
  ASSERT_TRUE(WaitUntil([&] { return Logged("[INIT] Speech dispatcher does not answer"); })) << Log();
  service.hang = false;
  int tries = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        speech::Speak("again " + std::to_string(++tries), true);
        const std::vector<std::string> heard = service.Texts();
        return std::any_of(heard.begin(), heard.end(), [](const std::string& t) { return t.rfind("again", 0) == 0; });
      },
      testenv::kWaitBound, std::chrono::milliseconds(100)));
  EXPECT_EQ(Count(Log(), "Speech dispatcher"), 1u) << Log();
}

}  // namespace
