// The yt-dlp runner against a fake yt-dlp, the argument vectors of every
// command, and the self-test's boxes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/translate.h"
#include "platform/desktop/dialog_job.h"
#include "tests/support/posted_messages.h"
#include "tests/support/fake_ytdlp.h"
#include "tests/support/wait.h"
#include "youtube/ytdlp.h"
#include "youtube/ytdlp_self_test.h"

namespace {

// Runs the fake tool with the single argument --version and keeps only the captured text, dropping
// whether it started and its exit code.
std::wstring RunFake(const testenv::FakeYtdlp& fake, int limitMs = kYtdlpListingLimitMs) {
  return RunYtdlpAt(Utf8ToWide(fake.path()), {L"--version"}, limitMs).output;
}

// Converts each wide argument to UTF-8 in order, so an argument vector can be compared against
// plain byte-string literals.
std::vector<std::string> Utf8(const std::vector<std::wstring>& args) {
  std::vector<std::string> out;
  for (const auto& a : args) out.push_back(WideToUtf8(a));
  return out;
}

// Gone, or a zombie waiting for init: either way no longer running.
bool ProcessGone(const std::string& pid) {
  const std::string stat = testenv::ReadFile("/proc/" + pid + "/stat");
  // The state letter sits two characters after the last ')', because the parenthesised command
  // name may itself hold ')' or spaces: in "123 (sleep) Z 1", close is 10 and stat[12] is 'Z'. The
  // size check guards against a cut-short read.
  const size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

TEST(YtdlpRunner, BothStreamsArriveOnOnePipeInWriteOrder) {
  // Standard error shares the pipe with standard output, so the lines interleave exactly as
  // written; the trailing byte is not valid UTF-8 and becomes U+FFFD instead of losing the "end"
  // after it.
  testenv::FakeYtdlp fake({"", "echo out1; echo err1 >&2; echo out2; echo err2 >&2; printf 'bad\\377end'"});
  EXPECT_EQ(RunFake(fake), L"out1\nerr1\nout2\nerr2\nbad\uFFFDend");
}

TEST(YtdlpRunner, ReadsAMebibyteWhileTheToolRuns) {
  // Far more than a pipe holds: the tool blocks unless we read as it writes.
  testenv::FakeYtdlp fake({"", "head -c 1048576 /dev/zero | tr '\\000' a; echo; echo tail >&2"});
  const std::wstring out = RunFake(fake);
  // 1048576 letters, then "\n" from echo and "tail\n" from standard error, give 1 + 5 = 6 more
  // characters.
  ASSERT_EQ(out.size(), 1048576u + 6u);
  // If the first non-'a' is at 1048576, every character before it is an 'a', so no chunk was lost
  // or reordered.
  EXPECT_EQ(out.find_first_not_of(L'a'), 1048576u);
  EXPECT_EQ(out.substr(1048576), L"\ntail\n");
}

TEST(YtdlpRunner, ToolGetsOnlyTheStandardDescriptorsAndNullInput) {
  // Probed after exec, so only what the tool itself inherited counts.
  const std::string probe = testenv::MakeTempDir("probe") + "/fds.py";
  // The probe stats descriptors 0 to 1023, prints the open ones and shows where descriptor 0
  // points; "[0, 1, 2] /dev/null" means nothing but the three standard descriptors got through
  // exec.
  testenv::WriteFile(probe,
                     "import os\n"
                     "fds = []\n"
                     "for fd in range(1024):\n"
                     "    try:\n"
                     "        os.fstat(fd)\n"
                     "        fds.append(fd)\n"
                     "    except OSError:\n"
                     "        pass\n"
                     "print(fds, os.readlink('/proc/self/fd/0'))\n");
  // exec replaces the fake's shell, so the probe holds exactly the descriptors the tool was given.
  testenv::FakeYtdlp fake({"", "exec python3 " + probe});
  EXPECT_EQ(RunFake(fake), L"[0, 1, 2] /dev/null\n");
}

TEST(YtdlpRunner, AStuckToolAndTheChildHoldingItsPipeAreKilledAtTheLimit) {
  // The script starts a background sleep, writes its pid to a file in the fake's folder and waits;
  // with a 300 ms limit, both must be killed while the already printed "started\n" is kept.
  testenv::FakeYtdlp fake({"started\n", "sleep 1000 & echo $! > \"$d/child\"; wait"});
  const std::wstring out = RunFake(fake, 300);
  EXPECT_EQ(out, L"started\n");
  const std::string child = testenv::ReadFile(fake.dir() + "/child");
  ASSERT_FALSE(child.empty());
  // Only the first line is the pid. A killed child may linger as a zombie until it is reaped, so
  // ProcessGone accepts that state too.
  EXPECT_TRUE(testenv::WaitUntil([&] { return ProcessGone(child.substr(0, child.find('\n'))); }));
}

TEST(YtdlpRunner, AChildLeftHoldingThePipeDoesNotHoldTheRun) {
  // The tool exits at once; the run must not wait for the background child.
  testenv::FakeYtdlp fake({"done\n", "sleep 1000 &"});
  // The background sleep inherits the pipe, so end of output would not come until it exits; the
  // run must end when the tool itself exits.
  const YtdlpRun run = RunYtdlpAt(Utf8ToWide(fake.path()), {}, kYtdlpDownloadLimitMs);
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.output, L"done\n");
}

TEST(YtdlpRunner, AbsentOrUnusableToolGivesNothing) {
  testenv::FakeYtdlp fake({"1.0\n"});
  const std::string dir = testenv::MakeTempDir("notool");
  const std::string plain = dir + "/yt-dlp";
  testenv::WriteFile(plain, "#!/bin/sh\necho 1.0\n");
  chmod(plain.c_str(), 0644);
  // Four paths that must not start: an empty path, a file that does not exist, a script without
  // the execute bit (mode 0644) and a directory.
  for (const std::string& path : {std::string(), dir + "/missing", plain, dir}) {
    const YtdlpRun run = RunYtdlpAt(Utf8ToWide(path), {L"--version"}, kYtdlpSelfTestLimitMs);
    EXPECT_FALSE(run.started) << path;
    EXPECT_EQ(run.output, L"") << path;
    EXPECT_FALSE(IsYtdlpPresent(Utf8ToWide(path))) << path;
  }
  // RunYtdlp uses whatever path SetYtdlpPath stored, and an empty one yields empty output. The
  // path is cleared again at the end because the setting outlives this test.
  SetYtdlpPath(L"");
  EXPECT_EQ(RunYtdlp({L"--version"}), L"");
  SetYtdlpPath(Utf8ToWide(fake.path()));
  EXPECT_EQ(RunYtdlp({L"--version"}), L"1.0\n");
  SetYtdlpPath(L"");
}

TEST(YtdlpRunner, EachArgumentReachesTheToolWhole) {
  testenv::FakeYtdlp fake({""});
  // The arguments hold spaces, quotes, an empty string, shell punctuation and a non-ASCII letter.
  // LastArgs records what the tool received, so each must arrive as one unsplit, unexpanded
  // argument, with é as its two UTF-8 bytes.
  RunYtdlpAt(Utf8ToWide(fake.path()), {L"two words", L"\"quoted\"", L"", L"--; rm -rf ~", L"caf\u00e9"}, 30000);
  EXPECT_EQ(fake.LastArgs(), (std::vector<std::string>{"two words", "\"quoted\"", "", "--; rm -rf ~", "caf\xc3\xa9"}));
}

TEST(YtdlpText, StripShellCharsRemovesTheSevenAndNothingElse) {
  const struct {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"a&b", L"ab"},
      {L"\"%&<>^|", L""},
      {L"  blanks \\ back\\slash ", L"  blanks \\ back\\slash "},
      {L"caf\u00e9 \U0001F600 'single' (x) $HOME ; -o", L"caf\u00e9 \U0001F600 'single' (x) $HOME ; -o"},
      {L"%(title)s", L"(title)s"},
  };
  // The second case lists the seven removed characters. Backslash, apostrophe, parentheses, $, ;
  // and non-ASCII text are kept, so "%(title)s" loses only its "%".
  for (const auto& c : cases) EXPECT_EQ(StripShellChars(c.in), c.out) << WideToUtf8(c.in);
}

