#include "core/database.h"

#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/text.h"
#include "platform/desktop/folders.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

std::int64_t g_now = 1000;

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}
std::int64_t FixedClock() { return g_now; }

// A second connection of our own, as another process of the program would hold.
struct RawDb {
  sqlite3* db = nullptr;
  explicit RawDb(const std::string& path) { sqlite3_open(path.c_str(), &db); }
  ~RawDb() { sqlite3_close(db); }
  bool Exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
  std::string Text(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      if (t) out = reinterpret_cast<const char*>(t);
    }
    sqlite3_finalize(st);
    return out;
  }
  bool HasColumn(const std::string& table, const std::string& column) {
    return Text("SELECT count(*) FROM pragma_table_info('" + table + "') WHERE name = '" + column + "';") == "1";
  }
};

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testenv::MakeTempDir("db");
    desktop::SetExecutablePathForTesting(dir_ + "/tallowbrine");
    g_now = 1000;
    Database::SetClockForTesting(&FixedClock);
  }
  void TearDown() override {
    Database::Close();
    Database::SetClockForTesting(nullptr);
    desktop::SetExecutablePathForTesting("");
  }
  std::string DbFile() const { return dir_ + "/Tallowbrine.db"; }
  std::string dir_;
};

TEST_F(DatabaseTest, OpenCreatesEveryTableInWalModeAndReopens) {
  EXPECT_EQ(Database::DatabasePath(), DbFile());
  ASSERT_TRUE(Database::Open());
  EXPECT_TRUE(Database::Open());  // already open
  EXPECT_TRUE(testenv::Exists(DbFile()));
  Database::SavePosition(L"/m/a.mp3", 12.5);
  // Private like the settings file, its journal too.
  for (const std::string& file : {DbFile(), DbFile() + "-wal"}) {
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
  Database::Close();
  EXPECT_FALSE(Database::IsOpen());

  {
    RawDb raw(DbFile());
    EXPECT_EQ(raw.Text("PRAGMA journal_mode;"), "wal");
    for (const char* table :
         {"file_positions", "bookmarks", "radio_favorites", "podcast_subscriptions", "scheduled_events", "song_history"})
      EXPECT_EQ(raw.Text(std::string("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='") + table + "';"),
                "1")
          << table;
    EXPECT_TRUE(raw.HasColumn("radio_favorites", "sort_order"));
    EXPECT_TRUE(raw.HasColumn("podcast_subscriptions", "sort_order"));
  }

  // A second open of the same file keeps the data and reports no error.
  ASSERT_TRUE(Database::Open());
  EXPECT_DOUBLE_EQ(Database::GetSavedPosition(L"/m/a.mp3"), 12.5);
}

TEST_F(DatabaseTest, InstalledCopyKeepsTheDatabaseInAPrivateRoamingFolder) {
  const std::string roaming = testenv::MakeTempDir("roaming");
  testenv::ScopedEnv env("XDG_CONFIG_HOME", roaming.c_str());
  ASSERT_TRUE(testenv::WriteFile(dir_ + "/installed.txt", ""));
  EXPECT_EQ(Database::DatabasePath(), roaming + "/Tallowbrine/Tallowbrine.db");
  struct stat st;
  ASSERT_EQ(stat((roaming + "/Tallowbrine").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(Database::Open());
  EXPECT_TRUE(testenv::Exists(roaming + "/Tallowbrine/Tallowbrine.db"));
  EXPECT_FALSE(testenv::Exists(DbFile()));
}

// Every operation of a closed database gives its failure value.
void ExpectFailureValues() {
  EXPECT_FALSE(Database::IsOpen());
  Database::SavePosition(L"/a", 5);
  EXPECT_EQ(Database::GetSavedPosition(L"/a"), 0.0);
  EXPECT_EQ(Database::InsertBookmark(L"/a", 1), -1);
  EXPECT_FALSE(Database::DeleteBookmark(1));
  EXPECT_TRUE(Database::LoadBookmarks().empty());
  EXPECT_EQ(Database::InsertRadioFavorite(L"n", L"u"), -1);
  EXPECT_FALSE(Database::UpdateRadioFavorite(1, L"n", L"u"));
  EXPECT_FALSE(Database::DeleteRadioFavorite(1));
  EXPECT_TRUE(Database::LoadRadioFavorites().empty());
  EXPECT_FALSE(Database::SaveRadioSortOrder({}));
  EXPECT_FALSE(Database::ResetRadioSortOrder());
  EXPECT_EQ(Database::InsertPodcastSubscription(L"n", L"f", L"i"), -1);
  EXPECT_FALSE(Database::TouchPodcastSubscription(1));
  EXPECT_FALSE(Database::DeletePodcastSubscription(1));
  EXPECT_TRUE(Database::LoadPodcastSubscriptions().empty());
  EXPECT_FALSE(Database::SavePodcastSortOrder({}));
  EXPECT_FALSE(Database::ResetPodcastSortOrder());
  EXPECT_EQ(Database::InsertScheduledEvent({.name = L"n", .source_path = L"/a", .scheduled_time = 1}), -1);
  EXPECT_FALSE(Database::UpdateScheduledEvent({.id = 1, .name = L"n", .source_path = L"/a", .scheduled_time = 1}));
  EXPECT_FALSE(Database::DeleteScheduledEvent(1));
  EXPECT_TRUE(Database::LoadScheduledEvents().empty());
  EXPECT_TRUE(Database::LoadDueScheduledEvents().empty());
  EXPECT_FALSE(Database::SetScheduledEventEnabled(1, true));
  EXPECT_FALSE(Database::SetScheduledEventLastRun(1, 1));
  EXPECT_FALSE(Database::SetScheduledEventTime(1, 1));
  Database::AddSongToHistory(L"t");
  EXPECT_TRUE(Database::LoadSongHistory().empty());
  Database::ClearSongHistory();
}

TEST_F(DatabaseTest, ClosedDatabaseGivesFailureValues) {
  ExpectFailureValues();  // never opened

  desktop::SetExecutablePathForTesting(dir_ + "/missing/folder/tallowbrine");
  EXPECT_FALSE(Database::Open());
  ExpectFailureValues();

  // A file that is no database fails at the first table and leaves it closed.
  desktop::SetExecutablePathForTesting(dir_ + "/tallowbrine");
  ASSERT_TRUE(testenv::WriteFile(DbFile(), std::string(4096, 'x')));
  EXPECT_FALSE(Database::Open());
  ExpectFailureValues();
}

TEST_F(DatabaseTest, PositionsAreKeyedByExactPath) {
  ASSERT_TRUE(Database::Open());
  EXPECT_EQ(Database::GetSavedPosition(L"/m/never.mp3"), 0.0);
  Database::SavePosition(L"/m/Song.mp3", 61.25);
  Database::SavePosition(L"/m/Ünïcode.flac", 3.5);
  EXPECT_DOUBLE_EQ(Database::GetSavedPosition(L"/m/Song.mp3"), 61.25);
  EXPECT_EQ(Database::GetSavedPosition(L"/m/song.mp3"), 0.0);
  EXPECT_DOUBLE_EQ(Database::GetSavedPosition(L"/m/Ünïcode.flac"), 3.5);
  // Text that looks like SQL is only ever a value.
  const std::wstring quoted = L"/m/it's'; DROP TABLE file_positions; --.mp3";
  Database::SavePosition(quoted, 7);
  EXPECT_DOUBLE_EQ(Database::GetSavedPosition(quoted), 7);
  g_now = 2000;
  Database::SavePosition(L"/m/Song.mp3", 0);
  EXPECT_EQ(Database::GetSavedPosition(L"/m/Song.mp3"), 0.0);
  Database::Close();
  RawDb raw(DbFile());
  EXPECT_EQ(raw.Text("SELECT count(*) FROM file_positions;"), "3");
  EXPECT_EQ(raw.Text("SELECT last_updated FROM file_positions WHERE path = '/m/Song.mp3';"), "2000");
}

TEST_F(DatabaseTest, BookmarksListNewestFirstWithTheirDisplay) {
  ASSERT_TRUE(Database::Open());
  g_now = 100;
  const int a = Database::InsertBookmark(L"/music/a.mp3", 3725.9);
  g_now = 200;
  const int b = Database::InsertBookmark(L"/music/b.mp3", 59.99);
  const int c = Database::InsertBookmark(L"plain", 0);  // same second as b
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);

  auto list = Database::LoadBookmarks();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, c);
  EXPECT_EQ(list[0].display, L"plain @ 0:00");
  EXPECT_EQ(list[1].id, b);
  EXPECT_EQ(list[1].display, L"b.mp3 @ 0:59");
  EXPECT_EQ(list[1].created, 200);
  EXPECT_EQ(list[2].id, a);
  EXPECT_EQ(list[2].path, L"/music/a.mp3");
  EXPECT_DOUBLE_EQ(list[2].position, 3725.9);
  EXPECT_EQ(list[2].display, L"a.mp3 @ 1:02:05");

  EXPECT_TRUE(Database::DeleteBookmark(b));
  list = Database::LoadBookmarks();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, c);
  EXPECT_EQ(list[1].id, a);

  // Control characters of a file name are not shown; the path keeps them.
  g_now = 300;
  Database::InsertBookmark(L"/music/a\x1b[2J\x07\tb.mp3", 1);
  list = Database::LoadBookmarks();
  EXPECT_EQ(list[0].display, L"a\xfffd[2J\xfffd b.mp3 @ 0:01");
  EXPECT_EQ(list[0].path, L"/music/a\x1b[2J\x07\tb.mp3");

  // A Latin-1 name is stored as its bytes, comes back as them, and shows as Latin-1 reads it.
  g_now = 400;
  Database::InsertBookmark(PathToWide("/music/caf\xE9.wav"), 2);
  list = Database::LoadBookmarks();
  EXPECT_EQ(WideToUtf8(list[0].path), "/music/caf\xE9.wav");
  EXPECT_EQ(list[0].display, L"caf\u00E9.wav @ 0:02");
  Database::SavePosition(list[0].path, 12.5);
  Database::Close();
  {
    RawDb raw(DbFile());
    EXPECT_EQ(raw.Text("SELECT path FROM file_positions WHERE position = 12.5;"), "/music/caf\xE9.wav");
  }
  ASSERT_TRUE(Database::Open());
  EXPECT_DOUBLE_EQ(Database::GetSavedPosition(PathToWide("/music/caf\xE9.wav")), 12.5);
}

