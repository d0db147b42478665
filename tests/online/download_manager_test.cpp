// The episode download manager on a loopback server: three at a time in
// queue order, the skip rule, the spoken summaries, failed starts, and what
// is left on disk after a good answer, an error page, a cut body and a
// cancel; then faults: hostile titles, cut answers, twenty at once, a killed
// process started again, a full disk. Finished messages are handed to
// OnDownloadFinished on the test thread, as the main window does.
#include "online/download_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "core/speech_queue.h"
#include "online/episode_downloads.h"
#include "platform/desktop/messages.h"
#include "tests/support/posted_messages.h"
#include "tests/support/http_server.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

// Every path, URL and title handed to the manager and to the naming code is built as UTF-8 and
// converted here through Utf8ToWide.
std::wstring W(const std::string& s) { return Utf8ToWide(s); }

// Main receiver for these tests: only MSG_FLUSH_SPEECH is acted on, flushing the speech queue so
// summaries reach the speech log file; every other message is answered with 0 and has no effect.
LRESULT Receiver(unsigned msg, WPARAM, LPARAM) {
  if (msg == MSG_FLUSH_SPEECH) FlushSpeechQueue();
  return 0;
}

// Workers that the test runs by hand, or never: the request stays active.
std::vector<std::function<void()>> g_held;
// Compared with the incremented g_starts, so 2 makes the second start return false before its body
// is kept; SetUp and each Summaries step reset it.
int g_failing_start = 0;  // this start (1-based) fails; 0: none
int g_starts = 0;
// The thread pointer is never filled and the body never runs, so each accepted request stays
// active until the test hands its end back by hand; returning false makes the manager see a failed
// start.
bool HoldingStarter(std::thread*, std::function<void()> body) {
  if (++g_starts == g_failing_start) return false;
  g_held.push_back(std::move(body));
  return true;
}

// Real worker threads, counted while they run.
std::atomic<int> g_running{0};
// High-water mark of g_running across all workers started by CountingStarter, reset by the crowd
// row before it enqueues.
std::atomic<int> g_most_running{0};
bool CountingStarter(std::thread* thread, std::function<void()> body) {
  *thread = std::thread([body = std::move(body)] {
    // The increment happens on the worker thread before the body runs, so g_running counts only
    // bodies in progress.
    const int now = ++g_running;
    int most = g_most_running.load();
    // On failure compare_exchange_weak reloads most, so the loop ends once the mark reaches now,
    // whether this thread or another raised it; with now=3 and most=2 it stores 3, and with now=2
    // and most=3 it stops at once.
    while (now > most && !g_most_running.compare_exchange_weak(most, now)) {
    }
    body();
    // Lowered only after the body returns, so a worker counts as running for the whole download.
    --g_running;
  });
  return true;
}

// Every entry of a folder by name, with its content ("<not a file>" for
// anything but a plain file).
std::map<std::string, std::string> FilesIn(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // is_regular_file follows links, so the extra is_symlink test makes a link to a file count as
    // "<not a file>"; a dangling link fails both and gets the same label.
    const bool plain = entry.is_regular_file() && !entry.is_symlink();
    files[entry.path().filename().string()] = plain ? testenv::ReadFile(entry.path().string()) : "<not a file>";
  }
  return files;
}

