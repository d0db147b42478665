/*
 * Tests desktop::TempFolder in a forked child, because the folder is removed only when a process
 * exits normally. The child checks that the path has the expected prefix under TMPDIR, that a
 * second call returns the same path, and that the folder is 0700 and writable. It sends one byte
 * through a pipe and exits. The parent then checks the byte, the exit status and that the base
 * folder is empty.
 */
#include "platform/desktop/folders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_env.h"

namespace {

// Counts entries other than . and .. in a folder; a folder that cannot be opened counts as 0.
int EntryCount(const std::string& folder) {
  int n = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
    }
    closedir(dir);
  }
  return n;
}

// The private temporary folder is made 0700 once, and it goes, with what was
// left in it, when the process ends normally.
TEST(TempFolder, PrivateAndRemovedAtExit) {
  const std::string base = testenv::MakeTempDir("tmpdir");
  // Points TMPDIR at a fresh base, so the child's folder is created inside it.
  testenv::ScopedEnv env("TMPDIR", base.c_str());
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    const std::string folder = desktop::TempFolder();
    struct stat st;
    const bool ok = !folder.empty() && folder.rfind(base + "/tallowbrine-", 0) == 0 &&
                    desktop::TempFolder() == folder && stat(folder.c_str(), &st) == 0 &&
                    (st.st_mode & 0777) == 0700 && testenv::WriteFile(folder + "/left-over", "x");
    const char answer = ok ? '1' : '0';
    // _exit skips the exit handlers and marks the failure with status 3.
    if (write(pipe_fds[1], &answer, 1) != 1) _exit(3);
    std::exit(0);  // the exit handlers run
  }
  // The parent closes its write end, so read returns 0 instead of blocking if the child dies
  // without writing.
  close(pipe_fds[1]);
  char answer = 0;
  EXPECT_EQ(read(pipe_fds[0], &answer, 1), 1);
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(answer, '1');
  // Zero entries means the folder and the file left in it were both removed at exit.
  EXPECT_EQ(EntryCount(base), 0);
}

}  // namespace
