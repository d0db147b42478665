// The release check against a feed served on loopback HTTPS (the release API
// host reaches the test's server), and what the user hears and sees of it.
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "platform/desktop/dialog_job.h"
#include "platform/desktop/messages.h"
#include "platform/net/hosts.h"
#include "tests/support/https_loopback.h"
#include "tests/support/json_forms.h"
#include "tests/support/posted_messages.h"
#include "tests/support/wait.h"
#include "update/release_feed.h"
#include "update/update_download.h"
#include "update/version.h"

namespace {

// 64 hex digits, the form of a sha256 digest. The check is expected to report it without the
// "sha256:" prefix.
const std::string kDigest(64, 'a');

// Each asset gets a well-formed digest unless a test sets its own.
struct Asset {
  std::string name;
  std::string url;
  std::string digest = "sha256:" + kDigest;
};

// One release as the release API lists it, with fields it does not read around those it does.
std::string Release(const std::string& tag, const std::string& bodyJson, const std::vector<Asset>& assets) {
  // The release and author objects also carry "url" and "name" members, so only tag_name, body and
  // assets may decide the result. bodyJson is pasted in raw, so callers pass a quoted JSON string
  // or null.
  std::string json = "{\"url\": \"https://api.release.invalid/r/1\", \"tag_name\": \"" + tag +
                     "\", \"author\": {\"login\": \"dev\", \"name\": \"not the release\"}, \"name\": \"Release " + tag +
                     "\", \"draft\": false, \"assets\": [";
  for (size_t i = 0; i < assets.size(); ++i) {
    if (i) json += ", ";
    // The per-asset url, uploader and size are decoys. Only name, digest and browser_download_url
    // are read.
    json += "{\"url\": \"https://api.release.invalid/a/" + std::to_string(i) + "\", \"name\": \"" + assets[i].name +
            "\", \"uploader\": {\"login\": \"ci\"}, \"size\": 1234, \"digest\": \"" + assets[i].digest +
            "\", \"browser_download_url\": \"" + assets[i].url + "\"}";
  }
  json += "], \"body\": " + bodyJson + "}";
  return json;
}

// Two releases give "[\n{...},\n{...}\n]". An empty vector gives "[\n\n]".
std::string Feed(const std::vector<std::string>& releases) {
  std::string json = "[\n";
  for (size_t i = 0; i < releases.size(); ++i) json += (i ? ",\n" : "") + releases[i];
  return json + "\n]";
}

// The Linux tar.gz for x86_64, which matches the default identity's architecture.
const Asset kOurs{"Tallowbrine-1.27-linux-x86_64.tar.gz", "https://dl.release.invalid/ours.tar.gz"};

class ReleaseCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both host names are served on loopback, so the API request and any download URL reach this
    // server.
    ASSERT_TRUE(https.Start({"api.release.invalid", "dl.release.invalid"}));
    // Points the release service at the loopback host. TearDown empties the setting again so that
    // later tests do not inherit it.
    net::SetServiceBase(net::Service::ReleaseApi, "https://api.release.invalid");
    InitTranslations();
    SetLanguage("en");
  }
  void TearDown() override { net::SetServiceBase(net::Service::ReleaseApi, ""); }
  // Each call installs the feed again at kReleaseListPath, replacing the previous handler, so one
  // test can run many feeds one after another.
  UpdateInfo Check(const std::string& feed, const ProgramIdentity& self = {"1.26", "9edb3f4", "x86_64"}) {
    https.server.Handle(kReleaseListPath, testhttp::Respond(200, feed, {"Content-Type: application/json"}));
    return CheckForUpdate(self);
  }
  testhttp::LoopbackHttps https;
};

