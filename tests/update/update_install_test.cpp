// Installing packages into a temporary program folder: the package the
// build makes, small packages written here, and packages that must be
// refused with the folder left byte for byte as it was.
#include "update/update_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "core/shell_ops.h"
#include "core/translate.h"
#include "platform/desktop/folders.h"
#include "tests/support/test_env.h"
#include "update/archive_library.h"
#include "update/update_download.h"
#include "update/update_swap.h"
#include "update/version.h"

namespace fs = std::filesystem;

namespace {

// One archive entry to write. The defaults make a regular 0644 file with no data, so the brace
// lists in the cases spell out only what differs, and target is read only for the 'l' and 'h'
// types.
struct Entry {
  Entry(std::string n, char t = 'f', std::string d = "", mode_t m = 0644, std::string to = "")
      : name(std::move(n)), type(t), data(std::move(d)), mode(m), target(std::move(to)) {}
  std::string name;
  char type;  // f file, d folder, l symbolic link, h hard link, c device, p fifo
  std::string data;
  mode_t mode;
  std::string target;  // of a link
};

// A small shell script stands in for the program, so each install test can compare the installed
// tallowbrine byte for byte against this text.
const std::string kTool = "#!/bin/sh\necho new\n";

// A .tar.gz written entry by entry, names exactly as given.
std::string WritePackage(const std::vector<Entry>& entries) {
  // Each call gets its own temporary folder, so the several packages one test writes never
  // overwrite each other.
  const std::string path = testenv::MakeTempDir("pkg") + "/package.tar.gz";
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  EXPECT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.mode);
    // An owner other than the user running the test, so the install tests can check that files end
    // up owned by that user and not by the package's owner.
    archive_entry_set_uid(entry, 4242);
    archive_entry_set_gid(entry, 4242);
    // The type letter picks the libarchive file type. Any letter not listed falls into the default
    // branch, which writes a regular file.
    switch (e.type) {
      case 'd': archive_entry_set_filetype(entry, AE_IFDIR); break;
      case 'l':
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.target.c_str());
        break;
      case 'h':
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.target.c_str());
        break;
      case 'c':
        archive_entry_set_filetype(entry, AE_IFCHR);
        // A character device entry, made only so that the installer has one to refuse.
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case 'p': archive_entry_set_filetype(entry, AE_IFIFO); break;
      default:
        archive_entry_set_filetype(entry, AE_IFREG);
        // A regular file's size must be in its header before the header is written, because the
        // data follows it. An empty file gets size 0.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
    }
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << e.name;
    // Only regular files with bytes get data. Folders, links, devices and fifos carry none, and an
    // 'h' entry is a hard link with no size set, so nothing may follow its header.
    if (e.type == 'f' && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and the gzip trailer. A package read before this would
  // look cut short.
  archive_write_close(a);
  archive_write_free(a);
  return path;
}

// Every entry of a folder: type, mode and bytes, for "byte for byte" checks.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  // Maps each relative path to "mode:contents". The mode includes the type bits, so a file turned
  // into a folder shows as a change. Links and folders are recorded by mode only, and comparing
  // two maps catches any entry that appeared, vanished or changed.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st;
    lstat(e.path().c_str(), &st);
    std::string what = std::to_string(st.st_mode) + ":";
    if (S_ISREG(st.st_mode)) what += testenv::ReadFile(e.path());
    out[fs::relative(e.path(), dir).string()] = what;
  }
  return out;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  // Keeps the permission, set-id and sticky bits but not the type, so a package entry of 04755
  // that is installed as 0755 shows the dropped set-id bit. A missing path gives 0.
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A portable copy with some files of its own beside the program's.
std::string ProgramFolder() {
  // The notes file, the ini and the db belong to the copy and are in no package, so the tests can
  // check that an install leaves them as they were.
  const std::string dir = testenv::MakeTempDir("prog");
  testenv::WriteFile(dir + "/tallowbrine", "old program");
  chmod((dir + "/tallowbrine").c_str(), 0755);
  fs::create_directories(dir + "/docs");
  testenv::WriteFile(dir + "/docs/readme.txt", "old readme");
  testenv::WriteFile(dir + "/docs/notes-of-mine.txt", "kept");
  testenv::WriteFile(dir + "/Tallowbrine.ini", "[Playback]\nVolume=0.5\n");
  testenv::WriteFile(dir + "/Tallowbrine.db", "database");
  return dir;
}

