// A portable copy of the built program updates itself from a release feed
// and download host on loopback HTTPS: the offer is taken with Yes, the
// progress dialog is read through the accessibility bus, the program ends
// through its shutdown and starts again as the package's program, holding
// the instance lock.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/crypto/protect.h"
#include "platform/desktop/process.h"
#include "tests/support/http_server.h"
#include "tests/support/program.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"
#include "update/release_feed.h"
#include "update/update_install.h"
#include "update/update_swap.h"
#include "update/version.h"

namespace {

using namespace std::chrono_literals;

using testprog::Spawn;
using testprog::WaitExit;

using testprog::WaitFor;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

int CountTitled(const std::string& title) {
  int n = 0;
  for (const std::string& t : testx11::WindowTitles()) n += t == title;
  return n;
}

ProcessResult RunAtspi(const std::string& mode) {
  ProcessOptions options;
  options.captureOutput = true;
  options.timeoutMs = 120000;
  return RunProcess({"/usr/bin/python3", testenv::SourceDir() + "/tests/update/atspi_update.py", mode}, options);
}

ino_t InodeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(SelfUpdate, APortableCopyUpdatesItselfAndStartsAgain) {
  const std::string bin = std::getenv("TB_BINARY_DIR") ? std::getenv("TB_BINARY_DIR") : ".";
  const std::string packageFile =
      bin + "/Tallowbrine-" + ProgramVersion() + "-linux-" + ProgramArch() + ".tar.gz";
  const std::string package = testenv::ReadFile(packageFile);
  ASSERT_FALSE(package.empty()) << packageFile;

  const std::string dir = testenv::MakeTempDir("prog");
  ASSERT_EQ(testenv::Run("cp '" + bin + "/tallowbrine' '" + dir + "/'"), 0);
  const ino_t oldProgram = InodeOf(dir + "/tallowbrine");
  const std::string tmp = testenv::MakeTempDir("tmp");
  const std::string capture = dir + "/speech.txt";

  // The release host: a newer release with this machine's package.
  testhttp::TestCertificate cert;
  ASSERT_TRUE(testhttp::MakeSelfSignedCertificate(testenv::MakeTempDir("tls"), &cert));
  testhttp::HttpServer server;
  ASSERT_TRUE(server.StartTls(cert.certFile, cert.keyFile));
  const std::string base = "https://127.0.0.1:" + std::to_string(server.Port());
  const std::string feed = std::string("[{\"tag_name\": \"v99.0.0\", \"body\": \"**Version:** 99.0.0\", \"assets\": [") +
                           "{\"name\": \"Tallowbrine-99.0.0-linux-" + ProgramArch() + ".tar.gz\", \"digest\": \"sha256:" +
                           Sha256File(packageFile) + "\", \"browser_download_url\": \"" + base + "/download/pkg.tar.gz\"}]}]";
  server.Handle(kReleaseListPath, testhttp::Respond(200, feed));
  testenv::Gate rest;
  server.Handle("/download/pkg.tar.gz", [&](const testhttp::Request&, testhttp::Connection& c) {
    c.SendHead(200, {"Content-Length: " + std::to_string(package.size()), "Connection: close"});
    c.Send(package.substr(0, package.size() / 2));
    rest.Wait();  // the dialog stays up while the test reads it
    c.Send(package.substr(package.size() / 2));
  });

  // Every public service stays on the closed port of the test set-up; the
  // release feed alone reaches this server, whose certificate the program trusts.
  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
  testenv::ScopedEnv speech("TALLOWBRINE_SPEECH", ("file:" + capture).c_str());
  testenv::ScopedEnv api("TALLOWBRINE_SERVICE_RELEASEAPI", base.c_str());
  testenv::ScopedEnv ca("TALLOWBRINE_TEST_CA_FILE", cert.certFile.c_str());
  testenv::ScopedEnv tmpdir("TMPDIR", tmp.c_str());
  const std::string logPath = std::string(std::getenv("XDG_DATA_HOME")) + "/Tallowbrine/tallowbrine.log";
  const std::string logBefore = testenv::ReadFile(logPath);
  auto log = [&] { return testenv::ReadFile(logPath).substr(logBefore.size()); };
  const std::string started = std::string("[INIT] Tallowbrine ") + ProgramVersion();

  const pid_t pid = Spawn({dir + "/tallowbrine"});
  ASSERT_TRUE(WaitFor([] { return CountTitled("Tallowbrine") >= 1; }));
  // The silent check 3 s after start finds the release and says so.
  ASSERT_TRUE(WaitFor([&] { return testenv::ReadFile(capture).find("Update available. 99.0.0") != std::string::npos; }))
      << testenv::ReadFile(capture);
  const ProcessResult yes = RunAtspi("yes");
  ASSERT_EQ(yes.exitCode, 0) << yes.output;

  const ProcessResult progress = RunAtspi("progress");
  EXPECT_EQ(progress.exitCode, 0) << progress.output;
  EXPECT_EQ(progress.output.rfind("dialog: Downloading Update\n", 0), 0u) << progress.output;
  EXPECT_NE(progress.output.find("progress bar: "), std::string::npos) << progress.output;
  EXPECT_NE(progress.output.find("label: Downloading: "), std::string::npos) << progress.output;
  EXPECT_NE(progress.output.find(" MB ("), std::string::npos) << progress.output;
  EXPECT_NE(progress.output.find("push button: Cancel\n"), std::string::npos) << progress.output;

  // The restarted program checks too: it finds nothing newer and stays quiet.
  server.Handle(kReleaseListPath, testhttp::Respond(200, "[]"));
  rest.Open();

  // The shutdown runs, then the same process becomes the package's program.
  ASSERT_TRUE(WaitFor([&] { return Count(log(), started) >= 2; })) << log();
  const std::string trace = log();
  const size_t stopped = trace.find("[EXIT] Tallowbrine logger stopped");
  ASSERT_NE(stopped, std::string::npos) << trace;
  EXPECT_NE(trace.find(started, stopped), std::string::npos) << trace;
  EXPECT_NE(trace.find("[UPDATE] Installed"), std::string::npos) << trace;
  ASSERT_TRUE(WaitFor([] { return CountTitled("Tallowbrine") == 1; }));
  EXPECT_EQ(kill(pid, 0), 0);
  char exe[4096] = {0};
  ASSERT_GT(readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1), 0);
  EXPECT_EQ(std::string(exe), dir + "/tallowbrine");  // not " (deleted)": the new file runs
  EXPECT_NE(InodeOf(dir + "/tallowbrine"), oldProgram);
  EXPECT_FALSE(testenv::Exists(dir + "/update_temp"));
  EXPECT_FALSE(testenv::Exists(dir + "/update_old"));
  EXPECT_TRUE(testenv::Exists(dir + "/docs/manual_en.html"));
  EXPECT_EQ(testenv::Run("ls -A '" + tmp + "' | grep -q ."), 1) << "the package is left behind";