TEST(YtdlpCommands, EachCommandsArgumentVector) {
  const std::string site = "://127.0.0.1:";  // the tests' closed port for the video site
  const std::string fmt = "bestaudio[ext=m4a]/bestaudio[acodec=aac]/140";
  const std::string watch = WideToUtf8(MakeWatchUrl(L"dQw4w9WgXcQ"));
  // Index 5 means the scheme before "://" has five characters, as "https" does.
  EXPECT_EQ(watch.find(site), 5u) << watch;
  EXPECT_NE(watch.find("/watch?v=dQw4w9WgXcQ"), std::string::npos) << watch;
  const std::string list = WideToUtf8(MakePlaylistUrl(L"PL&x\"1"));
  // The playlist id "PL&x\"1" loses its & and " to StripShellChars, leaving PLx1.
  EXPECT_NE(list.find("/playlist?list=PLx1"), std::string::npos) << list;

  // Each query follows "--", so one starting with "--exec" is not read as an option. In cache and
  // download templates a literal "%" is doubled to "%%", including a "%(x)s" inside a folder name;
  // only the appended ".%(ext)s" stays a live template field.
  const struct {
    const char* name;
    std::vector<std::wstring> args;
    std::vector<std::string> want;
  } cases[] = {
      {"search", YtdlpSearchArgs(50, L"a&b \"c\""), {"--flat-playlist", "--dump-json", "--", "ytsearch50:ab c"}},
      {"search, a query like an option", YtdlpSearchArgs(100, L"--exec x"),
       {"--flat-playlist", "--dump-json", "--", "ytsearch100:--exec x"}},
      {"playlist", YtdlpPlaylistArgs(L"PL&x\"1"), {"--flat-playlist", "--dump-json", "--", list}},
      {"cache fill", YtdlpCacheFillArgs(L"/c/50% off", L"dQw4w9WgXcQ"),
       {"-f", fmt, "--no-playlist", "--no-progress", "--no-warnings", "--quiet", "--embed-chapters", "-o",
        "/c/50%% off/yt-dQw4w9WgXcQ.%(ext)s", "--", watch}},
      {"cache refresh", YtdlpCacheRefreshArgs(L"/c", L"dQw4w9WgXcQ"),
       {"-f", fmt, "--no-playlist", "--no-progress", "--no-warnings", "--quiet", "--embed-chapters",
        "--no-overwrites", "-o", "/c/yt-dQw4w9WgXcQ.refresh.%(ext)s", "--", watch}},
      {"download", YtdlpDownloadArgs(L"/home/u/Music %(x)s", L"100% %(title)s", L"dQw4w9WgXcQ"),
       {"-f", fmt, "--no-playlist", "--no-progress", "--no-warnings", "--quiet", "--no-overwrites",
        "--embed-chapters", "-o", "/home/u/Music %%(x)s/100%% %%(title)s.%(ext)s", "--", watch}},
      {"self-test", YtdlpVersionArgs(), {"--version"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(c.args), c.want) << c.name;
}

TEST(YtdlpCommands, ADoubledPercentNamesTheFileTheProgramLooksFor) {
  // The fake reads the template as yt-dlp does; the file lands where asked.
  testenv::FakeYtdlp fake({"", "", "m4a"});
  // The folder name and file name both carry "%" and "%(...)s". The file must land under those
  // literal names with the m4a extension, which proves the doubled percents survive yt-dlp's own
  // template expansion.
  const std::string folder = testenv::MakeTempDir("100% %(id)s");
  RunYtdlpAt(Utf8ToWide(fake.path()), YtdlpDownloadArgs(Utf8ToWide(folder), L"50% %(title)s", L"abc"), 30000);
  EXPECT_TRUE(testenv::Exists(folder + "/50% %(title)s.m4a"));
}

// SetUp forces English, records each message box instead of showing it, and parks posted messages
// in testposts::Keep until DeliverAll. TearDown undoes all of this and clears the tool path.
class SelfTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTranslations(); }
  void SetUp() override {
    SetLanguage("en");
    boxes().clear();
    ShellOps ops;
    // The recorder keeps text, caption and icon, ignores the last flag, and answers 1 as the
    // clicked button.
    ops.messageBox = [](const std::wstring& text, const std::wstring& caption, MessageIcon icon, bool) {
      boxes().push_back({text, caption, icon});
      return 1;
    };
    SetShellOps(ops);
    SetPostBackend(&testposts::Keep);
  }
  void TearDown() override {
    SetPostBackend(nullptr);
    testposts::Take();
    SetShellOps({});
    SetYtdlpPath(L"");
  }
  // Delivers the worker's answer as the window's loop would.
  static bool BoxesReach(std::size_t n) {
    // Each poll delivers the parked posts on this thread, so a worker's result becomes a box only
    // here. The function returns false if the count is not reached before WaitUntil gives up.
    return testenv::WaitUntil([n] {
      testposts::DeliverAll();
      return boxes().size() >= n;
    });
  }
  struct Box {
    std::wstring text, caption;
    MessageIcon icon;
  };
  static std::vector<Box>& boxes() {
    // A function-local static, so the captureless lambda in SetUp can reach it. It is shared by
    // every test, hence the clear in SetUp.
    static std::vector<Box> b;
    return b;
  }
};