TEST_F(DatabaseTest, RadioFavoritesKeepNameOrderUntilPlacedByHand) {
  ASSERT_TRUE(Database::Open());
  const int abd = Database::InsertRadioFavorite(L"Abd", L"http://abd");
  const int abc = Database::InsertRadioFavorite(L"abc", L"http://abc");
  auto list = Database::LoadRadioFavorites();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, abc);  // case does not decide the order
  EXPECT_EQ(list[1].id, abd);
  EXPECT_EQ(list[0].sort_order, 0);
  EXPECT_EQ(list[1].sort_order, 0);
  EXPECT_EQ(list[0].created, 1000);

  ASSERT_TRUE(Database::SaveRadioSortOrder({list[1], list[0]}));
  const int third = Database::InsertRadioFavorite(L"aaa", L"http://aaa");
  list = Database::LoadRadioFavorites();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, abd);
  EXPECT_EQ(list[1].id, abc);
  EXPECT_EQ(list[2].id, third);
  EXPECT_EQ(list[2].sort_order, 3);

  EXPECT_TRUE(Database::UpdateRadioFavorite(abc, L"Zed", L"http://zed"));
  ASSERT_TRUE(Database::ResetRadioSortOrder());
  list = Database::LoadRadioFavorites();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, L"aaa");
  EXPECT_EQ(list[1].name, L"Abd");
  EXPECT_EQ(list[2].name, L"Zed");
  EXPECT_EQ(list[2].url, L"http://zed");

  EXPECT_TRUE(Database::DeleteRadioFavorite(third));
  EXPECT_EQ(Database::LoadRadioFavorites().size(), 2u);
  EXPECT_TRUE(Database::SaveRadioSortOrder({}));
}