  // It holds the instance lock: a second start hands over and ends.
  ProcessOptions o;
  o.timeoutMs = 60000;
  const ProcessResult second = RunProcess({dir + "/tallowbrine"}, o);
  EXPECT_EQ(second.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(CountTitled("Tallowbrine"), 1);

  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_EQ(server.RequestCount("/download/pkg.tar.gz"), 1);
  server.Stop();  // before the gate its handler waits on goes
}

// --- an update cut short --------------------------------------------------------

// The program's files of a folder, byte for byte: the copy's own (settings,
// database) and the test's are not the program's.
std::map<std::string, std::string> ProgramFiles(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string rel = std::filesystem::relative(e.path(), dir).string();
    if (rel.rfind("Tallowbrine.", 0) == 0) continue;
    out[rel] = e.is_directory() ? std::string("folder") : testenv::ReadFile(e.path());
  }
  return out;
}

int g_steps = 0;
int g_stop_at = 0;
bool StopAtStep() {
  if (++g_steps == g_stop_at) _exit(0);
  return true;
}

// The install of package into dir, ended by a kill at the given step of its
// swap; false when it finished before.
bool InstallCutAt(const std::string& package, const std::string& dir, int step) {
  const pid_t pid = fork();
  if (pid == 0) {
    g_stop_at = step;
    SetSwapStepHookForTesting(&StopAtStep);
    InstallPackage(package, dir, nullptr);
    _exit(3);
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The build's package over a copy of the built program, cut at each step of
// the swap; for the first cut of each kind (before the journal, old program
// at the top, new program at the top, journal finished) the copy is started:
// its window comes up, the folder holds the whole old program or the whole
// new one and nothing of the update, and SIGTERM ends it.
TEST(SelfUpdate, AnInstallCutShortLeavesAProgramThatStartsWhole) {
  const std::string bin = std::getenv("TB_BINARY_DIR") ? std::getenv("TB_BINARY_DIR") : ".";
  const std::string name = std::string("Tallowbrine-") + ProgramVersion() + "-linux-" + ProgramArch();
  ASSERT_TRUE(testenv::Exists(bin + "/" + name + ".tar.gz"));
  // The new program differs from the old by a byte past its end: both run.
  const std::string work = testenv::MakeTempDir("repack");
  ASSERT_EQ(testenv::Run("tar -xzf '" + bin + "/" + name + ".tar.gz' -C '" + work + "' && printf '\\n' >> '" + work +
                         "/" + name + "/tallowbrine' && tar -czf '" + work + "/new.tar.gz' -C '" + work + "' '" + name +
                         "'"),
            0);
  const std::string package = work + "/new.tar.gz";
  const auto makeOld = [&] {
    const std::string dir = testenv::MakeTempDir("prog");
    EXPECT_EQ(testenv::Run("cp '" + bin + "/tallowbrine' '" + dir + "/' && mkdir '" + dir + "/docs' && echo old > '" + dir +
                           "/docs/readme.txt'"),
              0);
    return dir;
  };
  const auto oldFiles = ProgramFiles(makeOld());
  const std::string reference = makeOld();
  std::string why;
  ASSERT_TRUE(InstallPackage(package, reference, &why)) << why;
  const auto newFiles = ProgramFiles(reference);
  ASSERT_NE(oldFiles, newFiles);

  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
  const std::string capture = testenv::MakeTempDir("speech") + "/speech.txt";
  testenv::ScopedEnv speech("TALLOWBRINE_SPEECH", ("file:" + capture).c_str());
  const std::string logPath = std::string(std::getenv("XDG_DATA_HOME")) + "/Tallowbrine/tallowbrine.log";
  std::set<std::string> started;
  std::string table;
  for (int step = 1;; ++step) {
    SCOPED_TRACE(step);
    const std::string dir = makeOld();
    if (!InstallCutAt(package, dir, step)) break;
    const std::string journal = testenv::ReadFile(dir + "/update_journal");
    const bool newAtTop = testenv::ReadFile(dir + "/tallowbrine") == newFiles.at("tallowbrine");
    const std::string kind = journal.empty()                         ? "no journal"
                             : journal.find(std::string("\0C\0", 3)) != std::string::npos ? "journal finished"
                             : newAtTop                               ? "journal, new program at the top"
                                                                      : "journal, old program at the top";
    if (!started.insert(kind).second) continue;
    const size_t logBefore = testenv::ReadFile(logPath).size();
    const pid_t pid = Spawn({dir + "/tallowbrine"});
    ASSERT_TRUE(WaitFor([] { return CountTitled("Tallowbrine") == 1; })) << kind;
    const auto files = ProgramFiles(dir);
    EXPECT_TRUE(files == oldFiles || files == newFiles) << kind;
    // The process runs the program now in the folder (started again after
    // a roll-back that put back the file it ran from).
    char exe[4096] = {0};
    ASSERT_GT(readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1), 0);
    EXPECT_EQ(std::string(exe), dir + "/tallowbrine") << kind;
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid), 0) << kind;
    const std::string log = testenv::ReadFile(logPath).substr(logBefore);
    const size_t at = log.find("[UPDATE] At start: ");
    table += "step " + std::to_string(step) + " (" + kind + "): " +
             (at == std::string::npos ? std::string("?") : log.substr(at + 19, log.find('\r', at) - at - 19)) + ", " +
             (files == oldFiles ? "old" : "new") + " program\n";
  }
  std::printf("%s", table.c_str());
  EXPECT_EQ(started.size(), 4u) << table;
}

}  // namespace