TEST_F(ReleaseCheck, VersionAndBuildDecideTheOffer) {
  struct Case {
    const char* name;
    std::string feed;
    ProgramIdentity self;
    bool available;
    std::string version;
    std::string commit;
  };
  const ProgramIdentity us{"1.26", "9edb3f4", "x86_64"};
  // Walking through the cases against 1.26 and commit 9edb3f4: a release commit 9edb3f4c0ffee
  // starts with ours, so it is the same build and not offered, while abcdef1234 is another build
  // and is offered. Versions compare by number groups, so v1.3 is older than 1.26 and v1.26.0
  // equals 1.26. A null body falls back to the tag, and "V1.30" loses its V. Only the first listed
  // release counts, even when v9.0 follows it.
  const Case cases[] = {
      {"v1.27 without a version line", Feed({Release("v1.27", "\"Bug fixes.\"", {kOurs})}), us, true, "1.27", ""},
      {"the version line wins over the tag",
       Feed({Release("latest", "\"**Version:** 1.27.1\\r\\nBuilt from commit 0123abc\"", {kOurs})}), us, true, "1.27.1",
       "0123abc"},
      {"same version, our commit", Feed({Release("v1.26", "\"**Version:** 1.26\\ncommit 9edb3f4c0ffee\"", {kOurs})}), us,
       false, "1.26", "9edb3f4c0ffee"},
      {"same version, another build", Feed({Release("v1.26", "\"**Version:** 1.26\\ncommit abcdef1234\"", {kOurs})}),
       us, true, "1.26", "abcdef1234"},
      {"same version, a build without a commit of its own",
       Feed({Release("v1.26", "\"**Version:** 1.26\\ncommit abcdef1234\"", {kOurs})}), {"1.26", "", "x86_64"}, false,
       "1.26", "abcdef1234"},
      {"the first commit line with digits", Feed({Release("v1.26", "\"a commit message; commit 0a1b2c3d\"", {kOurs})}),
       us, true, "1.26", "0a1b2c3d"},
      {"1.26.0 is 1.26", Feed({Release("v1.26.0", "\"\"", {kOurs})}), us, false, "1.26.0", ""},
      {"an older release", Feed({Release("v1.3", "\"\"", {kOurs})}), us, false, "1.3", ""},
      {"null notes: the tag", Feed({Release("V1.30", "null", {kOurs})}), us, true, "1.30", ""},
      {"only the first release counts",
       Feed({Release("v1.25", "\"\"", {kOurs}), Release("v9.0", "\"\"", {kOurs})}), us, false, "1.25", ""},
  };
  // Whatever the version says, each case must still pick kOurs with its digest and no installer
  // URL.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UpdateInfo info = Check(c.feed, c.self);
    EXPECT_EQ(info.error, "");
    EXPECT_EQ(info.available, c.available);
    EXPECT_EQ(info.version, c.version);
    EXPECT_EQ(info.commit, c.commit);
    EXPECT_EQ(info.zipUrl, kOurs.url);
    EXPECT_EQ(info.installerUrl, "");
    EXPECT_EQ(info.digest, kDigest);
  }
  // The request the feed sees.
  const std::vector<testhttp::Request> requests = https.server.Requests();
  // Requests accumulate over all the cases above; the headers are checked on the last one.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().Header("Accept"), "application/vnd.github.v3+json");
  EXPECT_EQ(requests.back().Header("User-Agent"), "Tallowbrine/1.0");
  // The Host header keeps the service name even though the name resolves to loopback.
  EXPECT_EQ(requests.back().Header("Host"), "api.release.invalid");
}

