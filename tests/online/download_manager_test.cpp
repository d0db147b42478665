// The episode download manager on a loopback server: three at a time in
// queue order, the skip rule, the spoken summaries, failed starts, and what
// is left on disk after a good answer, an error page, a cut body and a
// cancel. Finished messages are handed to OnDownloadFinished on the test
// thread, as the main window does.
#include "online/download_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "core/speech_queue.h"
#include "platform/desktop/messages.h"
#include "tests/online/posted_messages.h"
#include "tests/support/http_server.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

std::wstring W(const std::string& s) { return Utf8ToWide(s); }

LRESULT Receiver(unsigned msg, WPARAM, LPARAM) {
  if (msg == MSG_FLUSH_SPEECH) FlushSpeechQueue();
  return 0;
}

// Workers that the test runs by hand, or never: the request stays active.
std::vector<std::function<void()>> g_held;
int g_failing_start = 0;  // this start (1-based) fails; 0: none
int g_starts = 0;
bool HoldingStarter(std::thread*, std::function<void()> body) {
  if (++g_starts == g_failing_start) return false;
  g_held.push_back(std::move(body));
  return true;
}

struct Downloads : ::testing::Test {
  std::string dir;
  std::unique_ptr<testenv::ScopedEnv> speech;
  testposts::SpeechLog spoken;

  void SetUp() override {
    dir = testenv::MakeTempDir("downloads");
    spoken.path = dir + "/speech.txt";
    speech = std::make_unique<testenv::ScopedEnv>("TALLOWBRINE_SPEECH", ("file:" + spoken.path).c_str());
    SetPostBackend(&testposts::Keep);
    SetMainReceiver(&Receiver);
    InitSpeechQueue();
    g_held.clear();
    g_starts = 0;
    g_failing_start = 0;
  }
  void TearDown() override {
    SetDownloadThreadStarter(nullptr);
    ShutdownSpeechQueue();
    SetMainReceiver(nullptr);
    SetPostBackend(nullptr);
    testposts::Take();
  }

  std::wstring Path(const std::string& name) const { return W(dir + "/" + name); }

  // Delivers what was posted; finished messages are returned, not delivered.
  std::vector<std::pair<int, bool>> Drain() {
    std::vector<std::pair<int, bool>> finished;
    for (PostedMessage& m : testposts::Take()) {
      if (m.msg == MSG_DOWNLOAD_FINISHED)
        finished.emplace_back(static_cast<int>(m.wParam), m.lParam != 0);
      else
        DeliverMainMessage(std::move(m));
    }
    return finished;
  }
  // Waits for the next finished message, in the order they were posted.
  std::deque<std::pair<int, bool>> pending;
  std::pair<int, bool> NextFinished() {
    EXPECT_TRUE(testenv::WaitUntil([&] {
      for (auto& f : Drain()) pending.push_back(f);
      return !pending.empty();
    }));
    if (pending.empty()) return {-1, false};
    const std::pair<int, bool> got = pending.front();
    pending.pop_front();
    return got;
  }
  std::string Said() {
    Drain();
    return spoken.Fresh();
  }
  EpisodeDownload Episode(const std::string& name) const {
    return {W(name), Path(name + ".mp3"), W("http://127.0.0.1:9/" + name + ".mp3")};
  }
};

// ---------------------------------------------------------------------------