TEST_F(DatabaseTest, SortOrderSaversChangeNothingWhenOneStepFails) {
  ASSERT_TRUE(Database::Open());
  const int r1 = Database::InsertRadioFavorite(L"one", L"u1");
  const int r2 = Database::InsertRadioFavorite(L"two", L"u2");
  const int p1 = Database::InsertPodcastSubscription(L"one", L"f1", L"");
  const int p2 = Database::InsertPodcastSubscription(L"two", L"f2", L"");
  {
    RawDb raw(DbFile());
    ASSERT_TRUE(raw.Exec(
        "CREATE TRIGGER fail_radio BEFORE UPDATE ON radio_favorites WHEN NEW.id = " + std::to_string(r2) +
        " BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    ASSERT_TRUE(raw.Exec(
        "CREATE TRIGGER fail_podcast BEFORE UPDATE ON podcast_subscriptions WHEN NEW.id = " + std::to_string(p2) +
        " BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  }
  auto radios = Database::LoadRadioFavorites();
  EXPECT_FALSE(Database::SaveRadioSortOrder(radios));
  for (const auto& f : Database::LoadRadioFavorites()) EXPECT_EQ(f.sort_order, 0) << f.id;
  auto podcasts = Database::LoadPodcastSubscriptions();
  EXPECT_FALSE(Database::SavePodcastSortOrder(podcasts));
  for (const auto& p : Database::LoadPodcastSubscriptions()) EXPECT_EQ(p.sort_order, 0) << p.id;

  // The connection is usable afterwards (no transaction left open).
  EXPECT_TRUE(Database::SaveRadioSortOrder({radios[0]}));
  EXPECT_EQ(Database::LoadRadioFavorites().back().id, r1);
  EXPECT_TRUE(Database::SavePodcastSortOrder({podcasts[0]}));
  EXPECT_EQ(Database::LoadPodcastSubscriptions().back().id, p1);
}

TEST_F(DatabaseTest, PodcastSubscriptions) {
  ASSERT_TRUE(Database::Open());
  const int b = Database::InsertPodcastSubscription(L"beta", L"http://b/feed", L"http://b/img");
  const int a = Database::InsertPodcastSubscription(L"Alpha", L"http://a/feed", L"");
  EXPECT_EQ(Database::InsertPodcastSubscription(L"again", L"http://b/feed", L""), -1);  // already subscribed
  {
    RawDb raw(DbFile());
    ASSERT_TRUE(raw.Exec(
        "INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated) VALUES ('gamma', 'http://g', "
        "NULL, 5);"));
  }
  g_now = 4242;
  EXPECT_TRUE(Database::TouchPodcastSubscription(b));
  auto list = Database::LoadPodcastSubscriptions();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, a);
  EXPECT_EQ(list[1].id, b);
  EXPECT_EQ(list[1].feed_url, L"http://b/feed");
  EXPECT_EQ(list[1].image_url, L"http://b/img");
  EXPECT_EQ(list[1].last_updated, 4242);
  EXPECT_EQ(list[2].name, L"gamma");
  EXPECT_EQ(list[2].image_url, L"");  // NULL reads as empty

  ASSERT_TRUE(Database::SavePodcastSortOrder({list[2], list[1], list[0]}));
  const int d = Database::InsertPodcastSubscription(L"delta", L"http://d", L"");
  list = Database::LoadPodcastSubscriptions();
  EXPECT_EQ(list[0].name, L"gamma");
  EXPECT_EQ(list.back().id, d);
  EXPECT_EQ(list.back().sort_order, 4);
  ASSERT_TRUE(Database::ResetPodcastSortOrder());
  EXPECT_EQ(Database::LoadPodcastSubscriptions()[0].id, a);
  EXPECT_TRUE(Database::DeletePodcastSubscription(a));
  EXPECT_EQ(Database::LoadPodcastSubscriptions().size(), 3u);
}

TEST_F(DatabaseTest, ScheduledEventsLoadWithDisplayAndFireOnce) {
  testenv::ScopedEnv tz("TZ", "UTC");
  tzset();
  ASSERT_TRUE(Database::Open());
  const std::int64_t seven = 1772348400;  // 2026-03-01 07:00 UTC
  const int news = Database::InsertScheduledEvent({.name = L"News",
                                                   .action = 1,
                                                   .source_path = L"/m/news.mp3",
                                                   .scheduled_time = seven,
                                                   .repeat_type = 1,
                                                   .duration = 30,
                                                   .stop_action = 2});
  const int radio = Database::InsertScheduledEvent({.name = L"Jazz",
                                                    .action = 7,
                                                    .source_type = 1,
                                                    .source_path = L"http://jazz",
                                                    .radio_station_id = 4,
                                                    .scheduled_time = seven - 60,
                                                    .repeat_type = 9,
                                                    .enabled = false});
  EXPECT_GT(news, 0);
  EXPECT_GT(radio, news);

  auto list = Database::LoadScheduledEvents();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, radio);  // earlier time first
  EXPECT_EQ(list[0].display, L"[Off] Jazz - Unknown @ 2026-03-01 06:59 (Unknown)");
  EXPECT_EQ(list[0].radio_station_id, 4);
  EXPECT_EQ(list[0].source_type, 1);
  EXPECT_FALSE(list[0].enabled);
  EXPECT_EQ(list[1].display, L"[On] News - Record @ 2026-03-01 07:00 (Daily) [30 min]");
  EXPECT_EQ(list[1].source_path, L"/m/news.mp3");
  EXPECT_EQ(list[1].duration, 30);
  EXPECT_EQ(list[1].stop_action, 2);
  EXPECT_EQ(list[1].last_run, 0);

  // Due only once its time has come, while enabled and not yet run.
  g_now = seven - 1;
  EXPECT_TRUE(Database::LoadDueScheduledEvents().empty());
  g_now = seven + 5;
  auto due = Database::LoadDueScheduledEvents();
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].id, news);
  EXPECT_TRUE(due[0].display.empty());
  EXPECT_TRUE(Database::SetScheduledEventLastRun(news, seven + 5));
  EXPECT_TRUE(Database::LoadDueScheduledEvents().empty());
  EXPECT_TRUE(Database::SetScheduledEventTime(news, seven + 3));  // still not past last_run
  EXPECT_TRUE(Database::LoadDueScheduledEvents().empty());
  EXPECT_TRUE(Database::SetScheduledEventTime(news, seven + 86400));
  g_now = seven + 86400;
  EXPECT_EQ(Database::LoadDueScheduledEvents().size(), 1u);
  EXPECT_TRUE(Database::SetScheduledEventEnabled(news, false));
  EXPECT_TRUE(Database::LoadDueScheduledEvents().empty());
  EXPECT_TRUE(Database::SetScheduledEventEnabled(radio, true));
  EXPECT_EQ(Database::LoadDueScheduledEvents().size(), 1u);

  // Update changes the ten values and leaves last_run alone.
  EXPECT_TRUE(Database::UpdateScheduledEvent({.id = news,
                                              .name = L"Morning",
                                              .action = 2,
                                              .source_path = L"/m/x.mp3",
                                              .scheduled_time = seven,
                                              .repeat_type = 5,
                                              .stop_action = 1}));
  list = Database::LoadScheduledEvents();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].display, L"[On] Morning - Play+Record @ 2026-03-01 07:00 (Monthly)");
  EXPECT_EQ(list[1].last_run, seven + 5);
  EXPECT_EQ(list[1].stop_action, 1);

  EXPECT_TRUE(Database::DeleteScheduledEvent(radio));
  EXPECT_EQ(Database::LoadScheduledEvents().size(), 1u);
}