TEST_F(SelfTest, TheThreeOutcomes) {
  const std::wstring log = L"/home/u/.local/share/Tallowbrine/tallowbrine.log";
  YtdlpRun ran;
  ran.started = true;
  ran.exitCode = 0;
  ran.output = L"2024.04.09\r\n";
  // The fourth argument only switches the libmpv line, as the check after the next one shows. The
  // trailing "\r\n" of the output is trimmed from the version.
  const YtdlpTestBox working = BuildYtdlpTestBox(L"/x/yt-dlp", true, ran, true, log);
  EXPECT_EQ(working.icon, MessageIcon::Information);
  EXPECT_EQ(working.text, L"yt-dlp is working.\n\nPath: /x/yt-dlp\nVersion: 2024.04.09\n\n"
                          L"libmpv (for video / fallback): available\n\n"
                          L"If a YouTube video still fails, check the log file at:\n" + log);
  EXPECT_NE(BuildYtdlpTestBox(L"/x/yt-dlp", true, ran, false, log).text.find(L"fallback): not available\n"),
            std::wstring::npos);

  YtdlpRun silent;
  silent.started = true;
  silent.output = L" \r\n\n";
  // Output made only of blanks and line breaks counts as failure, the same as a default YtdlpRun
  // that never started.
  for (const YtdlpRun& failed : {silent, YtdlpRun{}}) {
    const YtdlpTestBox box = BuildYtdlpTestBox(L"/x/yt-dlp", true, failed, true, log);
    EXPECT_EQ(box.icon, MessageIcon::Error);
    EXPECT_EQ(box.text, L"yt-dlp is present but failed to run.\n\nPath: /x/yt-dlp");
  }

  const YtdlpTestBox missing = BuildYtdlpTestBox(L"", false, {}, true, log);
  EXPECT_EQ(missing.icon, MessageIcon::Warning);
  // The Linux places, shown as written: its "%" is no format.
  EXPECT_EQ(missing.text.rfind(L"yt-dlp not found.\n\nTallowbrine looks for it in:\n  - ~/.local/share/Tallowbrine/yt-dlp\n", 0), 0u)
      << WideToUtf8(missing.text);

  // SetUp restores English, so this switch does not reach later tests.
  SetLanguage("fr");
  EXPECT_EQ(BuildYtdlpTestBox(L"/x/yt-dlp", true, silent, true, log).text,
            L"yt-dlp est pr\u00e9sent mais n'a pas pu \u00eatre lanc\u00e9.\n\nChemin : /x/yt-dlp");
}