TEST_F(ReleaseCheck, OnlyThisMachinesLinuxPackageIsTaken) {
  const Asset windows{"Tallowbrine-1.27-win64.zip", "https://dl.release.invalid/w.zip"};
  const Asset setup{"Tallowbrine-Setup.exe", "https://dl.release.invalid/setup.exe"};
  const Asset mac{"Tallowbrine-1.27-macos.tar.gz", "https://dl.release.invalid/m.tar.gz"};
  const Asset source{"tallowbrine-1.27-src.tar.gz", "https://dl.release.invalid/src.tar.gz"};
  const Asset linuxZip{"Tallowbrine-1.27-linux-x86_64.zip", "https://dl.release.invalid/l.zip"};
  const Asset signature{"Tallowbrine-1.27-linux-x86_64.tar.gz.sig", "https://dl.release.invalid/l.sig"};
  const Asset arm{"TALLOWBRINE-1.27-LINUX-AARCH64.TAR.GZ", "https://dl.release.invalid/arm.tar.gz",
                  "sha256:" + std::string(64, 'B')};
  const Asset later{"tallowbrine-1.27-linux-x86_64-rebuilt.tar.gz", "https://dl.release.invalid/later.tar.gz"};

  // None of these is a Linux x86_64 tar.gz: the .zip and the .sig suffix, other systems and the
  // source archive are all refused.
  UpdateInfo info = Check(Feed({Release("v1.27", "\"\"", {windows, setup, mac, source, linuxZip, signature})}));
  EXPECT_EQ(info.error, "No Linux download available for this release.");
  EXPECT_FALSE(info.available);
  // A missing package sets the error but keeps the parsed version.
  EXPECT_EQ(info.version, "1.27");  // version and commit stay filled
  EXPECT_EQ(info.zipUrl, "");

  // This release holds a package for each architecture. The identity's architecture picks one, and
  // the upper-case name matches regardless of letter case.
  const std::string both = Feed({Release("v1.27", "\"\"", {arm, kOurs, windows})});
  info = Check(both);
  EXPECT_EQ(info.zipUrl, kOurs.url);
  EXPECT_EQ(info.digest, kDigest);
  info = Check(both, {"1.26", "", "aarch64"});
  EXPECT_EQ(info.zipUrl, arm.url);
  // The digest written with 'B' comes back as 64 'b' characters.
  EXPECT_EQ(info.digest, std::string(64, 'b'));  // lower-cased

  // Both names match x86_64 Linux; the one listed later is taken.
  info = Check(Feed({Release("v1.27", "\"\"", {kOurs, later})}));
  EXPECT_EQ(info.zipUrl, later.url);  // a later one replaces an earlier

  // A digest that is not "sha256:" and 64 hex digits counts as none.
  for (const std::string& bad : {std::string("md5:") + kDigest, "sha256:" + kDigest.substr(1), "sha256:" + std::string(64, 'g'), std::string("")}) {
    // Each bad digest (the md5 prefix, only 63 digits, non-hex 'g', empty) still leaves the
    // package chosen, only without a digest.
    Asset odd = kOurs;
    odd.digest = bad;
    info = Check(Feed({Release("v1.27", "\"\"", {odd})}));
    EXPECT_EQ(info.zipUrl, kOurs.url) << bad;
    EXPECT_EQ(info.digest, "") << bad;
  }
}

TEST_F(ReleaseCheck, BracesAndKeysInsideTheNotesAreText) {
  // Code in the notes: braces, brackets, quotes and key names that would cut
  // the first release short or take the next one's assets.
  const std::string notes =
      "\"Fixed `if (x) { y(); }` and `a[0]]`; see \\\"assets\\\": [ {\\\"name\\\": \\\"evil-linux-x86_64.tar.gz\\\"} ] "
      "and \\\"}\\\" \\\\\"";
  const Asset next{"Tallowbrine-1.26-linux-x86_64.tar.gz", "https://dl.release.invalid/older.tar.gz"};
  std::string first = Release("v1.27", notes, {kOurs});
  // The v1.26 release that follows offers older.tar.gz. If the notes ended the first release too
  // early, that asset or version would leak in.
  const UpdateInfo info = Check(Feed({first, Release("v1.26", "\"\"", {next})}));
  EXPECT_EQ(info.error, "");
  EXPECT_TRUE(info.available);
  EXPECT_EQ(info.version, "1.27");
  EXPECT_EQ(info.zipUrl, kOurs.url);
  EXPECT_EQ(info.releaseNotes,
            "Fixed `if (x) { y(); }` and `a[0]]`; see \"assets\": [ {\"name\": \"evil-linux-x86_64.tar.gz\"} ] and \"}\" \\");

  // The notes before the assets: still this release's own list.
  const std::string notesFirst = "[{\"tag_name\": \"v1.28\", \"body\": " + notes +
                                 ", \"assets\": [{\"name\": \"" + kOurs.name + "\", \"digest\": \"sha256:" + kDigest +
                                 "\", \"browser_download_url\": \"" + kOurs.url + "\"}]}, " +
                                 Release("v1.26", "\"\"", {next}) + "]";
  // Here the notes come before the assets and there are no decoy members; the assets must still be
  // the v1.28 release's own.
  const UpdateInfo again = Check(notesFirst);
  EXPECT_EQ(again.version, "1.28");
  EXPECT_EQ(again.zipUrl, kOurs.url);
}

