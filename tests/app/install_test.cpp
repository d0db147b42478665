// The install into a fresh prefix as `make install PREFIX=...` does it: every
// file in its place, the desktop's own validators content, the installed
// copy keeping its settings under XDG rather than beside itself and naming
// the system's launcher for its file types; then the uninstall, after which
// nothing of it is left; a staged install likewise.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/desktop/process.h"
#include "tests/support/program.h"
#include "tests/support/test_env.h"
#include "tests/support/x11_window.h"

namespace {

ProcessResult RunTool(const std::vector<std::string>& argv) {
  ProcessOptions options;
  options.captureOutput = true;
  options.timeoutMs = 120000;
  return RunProcess(argv, options);
}

}  // namespace

TEST(Install, PutsEveryFileInPlaceAndTheCopyKeepsItsSettingsUnderXdg) {
  const std::string prefix = testenv::MakeTempDir("prefix");
  const ProcessResult install = RunTool({"/usr/bin/cmake", "--install", std::getenv("TB_BINARY_DIR"), "--prefix", prefix});
  ASSERT_EQ(install.exitCode, 0) << install.output;

  const std::string home = prefix + "/lib/tallowbrine";
  const std::string entry = prefix + "/share/applications/org.tallowbrine.Tallowbrine.desktop";
  const std::string metainfo = prefix + "/share/metainfo/org.tallowbrine.Tallowbrine.metainfo.xml";
  for (const std::string& file : {prefix + "/bin/tallowbrine", home + "/tallowbrine", home + "/lib/libtallowbrine-taglib.so",
                                  home + "/docs/readme.txt", home + "/docs/manual_en.html", home + "/installed.txt", entry,
                                  metainfo, prefix + "/share/icons/hicolor/scalable/apps/tallowbrine.svg",
                                  prefix + "/share/man/man1/tallowbrine.1"}) {
    EXPECT_TRUE(testenv::Exists(file)) << file;
  }
  // The developers' notes are in neither the installed nor the built copy's documents.
  EXPECT_FALSE(testenv::Exists(home + "/docs/dialog_recipe.md"));
  EXPECT_FALSE(testenv::Exists(std::string(std::getenv("TB_BINARY_DIR")) + "/docs/dialog_recipe.md"));
  // A live prefix: the desktop database offers the program for its types.
  EXPECT_NE(testenv::ReadFile(prefix + "/share/applications/mimeinfo.cache").find("audio/mpeg=org.tallowbrine.Tallowbrine.desktop;"),
            std::string::npos);
  const ProcessResult manual = RunTool({"/usr/bin/man", "-l", "-P", "cat", prefix + "/share/man/man1/tallowbrine.1"});
  EXPECT_EQ(manual.exitCode, 0) << manual.output;
  EXPECT_NE(manual.output.find("--version"), std::string::npos) << manual.output;

  const ProcessResult desktop = RunTool({"/usr/bin/desktop-file-validate", entry});
  EXPECT_EQ(desktop.exitCode, 0) << desktop.output;
  EXPECT_EQ(desktop.output, "");
  const ProcessResult appstream = RunTool({"/usr/bin/appstreamcli", "validate", "--no-net", metainfo});
  EXPECT_EQ(appstream.exitCode, 0) << appstream.output;
  const std::string text = testenv::ReadFile(entry);
  for (const std::string& line : {"Exec=" + prefix + "/bin/tallowbrine %F\n", std::string("Icon=tallowbrine\n"),
                                  std::string("Categories=AudioVideo;Audio;Player;\n"), std::string("StartupWMClass=Tallowbrine\n"),
                                  std::string("MimeType=audio/mpeg;")}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
  }
  EXPECT_EQ(text.find("NoDisplay"), std::string::npos);
  EXPECT_NE(testenv::ReadFile(metainfo).find("<mediatype>audio/flac</mediatype>"), std::string::npos);

  // Started by the link on the search path, as the launcher starts it, with
  // the file types on and the prefix among the system's folders.
  const std::string config = testenv::MakeTempDir("config");
  testenv::ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
  const std::string data = testenv::MakeTempDir("data");
  testenv::ScopedEnv xdgData("XDG_DATA_HOME", data.c_str());
  testenv::ScopedEnv xdgDirs("XDG_DATA_DIRS", (prefix + "/share:/usr/share").c_str());
  ASSERT_EQ(testenv::Run("mkdir -p '" + config + "/Tallowbrine'"), 0);
  ASSERT_TRUE(testenv::WriteFile(config + "/Tallowbrine/Tallowbrine.ini", "[Playback]\nRegisterFileTypes=1\n"));
  testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", testenv::MakeTempDir("run").c_str());
  testenv::ScopedEnv speech("TALLOWBRINE_SPEECH", ("file:" + testenv::MakeTempDir("speech") + "/said").c_str());
  const pid_t pid = testprog::Spawn({prefix + "/bin/tallowbrine"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(testprog::WaitFor([] { return testx11::HasWindow("Tallowbrine"); }));
  kill(pid, SIGTERM);
  EXPECT_EQ(testprog::WaitExit(pid), 0);
  EXPECT_TRUE(testenv::Exists(config + "/Tallowbrine/Tallowbrine.ini"));
  EXPECT_FALSE(testenv::Exists(home + "/Tallowbrine.ini"));
  EXPECT_FALSE(testenv::Exists(home + "/Tallowbrine.db"));
  // The types name the system's launcher: no entry of the copy's own hides it.
  EXPECT_NE(testenv::ReadFile(config + "/mimeapps.list").find("audio/mpeg=org.tallowbrine.Tallowbrine.desktop;"),
            std::string::npos)
      << testenv::ReadFile(config + "/mimeapps.list");
  EXPECT_FALSE(testenv::Exists(data + "/applications/org.tallowbrine.Tallowbrine.desktop"));

  const ProcessResult uninstall = RunTool({"/usr/bin/cmake", "-DMANIFEST=" + std::string(std::getenv("TB_BINARY_DIR")) +
                                                                 "/install_manifest.txt",
                                           "-P", testenv::SourceDir() + "/cmake/Uninstall.cmake"});
  ASSERT_EQ(uninstall.exitCode, 0) << uninstall.output;
  const ProcessResult left = RunTool({"/usr/bin/find", prefix, "-not", "-type", "d"});
  EXPECT_EQ(left.output, "");
  EXPECT_FALSE(testenv::Exists(prefix + "/lib/tallowbrine"));
  // A second uninstall has nothing to take away, and says so.
  EXPECT_NE(RunTool({"/usr/bin/cmake", "-DMANIFEST=" + std::string(std::getenv("TB_BINARY_DIR")) + "/install_manifest.txt",
                     "-P", testenv::SourceDir() + "/cmake/Uninstall.cmake"})
                .exitCode,
            0);
}

// A package's staged install (DESTDIR): every file under the stage, the
// desktop's caches left to the package, and the uninstall with the same
// DESTDIR takes the stage's files, not those of a copy already in the prefix
// itself (a temporary one here, holding such a copy).
TEST(Install, AStagedCopyIsUninstalledFromItsStage) {
  const std::string live = testenv::MakeTempDir("live") + "/usr";
  ASSERT_EQ(testenv::Run("mkdir -p '" + live + "/lib/tallowbrine'"), 0);
  ASSERT_TRUE(testenv::WriteFile(live + "/lib/tallowbrine/tallowbrine", "the live copy"));
  const std::string stage = testenv::MakeTempDir("stage");
  const std::string build = std::getenv("TB_BINARY_DIR");
  testenv::ScopedEnv destdir("DESTDIR", stage.c_str());
  const ProcessResult install = RunTool({"/usr/bin/cmake", "--install", build, "--prefix", live});
  ASSERT_EQ(install.exitCode, 0) << install.output;
  for (const char* file : {"/bin/tallowbrine", "/lib/tallowbrine/tallowbrine",
                           "/share/applications/org.tallowbrine.Tallowbrine.desktop",
                           "/share/man/man1/tallowbrine.1"}) {
    EXPECT_TRUE(testenv::Exists(stage + live + file)) << file;
  }
  EXPECT_FALSE(testenv::Exists(stage + live + "/share/applications/mimeinfo.cache"));
  EXPECT_NE(testenv::ReadFile(stage + live + "/share/applications/org.tallowbrine.Tallowbrine.desktop")
                .find("Exec=" + live + "/bin/tallowbrine %F\n"),
            std::string::npos);

  const ProcessResult uninstall = RunTool(
      {"/usr/bin/cmake", "-DMANIFEST=" + build + "/install_manifest.txt", "-P", testenv::SourceDir() + "/cmake/Uninstall.cmake"});
  ASSERT_EQ(uninstall.exitCode, 0) << uninstall.output;
  EXPECT_EQ(RunTool({"/usr/bin/find", stage, "-not", "-type", "d"}).output, "");
  EXPECT_EQ(testenv::ReadFile(live + "/lib/tallowbrine/tallowbrine"), "the live copy");
}