// Only a tool that exits 0 with its version as first line is called
// working; its complaints on standard error never become the version.
TEST_F(SelfTest, AFailingToolIsNeverCalledWorking) {
  struct Case {
    const char* name;
    testenv::FakeYtdlpOptions tool;
    const wchar_t* version;  // nullptr: the failure box
  };
  // Builds a fake from the text it prints, an extra shell script (here writing to standard error)
  // and its exit code.
  auto tool = [](std::string out, std::string script, int code) {
    testenv::FakeYtdlpOptions o;
    o.output = std::move(out);
    o.script = std::move(script);
    o.exitCode = code;
    return o;
  };
  // A version printed with exit 1, exit 127, unreadable bytes or a usage sentence with exit 0 all
  // fail. A warning on standard error beside a clean version still works.
  const Case cases[] = {
      {"ERROR with exit 1", tool("", "echo 'ERROR: [youtube] Unable to extract data' >&2", 1), nullptr},
      {"version then exit 1", tool("2024.04.09\n", "", 1), nullptr},
      {"interpreter missing", tool("", "echo '/usr/bin/env: python3: No such file or directory' >&2", 127),
       nullptr},
      {"garbage with exit 0", tool("\xff\x47\x01\x9c\n", "", 0), nullptr},
      {"a sentence with exit 0", tool("Usage: yt-dlp [OPTIONS] URL\n", "", 0), nullptr},
      {"warning on stderr, version on stdout",
       tool("2024.04.09\n", "echo 'WARNING: old python' >&2", 0), L"2024.04.09"},
      {"good version", tool("2023.11.16.232532\r\n", "", 0), L"2023.11.16.232532"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes().clear();
    testenv::FakeYtdlp fake(c.tool);
    SetYtdlpPath(Utf8ToWide(fake.path()));
    // TestYtdlp returns before the result exists; the box appears only once BoxesReach delivers
    // the worker's post.
    TestYtdlp();
    ASSERT_TRUE(BoxesReach(1));
    if (c.version == nullptr) {
      EXPECT_EQ(boxes()[0].icon, MessageIcon::Error);
      EXPECT_EQ(boxes()[0].text, L"yt-dlp is present but failed to run.\n\nPath: " + Utf8ToWide(fake.path()));
    } else {
      EXPECT_EQ(boxes()[0].icon, MessageIcon::Information);
      EXPECT_NE(boxes()[0].text.find(L"\nVersion: " + std::wstring(c.version) + L"\n\n"), std::wstring::npos)
          << WideToUtf8(boxes()[0].text);
    }
  }
}

TEST_F(SelfTest, TheCommandRunsTheToolOnceAndShowsItsBox) {
  testenv::FakeYtdlp fake({"2099.01.01\r\n"});
  SetYtdlpPath(Utf8ToWide(fake.path()));
  TestYtdlp();
  ASSERT_TRUE(BoxesReach(1));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].caption, L"Test YouTube playback");
  EXPECT_EQ(boxes()[0].icon, MessageIcon::Information);
  EXPECT_NE(boxes()[0].text.find(L"Path: " + Utf8ToWide(fake.path()) + L"\nVersion: 2099.01.01\n\n"),
            std::wstring::npos)
      << WideToUtf8(boxes()[0].text);
  EXPECT_EQ(fake.LastArgs(), std::vector<std::string>{"--version"});
  EXPECT_EQ(fake.Runs(), 1);

  SetYtdlpPath(L"");
  TestYtdlp();
  // No delivery happens between TestYtdlp and this check, so the not-found box is shown at once,
  // and Runs staying at 1 proves the tool was not started.
  ASSERT_EQ(boxes().size(), 2u);
  EXPECT_EQ(boxes()[1].icon, MessageIcon::Warning);
  EXPECT_EQ(fake.Runs(), 1);
}