TEST_F(ReleaseCheck, TheThreeFailures) {
  // Three messages: no connection, no releases and no Linux package. Each case below maps to one
  // of them.
  const std::string noConnection = "Failed to connect to GitHub. Please check your internet connection.";
  const std::string noReleases = "No releases found.";
  struct Case {
    const char* name;
    testhttp::Handler handler;
    std::string error;
  };
  // A 403 rate-limit answer counts as no releases, while an empty 200 body, a body cut after part
  // of it was sent, and a redirect to plain http count as no connection.
  const Case cases[] = {
      {"an empty list", testhttp::Respond(200, "[]"), noReleases},
      {"a rate-limit answer", testhttp::Respond(403, "{\"message\": \"API rate limit exceeded\"}"), noReleases},
      {"an empty body", testhttp::Respond(200, ""), noConnection},
      {"a cut connection", testhttp::CloseMidBody("[{\"tag_name\": \"v2\"", 5000), noConnection},
      {"a redirect to http", testhttp::Redirect(302, "http://api.release.invalid/plain"), noConnection},
      {"no Linux package", testhttp::Respond(200, Feed({Release("v2", "\"\"", {})})),
       "No Linux download available for this release."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh handler for each case replaces the one before it.
    https.server.Handle(kReleaseListPath, c.handler);
    const UpdateInfo info = CheckForUpdate({"1.26", "9edb3f4", "x86_64"});
    EXPECT_EQ(info.error, c.error);
    EXPECT_FALSE(info.available);
  }
  // Nobody listening, and a feed that is not https.
  net::SetServiceBase(net::Service::ReleaseApi, "https://127.0.0.1:9");
  EXPECT_EQ(CheckForUpdate().error, noConnection);
  net::SetServiceBase(net::Service::ReleaseApi, https.server.Url("").replace(0, 5, "http"));
  EXPECT_EQ(CheckForUpdate().error, noConnection);
}

// Notes of any length are scanned, not matched by a recursive matcher.
TEST(ReleaseList, LongRunsInTheNotesAreRead) {
  // 2 << 20 is 2,097,152 characters for each run.
  const std::string hex(2 << 20, 'a');
  const std::string digits(2 << 20, '7');
  const std::string feed =
      Feed({Release("v1", "\"**Version:** 1." + digits + "\\ncommit " + hex + "\"", {kOurs})});
  // ReadReleaseList parses text directly, with no network involved.
  const UpdateInfo info = ReadReleaseList(feed, {"1.0", "9edb3f4", "x86_64"});
  EXPECT_EQ(info.commit.size(), hex.size());
  // "1." plus the digit run, so the version is two characters longer than the run.
  EXPECT_EQ(info.version.size(), digits.size() + 2);
  EXPECT_TRUE(info.available);  // the huge group saturates, still newer than 1.0
}

// The feed is read as JSON: a release's own members only, in any layout and
// key order; anything that is no JSON lists no release.
TEST(ReleaseJson, MembersOfTheReleaseItself) {
  const ProgramIdentity self{"1.26", "9edb3f4", "x86_64"};
  const std::string feed = Feed({Release("v1.27", "\"**Version:** 1.27.1\\r\\ncommit 0123abc\"", {kOurs}),
                                 Release("v1.26", "\"\"", {})});
  const UpdateInfo info = ReadReleaseList(feed, self);
  EXPECT_EQ(info.version, "1.27.1");
  EXPECT_EQ(info.commit, "0123abc");
  EXPECT_EQ(info.zipUrl, kOurs.url);
  // The JSON escape \r\n is decoded in the notes.
  EXPECT_EQ(info.releaseNotes, "**Version:** 1.27.1\r\ncommit 0123abc");
  for (const std::string& form : {testjson::Pretty(feed), testjson::KeysReversed(feed)}) {
    // An empty form would mean the reformatter could not parse the feed, so the loop would prove
    // nothing.
    ASSERT_FALSE(form.empty());
    const UpdateInfo again = ReadReleaseList(form, self);
    EXPECT_EQ(again.version, info.version) << form;
    EXPECT_EQ(again.commit, info.commit);
    EXPECT_EQ(again.zipUrl, info.zipUrl);
    EXPECT_EQ(again.digest, info.digest);
    EXPECT_EQ(again.available, info.available);
  }

  // A tag or an asset only inside a nested object is not the release's.
  const std::string nested =
      "[{\"author\": {\"tag_name\": \"v9\", \"assets\": [{\"name\": \"" + kOurs.name +
      "\", \"browser_download_url\": \"https://dl.release.invalid/x\"}]}, \"tag_name\": \"v1.27\", \"assets\": []}]";
  // The tag and assets inside the author object are ignored. The release's own empty asset list
  // gives the package error with the version v1.27.
  const UpdateInfo own = ReadReleaseList(nested, self);
  EXPECT_EQ(own.version, "1.27");
  EXPECT_EQ(own.zipUrl, "");
  EXPECT_EQ(own.error, "No Linux download available for this release.");

  // The later of repeated keys; an escaped URL is decoded.
  const UpdateInfo later = ReadReleaseList(
      "[{\"tag_name\": \"v1.1\", \"tag_name\": \"v1.27\", \"assets\": [{\"name\": \"" + kOurs.name +
          "\", \"browser_download_url\": \"https:\\/\\/dl.release.invalid\\/ours.tar.gz\"}]}]",
      self);
  // Of the two tag_name members the second wins, and each \/ in the URL decodes to /.
  EXPECT_EQ(later.version, "1.27");
  EXPECT_EQ(later.zipUrl, kOurs.url);

  // A truncated array, an array whose first element is not an object, HTML, a bare object instead
  // of an array, and the invalid escape \x each list no release.
  for (const std::string& bad : {std::string("[{\"tag_name\": \"v2\""), std::string("[\"v2\", {\"tag_name\": \"v2\"}]"),
                                 std::string("<html>"), std::string("{\"tag_name\": \"v2\"}"),
                                 std::string("[{\"tag_name\": \"v2\\x\"}]")})
    EXPECT_EQ(ReadReleaseList(bad, self).error, "No releases found.") << bad;
}

// --- what the user hears and sees ---------------------------------------------

struct Box {
  std::wstring text;
  std::wstring caption;
  MessageIcon icon;
  bool yesNo;
};
// Every message box FakeBox receives, in order; SetUp clears the list.
std::vector<Box> g_boxes;
// Returned from yes/no boxes; every other box returns 1.
int g_answer = 7;
int FakeBox(const std::wstring& text, const std::wstring& caption, MessageIcon icon, bool yesNo) {
  g_boxes.push_back({text, caption, icon, yesNo});
  return yesNo ? g_answer : 1;
}

class Outcome : public ::testing::Test {
 protected:
  // Message boxes go through the shell operations, so FakeBox records them instead of opening
  // windows. TearDown puts back a default ShellOps.
  void SetUp() override {
    InitTranslations();
    SetLanguage("en");
    ShellOps ops;
    ops.messageBox = &FakeBox;
    SetShellOps(ops);
    g_boxes.clear();
  }
  void TearDown() override { SetShellOps(ShellOps{}); }
  std::string Spoken() { return speech.Spoken(); }
  // The version is always 1.27, and a commit is set only when an update is available. silent marks
  // a background check as opposed to the menu command.
  static UpdateCheckResult Result(bool silent, bool available, std::string error = "") {
    UpdateCheckResult r;
    r.silent = silent;
    r.info.available = available;
    r.info.version = "1.27";
    r.info.commit = available ? "abcdef1234" : "";
    r.info.zipUrl = kOurs.url;
    r.info.digest = kDigest;
    r.info.error = std::move(error);
    return r;
  }
  testposts::SpeechCapture speech;  // posts arrive from the check thread too
};

TEST_F(Outcome, ASilentCheckSaysNothingUnlessItOffers) {
  // A silent check shows nothing for an error or for no update.
  ShowUpdateResult(Result(true, false, "No releases found."));
  ShowUpdateResult(Result(true, false));
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(Spoken(), "");

  g_answer = 7;
  ShowUpdateResult(Result(true, true));
  // Spoken lines start with "! " and end with a newline.
  EXPECT_EQ(Spoken(), "! Update available. 1.27\n");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].caption, L"Update Available");
  EXPECT_TRUE(g_boxes[0].yesNo);
  EXPECT_EQ(g_boxes[0].icon, MessageIcon::Information);
  EXPECT_FALSE(UpdateDownloadRunning());  // No ends it
}

