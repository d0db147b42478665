// File types in this test process's own XDG folders: the desktop entry, the
// merge into mimeapps.list, what a second start does, and GIO (the file
// manager's library) opening a generated file with the registered program.
#include "settings/file_types.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/media_extensions.h"
#include "platform/desktop/folders.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

struct Refreshes {
  int calls = 0;
  int entry = 0;
  int package = 0;
};
Refreshes g_refreshes;

void CountRefresh(bool entryChanged, bool packageChanged) {
  ++g_refreshes.calls;
  g_refreshes.entry += entryChanged;
  g_refreshes.package += packageChanged;
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The output of a command (fixtures and GIO's command-line tool only).
std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

ino_t Inode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class FileTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh pair of XDG folders for each test.
    const std::string root = testenv::MakeTempDir("xdg");
    config_ = std::make_unique<testenv::ScopedEnv>("XDG_CONFIG_HOME", (root + "/config").c_str());
    data_ = std::make_unique<testenv::ScopedEnv>("XDG_DATA_HOME", (root + "/data").c_str());
    desktop::MakeDirs(root + "/config");
    exe_ = testenv::MakeTempDir("bin") + "/tallowbrine";
    testenv::WriteFile(exe_, "#!/bin/sh\n");
    chmod(exe_.c_str(), 0755);
    desktop::SetExecutablePathForTesting(exe_);
    g_refreshes = {};
    SetFileTypesRefresherForTesting(&CountRefresh);
  }
  void TearDown() override {
    SetFileTypesRefresherForTesting(nullptr);
    desktop::SetExecutablePathForTesting("");
  }
  std::string MimeApps() { return desktop::RoamingDataFolder() + "/mimeapps.list"; }
  std::string Entry() { return desktop::LocalDataFolder() + "/applications/org.tallowbrine.Tallowbrine.desktop"; }
  std::unique_ptr<testenv::ScopedEnv> config_, data_;
  std::string exe_;
};

TEST_F(FileTypesTest, FirstStartClaimsEveryTypeAndKeepsTheRestOfTheFile) {
  const std::string before =
      "# kept comment\n"
      "[Added Associations]\n"
      "audio/mpeg=vlc.desktop;\n"
      "\n"
      "[Default Applications]\n"
      "text/plain=org.gnome.gedit.desktop;\n"
      "audio/mpeg=vlc.desktop;mpv.desktop;\n"
      "audio/flac=org.tallowbrine.tallowbrine.desktop;\n"  // another id: case counts
      "\n"
      "[Removed Associations]\n"
      "video/mp4=totem.desktop;\n";
  ASSERT_TRUE(testenv::WriteFile(MimeApps(), before));
  EXPECT_FALSE(IsExtensionAssociated(".flac"));
  RegisterAllFileTypes();
  EXPECT_EQ(g_refreshes.calls, 1);
  EXPECT_EQ(g_refreshes.entry, 1);
  EXPECT_EQ(g_refreshes.package, 1);
  const std::string after = testenv::ReadFile(MimeApps());
  for (const char* kept : {"# kept comment\n[Added Associations]\naudio/mpeg=vlc.desktop;\n\n[Default Applications]\n",
                           "text/plain=org.gnome.gedit.desktop;\n",
                           "audio/mpeg=org.tallowbrine.Tallowbrine.desktop;vlc.desktop;mpv.desktop;\n",
                           "audio/flac=org.tallowbrine.Tallowbrine.desktop;org.tallowbrine.tallowbrine.desktop;\n",
                           "[Removed Associations]\nvideo/mp4=totem.desktop;\n"}) {
    EXPECT_NE(after.find(kept), std::string::npos) << kept << "\nin:\n" << after;
  }
  for (const std::string& extension : MediaExtensionsFor(kMediaRegistered))
    EXPECT_TRUE(IsExtensionAssociated(extension)) << extension;
  EXPECT_EQ(Output("desktop-file-validate " + Quote(Entry()) + " 2>&1"), "");
  EXPECT_EQ(Output("LC_ALL=C.UTF-8 gio mime audio/mpeg 2>&1").find("Default application for “audio/mpeg”: org.tallowbrine.Tallowbrine.desktop"), 0u);

  // A second start writes nothing and starts nothing.
  const ino_t list = Inode(MimeApps());
  const ino_t entry = Inode(Entry());
  g_refreshes = {};
  RegisterAllFileTypes();
  EXPECT_EQ(g_refreshes.entry + g_refreshes.package, 0);
  EXPECT_EQ(Inode(MimeApps()), list);
  EXPECT_EQ(Inode(Entry()), entry);
}