TEST_F(Downloads, ThreeRunAtOnceAndTheRestStartInQueueOrderAsEndsAreHandled) {
  testhttp::HttpServer server;
  ASSERT_TRUE(server.Start());
  std::map<std::string, std::unique_ptr<testenv::Gate>> gates;
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  for (const std::string& n : names) {
    gates[n] = std::make_unique<testenv::Gate>();
    testenv::Gate* gate = gates[n].get();
    server.Handle("/" + n + ".mp3", [gate, n](const testhttp::Request& req, testhttp::Connection& c) {
      gate->Wait();
      testhttp::Respond(200, "audio of " + n, {"Content-Type: audio/mpeg"})(req, c);
    });
  }
  std::vector<EpisodeDownload> list;
  for (const std::string& n : names) list.push_back({W(n), Path(n + ".mp3"), W(server.Url("/" + n + ".mp3"))});

  DownloadManager manager;
  manager.EnqueueMany(list);
  ASSERT_TRUE(testenv::WaitUntil([&] { return server.Requests().size() == 3; }));
  EXPECT_EQ(manager.ActiveCount(), 3);
  EXPECT_EQ(manager.QueuedCount(), 2);
  const auto asked = [&](const std::string& n) { return server.RequestCount("/" + n + ".mp3"); };
  EXPECT_EQ(asked("a") + asked("b") + asked("c"), 3);

  // The first to end lets the fourth start, not before its end is handled.
  gates["b"]->Open();
  std::pair<int, bool> end = NextFinished();
  EXPECT_TRUE(end.second);
  EXPECT_EQ(asked("d"), 0);
  manager.OnDownloadFinished(end.first, end.second);
  ASSERT_TRUE(testenv::WaitUntil([&] { return asked("d") == 1; }));
  EXPECT_EQ(asked("e"), 0);
  EXPECT_EQ(testenv::ReadFile(dir + "/b.mp3"), "audio of b");

  for (const char* n : {"a", "c", "d", "e"}) gates[n]->Open();
  for (int i = 0; i < 4; ++i) {
    end = NextFinished();
    EXPECT_TRUE(end.second);
    manager.OnDownloadFinished(end.first, end.second);
  }
  EXPECT_EQ(asked("e"), 1);
  EXPECT_EQ(manager.ActiveCount() + manager.QueuedCount(), 0);
  EXPECT_EQ(Said(), "! 5 downloads complete\n");
  for (const std::string& n : names) {
    EXPECT_EQ(testenv::ReadFile(dir + "/" + n + ".mp3"), "audio of " + n);
    EXPECT_FALSE(testenv::Exists(dir + "/" + n + ".mp3.part"));
    EXPECT_EQ(server.Requests()[0].Header("User-Agent"), "Tallowbrine/1.0");
  }
}

