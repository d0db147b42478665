// The loader against stub libraries built beside the test and the system's
// libmpv: where it looks, in which order, what it refuses, what it reports.
#include "platform/mpvlib/mpv_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/log.h"
#include "base/text.h"
#include "platform/desktop/folders.h"
#include "tests/support/test_env.h"

namespace {

// The search resumes one character after each match, so overlapping matches count: "aa" in "aaa"
// gives 2.
int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The executable path points into a fresh folder, so "lib" beside it is a place the loader
// searches. The log goes to its own folder, so MpvLog reads only this test's lines. TearDown
// unloads and resets the names so the next test searches again.
class MpvLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testenv::MakeTempDir("exe");
    // Sets a known mode on the executable's folder regardless of how the temporary folder was
    // made.
    chmod(dir_.c_str(), 0755);
    desktop::SetExecutablePathForTesting(dir_ + "/tallowbrine");
    logs_ = testenv::MakeTempDir("log");
    InitLogger(Utf8ToWide(logs_));
  }
  void TearDown() override {
    mpvlib::UnloadMpvLibraryForTesting();
    mpvlib::SetMpvLibraryNamesForTesting({});
    desktop::SetExecutablePathForTesting("");
    ShutdownLogger();
  }
  // The stub as "lib/<name>" beside the executable, with the modes given.
  void PlaceInLib(const char* stub, const std::string& name, unsigned folderMode = 0755) {
    // mkdir fails harmlessly when lib already exists, as in the mode loop below. The folder mode
    // is applied last, after the file is written.
    const std::string lib = dir_ + "/lib";
    mkdir(lib.c_str(), 0755);
    ASSERT_TRUE(testenv::WriteFile(lib + "/" + name, testenv::ReadFile(stub)));
    chmod((lib + "/" + name).c_str(), 0644);
    chmod(lib.c_str(), folderMode);
  }
  std::string MpvLog() const { return testenv::ReadFile(logs_ + "/tallowbrine.log"); }
  // The stub answers error code 0 with "tallowbrine stub", while the system libmpv answers
  // "success", so this tells which library was loaded; it is empty when nothing is loaded.
  static std::string LoadedBy() {
    const mpvlib::MpvApi* api = mpvlib::GetMpvApi();
    return api ? api->error_string(0) : "";
  }

  std::string dir_;
  std::string logs_;
};

}  // namespace

TEST_F(MpvLoader, NothingAnywhereReportsTheLastAttemptAndLogsEveryOne) {
  // Both names are tried in list order, each first under lib/ and then bare, which makes four
  // attempts; the reported error names the last one, ".so.1".
  mpvlib::SetMpvLibraryNamesForTesting({"libtb-absent.so.2", "libtb-absent.so.1"});
  EXPECT_FALSE(mpvlib::LoadMpvLibrary());
  EXPECT_EQ(mpvlib::GetMpvApi(), nullptr);
  const std::string error = WideToUtf8(mpvlib::GetMpvLoadError());
  EXPECT_EQ(error.rfind("dlopen (\"libtb-absent.so.1\") failed: ", 0), 0u) << error;
  // dlerror's text is kept without a trailing full stop or line break.
  EXPECT_NE(error.back(), '.');
  EXPECT_NE(error.back(), '\n');
  const std::string log = MpvLog();
  EXPECT_EQ(CountOf(log, "Trying dlopen: " + dir_ + "/lib/libtb-absent.so."), 2) << log;
  EXPECT_EQ(CountOf(log, "Trying dlopen (bare): libtb-absent.so."), 2) << log;
  EXPECT_EQ(CountOf(log, "  -> file not present at this path"), 2) << log;
  // The summary of all failed attempts is logged exactly once and repeats the reported error word
  // for word.
  EXPECT_EQ(CountOf(log, "[MPV] All load attempts failed. Last error: " + error), 1) << log;
}

TEST_F(MpvLoader, ACopyInLibComesBeforeTheSystemLibrary) {
  PlaceInLib(STUB_FULL, "libmpv.so.1");
  ASSERT_TRUE(mpvlib::LoadMpvLibrary());
  EXPECT_EQ(LoadedBy(), "tallowbrine stub");
  EXPECT_TRUE(mpvlib::GetMpvLoadError().empty());
  EXPECT_NE(mpvlib::GetMpvApi()->wait_event, nullptr);
  // Loaded stays loaded: no second search.
  const std::string before = MpvLog();
  EXPECT_TRUE(mpvlib::LoadMpvLibrary());
  EXPECT_EQ(MpvLog(), before);
  // The resolving step ran once, for the first load only.
  EXPECT_EQ(CountOf(before, "Library loaded, resolving exports..."), 1) << before;
}

// The partial stub opens but lacks mpv_free, so the whole load counts as failed and the reported
// error is the dlsym failure.
TEST_F(MpvLoader, ALibraryLackingAFunctionCountsAsNotLoaded) {
  PlaceInLib(STUB_PARTIAL, "libmpv.so.2");
  EXPECT_FALSE(mpvlib::LoadMpvLibrary());
  EXPECT_EQ(mpvlib::GetMpvApi(), nullptr);
  const std::string error = WideToUtf8(mpvlib::GetMpvLoadError());
  EXPECT_EQ(error.rfind("dlsym (\"mpv_free\") failed: ", 0), 0u) << error;
  EXPECT_EQ(CountOf(MpvLog(), "[MPV] dlsym (\"mpv_free\") failed: "), 1) << MpvLog();
}

TEST_F(MpvLoader, ACopyOthersCanChangeIsRefusedAndTheSystemOneTaken) {
  // 0775 lets the group and 0757 lets others change the folder; each is refused. Unloading between
  // rounds makes the second round search again.
  for (const unsigned mode : {0775u, 0757u}) {
    SCOPED_TRACE(mode);
    PlaceInLib(STUB_FULL, "libmpv.so.2", mode);
    ASSERT_TRUE(mpvlib::LoadMpvLibrary());
    EXPECT_NE(LoadedBy(), "tallowbrine stub");  // the system's libmpv
    EXPECT_GE(CountOf(MpvLog(), "  -> refused: the folder or the file can be changed by other users"), 1);
    mpvlib::UnloadMpvLibraryForTesting();
  }
  // The file itself writable by the group.
  PlaceInLib(STUB_FULL, "libmpv.so.2");
  // Here only the file is group-writable, inside a 0755 folder, and it is refused too.
  chmod((dir_ + "/lib/libmpv.so.2").c_str(), 0664);
  ASSERT_TRUE(mpvlib::LoadMpvLibrary());
  EXPECT_NE(LoadedBy(), "tallowbrine stub");
}

// This needs libmpv installed on the system; the names were reset to empty in TearDown, so the
// loader's own list is searched.
TEST_F(MpvLoader, TheSystemLibraryResolvesEveryFunction) {
  ASSERT_TRUE(mpvlib::LoadMpvLibrary()) << WideToUtf8(mpvlib::GetMpvLoadError());
  const mpvlib::MpvApi* api = mpvlib::GetMpvApi();
  ASSERT_NE(api, nullptr);
  EXPECT_NE(api->wakeup, nullptr);
  EXPECT_STREQ(api->error_string(MPV_ERROR_SUCCESS), "success");
}