TEST_F(FileTypesTest, TakesBackOnlyWhatAnotherProgramTookAndGivesBackOnlyOurs) {
  RegisterAllFileTypes();
  std::string text = testenv::ReadFile(MimeApps());
  const std::string ours = "audio/x-wav=org.tallowbrine.Tallowbrine.desktop;\n";
  ASSERT_NE(text.find(ours), std::string::npos);
  text.replace(text.find(ours), ours.size(), "audio/x-wav=audacity.desktop;\n");
  ASSERT_TRUE(testenv::WriteFile(MimeApps(), text));
  EXPECT_FALSE(IsExtensionAssociated(".wav"));
  RegisterAllFileTypes();
  std::string expected = text;
  expected.replace(expected.find("audio/x-wav=audacity.desktop;\n"), 30, "audio/x-wav=org.tallowbrine.Tallowbrine.desktop;audacity.desktop;\n");
  EXPECT_EQ(testenv::ReadFile(MimeApps()), expected);

  // Switched off: ours go where they are first, others' stay, the entry stays.
  ASSERT_TRUE(testenv::WriteFile(MimeApps(), "[Default Applications]\naudio/x-wav=audacity.desktop;org.tallowbrine.Tallowbrine.desktop;\n"
                                             "audio/mpeg=org.tallowbrine.Tallowbrine.desktop;vlc.desktop;\n"
                                             "audio/flac=org.tallowbrine.Tallowbrine.desktop;\n"));
  UnregisterAllFileTypes();
  EXPECT_EQ(testenv::ReadFile(MimeApps()),
            "[Default Applications]\naudio/x-wav=audacity.desktop;org.tallowbrine.Tallowbrine.desktop;\naudio/mpeg=vlc.desktop;\n");
  EXPECT_TRUE(testenv::Exists(Entry()));
}

// A copy registered under the former id: its entry goes, its place in each
// list is ours, and what another program holds first stays first.
TEST_F(FileTypesTest, TheFormerIdGivesWayToTheLauncherId) {
  const std::string former = desktop::LocalDataFolder() + "/applications/Tallowbrine.AudioFile.desktop";
  ASSERT_TRUE(desktop::MakeDirs(desktop::LocalDataFolder() + "/applications"));
  ASSERT_TRUE(testenv::WriteFile(former, "[Desktop Entry]\nType=Application\nName=Old\nExec=/old %F\nNoDisplay=true\n"));
  ASSERT_TRUE(testenv::WriteFile(MimeApps(), "[Default Applications]\naudio/mpeg=Tallowbrine.AudioFile.desktop;vlc.desktop;\n"
                                             "audio/flac=vlc.desktop;Tallowbrine.AudioFile.desktop;\n"));
  RegisterAllFileTypes();
  const std::string after = testenv::ReadFile(MimeApps());
  EXPECT_NE(after.find("audio/mpeg=org.tallowbrine.Tallowbrine.desktop;vlc.desktop;\n"), std::string::npos) << after;
  EXPECT_NE(after.find("audio/flac=org.tallowbrine.Tallowbrine.desktop;vlc.desktop;\n"), std::string::npos) << after;
  EXPECT_FALSE(testenv::Exists(former));
  // A portable copy's entry stays out of the menus.
  EXPECT_NE(testenv::ReadFile(Entry()).find("NoDisplay=true\n"), std::string::npos);

  // An installed copy's entry has the launcher's id, so it is the launcher.
  ASSERT_TRUE(testenv::WriteFile(exe_.substr(0, exe_.rfind('/')) + "/installed.txt", ""));
  RegisterAllFileTypes();
  const std::string entry = testenv::ReadFile(Entry());
  EXPECT_EQ(entry.find("NoDisplay"), std::string::npos) << entry;
  EXPECT_NE(entry.find("StartupWMClass=Tallowbrine\n"), std::string::npos) << entry;
  EXPECT_EQ(Output("desktop-file-validate " + Quote(Entry()) + " 2>&1"), "");
}