TEST_F(Outcome, TheOfferNamesBothBuilds) {
  g_answer = 7;
  ShowUpdateResult(Result(false, true));
  ASSERT_EQ(g_boxes.size(), 1u);
  const std::string commit = ProgramCommit();
  // The current build shows its commit in parentheses only when the program has one.
  const std::wstring current = Utf8ToWide(std::string(ProgramVersion()) + (commit.empty() ? "" : " (" + commit + ")"));
  // The release commit abcdef1234 is shown cut to seven characters, abcdef1.
  EXPECT_EQ(g_boxes[0].text, L"A new version of Tallowbrine is available!\n\nCurrent version: " + current +
                                 L"\nLatest version: 1.27 (abcdef1)\n\nDo you want to download and install the update?");
  // A build without a commit shows none, and neither does a release without one.
  UpdateInfo plain;
  plain.version = "2.0";
  EXPECT_EQ(BuildUpdateOffer(plain, {"1.0.0", "", "x86_64"}),
            L"A new version of Tallowbrine is available!\n\nCurrent version: 1.0.0\nLatest version: 2.0\n\n"
            L"Do you want to download and install the update?");
}

TEST_F(Outcome, AMenuCheckShowsEveryOutcome) {
  // An error gets an Error box, and "no update" gets an Information box that is also spoken; the
  // error itself is not heard.
  ShowUpdateResult(Result(false, false, "No releases found."));
  ShowUpdateResult(Result(false, false));
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[0].text, L"No releases found.");
  EXPECT_EQ(g_boxes[0].caption, L"Check for Updates");
  EXPECT_EQ(g_boxes[0].icon, MessageIcon::Error);
  EXPECT_EQ(g_boxes[1].text, L"No updates available. You are running the latest version.");
  EXPECT_EQ(g_boxes[1].caption, L"Check for Updates");
  EXPECT_EQ(g_boxes[1].icon, MessageIcon::Information);
  EXPECT_EQ(Spoken(), "! No updates available. You are running the latest version.\n");
}

