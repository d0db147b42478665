#include "library/bookmark_commands.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "core/database.h"
#include "core/player_state.h"
#include "core/speech_queue.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"
#include "tests/support/test_env.h"

namespace {

std::mutex g_posted_lock;  // the database's writer posts too
std::vector<PostedMessage> g_posted;
void KeepPost(PostedMessage&& m) {
  std::lock_guard<std::mutex> lock(g_posted_lock);
  g_posted.push_back(std::move(m));
}
LRESULT Receiver(unsigned msg, WPARAM, LPARAM) {
  if (msg == MSG_FLUSH_SPEECH) FlushSpeechQueue();
  if (msg == MSG_DATABASE_ANSWERS) Database::RunAnswers();
  return 0;
}
// What was said once the writes made so far are on the disk.
std::string Spoken(const std::string& capture) {
  EXPECT_TRUE(Database::WaitForWrites(60000));
  Database::RunAnswers();
  std::vector<PostedMessage> batch;
  {
    std::lock_guard<std::mutex> lock(g_posted_lock);
    batch.swap(g_posted);
  }
  for (PostedMessage& m : batch) DeliverMainMessage(std::move(m));
  return testenv::ReadFile(capture);
}

}  // namespace

TEST(BookmarkAdd, StoresCurrentEntryAndSpeaks) {
  const std::string capture = testenv::MakeTempDir("speech") + "/speech.txt";
  testenv::ScopedEnv env("TALLOWBRINE_SPEECH", ("file:" + capture).c_str());
  desktop::SetExecutablePathForTesting(testenv::MakeTempDir("exe") + "/tallowbrine");
  ASSERT_TRUE(Database::Open());
  SetPostBackend(&KeepPost);
  SetMainReceiver(&Receiver);
  InitSpeechQueue();

  Playlist.clear();
  PlayerState.current_index = -1;
  BookmarkAddCommand(0, 0);  // nothing current: nothing stored or said
  EXPECT_TRUE(Database::LoadBookmarks().empty());
  EXPECT_EQ(Spoken(capture), "");

  Playlist = {L"/music/a.mp3"};
  PlayerState.current_index = 0;
  BookmarkAddCommand(0, 0);
  EXPECT_EQ(Spoken(capture), "! Bookmark added\n");
  BookmarkAddCommand(0, 0);  // the same entry may have any number
  EXPECT_EQ(Spoken(capture), "! Bookmark added\n! Bookmark added\n");
  const auto marks = Database::LoadBookmarks();
  ASSERT_EQ(marks.size(), 2u);

  // Without a database (it could not be opened) the failure is said.
  Database::Close();
  BookmarkAddCommand(0, 0);
  EXPECT_EQ(Spoken(capture), "! Bookmark added\n! Bookmark added\n! Bookmark could not be saved\n");

  ShutdownSpeechQueue();
  SetMainReceiver(nullptr);
  SetPostBackend(nullptr);
  desktop::SetExecutablePathForTesting("");
}

// A file that is no database opens as none: M says it could not be saved.
TEST(BookmarkAdd, ABrokenDatabaseFileSaysTheBookmarkWasNotSaved) {
  const std::string capture = testenv::MakeTempDir("speech") + "/speech.txt";
  testenv::ScopedEnv env("TALLOWBRINE_SPEECH", ("file:" + capture).c_str());
  const std::string dir = testenv::MakeTempDir("exe");
  ASSERT_TRUE(testenv::WriteFile(dir + "/Tallowbrine.db", std::string(8192, '\x5a')));
  desktop::SetExecutablePathForTesting(dir + "/tallowbrine");
  EXPECT_FALSE(Database::Open());
  SetPostBackend(&KeepPost);
  SetMainReceiver(&Receiver);
  InitSpeechQueue();
  Playlist = {L"/music/a.mp3"};
  PlayerState.current_index = 0;
  BookmarkAddCommand(0, 0);
  EXPECT_EQ(Spoken(capture), "! Bookmark could not be saved\n");
  ShutdownSpeechQueue();
  SetMainReceiver(nullptr);
  SetPostBackend(nullptr);
  desktop::SetExecutablePathForTesting("");
}
