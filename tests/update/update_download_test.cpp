// Downloading the package from a download host served on loopback HTTPS:
// the file, its checks and its private folder, and the progress dialog's
// behaviour as the user meets it (a fake dialog, the message layer pumped
// by the test).
#include "update/update_download.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/shell_ops.h"
#include "core/translate.h"
#include "platform/crypto/protect.h"
#include "platform/desktop/folders.h"
#include "tests/support/https_loopback.h"
#include "tests/support/posted_messages.h"
#include "tests/support/wait.h"
#include "update/update_check.h"

namespace {

const std::string kHost = "https://dl.release.invalid";

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xff);
  return s;
}

std::string DigestOf(const std::string& bytes) {
  const std::string f = testenv::MakeTempDir("digest") + "/f";
  testenv::WriteFile(f, bytes);
  return Sha256File(f);
}

// The names in a folder ("." and ".." left out).
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(https.Start({"dl.release.invalid", "hop.release.invalid"}));
    tmp = testenv::MakeTempDir("tmp");
    tmpdir = std::make_unique<testenv::ScopedEnv>("TMPDIR", tmp.c_str());
    dest = testenv::MakeTempDir("dest") + "/package.tar.gz";
  }
  void Serve(const std::string& path, testhttp::Handler handler) { https.server.Handle(path, std::move(handler)); }

  testhttp::LoopbackHttps https;
  std::string tmp;
  std::unique_ptr<testenv::ScopedEnv> tmpdir;
  std::string dest;
};