// This test program again, running only the download that the kill row
// kills; it dies with the test if the test ends first.
pid_t SpawnDownloadChild(const std::string& url, const std::string& target) {
  // The child is this same test binary, found through /proc/self/exe.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The filter picks only the child test, and the second flag is needed because a DISABLED_ prefix
  // otherwise keeps it from running.
  std::vector<std::string> args = {self, "--gtest_filter=Downloads.DISABLED_ChildDownloadsUntilKilled",
                                   "--gtest_also_run_disabled_tests"};
  std::vector<std::string> env;
  // The child gets the parent's whole environment, such as TB_BINARY_DIR, plus the URL and target
  // it reads back with getenv.
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("TB_CHILD_URL=" + url);
  env.push_back("TB_CHILD_TARGET=" + target);
  std::vector<char*> argv, envp;
  // argv and envp point into args and env, which must outlive the posix_spawn call below.
  for (std::string& a : args) argv.push_back(a.data());
  for (std::string& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = -1;
  // Returns -1 when the spawn fails; the kill row asserts a positive pid before going on.
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

// Fixture: each test gets its own temporary folder, a speech log inside it, posts that are kept
// instead of delivered, and a fresh speech queue.
struct Downloads : ::testing::Test {
  std::string dir;
  std::unique_ptr<testenv::ScopedEnv> speech;
  testposts::SpeechLog spoken;

  void SetUp() override {
    dir = testenv::MakeTempDir("downloads");
    spoken.path = dir + "/speech.txt";
    // Spoken summaries are written to speech.txt in the test folder and read back through
    // spoken.Fresh; the setting is made after dir is known, hence the unique_ptr.
    speech = std::make_unique<testenv::ScopedEnv>("TALLOWBRINE_SPEECH", ("file:" + spoken.path).c_str());
    // Posts are collected by testposts::Keep, so Drain decides which ones are delivered and which
    // are returned to the test.
    SetPostBackend(&testposts::Keep);
    SetMainReceiver(&Receiver);
    InitSpeechQueue();
    // These globals are shared by all tests, so each test starts with no held workers, no counted
    // starts and no failing start.
    g_held.clear();
    g_starts = 0;
    g_failing_start = 0;
  }
  void TearDown() override {
    // The starter is cleared first so a later test gets the manager's own starter; testposts::Take
    // then discards any posts left over so they cannot reach the next test.
    SetDownloadThreadStarter(nullptr);
    ShutdownSpeechQueue();
    SetMainReceiver(nullptr);
    SetPostBackend(nullptr);
    testposts::Take();
  }

  std::wstring Path(const std::string& name) const { return W(dir + "/" + name); }

  // Delivers what was posted; finished messages are returned, not delivered.
  std::vector<std::pair<int, bool>> Drain() {
    // Finished messages carry the request id in wParam and success as a nonzero lParam; they are
    // kept back so the test hands them to OnDownloadFinished itself, as the main window does.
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
  // pending keeps ends drained during earlier waits, so none are lost and they come out in posted
  // order; on timeout the EXPECT fails and {-1, false} is returned, which FinishAll takes as a
  // signal to stop.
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
  // Drain first delivers any flush message, so the summary is in the log before Fresh reads it.
  std::string Said() {
    Drain();
    return spoken.Fresh();
  }
  // Hands every end back until nothing is queued or active.
  void FinishAll(DownloadManager& manager) {
    // Each handled end may start a queued request, so the loop runs until active plus queued is 0,
    // not for a fixed count.
    while (manager.ActiveCount() + manager.QueuedCount() > 0) {
      const std::pair<int, bool> end = NextFinished();
      if (end.first < 0) return;
      manager.OnDownloadFinished(end.first, end.second);
    }
  }
  EpisodeDownload Episode(const std::string& name) const {
    // Fields are title, target path and URL in that order; port 9 on loopback is only reached if a
    // worker really runs, which HoldingStarter never does.
    return {W(name), Path(name + ".mp3"), W("http://127.0.0.1:9/" + name + ".mp3")};
  }
};

// ---------------------------------------------------------------------------

TEST_F(Downloads, ThreeRunAtOnceAndTheRestStartInQueueOrderAsEndsAreHandled) {
  // Each name gets a gate that holds its answer back until the test opens it, so the test decides
  // which download ends first.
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
  // Three requests must reach the server while the other two stay queued.
  ASSERT_TRUE(testenv::WaitUntil([&] { return server.Requests().size() == 3; }));
  EXPECT_EQ(manager.ActiveCount(), 3);
  EXPECT_EQ(manager.QueuedCount(), 2);
  const auto asked = [&](const std::string& n) { return server.RequestCount("/" + n + ".mp3"); };
  // A sum of 3 among a, b and c, with only three requests in all, shows that d and e were not
  // asked.
  EXPECT_EQ(asked("a") + asked("b") + asked("c"), 3);

  // The first to end lets the fourth start, not before its end is handled.
  gates["b"]->Open();
  // b's end has been posted, yet d is not asked until that end is handed to OnDownloadFinished on
  // this thread.
  std::pair<int, bool> end = NextFinished();
  EXPECT_TRUE(end.second);
  EXPECT_EQ(asked("d"), 0);
  manager.OnDownloadFinished(end.first, end.second);
  ASSERT_TRUE(testenv::WaitUntil([&] { return asked("d") == 1; }));
  // a, c and d now fill the three slots, so e waits for the next handled end.
  EXPECT_EQ(asked("e"), 0);
  EXPECT_EQ(testenv::ReadFile(dir + "/b.mp3"), "audio of b");

  // The remaining four ends are handed back in whatever order they were posted.
  for (const char* n : {"a", "c", "d", "e"}) gates[n]->Open();
  for (int i = 0; i < 4; ++i) {
    end = NextFinished();
    EXPECT_TRUE(end.second);
    manager.OnDownloadFinished(end.first, end.second);
  }
  EXPECT_EQ(asked("e"), 1);
  EXPECT_EQ(manager.ActiveCount() + manager.QueuedCount(), 0);
  // All five form one batch, so a single summary is spoken after the last end.
  EXPECT_EQ(Said(), "! 5 downloads complete\n");
  for (const std::string& n : names) {
    EXPECT_EQ(testenv::ReadFile(dir + "/" + n + ".mp3"), "audio of " + n);
    EXPECT_FALSE(testenv::Exists(dir + "/" + n + ".mp3.part"));
    EXPECT_EQ(server.Requests()[0].Header("User-Agent"), "Tallowbrine/1.0");
  }
}

// HoldingStarter keeps a1, a2 and a3 active and q1 queued for the whole test, since no end is ever
// handed back.
TEST_F(Downloads, SkipsWhatIsQueuedOrActiveByUrlOrPathAndWhatIsOnDisk) {
  SetDownloadThreadStarter(&HoldingStarter);
  DownloadManager manager;
  manager.EnqueueMany({Episode("a1"), Episode("a2"), Episode("a3"), Episode("q1")});
  ASSERT_EQ(manager.ActiveCount(), 3);
  ASSERT_EQ(manager.QueuedCount(), 1);
  // Anything at a target path blocks it: a plain file, a folder, and a link that points nowhere.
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
  // queued tells whether Enqueue should add one to QueuedCount; "URL case differs" is queued, so
  // URLs are matched with case kept.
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
  // Skipping the path where a file already sits must leave that file's content untouched.
  EXPECT_EQ(testenv::ReadFile(dir + "/file.mp3"), "kept");
  // Within one list, a URL given twice is queued once.
  manager.EnqueueMany({Episode("x"), Episode("x")});
  EXPECT_EQ(manager.QueuedCount(), queued + 1);
}

// Each step uses a fresh manager whose ids start at 1 in enqueue order, and hands ends back by id,
// checking what is said before and after the last one.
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
  // In "one inside four, last good" the single e resets the batch, so only the fifth end, which is
  // true, is told: "Download complete".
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
    // Enqueue comes after EnqueueMany, so the single episode gets the highest id.
    if (!s.single.empty()) manager.Enqueue(Episode(s.single).url, Episode(s.single).target_path, L"t");
    // A failed start posts its finished message at once, with false, before any held worker could
    // run.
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
      // Nothing may be spoken before the batch's last end is handed back.
      EXPECT_EQ(Said(), "") << "before end " << id;
      manager.OnDownloadFinished(id, s.outcomes[next++]);
    }
    EXPECT_EQ(manager.ActiveCount() + manager.QueuedCount(), 0);
    EXPECT_EQ(Said(), s.said);
  }
}

