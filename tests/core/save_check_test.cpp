#include "core/save_check.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/text.h"
#include "core/translate.h"
#include "tests/support/test_env.h"

namespace {

bool AsRoot() { return geteuid() == 0; }
std::string RunAsUser(const std::function<std::string()>& fn) { return testenv::RunAsOrdinaryUser(fn); }

class SaveCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // As root the checks run as nobody, who must reach the folders.
    root_ = testenv::MakeSharedTempDir("save-check");
    ASSERT_FALSE(root_.empty());
    InitTranslations();
    SetLanguage("en");
  }
  void TearDown() override { testenv::Run("rm -rf '" + root_ + "'"); }

  // A folder the checking user may write in, or one it may not.
  std::string Folder(const std::string& name, bool writable) {
    const std::string f = root_ + "/" + name;
    mkdir(f.c_str(), 0755);
    chmod(f.c_str(), AsRoot() ? (writable ? 0777 : 0755) : (writable ? 0755 : 0555));
    return f;
  }
  // A file the checking user may write, or one with write bits it may not
  // write (another owner's; only root can make one), or one read-only by choice.
  enum class Mode { Writable, OthersOnly, ReadOnly };
  std::string File(const std::string& folder, Mode mode) {
    const std::string p = folder + "/Tallowbrine.ini";
    chmod(folder.c_str(), 0777);
    testenv::WriteFile(p, "[Playback]\n");
    chmod(p.c_str(), mode == Mode::ReadOnly ? 0444 : (mode == Mode::Writable && AsRoot()) ? 0666 : 0644);
    return p;
  }
  std::string root_;
};

TEST_F(SaveCheck, TheFolderIsNamedOnlyWhenNothingCanBeSaved) {
  struct Case {
    const char* what;
    std::string path;
    std::string folder;  // expected
  };
  std::vector<Case> cases;
  const std::string open = Folder("open", true);
  cases.push_back({"new file in a writable folder", open + "/Tallowbrine.ini", ""});
  const std::string shut = Folder("shut", false);
  cases.push_back({"new file in a read-only folder", shut + "/Tallowbrine.ini", shut});
  const std::string in_place = Folder("in-place", false);
  const std::string writable = File(in_place, Mode::Writable);
  chmod(in_place.c_str(), AsRoot() ? 0755 : 0555);
  cases.push_back({"writable file in a read-only folder: rewritten in place", writable, ""});
  const std::string chosen = Folder("chosen", false);
  const std::string read_only = File(chosen, Mode::ReadOnly);
  chmod(chosen.c_str(), AsRoot() ? 0755 : 0555);
  cases.push_back({"read-only by choice: honoured quietly", read_only, ""});
  if (AsRoot()) {
    const std::string others = Folder("others", false);
    const std::string theirs = File(others, Mode::OthersOnly);
    chmod(others.c_str(), 0755);
    cases.push_back({"another's file in a read-only folder", theirs, others});
    const std::string replaced = Folder("replaced", true);
    cases.push_back({"another's file in a writable folder: replaced", File(replaced, Mode::OthersOnly), ""});
    chmod(replaced.c_str(), 0777);
    // A link is judged by where its target lies.
    const std::string links = Folder("links", true);
    ASSERT_EQ(symlink(theirs.c_str(), (links + "/Tallowbrine.ini").c_str()), 0);
    cases.push_back({"link to a file that cannot be saved", links + "/Tallowbrine.ini", others});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(RunAsUser([&] { return UnsavableSettingsFolder(c.path); }), c.folder) << c.what;
  }

  // The warning spoken at start names the folder, and the library when it is closed.
  const std::string shut_file = shut + "/Tallowbrine.ini";
  EXPECT_EQ(RunAsUser([&] { return WideToUtf8(SaveWarningAtStart(shut_file, true)); }),
            "Settings cannot be saved: the folder " + shut + " cannot be written.");
  EXPECT_EQ(RunAsUser([&] { return WideToUtf8(SaveWarningAtStart(shut_file, false)); }),
            "Settings cannot be saved: the folder " + shut +
                " cannot be written. The library cannot be opened: bookmarks, favourites and song history will not "
                "be kept.");
  EXPECT_EQ(WideToUtf8(SaveWarningAtStart(open + "/Tallowbrine.ini", true)), "");
  SetLanguage("fr");
  EXPECT_EQ(RunAsUser([&] { return WideToUtf8(SaveWarningAtStart(shut_file, true)); }),
            "Les réglages ne peuvent pas être enregistrés : impossible d'écrire dans le dossier " + shut + ".");
  SetLanguage("en");
}

}  // namespace
