// The command line as a terminal user meets it, with no display at all:
// help, the version and a refused option answer without one, and a start
// says which display it could not open.
#include "app/command_line.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/handoff.h"
#include "tests/support/program.h"
#include "tests/support/test_env.h"

// posix_spawn is given this, so the child sees the variables the ScopedEnv objects have set at
// that moment.
extern char** environ;

namespace {

// code stays -1 when the spawn fails, which no expected exit code matches.
struct Answer {
  int code = -1;
  std::string out;
  std::string err;
};

// The program run with `args`, its standard output and error each in a file.
Answer RunProgram(const std::string& program, const std::vector<std::string>& args) {
  const std::string dir = testenv::MakeTempDir("answer");
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Standard input is /dev/null, so the program never waits on the terminal; output and error are
  // truncated on open.
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, (dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, (dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  Answer answer;
  const int spawned = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  EXPECT_EQ(spawned, 0);
  // EXPECT_EQ has already recorded the failure; the answer goes back with code -1 and empty texts.
  if (spawned != 0) return answer;
  // The child is waited for before its files are read, so both hold everything it wrote.
  answer.code = testprog::WaitExit(pid);
  answer.out = testenv::ReadFile(dir + "/out");
  answer.err = testenv::ReadFile(dir + "/err");
  return answer;
}

TEST(CommandLine, EachLineAnswersWithoutADisplay) {
  const std::string dir = testprog::CopyProgram();
  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
  // Both DISPLAY and WAYLAND_DISPLAY are unset, so no display can be reached by either name.
  testenv::ScopedEnv display("DISPLAY", nullptr);
  testenv::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  const std::string hint = std::string(kCommandLineHint) + "\n";
  const struct {
    std::vector<std::string> args;
    int code;
    std::string out;  // exactly
    std::string err;  // exactly
    // When empty, the check below requires that the data folder was never created.
    std::string logged;  // a start logs; empty: nothing was logged at all
  } cases[] = {
      {{"--help"}, 0, UsageText(), "", ""},
      {{"-h", "--bogus"}, 2, "", "tallowbrine: unknown option '--bogus'\n" + hint, ""},
      {{"--version"}, 0, VersionText(), "", ""},
      {{"-V", "/no/such/file"}, 0, VersionText(), "", ""},
      {{"--bogus"}, 2, "", "tallowbrine: unknown option '--bogus'\n" + hint, ""},
      {{"/no/such/file", "-x"}, 2, "", "tallowbrine: unknown option '-x'\n" + hint, ""},
      {{"--display"}, 2, "", "tallowbrine: option '--display' needs a display name\n" + hint, ""},
      {{"--", "-x", "--help"}, 1, "", "tallowbrine: cannot open display: DISPLAY is not set\n",
       "Command line: \"-x\" is not opened"},
      {{}, 1, "", "tallowbrine: cannot open display: DISPLAY is not set\n", "[INIT] Tallowbrine "},
      {{"--display=:4711"}, 1, "", "tallowbrine: cannot open display :4711\n", "[INIT] Tallowbrine "},
      {{"--display", ":4712", "--"}, 1, "", "tallowbrine: cannot open display :4712\n", "[INIT] Tallowbrine "},
  };
  // The cases cover several orderings. "-h --bogus" still fails with 2, so a bad option wins over
  // help. "-V /no/such/file" prints the version and ignores the file. "/no/such/file -x" shows
  // that options are still read after a file. After "--", "-x" and "--help" are taken as files.
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    // A fresh data folder for each case keeps one run's log from satisfying the next case's check.
    const std::string data = testenv::MakeTempDir("data");
    testenv::ScopedEnv xdgData("XDG_DATA_HOME", data.c_str());
    const Answer answer = RunProgram(dir + "/tallowbrine", c.args);
    EXPECT_EQ(answer.code, c.code) << line;
    EXPECT_EQ(answer.out, c.out) << line;
    EXPECT_EQ(answer.err, c.err) << line;
    const std::string log = testenv::ReadFile(data + "/Tallowbrine/tallowbrine.log");
    if (c.logged.empty()) {
      EXPECT_FALSE(testenv::Exists(data + "/Tallowbrine")) << line;
    } else {
      EXPECT_NE(log.find(c.logged), std::string::npos) << line << "\n" << log;
    }
  }
  // Only the prefix is fixed, so the minor version may change without touching this test.
  EXPECT_EQ(VersionText().rfind("Tallowbrine 1.", 0), 0u) << VersionText();

  // A display that names no server.
  testenv::ScopedEnv named("DISPLAY", ":4713");
  // DISPLAY now names a server that nothing serves, so the error must quote that name instead of
  // saying DISPLAY is unset.
  const Answer answer = RunProgram(dir + "/tallowbrine", {});
  EXPECT_EQ(answer.code, 1);
  EXPECT_EQ(answer.err, "tallowbrine: cannot open display :4713\n");
}

// After "--" every argument is a file, one named like an option too.
TEST(CommandLine, OperandsAfterTheEndOfOptionsAreFiles) {
  const std::string dir = testenv::MakeTempDir("dash");
  ASSERT_TRUE(testenv::WriteFile(dir + "/-x", "x"));
  ASSERT_TRUE(testenv::WriteFile(dir + "/--help", "x"));
  // getcwd with a null buffer allocates the string; it is freed once the folder is restored.
  char* cwd = getcwd(nullptr, 0);
  // The relative operands are resolved against the current folder, which must be the one holding
  // the "-x" and "--help" files.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // "--display" consumes ":1"; "-" is an operand; the first "--" ends the options, and the later
  // "--" is kept as a plain operand.
  std::vector<std::string> words{"tallowbrine", "--display", ":1", "-", "--", "-x", "--help", "--"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(line.action, CommandLineAction::Run);
  EXPECT_EQ(line.operands, (std::vector<std::string>{"-", "-x", "--help", "--"}));
  // Only operands naming existing files survive, made absolute: "-" and "--" name no file in dir,
  // so they drop out.
  EXPECT_EQ(ExistingArguments(line.operands), (std::vector<std::string>{dir + "/-x", dir + "/--help"}));
  EXPECT_EQ(chdir(cwd), 0);
  free(cwd);
}

}  // namespace