// The second EnqueueMany queues nothing, and the expected silence after both ends shows that it
// reset the batch counters.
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

// DownloadToFile is called directly, with no manager; in every case no .part file is left, and the
// target exists only when the call reports success.
TEST_F(Downloads, OnlyACompleteGoodAnswerBecomesTheFileAndNothingElseIsLeft) {
  testhttp::HttpServer server;
  ASSERT_TRUE(server.Start());
  const std::string body(100000, 'x');
  server.Handle("/good.mp3", testhttp::Respond(200, body, {"Content-Type: audio/mpeg"}));
  server.Handle("/chunked.mp3", testhttp::RespondChunked(200, {"one ", "two"}));
  server.Handle("/missing.mp3", testhttp::Respond(404, "<html>Not here</html>"));
  // A body cut short after its length was announced must fail.
  server.Handle("/cut.mp3", testhttp::CloseMidBody(std::string(5000, 'y'), 20000));
  server.Handle("/garbage.mp3", testhttp::Garbage("not http at all\r\n\r\n"));
  server.Handle("/moved.mp3", testhttp::Redirect(302, server.Url("/good.mp3")));
  // A redirect to a file: URL must fail rather than copy a local file.
  server.Handle("/elsewhere.mp3", testhttp::Redirect(302, "file:///etc/passwd"));
  ASSERT_EQ(::mkdir((dir + "/feed").c_str(), 0700), 0);

  struct Case {
    const char* path;
    std::string file;
    bool ok;
    std::string content;
  };
  // "new folder/in.mp3" succeeds because only one missing level is made; "no/such/folder.mp3"
  // lacks two levels and fails.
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
  // A target that exists before the download makes the call fail and leaves both the file and the
  // absence of a .part file as they were.
  EXPECT_FALSE(DownloadToFile(W(server.Url("/good.mp3")), W(dir + "/theirs.mp3"), nullptr));
  EXPECT_EQ(testenv::ReadFile(dir + "/theirs.mp3"), "theirs");
  EXPECT_FALSE(testenv::Exists(dir + "/theirs.mp3.part"));
}

