// The program run with [General] Language=fr: menus and speech in French.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "base/text.h"
#include "core/database.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/process.h"
#include "tests/support/program.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"

// Runs the copied program with French chosen in its ini file, then reads its menus, its speech and
// a GTK dialog through accessibility scripts and simulated keys.
TEST(FrenchProgram, MenusAndSpeechFollowTheLanguageSetting) {
  const std::string dir = testprog::CopyProgram();
  testenv::WriteFile(dir + "/Tallowbrine.ini", "[General]\nLanguage=fr\n");
  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
  const std::string capture = dir + "/speech.txt";
  // The "file:" form of this variable sends spoken text to capture, which the key test below reads
  // back.
  testenv::ScopedEnv speech("TALLOWBRINE_SPEECH", ("file:" + capture).c_str());

  const pid_t pid = testprog::Spawn({dir + "/tallowbrine"});
  ASSERT_GT(pid, 0);
  // The scripts and keys below need the main window to exist first.
  ASSERT_TRUE(testprog::WaitFor([] { return testx11::HasWindow("Tallowbrine"); }));

  // The script reads the menus once the panel holds the focus, so the key after it is taken.
  ProcessOptions options;
  options.captureOutput = true;
  // The AT-SPI scripts are given up to two minutes before RunProcess gives up on them.
  options.timeoutMs = 120000;
  const ProcessResult menus =
      RunProcess({"/usr/bin/python3", testenv::SourceDir() + "/tests/app/atspi_menus.py"}, options);
  EXPECT_EQ(menus.exitCode, 0) << menus.output;
  // The exact list of top-level menu names, one per line, in their French spelling with UTF-8
  // bytes.
  EXPECT_EQ(menus.output, "Fichier\nLecture\nVid\xC3\xA9o\nAide\n");
  // The items whose bare arrow keys GTK refuses as accelerators are French too.
  const ProcessResult playback =
      RunProcess({"/usr/bin/python3", testenv::SourceDir() + "/tests/app/atspi_menus.py", "Lecture"}, options);
  for (const char* item : {"Reculer", "Avancer", "Monter le volume", "Baisser le volume"}) {
    EXPECT_NE(playback.output.find(std::string(item) + "\n"), std::string::npos) << item << "\n" << playback.output;
  }

  ASSERT_EQ(testenv::Run("xdotool key h"), 0);
  // Speech lands in the file some time after the key press, so the test waits until the file is no
  // longer empty before comparing.
  EXPECT_TRUE(testprog::WaitFor([&] { return !testenv::ReadFile(capture).empty(); }));
  EXPECT_EQ(testenv::ReadFile(capture), "! Lecture al\xC3\xA9" "atoire activ\xC3\xA9" "e\n");

  // GTK's own texts follow the program's language: the file chooser of Ctrl+O.
  ASSERT_EQ(testenv::Run("xdotool key ctrl+o"), 0);
  const ProcessResult chooser =
      RunProcess({"/usr/bin/python3", testenv::SourceDir() + "/tests/app/atspi_dialog_buttons.py"}, options);
  EXPECT_EQ(chooser.exitCode, 0) << chooser.output;
  // Both French button names must appear, each on its own line of the script's output.
  EXPECT_NE(chooser.output.find("\nAnnuler\n"), std::string::npos) << chooser.output;
  EXPECT_NE(chooser.output.find("\nOuvrir\n"), std::string::npos) << chooser.output;
  // The English label must be absent, so a dialog that mixes the two languages also fails.
  EXPECT_EQ(chooser.output.find("Cancel"), std::string::npos) << chooser.output;
  ASSERT_EQ(testenv::Run("xdotool key Escape"), 0);

  // SIGTERM must lead to a normal shutdown with exit code 0.
  kill(pid, SIGTERM);
  EXPECT_EQ(testprog::WaitExit(pid), 0);
}

// Texts the program builds itself, not only those of its dialogs' templates:
// a Scheduler row, and the Recording format list of Options.
TEST(FrenchProgram, TheSchedulerRowAndTheRecordingFormatsAreFrench) {
  const std::string dir = testprog::CopyProgram();
  // Opening the database while this path is set makes the scheduled event part of the copied
  // program's data, which the spawned program then lists.
  desktop::SetExecutablePathForTesting(dir + "/tallowbrine");
  ASSERT_TRUE(Database::Open());
  ScheduledEvent news;
  news.name = L"News";
  news.action = 1;  // record
  news.source_path = L"/nowhere/news.mp3";
  news.scheduled_time = 4102444800;  // 2100-01-01 00:00 UTC: never due in this run
  news.repeat_type = 1;              // daily
  news.duration = 30;
  // A successful insert returns a row id of at least 1.
  ASSERT_GE(Database::InsertScheduledEvent(news), 1);
  Database::Close();
  // The path is cleared again so later code does not keep looking at the copy.
  desktop::SetExecutablePathForTesting("");
  testenv::WriteFile(dir + "/Tallowbrine.ini", "[General]\nLanguage=fr\n");
  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
  testenv::ScopedEnv speech("TALLOWBRINE_SPEECH", ("file:" + dir + "/speech.txt").c_str());
  // The row shows the event time in local time, so the expected text is built with the same format
  // and the test machine's time zone.
  char when[64] = "";
  const std::time_t t = static_cast<std::time_t>(news.scheduled_time);
  std::tm local{};
  ASSERT_NE(localtime_r(&t, &local), nullptr);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);

  const pid_t pid = testprog::Spawn({dir + "/tallowbrine"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(testprog::WaitFor([] { return testx11::HasWindow("Tallowbrine"); }));
  ProcessOptions options;
  options.captureOutput = true;
  options.timeoutMs = 120000;
  const std::string script = testenv::SourceDir() + "/tests/app/atspi_names.py";
  // The main window is focused and waited for, so the shortcut reaches it and not a leftover
  // dialog.
  ASSERT_EQ(testenv::Run("xdotool search --sync --onlyvisible --name '^Tallowbrine$' windowfocus"), 0);
  ASSERT_EQ(testenv::Run("xdotool key ctrl+s"), 0);
  // The script is given the window name followed by the texts that must appear in it.
  const ProcessResult row = RunProcess(
      {"/usr/bin/python3", script, "Planificateur",
       "[Activ\xC3\xA9] News - Enregistrement @ " + std::string(when) + " (Tous les jours) [30 min]"},
      options);
  EXPECT_EQ(row.exitCode, 0) << row.output;
  ASSERT_EQ(testenv::Run("xdotool key Escape"), 0);
  // The scheduler must be gone before the main window is focused again for the next shortcut.
  ASSERT_TRUE(testprog::WaitFor([] { return !testx11::HasWindow("Planificateur"); }));

  ASSERT_EQ(testenv::Run("xdotool search --sync --onlyvisible --name '^Tallowbrine$' windowfocus"), 0);
  ASSERT_EQ(testenv::Run("xdotool key ctrl+comma"), 0);
  const ProcessResult formats =
      RunProcess({"/usr/bin/python3", script, "Options", "WAV (sans perte)", "FLAC (sans perte)"}, options);
  EXPECT_EQ(formats.exitCode, 0) << formats.output;
  ASSERT_EQ(testenv::Run("xdotool key Escape"), 0);

  kill(pid, SIGTERM);
  // A zero exit after SIGTERM shows that the program also shuts down normally with the Options
  // dialog just closed.
  EXPECT_EQ(testprog::WaitExit(pid), 0);
}
