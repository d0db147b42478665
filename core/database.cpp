#include "core/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "base/log.h"
#include "base/numbers.h"
#include "base/text.h"
#include "core/display_text.h"
#include "core/program_folder.h"
#include "core/translate.h"
#include "platform/desktop/folders.h"

namespace {

sqlite3* g_db = nullptr;
std::int64_t (*g_clock)() = nullptr;

// Every write runs on the user-interface thread: while another process of
// the program holds the write lock, a write gives up after this short wait
// instead of the connection's whole busy time-out, so a title change or a
// key press never freezes the window for seconds.
constexpr int kConnectionBusyMs = 5000;
constexpr int kDefaultWriteBusyMs = 250;
int g_write_busy_ms = kDefaultWriteBusyMs;

// The short wait around one write; the connection's time-out afterwards.
class WriteWait {
 public:
  WriteWait() {
    if (g_db) sqlite3_busy_timeout(g_db, g_write_busy_ms);
  }
  ~WriteWait() {
    if (g_db) sqlite3_busy_timeout(g_db, kConnectionBusyMs);
  }
  WriteWait(const WriteWait&) = delete;
  WriteWait& operator=(const WriteWait&) = delete;
};

// History rows that could not be written: the first of a run is logged with
// its reason, the end of the run with how many were dropped, so a stream
// changing titles against a locked database cannot flood the log.
int g_history_dropped = 0;

std::int64_t Now() { return g_clock ? g_clock() : static_cast<std::int64_t>(std::time(nullptr)); }

// One prepared statement, finalized on every path.
class Statement {
 public:
  explicit Statement(const char* sql) {
    if (g_db && sqlite3_prepare_v2(g_db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  // Binding happens only on a prepared statement, so chains need no checks.
  Statement& Text(int i, const std::wstring& value) {
    if (stmt_) {
      const std::string utf8 = WideToUtf8(value);
      sqlite3_bind_text(stmt_, i, utf8.c_str(), -1, SQLITE_TRANSIENT);
    }
    return *this;
  }
  Statement& Int(int i, int value) {
    if (stmt_) sqlite3_bind_int(stmt_, i, value);
    return *this;
  }
  Statement& Int64(int i, std::int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, i, value);
    return *this;
  }
  Statement& Double(int i, double value) {
    if (stmt_) sqlite3_bind_double(stmt_, i, value);
    return *this;
  }
  // One step of a write; true on SQLITE_DONE.
  bool Run() {
    if (!stmt_) return false;
    WriteWait wait;
    return sqlite3_step(stmt_) == SQLITE_DONE;
  }
  bool Row() { return stmt_ && sqlite3_step(stmt_) == SQLITE_ROW; }
  bool Reset() { return stmt_ && sqlite3_reset(stmt_) == SQLITE_OK; }

  std::wstring ColumnText(int i) const {
    const unsigned char* text = sqlite3_column_text(stmt_, i);
    return text ? Utf8ToWide(reinterpret_cast<const char*>(text)) : std::wstring();
  }
  std::string ColumnUtf8(int i) const {
    const unsigned char* text = sqlite3_column_text(stmt_, i);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
  }
  // Valid until the next step.
  std::string_view ColumnView(int i) const {
    const unsigned char* text = sqlite3_column_text(stmt_, i);
    return text ? std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)))
                : std::string_view();
  }
  int ColumnInt(int i) const { return sqlite3_column_int(stmt_, i); }
  std::int64_t ColumnInt64(int i) const { return sqlite3_column_int64(stmt_, i); }
  double ColumnDouble(int i) const { return sqlite3_column_double(stmt_, i); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

int InsertedId(Statement& st) { return st.Run() ? static_cast<int>(sqlite3_last_insert_rowid(g_db)) : -1; }

// Statements without parameters and rows.
bool Exec(const char* sql) {
  if (!g_db) return false;
  WriteWait wait;
  return sqlite3_exec(g_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Runs one UPDATE per element (position + 1, id) inside one transaction, so a
// busy database or a failing row leaves the old order whole.
template <typename Record>
bool SaveSortOrder(const char* sql, const std::vector<Record>& ordered) {
  if (!g_db) return false;
  if (!Exec("BEGIN IMMEDIATE;")) return false;
  bool ok;
  {
    Statement st(sql);
    ok = st.ok();
    for (std::size_t i = 0; ok && i < ordered.size(); ++i) {
      ok = st.Reset();
      st.Int(1, static_cast<int>(i + 1)).Int(2, ordered[i].id);
      ok = ok && st.Run();
    }
  }
  if (ok && Exec("COMMIT;")) return true;
  Exec("ROLLBACK;");
  return false;
}

constexpr const char* kCreateStatements[] = {
    "CREATE TABLE IF NOT EXISTS file_positions (  path TEXT PRIMARY KEY,  position REAL,  last_updated INTEGER);",
    "CREATE TABLE IF NOT EXISTS bookmarks (  id INTEGER PRIMARY KEY AUTOINCREMENT,  path TEXT NOT NULL,  position "
    "REAL NOT NULL,  created INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS radio_favorites (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT NULL,  url "
    "TEXT NOT NULL,  created INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS podcast_subscriptions (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT NULL,  "
    "feed_url TEXT NOT NULL UNIQUE,  image_url TEXT,  last_updated INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS scheduled_events (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT NULL,  "
    "action INTEGER NOT NULL,  source_type INTEGER NOT NULL,  source_path TEXT NOT NULL,  radio_station_id INTEGER "
    "DEFAULT 0,  scheduled_time INTEGER NOT NULL,  repeat_type INTEGER DEFAULT 0,  enabled INTEGER DEFAULT 1,  "
    "last_run INTEGER DEFAULT 0,  duration INTEGER DEFAULT 0,  stop_action INTEGER DEFAULT 0);",
};

// No schema version is kept: a migration whose column exists fails, harmlessly.
constexpr const char* kMigrations[] = {
    "ALTER TABLE scheduled_events ADD COLUMN duration INTEGER DEFAULT 0;",
    "ALTER TABLE scheduled_events ADD COLUMN stop_action INTEGER DEFAULT 0;",
    "ALTER TABLE radio_favorites ADD COLUMN sort_order INTEGER DEFAULT 0;",
    "ALTER TABLE podcast_subscriptions ADD COLUMN sort_order INTEGER DEFAULT 0;",
    "CREATE TABLE IF NOT EXISTS song_history (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, timestamp "
    "INTEGER NOT NULL);",
};

constexpr const char* kEventColumns =
    "SELECT id, name, action, source_type, source_path, radio_station_id, scheduled_time, repeat_type, enabled, "
    "last_run, duration, stop_action FROM scheduled_events ";

ScheduledEvent ReadEvent(const Statement& st) {
  ScheduledEvent e;
  e.id = st.ColumnInt(0);
  e.name = st.ColumnText(1);
  e.action = st.ColumnInt(2);
  e.source_type = st.ColumnInt(3);
  e.source_path = st.ColumnText(4);
  e.radio_station_id = st.ColumnInt(5);
  e.scheduled_time = st.ColumnInt64(6);
  e.repeat_type = st.ColumnInt(7);
  e.enabled = st.ColumnInt(8) != 0;
  e.last_run = st.ColumnInt64(9);
  e.duration = st.ColumnInt(10);
  e.stop_action = st.ColumnInt(11);
  return e;
}

// The stored fields both statements write, as parameters 1 to 10.
Statement& BindEventFields(Statement& st, const ScheduledEvent& e) {
  st.Text(1, e.name).Int(2, e.action).Int(3, e.source_type).Text(4, e.source_path).Int(5, e.radio_station_id);
  st.Int64(6, e.scheduled_time).Int(7, e.repeat_type).Int(8, e.enabled ? 1 : 0).Int(9, e.duration);
  return st.Int(10, e.stop_action);
}

std::wstring EventDisplay(const ScheduledEvent& e) {
  char when[64] = "";
  const std::time_t t = static_cast<std::time_t>(e.scheduled_time);
  std::tm local{};
  if (localtime_r(&t, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
  std::wstring text = Translate(e.enabled ? "[On] " : "[Off] ");
  text += e.name;
  text += L" - ";
  text += ScheduleActionText(e.action);
  text += L" @ ";
  text += Utf8ToWide(when);
  text += L" (";
  text += ScheduleRepeatText(e.repeat_type);
  text += L")";
  if (e.duration > 0) text += fmt::format(L" [{} min]", e.duration);
  return text;
}

}  // namespace

const wchar_t* ScheduleActionText(int action) {
  switch (action) {
    case 0: return Translate("Play");
    case 1: return Translate("Record");
    case 2: return Translate("Play+Record");
    default: return Translate("Unknown");
  }
}

const wchar_t* ScheduleRepeatText(int repeat) {
  switch (repeat) {
    case 0: return Translate("Once");
    case 1: return Translate("Daily");
    case 2: return Translate("Weekly");
    case 3: return Translate("Weekdays");
    case 4: return Translate("Weekends");
    case 5: return Translate("Monthly");
    default: return Translate("Unknown");
  }
}

namespace Database {

std::string DatabasePath() {
  if (IsInstalledCopy()) {
    const std::string roaming = desktop::RoamingDataFolder();
    if (!roaming.empty()) {
      const std::string folder = roaming + "/Tallowbrine";
      desktop::MakeDirs(folder, 0700);  // a failure shows as a failed open
      return folder + "/Tallowbrine.db";
    }
  }
  // The executable's own bytes: a folder name that is not UTF-8 must survive.
  const std::string exe = desktop::ExecutablePath();
  const auto slash = exe.find_last_of('/');
  if (exe.empty() || slash == std::string::npos) return "./Tallowbrine.db";
  return exe.substr(0, slash + 1) + "Tallowbrine.db";
}

bool Open() {
  if (g_db) return true;
  const std::string path = DatabasePath();
  // Private like the settings file; SQLite gives its journal files the
  // database file's mode.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) close(fd);
  if (sqlite3_open(path.c_str(), &g_db) != SQLITE_OK) {
    sqlite3_close(g_db);
    g_db = nullptr;
    return false;
  }
  sqlite3_busy_timeout(g_db, kConnectionBusyMs);
  char* error = nullptr;
  sqlite3_exec(g_db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, &error);
  sqlite3_free(error);
  error = nullptr;
  // sqlite3_open defers reading the file; the first table is where a file
  // that is no database, or cannot be written, shows.
  if (sqlite3_exec(g_db, kCreateStatements[0], nullptr, nullptr, &error) != SQLITE_OK) {
    sqlite3_free(error);
    sqlite3_close(g_db);
    g_db = nullptr;
    return false;
  }
  for (std::size_t i = 1; i < std::size(kCreateStatements); ++i) {
    error = nullptr;
    sqlite3_exec(g_db, kCreateStatements[i], nullptr, nullptr, &error);
    sqlite3_free(error);
  }
  for (const char* sql : kMigrations) sqlite3_exec(g_db, sql, nullptr, nullptr, nullptr);
  return true;
}

void Close() {
  if (!g_db) return;
  sqlite3_close(g_db);
  g_db = nullptr;
}

bool IsOpen() { return g_db != nullptr; }

void SetClockForTesting(std::int64_t (*clock)()) { g_clock = clock; }
void SetWriteBusyTimeoutForTesting(int ms) { g_write_busy_ms = ms > 0 ? ms : kDefaultWriteBusyMs; }
std::int64_t CurrentTime() { return Now(); }

void SavePosition(const std::wstring& path, double seconds) {
  Statement st("INSERT OR REPLACE INTO file_positions (path, position, last_updated) VALUES (?, ?, ?);");
  st.Text(1, path).Double(2, seconds).Int64(3, Now()).Run();
}

double GetSavedPosition(const std::wstring& path) {
  Statement st("SELECT position FROM file_positions WHERE path = ?;");
  st.Text(1, path);
  return st.Row() ? st.ColumnDouble(0) : 0.0;
}

int InsertBookmark(const std::wstring& path, double seconds) {
  Statement st("INSERT INTO bookmarks (path, position, created) VALUES (?, ?, ?);");
  st.Text(1, path).Double(2, seconds).Int64(3, Now());
  return InsertedId(st);
}

bool DeleteBookmark(int id) {
  Statement st("DELETE FROM bookmarks WHERE id = ?;");
  return st.Int(1, id).Run();
}

void AppendBookmarkDisplay(std::wstring& out, std::wstring_view path, double position) {
  // A file name may hold control characters; the list shows one clean line.
  const std::size_t slash = path.find_last_of(L'/');
  AppendDisplayLine(out, slash == std::wstring_view::npos ? path : path.substr(slash + 1));
  out += L" @ ";
  AppendTime(out, position);
}

bool ReadBookmarks(BookmarkReader& reader) {
  // Sizes first, so a long list is laid out once, never grown by copying.
  {
    Statement count("SELECT COUNT(*), TOTAL(LENGTH(CAST(path AS BLOB))) FROM bookmarks;");
    if (!count.Row()) return false;
    reader.Sized(static_cast<std::size_t>(std::max<std::int64_t>(count.ColumnInt64(0), 0)),
                 static_cast<std::size_t>(std::max(count.ColumnDouble(1), 0.0)));
  }
  Statement st("SELECT id, path, position, created FROM bookmarks ORDER BY created DESC, id DESC;");
  if (!st.ok()) return false;
  while (st.Row()) reader.Row(st.ColumnInt(0), st.ColumnView(1), st.ColumnDouble(2), st.ColumnInt64(3));
  return true;
}

std::vector<Bookmark> LoadBookmarks() {
  struct Collect : BookmarkReader {
    std::vector<Bookmark> list;
    void Sized(std::size_t rows, std::size_t) override { list.reserve(rows); }
    void Row(int id, std::string_view path, double position, std::int64_t created) override {
      Bookmark& b = list.emplace_back();
      b.id = id;
      b.path = Utf8ToWide(path);
      b.position = position;
      b.created = created;
      AppendBookmarkDisplay(b.display, b.path, b.position);
    }
  } collect;
  ReadBookmarks(collect);
  return std::move(collect.list);
}

int InsertRadioFavorite(const std::wstring& name, const std::wstring& url) {
  Statement st(
      "INSERT INTO radio_favorites (name, url, created, sort_order) VALUES (?, ?, ?, (SELECT CASE WHEN "
      "MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 END FROM radio_favorites));");
  st.Text(1, name).Text(2, url).Int64(3, Now());
  return InsertedId(st);
}

bool UpdateRadioFavorite(int id, const std::wstring& name, const std::wstring& url) {
  Statement st("UPDATE radio_favorites SET name = ?, url = ? WHERE id = ?;");
  return st.Text(1, name).Text(2, url).Int(3, id).Run();
}

bool DeleteRadioFavorite(int id) {
  Statement st("DELETE FROM radio_favorites WHERE id = ?;");
  return st.Int(1, id).Run();
}

std::vector<RadioFavorite> LoadRadioFavorites() {
  std::vector<RadioFavorite> list;
  Statement st(
      "SELECT id, name, url, created, sort_order FROM radio_favorites ORDER BY sort_order ASC, name COLLATE NOCASE "
      "ASC;");
  while (st.Row()) {
    RadioFavorite f;
    f.id = st.ColumnInt(0);
    f.name = st.ColumnText(1);
    f.url = st.ColumnText(2);
    f.created = st.ColumnInt64(3);
    f.sort_order = st.ColumnInt(4);
    list.push_back(std::move(f));
  }
  return list;
}

bool SaveRadioSortOrder(const std::vector<RadioFavorite>& ordered) {
  return SaveSortOrder("UPDATE radio_favorites SET sort_order = ? WHERE id = ?;", ordered);
}

bool ResetRadioSortOrder() { return Exec("UPDATE radio_favorites SET sort_order = 0;"); }

int InsertPodcastSubscription(const std::wstring& name, const std::wstring& feedUrl, const std::wstring& imageUrl) {
  Statement st(
      "INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated, sort_order) VALUES (?, ?, ?, ?, "
      "(SELECT CASE WHEN MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 END FROM podcast_subscriptions));");
  st.Text(1, name).Text(2, feedUrl).Text(3, imageUrl).Int64(4, Now());
  return InsertedId(st);
}

bool TouchPodcastSubscription(int id) {
  Statement st("UPDATE podcast_subscriptions SET last_updated = ? WHERE id = ?;");
  return st.Int64(1, Now()).Int(2, id).Run();
}

bool DeletePodcastSubscription(int id) {
  Statement st("DELETE FROM podcast_subscriptions WHERE id = ?;");
  return st.Int(1, id).Run();
}

std::vector<PodcastSubscription> LoadPodcastSubscriptions() {
  std::vector<PodcastSubscription> list;
  Statement st(
      "SELECT id, name, feed_url, image_url, last_updated, sort_order FROM podcast_subscriptions ORDER BY sort_order "
      "ASC, name COLLATE NOCASE ASC;");
  while (st.Row()) {
    PodcastSubscription p;
    p.id = st.ColumnInt(0);
    p.name = st.ColumnText(1);
    p.feed_url = st.ColumnText(2);
    p.image_url = st.ColumnText(3);
    p.last_updated = st.ColumnInt64(4);
    p.sort_order = st.ColumnInt(5);
    list.push_back(std::move(p));
  }
  return list;
}

bool SavePodcastSortOrder(const std::vector<PodcastSubscription>& ordered) {
  return SaveSortOrder("UPDATE podcast_subscriptions SET sort_order = ? WHERE id = ?;", ordered);
}

bool ResetPodcastSortOrder() { return Exec("UPDATE podcast_subscriptions SET sort_order = 0;"); }

int InsertScheduledEvent(const ScheduledEvent& event) {
  Statement st(
      "INSERT INTO scheduled_events (name, action, source_type, source_path, radio_station_id, scheduled_time, "
      "repeat_type, enabled, last_run, duration, stop_action) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?);");
  BindEventFields(st, event);
  return InsertedId(st);
}

bool UpdateScheduledEvent(const ScheduledEvent& event) {
  Statement st(
      "UPDATE scheduled_events SET name = ?, action = ?, source_type = ?, source_path = ?, radio_station_id = ?, "
      "scheduled_time = ?, repeat_type = ?, enabled = ?, duration = ?, stop_action = ? WHERE id = ?;");
  return BindEventFields(st, event).Int(11, event.id).Run();
}

bool DeleteScheduledEvent(int id) {
  Statement st("DELETE FROM scheduled_events WHERE id = ?;");
  return st.Int(1, id).Run();
}

std::vector<ScheduledEvent> LoadScheduledEvents() {
  std::vector<ScheduledEvent> list;
  Statement st((std::string(kEventColumns) + "ORDER BY scheduled_time ASC;").c_str());
  while (st.Row()) {
    ScheduledEvent e = ReadEvent(st);
    e.display = EventDisplay(e);
    list.push_back(std::move(e));
  }
  return list;
}

std::vector<ScheduledEvent> LoadDueScheduledEvents() {
  std::vector<ScheduledEvent> list;
  Statement st((std::string(kEventColumns) +
                "WHERE enabled = 1 AND scheduled_time <= ? AND last_run < scheduled_time ORDER BY scheduled_time ASC;")
                   .c_str());
  st.Int64(1, Now());
  while (st.Row()) list.push_back(ReadEvent(st));
  return list;
}

bool SetScheduledEventEnabled(int id, bool enabled) {
  Statement st("UPDATE scheduled_events SET enabled = ? WHERE id = ?;");
  return st.Int(1, enabled ? 1 : 0).Int(2, id).Run();
}

bool SetScheduledEventLastRun(int id, std::int64_t time) {
  Statement st("UPDATE scheduled_events SET last_run = ? WHERE id = ?;");
  return st.Int64(1, time).Int(2, id).Run();
}

bool SetScheduledEventTime(int id, std::int64_t time) {
  Statement st("UPDATE scheduled_events SET scheduled_time = ? WHERE id = ?;");
  return st.Int64(1, time).Int(2, id).Run();
}

void AddSongToHistory(const std::wstring& title) {
  if (!g_db || title.empty()) return;
  const std::string utf8 = WideToUtf8(title);
  {
    Statement last("SELECT title FROM song_history ORDER BY id DESC LIMIT 1;");
    // Byte for byte: titles differing only in case or form are new songs.
    if (last.Row() && last.ColumnUtf8(0) == utf8) return;
  }
  Statement insert("INSERT INTO song_history (title, timestamp) VALUES (?, ?);");
  if (!insert.Text(1, title).Int64(2, Now()).Run()) {
    // Dropped: the title is still spoken and shown; only its row is lost.
    if (g_history_dropped++ == 0) {
      LogLine("Database", std::string("Song history: a title was not stored (") + sqlite3_errmsg(g_db) +
                              "); titles are dropped until one is stored again");
    }
    return;
  }
  if (g_history_dropped > 0) {
    LogLine("Database", "Song history: titles are stored again; " + std::to_string(g_history_dropped) +
                            " were dropped");
    g_history_dropped = 0;
  }
  Exec("DELETE FROM song_history WHERE id NOT IN (SELECT id FROM song_history ORDER BY id DESC LIMIT 100);");
}

std::vector<SongHistoryEntry> LoadSongHistory() {
  std::vector<SongHistoryEntry> list;
  list.reserve(100);
  Statement st("SELECT id, title, timestamp FROM song_history ORDER BY id DESC LIMIT 100;");
  while (st.Row()) list.push_back({st.ColumnInt(0), st.ColumnText(1), st.ColumnInt64(2)});
  return list;
}

void ClearSongHistory() { Exec("DELETE FROM song_history;"); }

}  // namespace Database