// Through the manager, an HTTP 404 ends as a failure and is spoken as one, and nothing is left on
// disk.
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
  // Waiting until the part file holds exactly the 3000 bytes sent ensures the cancel happens
  // mid-body, not before the request.
  ASSERT_TRUE(testenv::WaitUntil([&] {
    return ::stat((dir + "/slow.mp3.part").c_str(), &st) == 0 && st.st_size == 3000;
  }));
  manager->CancelAllAndWait();  // returns only once the worker has ended
  EXPECT_FALSE(testenv::Exists(dir + "/slow.mp3.part"));
  EXPECT_FALSE(testenv::Exists(dir + "/slow.mp3"));
  // The cancelled worker still posts one finished message, with false; handing it back says
  // nothing, since the run was cancelled.
  const std::vector<std::pair<int, bool>> ends = Drain();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_FALSE(ends[0].second);
  manager->OnDownloadFinished(ends[0].first, ends[0].second);
  EXPECT_EQ(Said(), "");
  manager.reset();
}

// Under the build folder: /tmp may be a file system without user attributes.
TEST_F(Downloads, TheFileNamesItsOrigin) {
  // TB_BINARY_DIR is only set when running through ctest; the probe file then shows whether this
  // file system takes user attributes at all.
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
  // Reading the origin of a file that does not exist gives an empty string.
  EXPECT_EQ(ReadOriginUrl(W(where + "/missing")), L"");
  const std::wstring longUrl = L"https://h/" + std::wstring(20000, L'x');
  // A 20000-character URL may be refused by the file system, so it is checked only when the write
  // reports success.
  if (WriteOriginUrl(W(where + "/ep.mp3"), longUrl)) {
    EXPECT_EQ(ReadOriginUrl(W(where + "/ep.mp3")), longUrl);
  }
  testenv::Run("rm -rf '" + where + "'");
}

// The download that the kill row starts in a process of its own: through
// the manager, then nothing until the signal comes.
TEST_F(Downloads, DISABLED_ChildDownloadsUntilKilled) {
  const char* url = std::getenv("TB_CHILD_URL");
  const char* target = std::getenv("TB_CHILD_TARGET");
  if (!url || !target) GTEST_SKIP() << "started by the kill row only";
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The manager is leaked on purpose, since the process ends only by signal; pause keeps it alive
  // while the worker downloads.
  auto* manager = new DownloadManager;  // killed, never torn down
  manager->Enqueue(W(url), W(target), L"killed");
  for (;;) ::pause();
}