TEST_F(DatabaseTest, OlderLayoutGainsTheNewColumnsAndTables) {
  {
    RawDb raw(DbFile());
    ASSERT_TRUE(raw.Exec(
        "CREATE TABLE scheduled_events (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, action INTEGER NOT "
        "NULL, source_type INTEGER NOT NULL, source_path TEXT NOT NULL, radio_station_id INTEGER DEFAULT 0, "
        "scheduled_time INTEGER NOT NULL, repeat_type INTEGER DEFAULT 0, enabled INTEGER DEFAULT 1, last_run INTEGER "
        "DEFAULT 0);"
        "INSERT INTO scheduled_events (name, action, source_type, source_path, scheduled_time) VALUES ('old', 0, 0, "
        "'/a.mp3', 50);"
        "CREATE TABLE radio_favorites (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, url TEXT NOT NULL, "
        "created INTEGER NOT NULL);"
        "INSERT INTO radio_favorites (name, url, created) VALUES ('r', 'http://r', 1);"));
  }
  ASSERT_TRUE(Database::Open());
  auto events = Database::LoadScheduledEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].duration, 0);
  EXPECT_EQ(events[0].stop_action, 0);
  auto radios = Database::LoadRadioFavorites();
  ASSERT_EQ(radios.size(), 1u);
  EXPECT_EQ(radios[0].sort_order, 0);
  Database::AddSongToHistory(L"works");
  EXPECT_EQ(Database::LoadSongHistory().size(), 1u);
  Database::Close();
  RawDb raw(DbFile());
  EXPECT_TRUE(raw.HasColumn("scheduled_events", "duration"));
  EXPECT_TRUE(raw.HasColumn("scheduled_events", "stop_action"));
}