std::vector<Entry> GoodPackage() {
  // One top folder whose name is stripped when installing. The "./" in the last name checks that a
  // "." component is accepted and still lands in docs.
  return {{"Tallowbrine-2.0/", 'd', "", 0755},
          {"Tallowbrine-2.0/tallowbrine", 'f', kTool, 04755},  // set-id bits are dropped
          {"Tallowbrine-2.0/docs/readme.txt", 'f', "new readme", 0644},
          {"Tallowbrine-2.0/lib/plugins/extra.so", 'f', "library", 0640},
          {"Tallowbrine-2.0/./docs/manual_en.html", 'f', "<html/>", 0644}};
}

// The four names the install and the recovery work with. None of them may remain after a finished
// install or recovery.
void ExpectNoLeftovers(const std::string& dir) {
  EXPECT_FALSE(testenv::Exists(dir + "/update_temp"));
  EXPECT_FALSE(testenv::Exists(dir + "/update_old"));
  EXPECT_FALSE(testenv::Exists(dir + "/update_journal"));
  EXPECT_FALSE(testenv::Exists(dir + "/update_journal.tmp"));
}

TEST(Install, ReplacesTheProgramsFilesAndKeepsTheCopysOwn) {
  const std::string dir = ProgramFolder();
  std::string why;
  // On failure, why carries the installer's reason, and the assertion prints it.
  ASSERT_TRUE(InstallPackage(WritePackage(GoodPackage()), dir, &why)) << why;
  EXPECT_EQ(testenv::ReadFile(dir + "/tallowbrine"), kTool);
  EXPECT_EQ(ModeOf(dir + "/tallowbrine"), 0755u);
  EXPECT_EQ(testenv::ReadFile(dir + "/docs/readme.txt"), "new readme");
  EXPECT_EQ(testenv::ReadFile(dir + "/docs/manual_en.html"), "<html/>");
  EXPECT_EQ(testenv::ReadFile(dir + "/lib/plugins/extra.so"), "library");
  EXPECT_EQ(ModeOf(dir + "/lib/plugins/extra.so"), 0640u);
  struct stat st;
  ASSERT_EQ(stat((dir + "/tallowbrine").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, getuid());  // not the package's owner
  EXPECT_EQ(testenv::ReadFile(dir + "/docs/notes-of-mine.txt"), "kept");
  EXPECT_EQ(testenv::ReadFile(dir + "/Tallowbrine.ini"), "[Playback]\nVolume=0.5\n");
  EXPECT_EQ(testenv::ReadFile(dir + "/Tallowbrine.db"), "database");
  ExpectNoLeftovers(dir);
  // Leftovers of an install that never finished go too.
  fs::create_directories(dir + "/update_temp/x");
  fs::create_directories(dir + "/update_old/y");
  ASSERT_TRUE(InstallPackage(WritePackage(GoodPackage()), dir, &why)) << why;
  ExpectNoLeftovers(dir);
}

TEST(Install, ThePackageTheBuildMakes) {
  // The build folder is given by this variable, and the package name in it is made from the
  // program's version and architecture.
  const char* bin = std::getenv("TB_BINARY_DIR");
  ASSERT_NE(bin, nullptr);
  const std::string package =
      std::string(bin) + "/Tallowbrine-" + ProgramVersion() + "-linux-" + ProgramArch() + ".tar.gz";
  // Without a built program there is no package to install, so the test is skipped rather than
  // failed.
  if (!testenv::Exists(package)) GTEST_SKIP() << "built without the program: no " << package;
  const std::string dir = ProgramFolder();
  std::string why;
  ASSERT_TRUE(InstallPackage(package, dir, &why)) << why;
  const std::string program = testenv::ReadFile(dir + "/tallowbrine");
  // The built package carries a real ELF executable, which starts with these four magic bytes.
  EXPECT_EQ(program.substr(0, 4), "\x7f" "ELF");
  EXPECT_EQ(ModeOf(dir + "/tallowbrine") & 0111, 0111u);
  EXPECT_NE(testenv::ReadFile(dir + "/docs/readme.txt"), "old readme");
  EXPECT_TRUE(testenv::Exists(dir + "/docs/manual_fr.html"));
  EXPECT_EQ(testenv::ReadFile(dir + "/docs/notes-of-mine.txt"), "kept");
  EXPECT_EQ(testenv::ReadFile(dir + "/Tallowbrine.ini"), "[Playback]\nVolume=0.5\n");
  EXPECT_FALSE(testenv::Exists(dir + "/installed.txt"));
  ExpectNoLeftovers(dir);
}

TEST(Install, RefusedPackagesChangeNothing) {
  const std::string top = "Tallowbrine-2.0/";
  const Entry program{top + "tallowbrine", 'f', kTool, 0755};
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  };
  // Each bad case pairs a valid program with one bad entry, so only that entry can cause the
  // refusal. The cases without that program test the rules about the program itself.
  const Case cases[] = {
      {"..", {program, {top + "../escaped.txt", 'f', "x"}}},
      {".. deeper", {program, {top + "docs/../../escaped.txt", 'f', "x"}}},
      {"an absolute name", {program, {"/tmp/tallowbrine-absolute.txt", 'f', "x"}}},
      {"a symbolic link", {program, {top + "docs/readme.txt", 'l', "", 0777, "/etc/passwd"}}},
      {"a hard link", {program, {top + "docs/readme.txt", 'h', "", 0644, top + "tallowbrine"}}},
      {"a device", {program, {top + "null", 'c'}}},
      {"a fifo", {program, {top + "pipe", 'p'}}},
      {"no tallowbrine", {{top + "docs/readme.txt", 'f', "new"}}},
      {"tallowbrine not executable", {{top + "tallowbrine", 'f', kTool, 0644}}},
      {"tallowbrine a folder", {{top + "tallowbrine/", 'd', "", 0755}, {top + "tallowbrine/x", 'f', "x"}}},
      {"two top folders", {program, {"Other/docs/readme.txt", 'f', "x"}}},
      {"a file beside the top folder", {program, {"loose.txt", 'f', "x"}}},
      {"installed.txt", {program, {top + "installed.txt", 'f', ""}}},
      {"the settings file", {program, {top + "Tallowbrine.ini", 'f', "[x]"}}},
      {"the database", {program, {top + "Tallowbrine.db", 'f', "x"}}},
      {"a file where the copy has a folder", {program, {top + "docs", 'f', "x"}}},
      {"a folder where the copy has a file", {program, {top + "docs/readme.txt/x", 'f', "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so that a case which changed something cannot hide behind the
    // state an earlier case left.
    const std::string dir = ProgramFolder();
    const auto before = Snapshot(dir);
    std::string why;
    EXPECT_FALSE(InstallPackage(WritePackage(c.entries), dir, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(Snapshot(dir), before);
    // An absolute name or a ".." name would land outside the program folder. These two paths are
    // where such an entry would have gone.
    EXPECT_FALSE(testenv::Exists("/tmp/tallowbrine-absolute.txt"));
    EXPECT_FALSE(testenv::Exists(fs::path(dir).parent_path() / "escaped.txt"));
  }
  // Not a package at all, and one cut in half.
  const std::string dir = ProgramFolder();
  const auto before = Snapshot(dir);
  const std::string garbage = testenv::MakeTempDir("pkg") + "/garbage.tar.gz";
  testenv::WriteFile(garbage, std::string(5000, 'x'));
  const std::string whole = testenv::ReadFile(WritePackage(GoodPackage()));
  const std::string cut = testenv::MakeTempDir("pkg") + "/cut.tar.gz";
  testenv::WriteFile(cut, whole.substr(0, whole.size() / 2));
  // Random bytes, a gzip cut in half, and a path that does not exist must all fail before anything
  // in the folder changes.
  for (const std::string& p : {garbage, cut, testenv::Root() + "/no-such-package.tar.gz"}) {
    std::string why;
    EXPECT_FALSE(InstallPackage(p, dir, &why)) << p;
    EXPECT_EQ(Snapshot(dir), before) << p;
  }
}

int g_steps = 0;
int g_fail_at = 0;
// Counts each swap step passed through the hook and refuses exactly the g_fail_at-th one. With
// g_fail_at = 3, steps 1 and 2 pass, step 3 fails, and any later steps pass.
bool FailOneStep() { return ++g_steps != g_fail_at; }

// CI runs as root, where no permission stops a rename: the seam fails each
// step of the swap in turn, up to the first install that no longer reaches
// the step.
TEST(Install, AFailureAtAnyStepPutsTheOldFilesBack) {
  const std::vector<Entry> package = GoodPackage();
  // The loop has no end condition of its own. It stops at the first failAt that the install never
  // reaches.
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    const std::string dir = ProgramFolder();
    const auto before = Snapshot(dir);
    g_steps = 0;
    g_fail_at = failAt;
    SetSwapStepHookForTesting(&FailOneStep);
    std::string why;
    const bool installed = InstallPackage(WritePackage(package), dir, &why);
    SetSwapStepHookForTesting(nullptr);
    // Fewer steps than failAt means the hook refused nothing, so the install must have succeeded
    // cleanly.
    if (g_steps < failAt) {
      EXPECT_TRUE(installed) << why;
      EXPECT_GT(failAt, 10);  // the journal, two folders, five files and more
      ExpectNoLeftovers(dir);
      break;
    }
    if (installed) {
      // A leftover that could not be removed after the finish record: the
      // new program stays, and the next start removes the rest.
      EXPECT_EQ(RecoverInterruptedUpdate(dir), UpdateRecovery::Cleaned);
    } else {
      EXPECT_FALSE(why.empty());
      EXPECT_EQ(Snapshot(dir), before);
    }
    ExpectNoLeftovers(dir);
  }
}

// The kill of a process at one step: the swap runs in a child that the hook
// ends there, as a power cut would. Whether it got through.
int g_stop_at = 0;
bool StopAtStep() {
  // _exit skips destructors and atexit handlers, as a sudden kill would, and its code 0 tells the
  // parent the child was stopped.
  if (++g_steps == g_stop_at) _exit(0);
  return true;
}
enum class Cut { Stopped, Finished, Broken };
template <typename Work>
Cut RunCutAt(int step, Work work) {
  // The child installs with the stopping hook. If the work returns, exit code 3 reports that every
  // step ran. A failed fork, a failed wait, a signal or any other exit code counts as Broken.
  const pid_t pid = fork();
  if (pid == 0) {
    g_steps = 0;
    g_stop_at = step;
    SetSwapStepHookForTesting(&StopAtStep);
    work();
    _exit(3);
  }
  int status = 0;
  // WIFEXITED is false for a child ended by a signal, so a crash in the child is reported as
  // Broken and not as a cut.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return Cut::Broken;
  return WEXITSTATUS(status) == 0 ? Cut::Stopped : WEXITSTATUS(status) == 3 ? Cut::Finished : Cut::Broken;
}

// Stopped at each step of the swap (and, after each, the recovery stopped at
// each of its own steps), the next start leaves the whole old program or the
// whole new one, the copy's own files untouched, and nothing else.
TEST(Install, AnInstallCutShortAtAnyStepIsMendedAtTheNextStart) {
  // One package is reused for every step, so each cut run installs exactly what the reference
  // install did.
  const std::string package = WritePackage(GoodPackage());
  const std::string reference = ProgramFolder();
  const auto before = Snapshot(reference);
  std::string why;
  // The reference install gives the "after" state that every cut folder must equal, either once
  // mended or once the child finished.
  ASSERT_TRUE(InstallPackage(package, reference, &why)) << why;
  const auto after = Snapshot(reference);
  std::string table;
  int steps = 0;
  for (int step = 1;; ++step) {
    SCOPED_TRACE(step);
    const std::string dir = ProgramFolder();
    const Cut cut = RunCutAt(step, [&] { InstallPackage(package, dir, nullptr); });
    ASSERT_NE(cut, Cut::Broken);
    // A step number beyond the swap's last step lets the child finish, which ends the search over
    // steps.
    if (cut == Cut::Finished) {
      EXPECT_EQ(Snapshot(dir), after);
      break;
    }
    steps = step;
    // The tallowbrine at the top is there at every step: the start that
    // mends the folder can always run.
    EXPECT_EQ(ModeOf(dir + "/tallowbrine") & 0100, 0100u);
    // Recorded for the printed table: whether the cut came before or after the journal was
    // written.
    const std::string cutState = testenv::Exists(dir + "/update_journal") ? "journal" : "no journal";
    // A second kill during the recovery, at each of its steps, and a start after.
    for (int again = 1;; ++again) {
      const std::string copy = testenv::MakeTempDir("cut");
      // A fresh copy of the cut folder each time, so every recovery cut starts from the same
      // state. cp -a keeps the modes, which Snapshot compares.
      ASSERT_EQ(testenv::Run("cp -a '" + dir + "/.' '" + copy + "/'"), 0);
      const Cut second = RunCutAt(again, [&] { RecoverInterruptedUpdate(copy); });
      ASSERT_NE(second, Cut::Broken);
      const UpdateRecovery r = RecoverInterruptedUpdate(copy);
      EXPECT_NE(r, UpdateRecovery::Failed);
      const auto mended = Snapshot(copy);
      // After two cuts and a full start, the copy must hold exactly the old program or exactly the
      // new one.
      EXPECT_TRUE(mended == before || mended == after) << "recovery cut at " << again;
      if (second == Cut::Finished) break;
    }
    const UpdateRecovery r = RecoverInterruptedUpdate(dir);
    const auto mended = Snapshot(dir);
    ASSERT_TRUE(mended == before || mended == after);
    // Each line reads, for example, "3 (journal): RolledBack, old program": the step, the journal
    // state, the recovery's result and which program remained.
    table += std::to_string(step) + " (" + cutState + "): " + UpdateRecoveryName(r) + ", " +
             (mended == before ? "old" : "new") + " program\n";
    // Started once more, nothing is left to mend.
    EXPECT_EQ(RecoverInterruptedUpdate(dir), UpdateRecovery::Nothing);
  }
  // More than ten steps must have been cut, and the table printed next shows the outcome of each
  // one.
  EXPECT_GT(steps, 10);
  std::printf("%s", table.c_str());
}

// A swap another process is doing is left alone, whatever it looks like.
TEST(Install, AFolderAnotherProcessIsUpdatingIsLeftAlone) {
  const std::string dir = ProgramFolder();
  fs::create_directories(dir + "/update_temp/docs");
  // A half-done swap: a staging folder and a journal whose text cannot be parsed.
  testenv::WriteFile(dir + "/update_journal", "half");
  const auto before = Snapshot(dir);
  int ready[2];
  // The child writes one byte once it has tried to take the lock ('y' if it holds it, 'n' if not),
  // so the parent tests only after the hold.
  ASSERT_EQ(pipe(ready), 0);
  const pid_t other = fork();
  if (other == 0) {
    close(ready[0]);
    const bool held = HoldProgramFolder(dir);
    const char c = held ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    // The child sleeps while holding the folder and ends only when the parent kills it.
    pause();
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  EXPECT_EQ(c, 'y');
  // While the other process holds the folder, recovery reports Busy and touches nothing.
  EXPECT_EQ(RecoverInterruptedUpdate(dir), UpdateRecovery::Busy);
  std::string why;
  EXPECT_FALSE(InstallPackage(WritePackage(GoodPackage()), dir, &why));
  EXPECT_NE(why.find("another copy"), std::string::npos) << why;
  EXPECT_EQ(Snapshot(dir), before);
  // The child is killed and then reaped, so its lock is gone before the next recovery runs.
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  // Its lock went with it; the journal, unreadable, puts back what update_old holds (nothing).
  EXPECT_EQ(RecoverInterruptedUpdate(dir), UpdateRecovery::RolledBack);
  ExpectNoLeftovers(dir);
  EXPECT_FALSE(testenv::Exists(dir + "/update_journal"));
}

// --- the install message -------------------------------------------------------

std::vector<std::wstring> g_boxes;
// Records each box as "caption: text" and answers 1; these tests never ask a yes-or-no question.
int FakeBox(const std::wstring& text, const std::wstring& caption, MessageIcon, bool) {
  g_boxes.push_back(caption + L": " + text);
  return 1;
}
int g_closes = 0;
// Counts the requests to close the main window, which a successful install makes before the
// restart.
void FakeClose() { ++g_closes; }

class InstallMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    InitTranslations();
    SetLanguage("en");
    ShellOps ops;
    ops.messageBox = &FakeBox;
    ops.close = &FakeClose;
    SetShellOps(ops);
    g_boxes.clear();
    g_closes = 0;
    dir = ProgramFolder();
    // InstallDownloadedUpdate installs beside the running program, so the program is pointed into
    // this test's folder.
    desktop::SetExecutablePathForTesting(dir + "/tallowbrine");
  }
  void TearDown() override {
    desktop::SetExecutablePathForTesting("");
    SetShellOps(ShellOps{});
    // Taking the restart path clears any path a test left, so the next test starts with none.
    TakeRestartPath();
  }
  std::string dir;
};

TEST_F(InstallMessage, AnInstalledUpdateClosesTheWindowAndRestartsThereAfter) {
  const std::string package = WritePackage(GoodPackage());
  UpdatePackagePayload payload(fs::path(package).parent_path(), package);
  InstallDownloadedUpdate(payload);
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(g_closes, 1);
  EXPECT_EQ(testenv::ReadFile(dir + "/tallowbrine"), kTool);
  // The restart path can be taken only once: the second take gives an empty string.
  EXPECT_EQ(TakeRestartPath(), dir + "/tallowbrine");
  EXPECT_EQ(TakeRestartPath(), "");
}

TEST_F(InstallMessage, AFailureSaysSoAndTheProgramRunsOn) {
  const auto before = Snapshot(dir);
  // No tallowbrine in the package, so it is refused; the missing file below gets a message of its
  // own.
  const std::string bad = WritePackage({{"T/docs/readme.txt", 'f', "no program"}});
  UpdatePackagePayload payload(fs::path(bad).parent_path(), bad);
  InstallDownloadedUpdate(payload);
  UpdatePackagePayload missing("", testenv::Root() + "/gone.tar.gz");
  InstallDownloadedUpdate(missing);
  EXPECT_EQ(g_boxes, (std::vector<std::wstring>{L"Update Error: Failed to install the update.",
                                                L"Update Error: Update file not found. The download may have failed."}));
  EXPECT_EQ(g_closes, 0);
  EXPECT_EQ(TakeRestartPath(), "");
  EXPECT_EQ(Snapshot(dir), before);
}

// The worker has unpacked beside the program: the message only swaps.
// An uncompressed tar of one header only, declaring size bytes that never
// follow: a huge entry without writing it.
std::string HeaderOnlyTar(const std::string& name, uint64_t size) {
  // One 512-byte ustar header, with each field at its fixed offset: name 0, mode 100, uid 108, gid
  // 116, size 124, mtime 136, checksum 148, type 156 ('0' is a regular file), and magic and
  // version at 257 and 263.
  char h[512] = {};
  std::snprintf(h, 100, "%s", name.c_str());
  std::snprintf(h + 100, 8, "%07o", 0644);
  std::snprintf(h + 108, 8, "%07o", 0);
  std::snprintf(h + 116, 8, "%07o", 0);
  // The size takes eleven octal digits. 3 GiB is 3 × 8^10, written as "30000000000", which fits.
  std::snprintf(h + 124, 12, "%011llo", static_cast<unsigned long long>(size));
  std::snprintf(h + 136, 12, "%011o", 0);
  h[156] = '0';
  std::memcpy(h + 257, "ustar", 6);
  std::memcpy(h + 263, "00", 2);
  // The checksum is the sum of all 512 bytes, counted with its own field set to eight spaces. It
  // is written as six octal digits and a NUL, which leaves the eighth byte a space.
  std::memset(h + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(h + 148, 8, "%06o", sum);
  const std::string path = testenv::MakeTempDir("pkg") + "/huge.tar";
  // Only the header is written, so a reader finds a 3 GiB entry without the test writing 3 GiB.
  testenv::WriteFile(path, std::string(h, sizeof h));
  return path;
}

TEST_F(InstallMessage, TheLogNamesTheRuleThatRefusedAnEntry) {
  const std::string logDir = testenv::MakeTempDir("log");
  // The log is written to tallowbrine.log in this folder. StopLogAfter shuts the logger down when
  // the test leaves, even after a failed assertion.
  InitLogger(Utf8ToWide(logDir));
  struct StopLogAfter {
    ~StopLogAfter() { ShutdownLogger(); }
  } stop;
  const std::string top = "Tallowbrine-2.0/";
  const Entry program{top + "tallowbrine", 'f', kTool, 0755};
  struct Case {
    const char* name;
    std::string package;
    std::string logged;
  };
  const Case cases[] = {
      {"over the size cap", HeaderOnlyTar(top + "huge.bin", 3ull << 30),
       "refused " + top + "huge.bin (rule: no entry over the 2 GiB size cap)"},
      {"a link", WritePackage({program, {top + "docs/readme.txt", 'l', "", 0777, "/etc/passwd"}}),
       "refused " + top + "docs/readme.txt (rule: no links)"},
      {"a ../ path", WritePackage({program, {top + "docs/../../escaped.txt", 'f', "x"}}),
       "refused " + top + "docs/../../escaped.txt (rule: no \"..\" in a name)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Snapshot(dir);
    UpdatePackagePayload payload("", c.package);
    InstallDownloadedUpdate(payload);
    EXPECT_EQ(Snapshot(dir), before);
    const std::string log = testenv::ReadFile(logDir + "/tallowbrine.log");
    // Each refusal must be logged with its rule on its own line, and lines end in "\r\n".
    EXPECT_NE(log.find("[UPDATE] Install failed: " + c.logged + "\r\n"), std::string::npos) << log;
  }
  // One error box for each refused case.
  EXPECT_EQ(g_boxes.size(), std::size(cases));
}

TEST_F(InstallMessage, WhatTheWorkerUnpackedIsSwappedIn) {
  const std::string package = WritePackage(GoodPackage());
  std::string why;
  // Staging unpacks into update_temp beside the program and replaces nothing.
  ASSERT_TRUE(StageUpdate(package, dir, &why)) << why;
  EXPECT_EQ(testenv::ReadFile(dir + "/update_temp/tallowbrine"), kTool);
  EXPECT_EQ(testenv::ReadFile(dir + "/tallowbrine"), "old program");  // nothing replaced yet
  {
    UpdatePackagePayload payload(fs::path(package).parent_path(), package);
    // stagedFor tells the install that the unpack already happened, so only the swap runs.
    payload.stagedFor = dir;
    InstallDownloadedUpdate(payload);
  }
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(g_closes, 1);
  EXPECT_EQ(testenv::ReadFile(dir + "/tallowbrine"), kTool);
  ExpectNoLeftovers(dir);
  // Leaving the block destroyed the payload, and the package file went with its folder.
  EXPECT_FALSE(testenv::Exists(package));

  // An unpack that failed on the worker is an install failure.
  const std::string again = ProgramFolder();
  desktop::SetExecutablePathForTesting(again + "/tallowbrine");
  const auto before = Snapshot(again);
  // A staging folder like the one a failed worker unpack leaves. The snapshot taken before it
  // shows the failed install removed it.
  fs::create_directories(again + "/update_temp");
  {
    UpdatePackagePayload payload("", WritePackage(GoodPackage()));
    payload.stagedFor = again;
    // A non-empty stageError makes the install fail without any swap.
    payload.stageError = "refused name T/../x";
    InstallDownloadedUpdate(payload);
  }
  EXPECT_EQ(g_boxes, std::vector<std::wstring>{L"Update Error: Failed to install the update."});
  // Still the one close from the first half: the failure adds none.
  EXPECT_EQ(g_closes, 1);
  EXPECT_EQ(Snapshot(again), before);
}

// libarchive is opened at the first unpack: when it cannot be, the install
// fails like any other, nothing of the program is touched, and the next
// unpack with the library there works.
TEST_F(InstallMessage, AMissingArchiveLibraryIsAnInstallFailure) {
  const auto before = Snapshot(dir);
  const std::string package = WritePackage(GoodPackage());
  struct RealLibraryAfter {
    ~RealLibraryAfter() { SetArchiveLibraryNameForTesting(""); }
  } restore;
  // A library name that cannot be loaded. RealLibraryAfter puts the real one back when the test
  // leaves, even on a failed assertion.
  SetArchiveLibraryNameForTesting("libtallowbrine-no-such-archive.so.0");
  std::string why;
  EXPECT_FALSE(StageUpdate(package, dir, &why));
  EXPECT_NE(why.find("libtallowbrine-no-such-archive.so.0"), std::string::npos) << why;
  // Clears whatever the failed stage left, so the install below and the snapshot comparison start
  // from the original folder.
  RemoveStagedUpdate(dir);
  {
    UpdatePackagePayload payload("", package);
    InstallDownloadedUpdate(payload);
  }
  EXPECT_EQ(g_boxes, std::vector<std::wstring>{L"Update Error: Failed to install the update."});
  EXPECT_EQ(g_closes, 0);
  EXPECT_EQ(TakeRestartPath(), "");
  EXPECT_EQ(Snapshot(dir), before);

  // With the real library back, the next install works: the failed load was not remembered.
  SetArchiveLibraryNameForTesting("");
  ASSERT_TRUE(InstallPackage(WritePackage(GoodPackage()), dir, &why)) << why;
  EXPECT_EQ(testenv::ReadFile(dir + "/tallowbrine"), kTool);
  ExpectNoLeftovers(dir);
}

TEST(InstallCheck, AFolderThatCannotTakeFilesIsFoundFirst) {
  const std::string dir = ProgramFolder();
  const auto before = Snapshot(dir);
  // The probe succeeds on a writable folder and leaves nothing behind. A missing folder and a path
  // that is a file both fail.
  EXPECT_TRUE(CanReplaceProgramFiles(dir));
  EXPECT_EQ(Snapshot(dir), before);  // the probe leaves nothing
  EXPECT_FALSE(CanReplaceProgramFiles(dir + "/missing"));
  EXPECT_FALSE(CanReplaceProgramFiles(dir + "/Tallowbrine.ini"));
}

}  // namespace
