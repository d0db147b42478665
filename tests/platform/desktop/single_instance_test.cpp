#include "platform/desktop/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace {

std::mutex g_lock;
std::vector<std::pair<std::uint32_t, std::string>> g_records;

void Keep(std::uint32_t kind, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_records.push_back({kind, bytes});
}

std::vector<std::pair<std::uint32_t, std::string>> Records() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_records;
}

TEST(InstanceFolder, PrivateFolderIsCreatedAndAWrongModeRefused) {
  const std::string runtime = testenv::MakeTempDir("runtime");
  testenv::ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
  const std::string folder = instance::InstanceFolder();
  ASSERT_EQ(folder, runtime + "/tallowbrine");
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  chmod(folder.c_str(), 0755);
  std::string error;
  EXPECT_EQ(instance::InstanceFolder(&error), "");
  EXPECT_NE(error.find("owner or mode"), std::string::npos);
  chmod(folder.c_str(), 0700);

  // A symlink planted where the folder should be is refused.
  const std::string other = testenv::MakeTempDir("runtime2");
  const std::string target = testenv::MakeTempDir("elsewhere");
  chmod(target.c_str(), 0700);
  ASSERT_EQ(symlink(target.c_str(), (other + "/tallowbrine").c_str()), 0);
  testenv::ScopedEnv env2("XDG_RUNTIME_DIR", other.c_str());
  EXPECT_EQ(instance::InstanceFolder(), "");
}

TEST(InstanceFolder, WithoutRuntimeDirAPerUserTmpFolder) {
  testenv::ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
  unsetenv("XDG_RUNTIME_DIR");
  const std::string expected = "/tmp/tallowbrine-" + std::to_string(getuid());
  EXPECT_EQ(instance::InstanceFolder(), expected);
}

bool g_fake_other_user = false;
bool FakePeer(int, uid_t* uid) {
  *uid = g_fake_other_user ? getuid() + 1 : getuid();
  return true;
}

// Everything on one lock and socket: the lock is held for the process life.
TEST(Instance, LockSocketRecordsAndPeers) {
  ASSERT_EQ(instance::AcquireInstanceLock(), instance::LockResult::Acquired);
  // Another holder is refused without waiting (a second open file counts as another process).
  const std::string lock_path = instance::InstanceFolder() + "/instance.lock";
  const int other = open(lock_path.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);

  EXPECT_EQ(instance::ConnectToRunningInstance(), -1);  // nobody listens yet
  // A stale socket file from a dead instance is replaced.
  testenv::WriteFile(instance::InstanceFolder() + "/instance.sock", "stale");
  ASSERT_TRUE(instance::StartListening(&Keep));

  int fd = instance::ConnectToRunningInstance();
  ASSERT_GE(fd, 0);
  const std::string first = std::string("/music/a.mp3") + '\0';
  const std::string second = std::string("/music/b \xc3\xa9.mp3") + '\0';
  EXPECT_TRUE(instance::SendRecord(fd, 1, first));
  EXPECT_TRUE(instance::SendRecord(fd, 2, second));
  EXPECT_TRUE(instance::SendRecord(fd, 1, "no nul"));  // answered; the hub judges it
  instance::CloseConnection(fd);
  EXPECT_EQ(Records(), (std::vector<std::pair<std::uint32_t, std::string>>{{1, first}, {2, second}, {1, "no nul"}}));

  // Another user's records are answered but never reach the handler.
  instance::SetPeerUidForTesting(&FakePeer);
  g_fake_other_user = true;
  fd = instance::ConnectToRunningInstance();
  EXPECT_TRUE(instance::SendRecord(fd, 1, first));
  instance::CloseConnection(fd);
  g_fake_other_user = false;
  EXPECT_EQ(Records().size(), 3u);

  // An oversized record closes the connection unanswered; the listener goes on.
  fd = instance::ConnectToRunningInstance();
  const std::uint32_t header[2] = {1, instance::kMaxRecordBytes + 1};
  ASSERT_EQ(send(fd, header, sizeof(header), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(header)));
  char answer = 0;
  EXPECT_LE(recv(fd, &answer, 1, 0), 0);
  instance::CloseConnection(fd);
  fd = instance::ConnectToRunningInstance();
  EXPECT_TRUE(instance::SendRecord(fd, 2, second));
  instance::CloseConnection(fd);
  EXPECT_EQ(Records().size(), 4u);
  instance::SetPeerUidForTesting(nullptr);

  instance::StopListening();
  EXPECT_FALSE(testenv::Exists(instance::InstanceFolder() + "/instance.sock"));
  EXPECT_EQ(instance::ConnectToRunningInstance(), -1);
}


// Idle peers (each held up to the record time-out) do not delay a hand-off:
// connections are served at once, not one after another.
TEST(Instance, IdleConnectionsDoNotDelayAHandOff) {
  ASSERT_EQ(instance::AcquireInstanceLock(), instance::LockResult::Acquired);
  ASSERT_TRUE(instance::StartListening(&Keep));
  std::vector<int> idle;
  for (int i = 0; i < 10; ++i) {
    const int fd = instance::ConnectToRunningInstance();
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  const size_t before = Records().size();
  // One record time-out for the whole hand-off: served in turn it would wait ten.
  const int fd = instance::ConnectToRunningInstance();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(instance::SendRecord(fd, 1, std::string("/music/c.mp3") + '\0'));
  instance::CloseConnection(fd);
  EXPECT_EQ(Records().size(), before + 1);
  for (int i : idle) instance::CloseConnection(i);
  // Stopping ends connections still open.
  const int open_fd = instance::ConnectToRunningInstance();
  instance::StopListening();
  instance::CloseConnection(open_fd);
}

}  // namespace