TEST_F(DatabaseTest, SongHistoryKeepsTheNewestHundredWithoutRepeats) {
  ASSERT_TRUE(Database::Open());
  Database::AddSongToHistory(L"");
  EXPECT_TRUE(Database::LoadSongHistory().empty());
  Database::AddSongToHistory(L"A");
  Database::AddSongToHistory(L"A");
  EXPECT_EQ(Database::LoadSongHistory().size(), 1u);
  Database::AddSongToHistory(L"a");  // another title: case matters
  Database::AddSongToHistory(L"B");
  Database::AddSongToHistory(L"A");
  auto list = Database::LoadSongHistory();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].title, L"A");
  EXPECT_EQ(list[1].title, L"B");
  EXPECT_EQ(list[0].timestamp, 1000);

  Database::ClearSongHistory();
  EXPECT_TRUE(Database::LoadSongHistory().empty());
  for (int i = 1; i <= 101; ++i) Database::AddSongToHistory(L"Song " + std::to_wstring(i));
  list = Database::LoadSongHistory();
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list.front().title, L"Song 101");
  EXPECT_EQ(list.back().title, L"Song 2");
  EXPECT_GT(list.front().id, list.back().id);
  Database::Close();
  RawDb raw(DbFile());
  EXPECT_EQ(raw.Text("SELECT count(*) FROM song_history;"), "100");
}