// Faults met in use, each on the real manager with real workers, in a
// downloads folder of its own, the ends handed back as the window does.
TEST_F(Downloads, UnderFaultsEveryFileLandsWholeAndNamedInItsFolderOrNotAtAll) {
  testhttp::HttpServer server;
  ASSERT_TRUE(server.Start());
  DownloadManager manager;
  // Names an episode into folder; PendingPaths lets the naming avoid paths already active or
  // queued, and naming gathers the downloads and the skipped count across calls.
  const auto name = [&](const std::wstring& title, const std::string& url, const std::string& folder,
                        EpisodeNaming& naming) {
    PodcastEpisode episode;
    episode.title = title;
    episode.enclosure_url = W(url);
    NameEpisodeDownload(episode, W(folder + "/"), manager.PendingPaths(), naming);
  };

  // For the crowd row: the first three hold until all three are being served.
  testenv::Gate crowdHeld;
  std::atomic<int> crowdServing{0};
  // For the kill row: the first answer stalls half sent, the next is whole.
  std::atomic<int> killedAsks{0};
  const std::string killedBody(100000, 'k');

  struct Row {
    const char* what;
    std::function<void(const std::string& folder)> run;
  };
  const Row rows[] = {
      {"hostile titles",
       [&](const std::string& folder) {
         const std::wstring titles[] = {
             L"../../../escaped", L"..", L".", L"...", L"/etc/passwd", L"a/b\\c:d*e?f\"g<h>i|j",
             L"line\nbreak\ttab\x7f\x85", L"  ", W(std::string(300, 'x')), std::wstring(150, L'\u00e9'),
             L"../" + std::wstring(297, L'y'), L".hidden", L"lone \xD800 surrogate", L"trailing dots...",
         };
         EpisodeNaming naming;
         int n = 0;
         for (const std::wstring& title : titles) {
           const std::string path = "/names/" + std::to_string(++n) + ".mp3";
           server.Handle(path, testhttp::Respond(200, "episode " + std::to_string(n)));
           name(title, server.Url(path), folder, naming);
         }
         // Each of the 14 titles must yield a download; none may be skipped as unusable.
         ASSERT_EQ(naming.downloads.size(), std::size(titles));
         manager.EnqueueMany(naming.downloads);
         FinishAll(manager);
         EXPECT_EQ(Said(), "! 14 downloads complete\n");
         const std::map<std::string, std::string> files = FilesIn(folder);
         std::set<std::string> bodies;
         bool escapedHere = false;
         for (const auto& [file, body] : files) {
           SCOPED_TRACE(file);
           // 250 bytes leaves room for the 5-byte ".part" suffix within a 255-byte file name.
           EXPECT_LE(file.size(), 255u - 5u);  // room for the part file's suffix
           EXPECT_TRUE(IsValidUtf8(file));
           EXPECT_NE(file[0], '.');
           EXPECT_EQ(file.substr(file.size() - 4), ".mp3");
           // No C0 control, DEL or C1 control may survive into a name.
           for (wchar_t c : W(file)) EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c <= 0x9F)) << static_cast<int>(c);
           EXPECT_EQ(file.find_first_of("\\:*?\"<>|"), std::string::npos);
           bodies.insert(body);
           escapedHere |= file.find("escaped") != std::string::npos;
         }
         EXPECT_EQ(files.size(), std::size(titles));
         // Fourteen distinct bodies show that no two titles collapsed onto the same file.
         EXPECT_EQ(bodies.size(), std::size(titles));  // each episode its own file
         // The traversal title is kept inside the folder; the final check on dir shows nothing
         // landed beside it.
         EXPECT_TRUE(escapedHere);
       }},
      {"answer cut after its length was given",
       [&](const std::string& folder) {
         server.Handle("/cut/fixed.mp3", testhttp::CloseMidBody(std::string(5000, 'y'), 20000));
         // A chunked answer that closes without its last chunk must fail just like a short
         // fixed-length one.
         server.Handle("/cut/chunked.mp3", [](const testhttp::Request&, testhttp::Connection& c) {
           c.SendHead(200, {"Transfer-Encoding: chunked", "Connection: close"});
           c.SendChunk("the first piece and no last chunk");
         });
         server.Handle("/cut/whole.mp3", testhttp::Respond(200, "whole"));
         manager.Enqueue(W(server.Url("/cut/fixed.mp3")), W(folder + "/fixed.mp3"), L"Fixed");
         FinishAll(manager);
         EXPECT_EQ(Said(), "! Download failed\n");
         manager.EnqueueMany({{L"Chunked", W(folder + "/chunked.mp3"), W(server.Url("/cut/chunked.mp3"))},
                              {L"Whole", W(folder + "/whole.mp3"), W(server.Url("/cut/whole.mp3"))}});
         FinishAll(manager);
         EXPECT_EQ(Said(), "! 1 complete, 1 failed\n");
         EXPECT_EQ(FilesIn(folder), (std::map<std::string, std::string>{{"whole.mp3", "whole"}}));
         // Not taken as downloaded: the next command names it again.
         EpisodeNaming naming;
         name(L"fixed", server.Url("/cut/fixed.mp3"), folder, naming);
         EXPECT_EQ(naming.skipped, 0);
         ASSERT_EQ(naming.downloads.size(), 1u);
         EXPECT_EQ(naming.downloads[0].target_path, W(folder + "/fixed.mp3"));
       }},
      {"a title and link that name another's part file",
       [&](const std::string& folder) {
         server.Handle("/odd/a.part", testhttp::Respond(200, "episode A"));
         server.Handle("/odd/b.mp3", testhttp::Respond(200, "episode B"));
         // Left by a download of "Show" that was killed.
         ASSERT_TRUE(testenv::WriteFile(folder + "/Show.mp3.part", "half of B"));
         EpisodeNaming naming;
         name(L"Show.mp3", server.Url("/odd/a.part"), folder, naming);
         name(L"Show", server.Url("/odd/b.mp3"), folder, naming);
         EXPECT_EQ(naming.skipped, 0);
         ASSERT_EQ(naming.downloads.size(), 2u);
         manager.EnqueueMany(naming.downloads);
         FinishAll(manager);
         EXPECT_EQ(Said(), "! 2 downloads complete\n");
         std::set<std::string> bodies;
         for (const auto& [file, body] : FilesIn(folder)) {
           // After both downloads no name ends in ".part", so the stale part file is gone as well.
           EXPECT_NE(file.substr(file.size() - 5), ".part") << file;
           bodies.insert(body);
         }
         EXPECT_EQ(bodies, (std::set<std::string>{"episode A", "episode B"}));
       }},
      {"twenty at once",
       [&](const std::string& folder) {
         // Real threads are used here so g_most_running can show how many workers ever ran at
         // once.
         SetDownloadThreadStarter(&CountingStarter);
         g_running = 0;
         g_most_running = 0;
         std::vector<EpisodeDownload> list;
         for (int n = 1; n <= 20; ++n) {
           const std::string path = "/crowd/" + std::to_string(n) + ".mp3";
           // Each handler counts itself as served and then blocks, so exactly three can be in
           // progress while the gate is shut.
           server.Handle(path, [&, n](const testhttp::Request& req, testhttp::Connection& c) {
             ++crowdServing;
             crowdHeld.Wait();
             testhttp::Respond(200, "crowd " + std::to_string(n))(req, c);
           });
           list.push_back({W(std::to_string(n)), W(folder + "/" + std::to_string(n) + ".mp3"), W(server.Url(path))});
         }
         manager.EnqueueMany(list);
         ASSERT_TRUE(testenv::WaitUntil([&] { return crowdServing == 3; }));
         EXPECT_EQ(manager.ActiveCount(), 3);
         EXPECT_EQ(manager.QueuedCount(), 17);
         crowdHeld.Open();
         FinishAll(manager);
         // The default starter is restored before the next row, which uses the manager's own
         // threads.
         SetDownloadThreadStarter(nullptr);
         EXPECT_EQ(Said(), "! 20 downloads complete\n");
         EXPECT_EQ(g_most_running, 3);
         EXPECT_EQ(crowdServing, 20);
         const std::map<std::string, std::string> files = FilesIn(folder);
         EXPECT_EQ(files.size(), 20u);
         for (int n = 1; n <= 20; ++n) {
           const auto it = files.find(std::to_string(n) + ".mp3");
           EXPECT_TRUE(it != files.end() && it->second == "crowd " + std::to_string(n)) << n;
         }
       }},
      {"killed mid-download, then started again",
       [&](const std::string& folder) {
         // The first request sends the full length header but only 3000 bytes, then waits for the
         // killed child's socket to close; every later request gets the whole body.
         server.Handle("/killed.mp3", [&](const testhttp::Request& req, testhttp::Connection& c) {
           if (++killedAsks > 1) return testhttp::Respond(200, killedBody)(req, c);
           c.SendHead(200, {"Content-Length: " + std::to_string(killedBody.size()), "Connection: close"});
           c.Send(killedBody.substr(0, 3000));
           c.WaitForPeerClose(600000);
         });
         const std::string url = server.Url("/killed.mp3");
         const std::string target = folder + "/killed.mp3";
         const pid_t child = SpawnDownloadChild(url, target);
         ASSERT_GT(child, 0);
         struct stat st;
         // The kill waits until the 3000 bytes are in the part file, so the child dies mid-body.
         ASSERT_TRUE(testenv::WaitUntil(
             [&] { return ::stat((target + ".part").c_str(), &st) == 0 && st.st_size == 3000; }));
         ASSERT_EQ(::kill(child, SIGKILL), 0);
         int status = 0;
         ASSERT_EQ(::waitpid(child, &status, 0), child);
         EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
         // A killed download leaves no final file, whatever is left under the part name.
         EXPECT_FALSE(testenv::Exists(target));
         // The next run does not take the part file for the episode, and
         // the new download writes over it.
         EpisodeNaming naming;
         name(L"killed", url, folder, naming);
         EXPECT_EQ(naming.skipped, 0);
         ASSERT_EQ(naming.downloads.size(), 1u);
         EXPECT_EQ(naming.downloads[0].target_path, W(target));
         manager.EnqueueMany(naming.downloads);
         FinishAll(manager);
         EXPECT_EQ(Said(), "! Download complete\n");
         // Only killed.mp3 with the full body remains, so the new download replaced the killed
         // one's part file.
         EXPECT_EQ(FilesIn(folder), (std::map<std::string, std::string>{{"killed.mp3", killedBody}}));
       }},
  };
  // speech.txt is the only entry expected in dir beside the row folders.
  std::set<std::string> folders = {"speech.txt"};
  int row = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string folder = "row" + std::to_string(++row);
    ASSERT_EQ(::mkdir((dir + "/" + folder).c_str(), 0700), 0);
    folders.insert(folder);
    r.run(dir + "/" + folder);
    EXPECT_EQ(manager.ActiveCount() + manager.QueuedCount(), 0);
  }
  // Nothing was written beside the rows' folders.
  std::set<std::string> found;
  for (const auto& [entry, body] : FilesIn(dir)) found.insert(entry);
  EXPECT_EQ(found, folders);
}