// The check thread posts its outcome to the main window, which shows it.
TEST_F(Outcome, TheCheckThreadReportsThroughTheMainWindow) {
  // The Outcome fixture has no server, so this test starts its own.
  testhttp::LoopbackHttps https;
  ASSERT_TRUE(https.Start({"api.release.invalid"}));
  net::SetServiceBase(net::Service::ReleaseApi, "https://api.release.invalid");
  https.server.Handle(kReleaseListPath, testhttp::Respond(200, "[]"));
  // The check runs on another thread; its outcome arrives as a posted MSG_UPDATE_CHECK_DONE. Other
  // posts taken while waiting are dropped.
  StartUpdateCheck(false);
  std::vector<PostedMessage> done;
  ASSERT_TRUE(testenv::WaitUntil([&] {
    for (PostedMessage& m : testposts::Take())
      if (m.msg == MSG_UPDATE_CHECK_DONE) done.push_back(std::move(m));
    return !done.empty();
  }));
  net::SetServiceBase(net::Service::ReleaseApi, "");
  for (PostedMessage& m : done)
    EXPECT_TRUE(HandleUpdateMessage(m.msg, m.wParam, reinterpret_cast<LPARAM>(m.payload.get())));
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, L"No releases found.");
  EXPECT_FALSE(HandleUpdateMessage(MSG_FLUSH_SPEECH, 0, 0));
}