TEST_F(Downloads, SkipsWhatIsQueuedOrActiveByUrlOrPathAndWhatIsOnDisk) {
  SetDownloadThreadStarter(&HoldingStarter);
  DownloadManager manager;
  manager.EnqueueMany({Episode("a1"), Episode("a2"), Episode("a3"), Episode("q1")});
  ASSERT_EQ(manager.ActiveCount(), 3);
  ASSERT_EQ(manager.QueuedCount(), 1);
  ASSERT_TRUE(testenv::WriteFile(dir + "/file.mp3", "kept"));
  ASSERT_EQ(::mkdir((dir + "/folder.mp3").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((dir + "/nowhere").c_str(), (dir + "/dangling.mp3").c_str()), 0);

  struct Case {
    const char* what;
    std::wstring url;
    std::wstring path;
    bool queued;
  };
  const std::wstring fresh = W("http://127.0.0.1:9/fresh.mp3");
  const Case cases[] = {
      {"URL active", Episode("a2").url, Path("other1.mp3"), false},
      {"URL queued", Episode("q1").url, Path("other2.mp3"), false},
      {"path active", fresh, Episode("a1").target_path, false},
      {"path queued", fresh, Episode("q1").target_path, false},
      {"file at path", fresh, Path("file.mp3"), false},
      {"folder at path", fresh, Path("folder.mp3"), false},
      {"dangling link at path", fresh, Path("dangling.mp3"), false},
      {"URL case differs", W("http://127.0.0.1:9/A2.mp3"), Path("other3.mp3"), true},
      {"new", fresh, Path("fresh.mp3"), true},
  };
  int queued = manager.QueuedCount();
  for (const Case& c : cases) {
    manager.Enqueue(c.url, c.path, L"t");
    if (c.queued) ++queued;
    EXPECT_EQ(manager.QueuedCount(), queued) << c.what;
  }
  EXPECT_EQ(testenv::ReadFile(dir + "/file.mp3"), "kept");
  // Within one list, a URL given twice is queued once.
  manager.EnqueueMany({Episode("x"), Episode("x")});
  EXPECT_EQ(manager.QueuedCount(), queued + 1);
}

TEST_F(Downloads, SummariesOfBatchesSingleDownloadsAndFailedStarts) {
  SetDownloadThreadStarter(&HoldingStarter);
  struct Step {
    const char* what;
    std::vector<std::string> many;  // EnqueueMany
    std::string single;             // then Enqueue, when not empty
    std::vector<bool> outcomes;     // handed back in id order
    int failingStart;
    std::string said;
  };
  const Step steps[] = {
      {"four, one failed", {"a", "b", "c", "d"}, "", {true, false, true, true}, 0, "! 3 complete, 1 failed\n"},
      {"four, none failed", {"a", "b", "c", "d"}, "", {true, true, true, true}, 0, "! 4 downloads complete\n"},
      {"one that worked", {}, "a", {true}, 0, "! Download complete\n"},
      {"one that failed", {}, "a", {false}, 0, "! Download failed\n"},
      // The single one resets the batch: only the last end is told.
      {"one inside four", {"a", "b", "c", "d"}, "e", {true, true, true, true, false}, 0, "! Download failed\n"},
      {"one inside four, last good", {"a", "b", "c", "d"}, "e", {false, false, true, true, true}, 0,
       "! Download complete\n"},
      // The second start fails: a failure, and the queue goes on.
      {"failed start", {"a", "b", "c", "d"}, "", {true, true, true}, 2, "! 3 complete, 1 failed\n"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    g_held.clear();
    g_starts = 0;
    g_failing_start = s.failingStart;
    DownloadManager manager;
    std::vector<EpisodeDownload> list;
    for (const std::string& n : s.many) list.push_back(Episode(n));
    if (!list.empty()) manager.EnqueueMany(list);
    if (!s.single.empty()) manager.Enqueue(Episode(s.single).url, Episode(s.single).target_path, L"t");
    std::vector<std::pair<int, bool>> failedStarts = Drain();
    EXPECT_EQ(failedStarts.size(), s.failingStart ? 1u : 0u);
    for (auto& [id, ok] : failedStarts) {
      EXPECT_FALSE(ok);
      manager.OnDownloadFinished(id, ok);
    }
    // Ends in id order, each handed back as the window would; the held
    // workers are never run, so nothing reaches the network.
    const int total = static_cast<int>(s.outcomes.size()) + (s.failingStart ? 1 : 0);
    std::size_t next = 0;
    for (int id = 1; id <= total && next < s.outcomes.size(); ++id) {
      if (!failedStarts.empty() && failedStarts[0].first == id) continue;
      EXPECT_EQ(Said(), "") << "before end " << id;
      manager.OnDownloadFinished(id, s.outcomes[next++]);
    }
    EXPECT_EQ(manager.ActiveCount() + manager.QueuedCount(), 0);
    EXPECT_EQ(Said(), s.said);
  }
}

TEST_F(Downloads, AListWhollySkippedResetsTheCountersSoTheRunningBatchEndsUnsaid) {
  SetDownloadThreadStarter(&HoldingStarter);
  DownloadManager manager;
  manager.EnqueueMany({Episode("a"), Episode("b")});
  manager.EnqueueMany({Episode("a")});  // already active: nothing queued
  manager.OnDownloadFinished(1, true);
  manager.OnDownloadFinished(2, true);
  EXPECT_EQ(Said(), "");
  // After the shutdown step nothing starts and nothing is said.
  manager.Enqueue(Episode("c").url, Episode("c").target_path, L"c");
  manager.CancelAllAndWait();
  manager.OnDownloadFinished(3, true);
  manager.Enqueue(Episode("d").url, Episode("d").target_path, L"d");
  EXPECT_EQ(manager.ActiveCount() + manager.QueuedCount(), 0);
  EXPECT_EQ(Said(), "");
}

TEST_F(Downloads, OnlyACompleteGoodAnswerBecomesTheFileAndNothingElseIsLeft) {
  testhttp::HttpServer server;
  ASSERT_TRUE(server.Start());
  const std::string body(100000, 'x');
  server.Handle("/good.mp3", testhttp::Respond(200, body, {"Content-Type: audio/mpeg"}));
  server.Handle("/chunked.mp3", testhttp::RespondChunked(200, {"one ", "two"}));
  server.Handle("/missing.mp3", testhttp::Respond(404, "<html>Not here</html>"));
  server.Handle("/cut.mp3", testhttp::CloseMidBody(std::string(5000, 'y'), 20000));
  server.Handle("/garbage.mp3", testhttp::Garbage("not http at all\r\n\r\n"));
  server.Handle("/moved.mp3", testhttp::Redirect(302, server.Url("/good.mp3")));
  server.Handle("/elsewhere.mp3", testhttp::Redirect(302, "file:///etc/passwd"));
  ASSERT_EQ(::mkdir((dir + "/feed").c_str(), 0700), 0);

  struct Case {
    const char* path;
    std::string file;
    bool ok;
    std::string content;
  };
  const Case cases[] = {
      {"/good.mp3", "good.mp3", true, body},
      {"/chunked.mp3", "chunked.mp3", true, "one two"},
      {"/moved.mp3", "moved.mp3", true, body},
      {"/good.mp3", "new folder/in.mp3", true, body},  // the last level is made
      {"/missing.mp3", "missing.mp3", false, ""},
      {"/cut.mp3", "cut.mp3", false, ""},
      {"/garbage.mp3", "garbage.mp3", false, ""},
      {"/elsewhere.mp3", "elsewhere.mp3", false, ""},
      {"/good.mp3", "no/such/folder.mp3", false, ""},
  };
  for (const Case& c : cases) {
    const std::string target = dir + "/" + c.file;
    EXPECT_EQ(DownloadToFile(W(server.Url(c.path)), W(target), nullptr), c.ok) << c.file;
    EXPECT_EQ(testenv::Exists(target), c.ok) << c.file;
    EXPECT_FALSE(testenv::Exists(target + ".part")) << c.file;
    if (c.ok) {
      EXPECT_EQ(testenv::ReadFile(target), c.content) << c.file;
    }
  }

  // A file that appeared meanwhile is never replaced.
  ASSERT_TRUE(testenv::WriteFile(dir + "/theirs.mp3", "theirs"));
  EXPECT_FALSE(DownloadToFile(W(server.Url("/good.mp3")), W(dir + "/theirs.mp3"), nullptr));
  EXPECT_EQ(testenv::ReadFile(dir + "/theirs.mp3"), "theirs");
  EXPECT_FALSE(testenv::Exists(dir + "/theirs.mp3.part"));
}

TEST_F(Downloads, AnErrorPageThroughTheManagerSaysDownloadFailed) {
  testhttp::HttpServer server;
  ASSERT_TRUE(server.Start());
  server.Handle("/missing.mp3", testhttp::Respond(404, "<html>Not here</html>"));
  DownloadManager manager;
  manager.Enqueue(W(server.Url("/missing.mp3")), Path("missing.mp3"), L"Missing");
  const std::pair<int, bool> end = NextFinished();
  EXPECT_FALSE(end.second);
  manager.OnDownloadFinished(end.first, end.second);
  EXPECT_EQ(Said(), "! Download failed\n");
  EXPECT_FALSE(testenv::Exists(dir + "/missing.mp3"));
  EXPECT_FALSE(testenv::Exists(dir + "/missing.mp3.part"));
}

TEST_F(Downloads, CancellingMidBodyJoinsTheWorkerAndLeavesNoPartFile) {
  testhttp::HttpServer server;
  ASSERT_TRUE(server.Start());
  // Half the body, then silence until the server stops: the worker sits in
  // a read that only the cancel flag ends.
  server.Handle("/slow.mp3", testhttp::StallAfterHeaders(600000, std::string(3000, 'z'), 1000000));
  auto manager = std::make_unique<DownloadManager>();
  manager->Enqueue(W(server.Url("/slow.mp3")), Path("slow.mp3"), L"Slow");
  struct stat st;
  ASSERT_TRUE(testenv::WaitUntil([&] {
    return ::stat((dir + "/slow.mp3.part").c_str(), &st) == 0 && st.st_size == 3000;
  }));
  manager->CancelAllAndWait();  // returns only once the worker has ended
  EXPECT_FALSE(testenv::Exists(dir + "/slow.mp3.part"));
  EXPECT_FALSE(testenv::Exists(dir + "/slow.mp3"));
  const std::vector<std::pair<int, bool>> ends = Drain();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_FALSE(ends[0].second);
  manager->OnDownloadFinished(ends[0].first, ends[0].second);
  EXPECT_EQ(Said(), "");
  manager.reset();
}

// Under the build folder: /tmp may be a file system without user attributes.
TEST_F(Downloads, TheFileNamesItsOrigin) {
  const char* build = std::getenv("TB_BINARY_DIR");
  if (!build) GTEST_SKIP() << "run through ctest";
  const std::string where = std::string(build) + "/tests/online/xattr-probe";
  testenv::Run("rm -rf '" + where + "'");
  ASSERT_EQ(::mkdir(where.c_str(), 0700), 0);
  ASSERT_TRUE(testenv::WriteFile(where + "/probe", ""));
  if (!WriteOriginUrl(W(where + "/probe"), L"x")) GTEST_SKIP() << "no user attributes under " << where;
  testhttp::HttpServer server;
  ASSERT_TRUE(server.Start());
  server.Handle("/ep.mp3", testhttp::Respond(200, "audio"));
  ASSERT_TRUE(DownloadToFile(W(server.Url("/ep.mp3")), W(where + "/ep.mp3"), nullptr));
  EXPECT_EQ(ReadOriginUrl(W(where + "/ep.mp3")), W(server.Url("/ep.mp3")));
  EXPECT_EQ(ReadOriginUrl(W(where + "/missing")), L"");
  const std::wstring longUrl = L"https://h/" + std::wstring(20000, L'x');
  if (WriteOriginUrl(W(where + "/ep.mp3"), longUrl)) EXPECT_EQ(ReadOriginUrl(W(where + "/ep.mp3")), longUrl);
  testenv::Run("rm -rf '" + where + "'");
}

}  // namespace