// A downloads folder on a 64 KiB tmpfs (root only; skipped elsewhere).
TEST_F(Downloads, AFullDiskFailsSaysSoAndGivesItsSpaceBack) {
  const std::string folder = dir + "/small";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // Mounting needs privilege; without it the test is skipped, not failed.
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64k,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  // The detaching unmount runs on every exit from the test, including a failed ASSERT, so the
  // small tmpfs is never left mounted.
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{folder};
  testhttp::HttpServer server;
  ASSERT_TRUE(server.Start());
  // 256 KiB cannot fit in the 64 KiB tmpfs, so the write must fail partway.
  server.Handle("/big.mp3", testhttp::Respond(200, std::string(256 * 1024, 'b')));
  const std::string small(16 * 1024, 's');
  server.Handle("/small.mp3", testhttp::Respond(200, small));
  DownloadManager manager;
  manager.Enqueue(W(server.Url("/big.mp3")), W(folder + "/big.mp3"), L"Big");
  FinishAll(manager);
  EXPECT_EQ(Said(), "! Download failed\n");
  EXPECT_TRUE(FilesIn(folder).empty());
  // The part file's space went back: an episode that fits still downloads.
  manager.Enqueue(W(server.Url("/small.mp3")), W(folder + "/small.mp3"), L"Small");
  FinishAll(manager);
  EXPECT_EQ(Said(), "! Download complete\n");
  EXPECT_EQ(FilesIn(folder), (std::map<std::string, std::string>{{"small.mp3", small}}));
}

}  // namespace
