#include "library/bookmark_commands.h"

#include <gtest/gtest.h>

#include "core/database.h"
#include "core/player_state.h"
#include "core/speech_queue.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"
#include "tests/support/posted_messages.h"
#include "tests/support/test_env.h"

namespace {

LRESULT Receiver(unsigned msg, WPARAM, LPARAM) {
  if (msg == MSG_FLUSH_SPEECH) FlushSpeechQueue();
  if (msg == MSG_DATABASE_ANSWERS) Database::RunAnswers();
  return 0;
}
// What was said once the writes made so far are on the disk.
std::string Spoken(testposts::SpeechCapture& speech) {
  EXPECT_TRUE(Database::WaitForWrites(60000));
  Database::RunAnswers();
  return speech.Spoken();
}

}  // namespace

TEST(BookmarkAdd, StoresCurrentEntryAndSpeaks) {
  desktop::SetExecutablePathForTesting(testenv::MakeTempDir("exe") + "/tallowbrine");
  ASSERT_TRUE(Database::Open());
  testposts::SpeechCapture speech(&Receiver);

  Playlist.clear();
  PlayerState.current_index = -1;
  BookmarkAddCommand(0, 0);  // nothing current: nothing stored or said
  EXPECT_TRUE(Database::LoadBookmarks().empty());
  EXPECT_EQ(Spoken(speech), "");

  Playlist = {L"/music/a.mp3"};
  PlayerState.current_index = 0;
  BookmarkAddCommand(0, 0);
  EXPECT_EQ(Spoken(speech), "! Bookmark added\n");
  BookmarkAddCommand(0, 0);  // the same entry may have any number
  EXPECT_EQ(Spoken(speech), "! Bookmark added\n! Bookmark added\n");
  const auto marks = Database::LoadBookmarks();
  ASSERT_EQ(marks.size(), 2u);

  // Without a database (it could not be opened) the failure is said.
  Database::Close();
  BookmarkAddCommand(0, 0);
  EXPECT_EQ(Spoken(speech), "! Bookmark added\n! Bookmark added\n! Bookmark could not be saved\n");

  desktop::SetExecutablePathForTesting("");
}

// A file that is no database opens as none: M says it could not be saved.
TEST(BookmarkAdd, ABrokenDatabaseFileSaysTheBookmarkWasNotSaved) {
  const std::string dir = testenv::MakeTempDir("exe");
  ASSERT_TRUE(testenv::WriteFile(dir + "/Tallowbrine.db", std::string(8192, '\x5a')));
  desktop::SetExecutablePathForTesting(dir + "/tallowbrine");
  EXPECT_FALSE(Database::Open());
  testposts::SpeechCapture speech(&Receiver);
  Playlist = {L"/music/a.mp3"};
  PlayerState.current_index = 0;
  BookmarkAddCommand(0, 0);
  EXPECT_EQ(Spoken(speech), "! Bookmark could not be saved\n");
  desktop::SetExecutablePathForTesting("");
}