// An installed copy whose launcher the system holds names it in the user's
// list: no entry of its own, and the one earlier versions wrote goes.
TEST_F(FileTypesTest, AnInstalledCopyPointsItsTypesAtTheSystemEntry) {
  const std::string prefix = testenv::MakeTempDir("prefix");
  const std::string exe = prefix + "/lib/tallowbrine/tallowbrine";
  ASSERT_TRUE(desktop::MakeDirs(prefix + "/lib/tallowbrine") && desktop::MakeDirs(prefix + "/bin") &&
              desktop::MakeDirs(prefix + "/share/applications"));
  ASSERT_TRUE(testenv::WriteFile(exe, "#!/bin/sh\n") && testenv::WriteFile(prefix + "/lib/tallowbrine/installed.txt", ""));
  chmod(exe.c_str(), 0755);
  ASSERT_EQ(symlink("../lib/tallowbrine/tallowbrine", (prefix + "/bin/tallowbrine").c_str()), 0);
  const std::string system = prefix + "/share/applications/org.tallowbrine.Tallowbrine.desktop";
  ASSERT_TRUE(testenv::WriteFile(system, DesktopEntryText(prefix + "/bin/tallowbrine", true)));
  desktop::SetExecutablePathForTesting(exe);

  // Without the prefix among the system's folders the copy is its own launcher.
  testenv::ScopedEnv none("XDG_DATA_DIRS", "/usr/share");
  RegisterAllFileTypes();
  ASSERT_TRUE(testenv::Exists(Entry()));
  // What earlier versions wrote: the executable quoted.
  ASSERT_TRUE(testenv::WriteFile(Entry(), "[Desktop Entry]\nType=Application\nName=Tallowbrine\nExec=\"" + exe + "\" %F\n"));

  testenv::ScopedEnv dirs("XDG_DATA_DIRS", (prefix + "/share:/usr/share").c_str());
  g_refreshes = {};
  RegisterAllFileTypes();
  EXPECT_FALSE(testenv::Exists(Entry()));
  EXPECT_FALSE(testenv::Exists(desktop::LocalDataFolder() + "/icons/hicolor/scalable/apps/tallowbrine.svg"));
  EXPECT_EQ(g_refreshes.entry, 1);
  EXPECT_TRUE(IsExtensionAssociated(".mp3"));
  EXPECT_TRUE(IsExtensionAssociated(".mkv"));

  // Another program's entry under our id is the user's own: it stays.
  const std::string other = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/usr/bin/true %F\n";
  ASSERT_TRUE(testenv::WriteFile(Entry(), other));
  RegisterAllFileTypes();
  EXPECT_EQ(testenv::ReadFile(Entry()), other);
}

TEST_F(FileTypesTest, EntryFollowsTheRunningExecutableAndRefusesBadPaths) {
  RegisterAllFileTypes();
  const std::string moved = testenv::MakeTempDir("moved") + "/tallowbrine";
  testenv::WriteFile(moved, "#!/bin/sh\n");
  chmod(moved.c_str(), 0755);
  desktop::SetExecutablePathForTesting(moved);
  g_refreshes = {};
  RegisterAllFileTypes();  // every type is still ours, but the entry names the old copy
  EXPECT_EQ(g_refreshes.entry, 1);
  EXPECT_NE(testenv::ReadFile(Entry()).find("Exec=" + moved + " %F\n"), std::string::npos);

  const std::string dir = testenv::MakeTempDir("bad");
  testenv::WriteFile(dir + "/plain", "");
  chmod((dir + "/plain").c_str(), 0644);
  for (const std::string& bad : {dir + "/missing", dir + "/plain", dir, dir + "/new\nline", std::string("relative/x"), std::string()}) {
    EXPECT_FALSE(IsRegistrableExecutable(bad)) << bad;
  }
  // "%" would be written "%%", which GIO checks as a file name before expanding it.
  const std::string percent = testenv::MakeTempDir("100%") + "/tallowbrine";
  testenv::WriteFile(percent, "#!/bin/sh\n");
  chmod(percent.c_str(), 0755);
  EXPECT_FALSE(IsRegistrableExecutable(percent));
  EXPECT_TRUE(IsRegistrableExecutable(moved));
  desktop::SetExecutablePathForTesting(dir + "/missing");
  const std::string entry = testenv::ReadFile(Entry());
  g_refreshes = {};
  RegisterAllFileTypes();
  EXPECT_EQ(testenv::ReadFile(Entry()), entry);
  EXPECT_EQ(g_refreshes.calls, 0);
}