// The menu's check waits on its job: "Checking for updates" is heard at
// once, other messages are answered while the feed holds, a second check
// replaces the first (one outcome shown), and Escape ends the request and
// drops its outcome.
TEST_F(Outcome, TheMenuCheckWaitsOnAWorkerAndEscapeStopsIt) {
  testhttp::LoopbackHttps https;
  ASSERT_TRUE(https.Start({"api.release.invalid"}));
  net::SetServiceBase(net::Service::ReleaseApi, "https://api.release.invalid");
  // held counts requests that reached the hold, left counts clients that went away while held, and
  // holding chooses between holding and an immediate empty list.
  std::atomic<int> held{0};
  std::atomic<int> left{0};
  std::atomic<bool> holding{true};
  https.server.Handle(kReleaseListPath, [&, hold = testhttp::HoldUntilClientGoes(held, left)](
                                             const testhttp::Request& req, testhttp::Connection& c) {
    if (!holding) return testhttp::Respond(200, "[]")(req, c);
    hold(req, c);
  });
  const auto deliver = [] { testposts::DeliverAll(); };
  // With no check running, Escape is not taken.
  EXPECT_FALSE(CancelUpdateCheckCommand());  // none runs: Escape is left to the window

  CheckForUpdatesCommand(0, 0);
  ASSERT_TRUE(testenv::WaitUntil([&] { return held.load() == 1; }));
  EXPECT_EQ(Spoken(), "! Checking for updates\n");
  bool answered = false;
  // A message sent to another dialog is delivered while the check is still held, so the wait does
  // not block the window's messages.
  DialogMessages other([&](unsigned, WPARAM, LPARAM) { answered = true; });
  PostDialogMessage(other.handle(), WM_USER);
  deliver();
  EXPECT_TRUE(answered);
  EXPECT_TRUE(g_boxes.empty());

  // A second check stops the first; only its outcome is shown.
  holding = false;
  // The second check ends the first request (left becomes 1) and gets "[]" at once.
  CheckForUpdatesCommand(0, 0);
  EXPECT_TRUE(testenv::WaitUntil([&] { return left.load() == 1; }));
  ASSERT_TRUE(testenv::WaitUntil([&] {
    deliver();
    return !g_boxes.empty();
  }));
  // A single box: the first check's outcome is dropped.
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, L"No releases found.");

  // Escape while the feed holds: the request ends and nothing is shown.
  holding = true;
  CheckForUpdatesCommand(0, 0);
  ASSERT_TRUE(testenv::WaitUntil([&] { return held.load() == 2; }));
  // Cancel returns true while a check is running; the held client then leaves and every job thread
  // ends before delivery.
  EXPECT_TRUE(CancelUpdateCheckCommand());
  EXPECT_TRUE(testenv::WaitUntil([&] { return left.load() == 2; }));
  EXPECT_TRUE(testenv::WaitUntil([] { return DialogJobThreadsRunning() == 0; }));
  deliver();
  // Still the one box from before; the cancelled check shows nothing.
  EXPECT_EQ(g_boxes.size(), 1u);
  EXPECT_FALSE(CancelUpdateCheckCommand());
  // The spoken lines are one "Checking for updates" for each of the three checks and one for the
  // cancel.
  EXPECT_EQ(Spoken(), "! Checking for updates\n! Checking for updates\n! Checking for updates\n"
                      "! Update check cancelled\n");
  net::SetServiceBase(net::Service::ReleaseApi, "");
}

}  // namespace