// A tool that never answers holds no thread but its worker: the command
// returns at once, a second press kills the first run, and the newer
// answer is the one shown.
TEST_F(SelfTest, AToolThatNeverAnswersIsReplacedByTheNextPress) {
  testenv::FakeYtdlpOptions hang;
  // $$ is the shell's own pid, written so the test can find the first run. The background sleep
  // plus wait keeps it alive without printing anything.
  hang.script = "echo $$ > \"$d/pid\"; sleep 600 & wait";
  testenv::FakeYtdlp stuck(hang);
  SetYtdlpPath(Utf8ToWide(stuck.path()));
  TestYtdlp();
  // Waiting for the pid file means the first run has really started before the second press.
  ASSERT_TRUE(testenv::WaitUntil([&] { return !testenv::ReadFile(stuck.dir() + "/pid").empty(); }));
  const pid_t first = std::stoi(testenv::ReadFile(stuck.dir() + "/pid"));
  testposts::DeliverAll();
  EXPECT_TRUE(boxes().empty());

  testenv::FakeYtdlp quick({"2099.02.02\n"});
  SetYtdlpPath(Utf8ToWide(quick.path()));
  TestYtdlp();
  ASSERT_TRUE(BoxesReach(1));
  EXPECT_NE(boxes()[0].text.find(L"Version: 2099.02.02"), std::wstring::npos) << WideToUtf8(boxes()[0].text);
  // The first run's tool and the sleep it started are gone.
  EXPECT_TRUE(testenv::WaitUntil([&] { return kill(-first, 0) != 0; }));
  EXPECT_TRUE(testenv::WaitUntil([] { return DialogJobThreadsRunning() == 0; }));
  testposts::DeliverAll();
  // A second delivery adds no box, so the killed first run posted nothing late.
  EXPECT_EQ(boxes().size(), 1u);
}

// Debian's own yt-dlp, run once offline: the runner and the box work with
// the real program (only "--version": nothing reaches the network).
TEST_F(SelfTest, DebiansYtdlpReportsItsVersion) {
  // The test is skipped on machines without the system copy.
  if (!IsYtdlpPresent(L"/usr/bin/yt-dlp")) GTEST_SKIP() << "no /usr/bin/yt-dlp";
  const YtdlpRun run = RunYtdlpAt(L"/usr/bin/yt-dlp", YtdlpVersionArgs(), kYtdlpSelfTestLimitMs);
  ASSERT_TRUE(run.started);
  const YtdlpTestBox box = BuildYtdlpTestBox(L"/usr/bin/yt-dlp", true, run, false, L"/log");
  EXPECT_EQ(box.icon, MessageIcon::Information) << WideToUtf8(run.output);
  const size_t at = box.text.find(L"Version: ");
  ASSERT_NE(at, std::wstring::npos);
  // Skips the 9 characters of "Version: " and takes the text up to the next line break.
  const std::wstring version = box.text.substr(at + 9, box.text.find(L'\n', at) - at - 9);
  // Ten characters with a dot at index 4 is the shape of the comment's example.
  EXPECT_EQ(version.size(), 10u) << WideToUtf8(version);  // 2023.03.04
  EXPECT_EQ(version[4], L'.');
}

}  // namespace