TEST_F(FileTypesTest, ExecQuotingFollowsTheDesktopEntryRules) {
  const struct {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/opt/tb/player", "/opt/tb/player %F"},
      {"/opt/tb-1.0/caf\xc3\xa9=+,@/p", "/opt/tb-1.0/caf\xc3\xa9=+,@/p %F"},
      {"/a b/p", "\"/a b/p\" %F"},
      {"/a'b", "\"/a'b\" %F"},
      {"/~u/a(1)|&;*?#<>", "\"/~u/a(1)|&;*?#<>\" %F"},
      {"/a\"b", "\"/a\\\\\"b\" %F"},
      {"/a$b`c", "\"/a\\\\$b\\\\`c\" %F"},
      {"/a\\b", "\"/a\\\\\\\\b\" %F"},
      {"/100%/p", "/100%%/p %F"},
      {"/100% b", "\"/100%% b\" %F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DesktopExecLine(c.path), c.exec) << c.path;
    EXPECT_EQ(ExecProgram(c.exec), c.path) << c.exec;
  }
  // Written by hand: further arguments, and the value's own escape of a
  // space, which then parts the words as a space does.
  EXPECT_EQ(ExecProgram("  \"/opt/a b\" --new %U"), "/opt/a b");
  EXPECT_EQ(ExecProgram("/opt/a\\sb %U"), "/opt/a");
  EXPECT_EQ(ExecProgram(""), "");
}

// xdg-open outside GNOME and KDE reads the first word of Exec as it stands
// (its first_word: the shell's read) and looks it up with which.
TEST_F(FileTypesTest, XdgOpenFindsTheProgramOfAnEntryWithoutReservedCharacters) {
  for (const std::string name : {"bin", "tb-1.0_caf\xc3\xa9=+,@"}) {
    const std::string dir = testenv::MakeTempDir(name.c_str());
    const std::string exe = dir + "/tallowbrine";
    ASSERT_TRUE(testenv::WriteFile(exe, "#!/bin/sh\n"));
    chmod(exe.c_str(), 0755);
    desktop::SetExecutablePathForTesting(exe);
    RegisterAllFileTypes();
    const std::string found = Output("command=\"$(grep -E '^Exec(\\[[^]=]*])?=' " + Quote(Entry()) +
                                     " | cut -d= -f 2- | { read first rest; echo \"$first\"; })\"; which $command");
    EXPECT_EQ(found, exe + "\n") << testenv::ReadFile(Entry());
  }
}

// The real road: GIO picks our entry for a generated MP3 and starts the
// program at a path full of characters the launcher must not interpret.
TEST_F(FileTypesTest, GioOpensAFileWithTheRegisteredProgram) {
  SetFileTypesRefresherForTesting(nullptr);  // the real caches, built off the thread
  const std::string dir = testenv::MakeTempDir("bin") + "/we ird\"$`\\x";
  ASSERT_TRUE(desktop::MakeDirs(dir));
  const std::string stub = dir + "/player";
  const std::string out = testenv::MakeTempDir("out") + "/args";
  ASSERT_TRUE(testenv::WriteFile(stub, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$STUB_OUT.tmp\"\n"
                                       "mv \"$STUB_OUT.tmp\" \"$STUB_OUT\"\n"));
  chmod(stub.c_str(), 0755);
  desktop::SetExecutablePathForTesting(stub);
  RegisterAllFileTypes();
  EXPECT_EQ(Output("desktop-file-validate " + Quote(Entry()) + " 2>&1"), "");

  const std::string media = testenv::MakeTempDir("media");
  const std::string mp3 = media + "/tone one.mp3";
  ASSERT_EQ(testenv::Run("ffmpeg -v error -f lavfi -i sine=duration=1 -y " + Quote(mp3)), 0);
  testenv::ScopedEnv stubOut("STUB_OUT", out.c_str());
  ASSERT_EQ(testenv::Run("gio open " + Quote(mp3)), 0);
  ASSERT_TRUE(testenv::WaitUntil([&] { return testenv::Exists(out); }));
  EXPECT_EQ(testenv::ReadFile(out), mp3 + "\n");

  // Our package gives .umx a type, once update-mime-database has run.
  const std::string umx = media + "/x.umx";
  testenv::WriteFile(umx, std::string("\xC1\x83\x2A\x9E", 4) + std::string(60, '\0'));
  const std::string cache = desktop::LocalDataFolder() + "/mime/mime.cache";
  ASSERT_TRUE(testenv::WaitUntil([&] { return testenv::Exists(cache); }));
  EXPECT_NE(Output("LC_ALL=C.UTF-8 gio info -a standard::content-type " + Quote(umx)).find("standard::content-type: audio/x-umx"),
            std::string::npos);
}

}  // namespace
