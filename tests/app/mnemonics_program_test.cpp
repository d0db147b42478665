// The program in English and in French: no menu of the menu bar and no
// dialog has two controls on one Alt letter (Alt would reach only the first
// of them), as the accessibility bus gives the mnemonics to a screen reader.
#include <signal.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/translate.h"
#include "platform/desktop/process.h"
#include "tests/support/program.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"

namespace {

struct Opened {
  const char* keys;    // from the main window
  const char* title;   // text key of the window's title
  bool fromDialog;     // the keys go to the dialog read before, left open for them
};

// Every window a key of the main window opens without reaching the network
// (the online dialogs are read by their own window tests).
const Opened kWindows[] = {
    {"ctrl+comma", "Options", false},
    {"ctrl+s", "Scheduler", false},
    {"alt+a", "Add Scheduled Event", true},  // then the Scheduler is closed too
    {"ctrl+p", "Playlist Manager", false},
    {"ctrl+m", "Bookmarks", false},
    {"ctrl+shift+h", "Song History", false},
    {"ctrl+u", "Open URL", false},
    {"j", "Jump to Time", false},
};

std::string Title(const char* key) { return WideToUtf8(Translate(key)); }

// Keys to the main window (given the focus first: a closed dialog leaves it
// nowhere without a window manager) or to the dialog that holds the focus.
bool Keys(bool toMainWindow, const std::string& keys) {
  if (toMainWindow &&
      testenv::Run("xdotool search --sync --onlyvisible --name '^Tallowbrine' windowfocus") != 0)
    return false;
  return testenv::Run("xdotool key --delay 80 " + keys) == 0;
}

ProcessResult Mnemonics(const std::vector<std::string>& args) {
  ProcessOptions options;
  options.captureOutput = true;
  options.timeoutMs = 120000;
  std::vector<std::string> argv = {"/usr/bin/python3", testenv::SourceDir() + "/tests/support/atspi_mnemonics.py",
                                   "tallowbrine"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, options);
}

class MnemonicsProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(MnemonicsProgram, EveryMenuAndDialogHasEachAltLetterOnce) {
  const std::string language = GetParam();
  InitTranslations();
  SetLanguage(language.c_str());
  const std::string dir = testprog::CopyProgram();
  testenv::WriteFile(dir + "/Tallowbrine.ini", "[General]\nLanguage=" + language + "\n");
  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
  testenv::ScopedEnv speech("TALLOWBRINE_SPEECH", ("file:" + dir + "/speech.txt").c_str());
  // A file to play: Jump to Time opens only with one open.
  const std::string tone = dir + "/tone.wav";
  ASSERT_EQ(testenv::Run("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=30 '" + tone + "'"), 0);

  const pid_t pid = testprog::Spawn({dir + "/tallowbrine", tone});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(testprog::WaitFor([] { return testx11::HasWindow("Tallowbrine"); }));

  const ProcessResult menus = Mnemonics({"--menus"});
  EXPECT_EQ(menus.exitCode, 0) << menus.output;
  for (std::size_t i = 0; i < std::size(kWindows); ++i) {
    const Opened& w = kWindows[i];
    const std::string title = Title(w.title);
    ASSERT_TRUE(Keys(!w.fromDialog, w.keys)) << title;
    const ProcessResult read = Mnemonics({title});
    EXPECT_EQ(read.exitCode, 0) << title << "\n" << read.output;
    if (i + 1 < std::size(kWindows) && kWindows[i + 1].fromDialog) continue;
    for (std::size_t open = i + 1; open-- > 0;) {
      const std::string shown = Title(kWindows[open].title);
      ASSERT_TRUE(Keys(false, "Escape")) << shown;
      ASSERT_TRUE(testprog::WaitFor([&] { return !testx11::HasWindow(shown); })) << shown;
      if (!kWindows[open].fromDialog) break;
    }
  }
  // The presets popup.
  ASSERT_TRUE(Keys(true, "p"));
  const ProcessResult popup = Mnemonics({"--popup"});
  EXPECT_EQ(popup.exitCode, 0) << popup.output;
  testenv::Run("xdotool key Escape");

  kill(pid, SIGTERM);
  EXPECT_EQ(testprog::WaitExit(pid), 0);
  SetLanguage("en");
}

INSTANTIATE_TEST_SUITE_P(Languages, MnemonicsProgram, ::testing::Values("en", "fr"));

}  // namespace