TEST_F(Download, WholeAnswersArriveWithTheirCounts) {
  const std::string body = Bytes(300000);
  Serve("/fixed", testhttp::Respond(200, body));
  std::vector<std::pair<uint64_t, uint64_t>> seen;
  auto record = [&](uint64_t d, uint64_t t) {
    seen.emplace_back(d, t);
    return true;
  };
  ASSERT_TRUE(DownloadFile(kHost + "/fixed", dest, record, 5));
  EXPECT_EQ(testenv::ReadFile(dest), body);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), std::make_pair(uint64_t{300000}, uint64_t{300000}));
  struct stat st;
  ASSERT_EQ(stat(dest.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Without a Content-Length the total stays 0, and the dialog shows 0 %.
  Serve("/chunked", testhttp::RespondChunked(200, {body.substr(0, 100000), body.substr(100000)}));
  seen.clear();
  const std::string second = testenv::MakeTempDir("dest") + "/p";
  ASSERT_TRUE(DownloadFile(kHost + "/chunked", second, record, 5));
  EXPECT_EQ(testenv::ReadFile(second), body);
  for (const auto& [downloaded, total] : seen) EXPECT_EQ(total, 0u);
  EXPECT_EQ(https.server.Requests().back().Header("User-Agent"), "Tallowbrine/1.0");
}

TEST_F(Download, FailuresLeaveNoFile) {
  const std::string body = Bytes(200000);
  Serve("/404", testhttp::Respond(404, "<html>Not Found</html>"));
  Serve("/cut", testhttp::CloseMidBody(body.substr(0, 1000), body.size()));
  Serve("/empty", testhttp::Respond(200, ""));
  Serve("/body", testhttp::Respond(200, body));
  Serve("/garbage", testhttp::Garbage("this is no HTTP answer\r\n\r\n"));
  // Five hops pass, a sixth is one too many; an http Location is refused.
  for (int i = 1; i <= 6; ++i)
    Serve("/hop" + std::to_string(i), testhttp::Redirect(i % 2 ? 302 : 301, "https://hop.release.invalid/hop" + std::to_string(i + 1)));
  Serve("/hop6", testhttp::Respond(200, body));
  Serve("/hop7", testhttp::Respond(200, body));
  Serve("/to-http", testhttp::Redirect(302, "http://hop.release.invalid/body"));
  struct Case {
    const char* name;
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"404", kHost + "/404", false},
      {"a body shorter than its length", kHost + "/cut", false},
      {"an empty 200", kHost + "/empty", false},
      {"garbage", kHost + "/garbage", false},
      {"five redirects", kHost + "/hop1", true},
      {"six redirects", "https://hop.release.invalid/hop0", false},
      {"a redirect to http", kHost + "/to-http", false},
      {"an http URL", https.server.Url("/body").replace(0, 5, "http"), false},
      {"not a URL", "file:///etc/passwd", false},
  };
  Serve("/hop0", testhttp::Redirect(307, "https://hop.release.invalid/hop1"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = testenv::MakeTempDir("dest") + "/p";
    EXPECT_EQ(DownloadFile(c.url, file, nullptr, 5), c.ok);
    EXPECT_EQ(testenv::Exists(file), c.ok);
    if (c.ok) {
      EXPECT_EQ(testenv::ReadFile(file), body);
    }
  }
  for (const testhttp::Request& r : https.server.Requests()) EXPECT_NE(r.path, "/body") << "followed to http";

  // A refused progress report (Cancel) at the second chunk removes the part.
  Serve("/big", testhttp::RespondChunked(200, {body.substr(0, 50000), body.substr(50000, 50000), body.substr(100000)}));
  int calls = 0;
  EXPECT_FALSE(DownloadFile(kHost + "/big", dest, [&](uint64_t, uint64_t) { return ++calls < 2; }, 5));
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(testenv::Exists(dest));

  // An existing name or a planted link is never written through.
  const std::string victim = testenv::MakeTempDir("victim") + "/file";
  testenv::WriteFile(victim, "mine");
  ASSERT_EQ(symlink(victim.c_str(), dest.c_str()), 0);
  EXPECT_FALSE(DownloadFile(kHost + "/body", dest, nullptr, 5));
  EXPECT_EQ(testenv::ReadFile(victim), "mine");
}

TEST_F(Download, OnlyThePublishedDigestKeepsThePackage) {
  const std::string body = Bytes(100000);
  Serve("/pkg", testhttp::Respond(200, body));
  EXPECT_EQ(DownloadUpdate(kHost + "/pkg", "", nullptr), nullptr);
  EXPECT_EQ(DownloadUpdate(kHost + "/pkg", DigestOf("other"), nullptr), nullptr);
  EXPECT_EQ(DownloadUpdate(kHost + "/missing", DigestOf(body), nullptr), nullptr);
  EXPECT_TRUE(Entries(tmp).empty());  // no folder or part left

  std::unique_ptr<UpdatePackagePayload> package = DownloadUpdate(kHost + "/pkg", DigestOf(body), nullptr);
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(testenv::ReadFile(package->path), body);
  EXPECT_EQ(package->folder.rfind(tmp + "/tallowbrine-update-", 0), 0u) << package->folder;
  struct stat st;
  ASSERT_EQ(lstat(package->folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, getuid());
  // Two downloads never share a folder.
  std::unique_ptr<UpdatePackagePayload> other = DownloadUpdate(kHost + "/pkg", DigestOf(body), nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other->folder, package->folder);
  package.reset();
  other.reset();
  EXPECT_TRUE(Entries(tmp).empty());  // freeing the payload removes it
}

TEST(DownloadText, TheGaugeStaysWithinItsRange) {
  InitTranslations();
  SetLanguage("en");
  struct Case {
    uint64_t downloaded;
    uint64_t total;
    int percent;
    const wchar_t* text;
  };
  const Case cases[] = {
      {0, 0, 0, L"Downloading: 0.0 MB / 0.0 MB (0%)"},
      {3 * 1048576 / 2, 0, 0, L"Downloading: 1.5 MB / 0.0 MB (0%)"},
      {1048576, 2 * 1048576, 50, L"Downloading: 1.0 MB / 2.0 MB (50%)"},
      {999, 1000, 99, L"Downloading: 0.0 MB / 0.0 MB (99%)"},
      {2 * 1048576, 1048576, 100, L"Downloading: 2.0 MB / 1.0 MB (100%)"},  // a length that lied
  };
  for (const Case& c : cases) {
    int percent = -1;
    EXPECT_EQ(FormatUpdateProgress(c.downloaded, c.total, &percent), c.text);
    EXPECT_EQ(percent, c.percent);
  }
  SetLanguage("fr");
  EXPECT_EQ(FormatUpdateProgress(1048576, 2 * 1048576, nullptr), L"T\u00e9l\u00e9chargement : 1.0 Mo / 2.0 Mo (50%)");
  SetLanguage("en");
}

// --- the progress dialog's behaviour ------------------------------------------

// Delivers what the worker posted, on this (the user-interface) thread.
using testposts::PumpUntil;

struct ViewLog {
  int opened = 0;
  int raised = 0;
  int closed = 0;
  std::vector<int> percents;
  std::wstring lastText;
} g_view;
bool ViewOpen() {
  ++g_view.opened;
  return true;
}
void ViewShow(int percent, const std::wstring& text) {
  g_view.percents.push_back(percent);
  g_view.lastText = text;
}
void ViewRaise() { ++g_view.raised; }
void ViewClose() { ++g_view.closed; }

std::vector<std::wstring> g_boxes;
int FakeBox(const std::wstring& text, const std::wstring& caption, MessageIcon, bool yesNo) {
  g_boxes.push_back(caption + L": " + text);
  return yesNo ? 6 : 1;
}

// What reached the main window: the install message and its package's
// bytes, and what the worker unpacked beside the program.
std::vector<std::string> g_installs;
std::string g_staged;
LRESULT MainReceiver(unsigned msg, WPARAM, LPARAM lParam) {
  if (msg == MSG_UPDATE_INSTALL) {
    const auto* package = PayloadOf<UpdatePackagePayload>(lParam);
    g_installs.push_back(package ? testenv::ReadFile(package->path) : "<none>");
    if (package)
      g_staged = package->stagedFor + "|" + package->stageError + "|" +
                 testenv::ReadFile(package->stagedFor + "/update_temp/tallowbrine");
  }
  return 0;
}

// A small real package: one top folder with an executable tallowbrine.
std::string MakePackage(const std::string& program) {
  const std::string dir = testenv::MakeTempDir("pkgsrc");
  EXPECT_EQ(testenv::Run("mkdir -p '" + dir + "/T'"), 0);
  testenv::WriteFile(dir + "/T/tallowbrine", program);
  chmod((dir + "/T/tallowbrine").c_str(), 0755);
  EXPECT_EQ(testenv::Run("tar czf '" + dir + "/p.tar.gz' -C '" + dir + "' T"), 0);
  return testenv::ReadFile(dir + "/p.tar.gz");
}

class DownloadDialog : public Download {
 protected:
  void SetUp() override {
    Download::SetUp();
    InitTranslations();
    SetLanguage("en");
    SetPostBackend(&testposts::Keep);
    SetMainReceiver(&MainReceiver);
    UpdateProgressView view;
    view.open = &ViewOpen;
    view.show = &ViewShow;
    view.raise = &ViewRaise;
    view.close = &ViewClose;
    SetUpdateProgressView(view);
    ShellOps ops;
    ops.messageBox = &FakeBox;
    SetShellOps(ops);
    g_view = ViewLog{};
    g_boxes.clear();
    g_installs.clear();
    g_staged.clear();
    // The worker unpacks beside "the program": a folder of this test.
    prog = testenv::MakeTempDir("prog");
    desktop::SetExecutablePathForTesting(prog + "/tallowbrine");
  }
  void TearDown() override {
    // A test that failed half-way must not leave its download to the next.
    if (UpdateDownloadRunning()) {
      CancelUpdateDownload();
      PumpUntil([] { return !UpdateDownloadRunning(); });
    }
    desktop::SetExecutablePathForTesting("");
    SetUpdateProgressView(UpdateProgressView{});
    SetShellOps(ShellOps{});
    SetMainReceiver(nullptr);
    SetPostBackend(nullptr);
    testposts::Take();
  }
  std::string prog;
};

TEST_F(DownloadDialog, ACheckedPackageGoesToTheMainWindowAndASecondYesRaisesTheDialog) {
  const std::string program = "#!/bin/sh\n" + std::string(400000, '#') + "\n";
  const std::string body = MakePackage(program);
  testenv::Gate gate;
  Serve("/pkg", [&](const testhttp::Request&, testhttp::Connection& c) {
    c.SendHead(200, {"Content-Length: " + std::to_string(body.size()), "Connection: close"});
    c.Send(body.substr(0, body.size() / 2));
    gate.Wait();
    c.Send(body.substr(body.size() / 2));
  });
  StartUpdateDownload(kHost + "/pkg", DigestOf(body));
  EXPECT_EQ(g_view.opened, 1);
  EXPECT_TRUE(UpdateDownloadRunning());
  ASSERT_TRUE(PumpUntil([] { return !g_view.percents.empty(); }));
  StartUpdateDownload(kHost + "/pkg", DigestOf(body));  // the second Yes
  EXPECT_EQ(g_view.raised, 1);
  EXPECT_EQ(g_view.opened, 1);
  gate.Open();
  ASSERT_TRUE(PumpUntil([] { return !g_installs.empty(); }));
  EXPECT_EQ(g_installs, std::vector<std::string>{body});
  // Unpacked by the worker beside the program; gone with the payload.
  EXPECT_EQ(g_staged, prog + "||" + program);
  EXPECT_FALSE(testenv::Exists(prog + "/update_temp"));
  EXPECT_EQ(g_view.closed, 1);
  EXPECT_FALSE(UpdateDownloadRunning());
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(https.server.RequestCount("/pkg"), 1);
  for (const int p : g_view.percents) {
    EXPECT_GE(p, 0);
    EXPECT_LE(p, 100);
  }
  EXPECT_NE(g_view.lastText.find(L"Downloading: "), std::wstring::npos);
  EXPECT_TRUE(Entries(tmp).empty());  // the package went with its message
  https.server.Stop();  // its handler uses the gate of this test
}

TEST_F(DownloadDialog, CancelClosesTheDialogQuietlyAndKeepsNothing) {
  const std::string body = Bytes(400000);
  testenv::Gate sent;
  Serve("/pkg", [&](const testhttp::Request&, testhttp::Connection& c) {
    c.SendHead(200, {"Content-Length: " + std::to_string(body.size()), "Connection: close"});
    c.Send(body.substr(0, 100000));
    sent.Open();
    c.WaitForPeerClose(60000);  // a server that stalls: the cancel must not wait for it
  });
  StartUpdateDownload(kHost + "/pkg", DigestOf(body));
  ASSERT_TRUE(sent.Wait());
  CancelUpdateDownload();
  EXPECT_TRUE(UpdateDownloadRunning());  // the dialog stays until the worker reports
  ASSERT_TRUE(PumpUntil([] { return !UpdateDownloadRunning(); }));
  EXPECT_EQ(g_view.closed, 1);
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_TRUE(g_installs.empty());
  EXPECT_TRUE(Entries(tmp).empty());
  https.server.Stop();  // its handler uses the gate of this test
}

TEST_F(DownloadDialog, AFailureIsShownOnTheUserInterfaceThread) {
  Serve("/404", testhttp::Respond(404, "Not Found"));
  const std::string body = Bytes(1000);
  Serve("/pkg", testhttp::Respond(200, body));
  for (const std::string& path : {std::string("/404"), std::string("/pkg")}) {
    SCOPED_TRACE(path);
    g_boxes.clear();
    StartUpdateDownload(kHost + path, DigestOf("not the package"));
    ASSERT_TRUE(PumpUntil([] { return !UpdateDownloadRunning(); }));
    EXPECT_EQ(g_boxes, std::vector<std::wstring>{L"Error: Failed to download update."});
  }
  EXPECT_EQ(g_view.closed, 2);
  EXPECT_TRUE(g_installs.empty());
  EXPECT_TRUE(Entries(tmp).empty());
}

TEST_F(DownloadDialog, YesChecksTheProgramFolderBeforeDownloading) {
  UpdateCheckResult offer;
  offer.info.available = true;
  offer.info.version = "99.0";
  offer.info.zipUrl = kHost + "/pkg";
  offer.info.digest = DigestOf("x");
  // A folder this user cannot write (here: one that is not there).
  desktop::SetExecutablePathForTesting(testenv::MakeTempDir("prog") + "/gone/tallowbrine");
  ShowUpdateResult(offer);
  desktop::SetExecutablePathForTesting(prog + "/tallowbrine");
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[0].rfind(L"Update Available: ", 0), 0u);
  EXPECT_EQ(g_boxes[1], L"Update Error: Failed to install the update.");
  EXPECT_FALSE(UpdateDownloadRunning());
  EXPECT_EQ(g_view.opened, 0);
  EXPECT_EQ(https.server.RequestCount("/pkg"), 0);

  // A folder it can write: the download starts; what is no package fails
  // to unpack, and the install will say so.
  Serve("/pkg", testhttp::Respond(200, "x"));
  ShowUpdateResult(offer);
  EXPECT_EQ(g_view.opened, 1);
  ASSERT_TRUE(PumpUntil([] { return !g_installs.empty(); }));
  EXPECT_EQ(g_installs, std::vector<std::string>{"x"});
  EXPECT_NE(g_staged.rfind(prog + "|", 0), std::string::npos);
  EXPECT_NE(g_staged, prog + "||");  // an unpack error travels with it
  EXPECT_FALSE(testenv::Exists(prog + "/update_temp"));
}

}  // namespace