// Another process holding the write lock: a write whose caller waits fails
// after its short wait; the others wait for the lock, and reads go on with
// what is stored meanwhile.
TEST_F(DatabaseTest, WritesHeldByAnotherConnectionWaitOrFailWithoutHoldingReads) {
  ASSERT_TRUE(Database::Open());
  const int id = Database::InsertBookmark(L"/m/a.mp3", 1);
  ASSERT_GT(id, 0);
  RawDb other(DbFile());
  Database::SetLaterWriteBusyTimeoutForTesting(600000);
  ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE;"));
  EXPECT_EQ(Database::InsertBookmark(L"/m/b.mp3", 2), -1);
  EXPECT_FALSE(Database::SaveRadioSortOrder({}));
  int answered = 0;
  Database::SavePosition(L"/m/a.mp3", 5);
  Database::InsertBookmark(L"/m/c.mp3", 3, [&answered](int newId) { answered = newId; });
  Database::AddSongToHistory(L"Held");
  // Behind the held writes, a waited-for one gets no turn and fails.
  EXPECT_FALSE(Database::DeleteBookmark(id));
  EXPECT_EQ(Database::GetSavedPosition(L"/m/a.mp3"), 0.0);
  EXPECT_EQ(Database::LoadBookmarks().size(), 1u);
  EXPECT_FALSE(Database::WaitForWrites(0));
  Database::RunAnswers();
  EXPECT_EQ(answered, 0);

  ASSERT_TRUE(other.Exec("COMMIT;"));
  ASSERT_TRUE(Database::WaitForWrites(60000));
  Database::RunAnswers();
  EXPECT_GT(answered, id);
  EXPECT_DOUBLE_EQ(Database::GetSavedPosition(L"/m/a.mp3"), 5);
  EXPECT_EQ(Database::LoadBookmarks().size(), 2u);
  ASSERT_EQ(Database::LoadSongHistory().size(), 1u);

  // Held past the wait of a title: titles are dropped with one log line for the run.
  Database::SetLaterWriteBusyTimeoutForTesting(1);
  InitLogger(Utf8ToWide(dir_));
  ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE;"));
  Database::AddSongToHistory(L"Lost one");
  Database::AddSongToHistory(L"Lost two");
  ASSERT_TRUE(Database::WaitForWrites(60000));
  other.Exec("COMMIT;");
  Database::AddSongToHistory(L"Kept");
  const auto history = Database::LoadSongHistory();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].title, L"Kept");
  ShutdownLogger();
  Database::SetLaterWriteBusyTimeoutForTesting(0);
  const std::string log = testenv::ReadFile(dir_ + "/tallowbrine.log");
  EXPECT_EQ(Occurrences(log, "Song history: a title was not stored (database is locked)"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "titles are stored again; 2 were dropped"), 1u) << log;
}

testenv::Gate* g_sync_gate = nullptr;
std::atomic<int> g_syncs_held{0};
void HoldSync() {
  ++g_syncs_held;
  if (g_sync_gate) g_sync_gate->Wait();
}

// The disk's sync held: the write is committed, so this thread and another
// process read it, and it would survive the program's end; its answer waits
// for the sync.
TEST_F(DatabaseTest, AWriteIsReadAtOnceAndAnsweredOnceOnTheDisk) {
  ASSERT_TRUE(Database::Open());
  testenv::Gate gate;
  g_sync_gate = &gate;
  g_syncs_held = 0;
  Database::SetBeforeSyncForTesting(&HoldSync);
  int answered = 0;
  Database::InsertBookmark(L"/m/a.mp3", 7, [&answered](int id) { answered = id; });
  ASSERT_TRUE(testenv::WaitUntil([] { return g_syncs_held > 0; }));
  const auto list = Database::LoadBookmarks();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, L"/m/a.mp3");
  // Writes meanwhile are not held by the sync either.
  Database::SavePosition(L"/m/a.mp3", 3);
  EXPECT_DOUBLE_EQ(Database::GetSavedPosition(L"/m/a.mp3"), 3);
  EXPECT_GT(Database::InsertRadioFavorite(L"Radio", L"http://r"), 0);
  RawDb other(DbFile());
  EXPECT_EQ(other.Text("SELECT path FROM bookmarks;"), "/m/a.mp3");
  EXPECT_FALSE(Database::WaitForWrites(0));
  Database::RunAnswers();
  EXPECT_EQ(answered, 0);

  gate.Open();
  ASSERT_TRUE(Database::WaitForWrites(60000));
  Database::RunAnswers();
  EXPECT_EQ(answered, list[0].id);
  Database::SetBeforeSyncForTesting(nullptr);
  g_sync_gate = nullptr;

  // Closed, an answer comes at once, with the failure.
  Database::Close();
  answered = 0;
  Database::InsertBookmark(L"/m/a.mp3", 7, [&answered](int id) { answered = id; });
  EXPECT_EQ(answered, -1);
}

// The program killed the moment it says a bookmark was added: the row is
// there, every time.
TEST_F(DatabaseTest, WhatWasAnsweredSurvivesAKillRightAfter) {
  for (int round = 1; round <= 20; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!Database::Open()) _exit(1);
      Database::InsertBookmark(L"/m/a.mp3", round, [](int id) {
        if (id > 0) kill(getpid(), SIGKILL);
      });
      for (;;) {
        Database::WaitForWrites(1000);
        Database::RunAnswers();
      }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    RawDb raw(DbFile());
    ASSERT_EQ(raw.Text("SELECT count(*) FROM bookmarks;"), std::to_string(round));
  }
}

// The writer's commits never checkpoint; the syncing thread does once the
// journal is long, so the file takes the rows and the journal starts again.
TEST_F(DatabaseTest, TheJournalIsCheckpointedIntoTheFileAsItGrows) {
  ASSERT_TRUE(Database::Open());
  const auto size = [](const std::string& file) {
    struct stat st;
    return stat(file.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
  };
  const long long empty = size(DbFile());
  const std::wstring pad(1500, L'x');
  for (int i = 0; i < 1200; ++i) Database::SavePosition(pad + std::to_wstring(i), i);
  ASSERT_TRUE(Database::WaitForWrites(60000));
  EXPECT_TRUE(testenv::WaitUntil([&] { return size(DbFile()) > empty + 1200 * 1500; })) << size(DbFile());
  EXPECT_DOUBLE_EQ(Database::GetSavedPosition(pad + L"1199"), 1199);
}

// Exit with the writer held by another process: the close gives up after its
// bound, with the lock still held, and says what it left.
TEST_F(DatabaseTest, CloseLeavesAHeldWriterAfterItsBound) {
  ASSERT_TRUE(Database::Open());
  RawDb other(DbFile());
  Database::SetLaterWriteBusyTimeoutForTesting(600000);
  InitLogger(Utf8ToWide(dir_));
  ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE;"));
  bool answered = false;
  Database::InsertBookmark(L"/m/a.mp3", 1, [&answered](int) { answered = true; });
  Database::SavePosition(L"/m/a.mp3", 2);
  Database::Close();
  EXPECT_FALSE(Database::IsOpen());
  Database::RunAnswers();
  EXPECT_FALSE(answered);
  ShutdownLogger();
  EXPECT_EQ(other.Text("SELECT count(*) FROM bookmarks;"), "0");
  other.Exec("COMMIT;");
  Database::SetLaterWriteBusyTimeoutForTesting(0);
  const std::string log = testenv::ReadFile(dir_ + "/tallowbrine.log");
  EXPECT_EQ(Occurrences(log, "Closed with 2 writes not made: the writer was held"), 1u) << log;
}

}  // namespace
