#include "core/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "base/log.h"
#include "base/numbers.h"
#include "base/text.h"
#include "core/display_text.h"
#include "core/program_folder.h"
#include "core/translate.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"

namespace {

// Writes run on a writer thread of their own with a connection of their own,
// so a busy disk or another process's lock never holds the window; reads run
// on the user-interface thread's connection. The writer commits without
// waiting for the disk (synchronous=NORMAL: a commit is in the system's cache,
// safe from a crash of the program, visible to every reader); a second
// thread then syncs the journal and only then are the answers of those
// writes given, so what the program says was saved is on the disk. The same
// thread runs the checkpoints.
constexpr int kConnectionBusyMs = 5000;
// A write whose caller waits for its result gives up after this short wait
// for a lock another process holds, like a write made on the window's thread
// always has; one whose answer comes later waits longer.
constexpr int kDefaultWriteBusyMs = 250;
constexpr int kDefaultLaterBusyMs = 10000;
int g_write_busy_ms = kDefaultWriteBusyMs;
int g_later_busy_ms = kDefaultLaterBusyMs;
// How long the window's thread waits for a write queued before it: a read for
// the writes to its table, a waiting write for its own turn.
constexpr auto kReadWait = std::chrono::milliseconds(250);
constexpr auto kTurnWait = std::chrono::milliseconds(300);
// What exit gives the writer to finish.
constexpr auto kExitDrain = std::chrono::milliseconds(1500);
// Journal pages after which the syncing thread checkpoints.
constexpr int kCheckpointFrames = 1000;

// The tables a write touches, so a read waits only for writes to its own.
enum Table : unsigned {
  kPositions = 1u << 0,
  kBookmarks = 1u << 1,
  kRadio = 1u << 2,
  kPodcasts = 1u << 3,
  kSchedule = 1u << 4,
  kHistory = 1u << 5,
};
constexpr int kTableCount = 6;

struct Job {
  enum class State { Queued, Running, Done, Dropped };
  std::function<int()> run;
  unsigned tables = 0;
  int busyMs = kDefaultWriteBusyMs;
  Database::Answer answer;  // empty: nobody is told
  std::uint64_t ticket = 0;
  State state = State::Queued;
  int result = -1;
};

struct FinishedAnswer {
  Database::Answer answer;
  int result = -1;
};

// One open store: shared by the window's thread, the writer and the syncing
// thread, and kept alive by each of them, so a close that stopped waiting for
// a held writer leaves it nothing freed under its feet.
struct Store {
  std::string path;
  sqlite3* write = nullptr;  // the writer thread's, once started
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Job>> queue;
  std::uint64_t submitted = 0;
  std::uint64_t committed = 0;  // every job up to here is done or dropped
  std::uint64_t syncWanted = 0;
  std::uint64_t durable = 0;  // every job up to here is on the disk
  std::array<std::uint64_t, kTableCount> lastOf{};
  std::deque<std::pair<std::uint64_t, FinishedAnswer>> waiting;  // given once durable
  std::atomic<int> walFrames{0};
  bool stopping = false;
  bool writerDone = false;
  bool syncerDone = false;
  bool abandoned = false;  // closed without it: its answers go nowhere
};

sqlite3* g_read = nullptr;  // the user-interface thread's connection
std::shared_ptr<Store> g_store;
std::int64_t (*g_clock)() = nullptr;
std::atomic<void (*)()> g_before_sync{nullptr};
// The writer's connection on its thread; the reading one elsewhere.
thread_local sqlite3* t_write = nullptr;

sqlite3* Connection() { return t_write ? t_write : g_read; }

std::mutex g_answers_lock;
std::vector<FinishedAnswer> g_answers;  // durable, for the window's thread

// History rows that could not be written: the first of a run is logged with
// its reason, the end of the run with how many were dropped, so a stream
// changing titles against a locked database cannot flood the log.
int g_history_dropped = 0;

std::int64_t Now() { return g_clock ? g_clock() : static_cast<std::int64_t>(std::time(nullptr)); }

// One prepared statement, finalized on every path.
class Statement {
 public:
  explicit Statement(const char* sql) {
    sqlite3* db = Connection();
    if (db && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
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
    return stmt_ && sqlite3_step(stmt_) == SQLITE_DONE;
  }
  bool Row() { return stmt_ && sqlite3_step(stmt_) == SQLITE_ROW; }
  bool Reset() { return stmt_ && sqlite3_reset(stmt_) == SQLITE_OK; }

  std::wstring ColumnText(int i) const {
    const unsigned char* text = sqlite3_column_text(stmt_, i);
    // What Text() bound: a path's kept bytes come back as they went in.
    return text ? PathToWide(reinterpret_cast<const char*>(text)) : std::wstring();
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

int InsertedId(Statement& st) { return st.Run() ? static_cast<int>(sqlite3_last_insert_rowid(Connection())) : -1; }

// Statements without parameters and rows.
bool Exec(const char* sql) {
  sqlite3* db = Connection();
  return db && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Runs one UPDATE per element (position + 1, id) inside one transaction, so a
// busy database or a failing row leaves the old order whole.
template <typename Record>
bool SaveSortOrder(const char* sql, const std::vector<Record>& ordered) {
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

// The journal's size after each commit: the syncing thread checkpoints once
// it is large (the connection's own checkpoint after a commit is off, so no
// commit waits for one).
int OnWalCommit(void* store, sqlite3*, const char*, int frames) {
  static_cast<Store*>(store)->walFrames.store(frames);
  return SQLITE_OK;
}

void WriterLoop(std::shared_ptr<Store> s) {
  t_write = s->write;
  std::unique_lock<std::mutex> lock(s->lock);
  for (;;) {
    s->changed.wait(lock, [&s] { return !s->queue.empty() || s->stopping; });
    if (s->queue.empty()) break;
    const std::shared_ptr<Job> job = s->queue.front();
    s->queue.pop_front();
    if (job->state == Job::State::Queued) {
      job->state = Job::State::Running;
      lock.unlock();
      sqlite3_busy_timeout(s->write, job->busyMs);
      const int result = job->run();
      lock.lock();
      job->result = result;
      job->state = Job::State::Done;
      if (job->answer) s->waiting.emplace_back(job->ticket, FinishedAnswer{std::move(job->answer), result});
    }
    s->committed = job->ticket;
    s->syncWanted = job->ticket;
    s->changed.notify_all();
  }
  lock.unlock();
  sqlite3_close(s->write);
  t_write = nullptr;
  lock.lock();
  s->writerDone = true;
  s->changed.notify_all();
}

// Any descriptor of a file syncs its data: the journal the writer appended to.
void SyncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  fdatasync(fd);
  close(fd);
}

void SyncerLoop(std::shared_ptr<Store> s) {
  sqlite3* checkpointer = nullptr;  // opened at the first checkpoint
  std::unique_lock<std::mutex> lock(s->lock);
  for (;;) {
    s->changed.wait(lock, [&s] { return s->syncWanted != s->durable || s->writerDone; });
    if (s->syncWanted == s->durable) break;
    // Commits made meanwhile are synced with these: one sync for a run of writes.
    const std::uint64_t target = s->syncWanted;
    lock.unlock();
    if (void (*hook)() = g_before_sync.load()) hook();
    SyncFile(s->path + "-wal");
    lock.lock();
    s->durable = target;
    bool answered = false;
    if (!s->abandoned) {
      std::lock_guard<std::mutex> answers(g_answers_lock);
      while (!s->waiting.empty() && s->waiting.front().first <= target) {
        g_answers.push_back(std::move(s->waiting.front().second));
        s->waiting.pop_front();
        answered = true;
      }
    }
    s->changed.notify_all();
    const bool checkpoint = s->walFrames.load() >= kCheckpointFrames;
    lock.unlock();
    if (answered) PostMainMessage(MSG_DATABASE_ANSWERS);
    if (checkpoint) {
      // A connection finds the journal at its first read: until then it has none to checkpoint.
      if (!checkpointer &&
          (sqlite3_open_v2(s->path.c_str(), &checkpointer, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
           sqlite3_exec(checkpointer, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK)) {
        sqlite3_close(checkpointer);
        checkpointer = nullptr;
      }
      // Passive: it copies what no reader still needs and never holds a writer.
      if (checkpointer) sqlite3_wal_checkpoint_v2(checkpointer, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      s->walFrames.store(0);
    }
    lock.lock();
  }
  lock.unlock();
  sqlite3_close(checkpointer);
  lock.lock();
  s->syncerDone = true;
  s->changed.notify_all();
}

std::shared_ptr<Job> Submit(unsigned tables, int busyMs, std::function<int()> run, Database::Answer answer) {
  Store& s = *g_store;
  auto job = std::make_shared<Job>();
  job->run = std::move(run);
  job->tables = tables;
  job->busyMs = busyMs;
  job->answer = std::move(answer);
  std::lock_guard<std::mutex> lock(s.lock);
  job->ticket = ++s.submitted;
  for (int i = 0; i < kTableCount; ++i)
    if (tables & (1u << i)) s.lastOf[static_cast<std::size_t>(i)] = job->ticket;
  s.queue.push_back(job);
  s.changed.notify_all();
  return job;
}

// A write whose caller needs its result: it waits for the commit, never for
// the disk. Its turn comes at once unless the writer is held by a lock
// elsewhere; a write whose turn does not come soon is dropped and fails.
int AwaitWrite(unsigned tables, std::function<int()> run, int failure) {
  if (!g_store) return failure;
  const std::shared_ptr<Store> s = g_store;
  const std::shared_ptr<Job> job = Submit(tables, g_write_busy_ms, std::move(run), {});
  std::unique_lock<std::mutex> lock(s->lock);
  if (!s->changed.wait_for(lock, kTurnWait, [&job] { return job->state != Job::State::Queued; })) {
    job->state = Job::State::Dropped;
    return failure;
  }
  // Running: its own short lock wait bounds it.
  s->changed.wait(lock, [&job] { return job->state == Job::State::Done; });
  return job->result;
}

bool AwaitOk(unsigned tables, std::function<bool()> run) {
  return AwaitWrite(tables, [run = std::move(run)] { return run() ? 1 : 0; }, 0) == 1;
}

void WriteLater(unsigned tables, std::function<int()> run, Database::Answer answer = {}) {
  if (g_store) Submit(tables, g_later_busy_ms, std::move(run), std::move(answer));
}

// A read sees the writes queued before it to its tables: they are committed
// in moments unless the writer is held elsewhere, and then it reads what is
// there after a short wait.
void WaitForTables(unsigned tables) {
  if (!g_store) return;
  Store& s = *g_store;
  std::unique_lock<std::mutex> lock(s.lock);
  std::uint64_t target = 0;
  for (int i = 0; i < kTableCount; ++i)
    if (tables & (1u << i)) target = std::max(target, s.lastOf[static_cast<std::size_t>(i)]);
  s.changed.wait_for(lock, kReadWait, [&s, target] { return s.committed >= target; });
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
  if (g_store) return true;
  const std::string path = DatabasePath();
  // Private like the settings file; SQLite gives its journal files the
  // database file's mode.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) close(fd);
  sqlite3* write = nullptr;
  if (sqlite3_open(path.c_str(), &write) != SQLITE_OK) {
    sqlite3_close(write);
    return false;
  }
  sqlite3_busy_timeout(write, kConnectionBusyMs);
  char* error = nullptr;
  sqlite3_exec(write, "PRAGMA journal_mode=WAL;", nullptr, nullptr, &error);
  sqlite3_free(error);
  sqlite3_exec(write, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  error = nullptr;
  // sqlite3_open defers reading the file; the first table is where a file
  // that is no database, or cannot be written, shows.
  if (sqlite3_exec(write, kCreateStatements[0], nullptr, nullptr, &error) != SQLITE_OK) {
    sqlite3_free(error);
    sqlite3_close(write);
    return false;
  }
  for (std::size_t i = 1; i < std::size(kCreateStatements); ++i) {
    error = nullptr;
    sqlite3_exec(write, kCreateStatements[i], nullptr, nullptr, &error);
    sqlite3_free(error);
  }
  for (const char* sql : kMigrations) sqlite3_exec(write, sql, nullptr, nullptr, nullptr);
  if (sqlite3_open_v2(path.c_str(), &g_read, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(g_read);
    g_read = nullptr;
    sqlite3_close(write);
    return false;
  }
  sqlite3_busy_timeout(g_read, kDefaultWriteBusyMs);
  // The reader never writes, nor checkpoints when it closes: the disk is the writer's.
  sqlite3_db_config(g_read, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_exec(g_read, "PRAGMA query_only=1;", nullptr, nullptr, nullptr);
  auto store = std::make_shared<Store>();
  store->path = path;
  store->write = write;
  sqlite3_wal_hook(write, &OnWalCommit, store.get());
  g_store = store;
  std::thread(&WriterLoop, store).detach();
  std::thread(&SyncerLoop, store).detach();
  return true;
}

void ReleaseMemory() {
  if (g_read) sqlite3_db_release_memory(g_read);
}

void Close() {
  if (!g_store) return;
  const std::shared_ptr<Store> s = std::move(g_store);
  g_store.reset();
  sqlite3_close(g_read);
  g_read = nullptr;
  {
    std::unique_lock<std::mutex> lock(s->lock);
    s->stopping = true;
    s->changed.notify_all();
    if (!s->changed.wait_for(lock, kExitDrain, [&s] { return s->writerDone && s->syncerDone; })) {
      // Held by a lock elsewhere or a disk that does not answer: exit goes on.
      // What was committed is safe; what waits is lost with the process.
      s->abandoned = true;
      LogLine("Database", "Closed with " + std::to_string(s->submitted - s->committed) +
                              " writes not made: the writer was held");
    }
  }
  std::lock_guard<std::mutex> answers(g_answers_lock);
  g_answers.clear();
}

bool IsOpen() { return g_store != nullptr; }

bool WaitForWrites(int ms) {
  if (!g_store) return true;
  Store& s = *g_store;
  std::unique_lock<std::mutex> lock(s.lock);
  return s.changed.wait_for(lock, std::chrono::milliseconds(ms), [&s] { return s.durable == s.submitted; });
}

void RunAnswers() {
  std::vector<FinishedAnswer> ready;
  {
    std::lock_guard<std::mutex> lock(g_answers_lock);
    ready.swap(g_answers);
  }
  for (FinishedAnswer& a : ready) a.answer(a.result);
}

void SetClockForTesting(std::int64_t (*clock)()) { g_clock = clock; }
void SetWriteBusyTimeoutForTesting(int ms) { g_write_busy_ms = ms > 0 ? ms : kDefaultWriteBusyMs; }
void SetLaterWriteBusyTimeoutForTesting(int ms) { g_later_busy_ms = ms > 0 ? ms : kDefaultLaterBusyMs; }
void SetBeforeSyncForTesting(void (*hook)()) { g_before_sync = hook; }
std::int64_t CurrentTime() { return Now(); }

void SavePosition(const std::wstring& path, double seconds) {
  WriteLater(kPositions, [path, seconds, now = Now()] {
    Statement st("INSERT OR REPLACE INTO file_positions (path, position, last_updated) VALUES (?, ?, ?);");
    return st.Text(1, path).Double(2, seconds).Int64(3, now).Run() ? 1 : 0;
  });
}

double GetSavedPosition(const std::wstring& path) {
  WaitForTables(kPositions);
  Statement st("SELECT position FROM file_positions WHERE path = ?;");
  st.Text(1, path);
  return st.Row() ? st.ColumnDouble(0) : 0.0;
}

namespace {
std::function<int()> BookmarkInsert(const std::wstring& path, double seconds) {
  return [path, seconds, now = Now()] {
    Statement st("INSERT INTO bookmarks (path, position, created) VALUES (?, ?, ?);");
    st.Text(1, path).Double(2, seconds).Int64(3, now);
    return InsertedId(st);
  };
}
}  // namespace

int InsertBookmark(const std::wstring& path, double seconds) {
  return AwaitWrite(kBookmarks, BookmarkInsert(path, seconds), -1);
}

void InsertBookmark(const std::wstring& path, double seconds, Answer answer) {
  if (!g_store) {
    answer(-1);
    return;
  }
  WriteLater(kBookmarks, BookmarkInsert(path, seconds), std::move(answer));
}

bool DeleteBookmark(int id) {
  return AwaitOk(kBookmarks, [id] {
    Statement st("DELETE FROM bookmarks WHERE id = ?;");
    return st.Int(1, id).Run();
  });
}

void AppendBookmarkDisplay(std::wstring& out, std::wstring_view path, double position) {
  // A file name may hold control characters; the list shows one clean line.
  const std::size_t slash = path.find_last_of(L'/');
  AppendDisplayLine(out, slash == std::wstring_view::npos ? path : path.substr(slash + 1));
  out += L" @ ";
  AppendTime(out, position);
}

bool ReadBookmarks(BookmarkReader& reader) {
  WaitForTables(kBookmarks);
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
      b.path = PathToWide(path);
      b.position = position;
      b.created = created;
      AppendBookmarkDisplay(b.display, b.path, b.position);
    }
  } collect;
  ReadBookmarks(collect);
  return std::move(collect.list);
}

int InsertRadioFavorite(const std::wstring& name, const std::wstring& url) {
  return AwaitWrite(
      kRadio,
      [name, url, now = Now()] {
        Statement st(
            "INSERT INTO radio_favorites (name, url, created, sort_order) VALUES (?, ?, ?, (SELECT CASE WHEN "
            "MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 END FROM radio_favorites));");
        st.Text(1, name).Text(2, url).Int64(3, now);
        return InsertedId(st);
      },
      -1);
}

bool UpdateRadioFavorite(int id, const std::wstring& name, const std::wstring& url) {
  return AwaitOk(kRadio, [id, name, url] {
    Statement st("UPDATE radio_favorites SET name = ?, url = ? WHERE id = ?;");
    return st.Text(1, name).Text(2, url).Int(3, id).Run();
  });
}

bool DeleteRadioFavorite(int id) {
  return AwaitOk(kRadio, [id] {
    Statement st("DELETE FROM radio_favorites WHERE id = ?;");
    return st.Int(1, id).Run();
  });
}

std::vector<RadioFavorite> LoadRadioFavorites() {
  WaitForTables(kRadio);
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
  return AwaitOk(kRadio, [ordered] {
    return SaveSortOrder("UPDATE radio_favorites SET sort_order = ? WHERE id = ?;", ordered);
  });
}

bool ResetRadioSortOrder() {
  return AwaitOk(kRadio, [] { return Exec("UPDATE radio_favorites SET sort_order = 0;"); });
}

int InsertPodcastSubscription(const std::wstring& name, const std::wstring& feedUrl, const std::wstring& imageUrl) {
  return AwaitWrite(
      kPodcasts,
      [name, feedUrl, imageUrl, now = Now()] {
        Statement st(
            "INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated, sort_order) VALUES (?, ?, ?, "
            "?, (SELECT CASE WHEN MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 END FROM "
            "podcast_subscriptions));");
        st.Text(1, name).Text(2, feedUrl).Text(3, imageUrl).Int64(4, now);
        return InsertedId(st);
      },
      -1);
}

bool TouchPodcastSubscription(int id) {
  return AwaitOk(kPodcasts, [id, now = Now()] {
    Statement st("UPDATE podcast_subscriptions SET last_updated = ? WHERE id = ?;");
    return st.Int64(1, now).Int(2, id).Run();
  });
}

bool DeletePodcastSubscription(int id) {
  return AwaitOk(kPodcasts, [id] {
    Statement st("DELETE FROM podcast_subscriptions WHERE id = ?;");
    return st.Int(1, id).Run();
  });
}

std::vector<PodcastSubscription> LoadPodcastSubscriptions() {
  WaitForTables(kPodcasts);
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
  return AwaitOk(kPodcasts, [ordered] {
    return SaveSortOrder("UPDATE podcast_subscriptions SET sort_order = ? WHERE id = ?;", ordered);
  });
}

bool ResetPodcastSortOrder() {
  return AwaitOk(kPodcasts, [] { return Exec("UPDATE podcast_subscriptions SET sort_order = 0;"); });
}

int InsertScheduledEvent(const ScheduledEvent& event) {
  return AwaitWrite(
      kSchedule,
      [event] {
        Statement st(
            "INSERT INTO scheduled_events (name, action, source_type, source_path, radio_station_id, "
            "scheduled_time, repeat_type, enabled, last_run, duration, stop_action) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
            "0, ?, ?);");
        BindEventFields(st, event);
        return InsertedId(st);
      },
      -1);
}

bool UpdateScheduledEvent(const ScheduledEvent& event) {
  return AwaitOk(kSchedule, [event] {
    Statement st(
        "UPDATE scheduled_events SET name = ?, action = ?, source_type = ?, source_path = ?, radio_station_id = ?, "
        "scheduled_time = ?, repeat_type = ?, enabled = ?, duration = ?, stop_action = ? WHERE id = ?;");
    return BindEventFields(st, event).Int(11, event.id).Run();
  });
}

bool DeleteScheduledEvent(int id) {
  return AwaitOk(kSchedule, [id] {
    Statement st("DELETE FROM scheduled_events WHERE id = ?;");
    return st.Int(1, id).Run();
  });
}

std::vector<ScheduledEvent> LoadScheduledEvents() {
  WaitForTables(kSchedule);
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
  WaitForTables(kSchedule);
  std::vector<ScheduledEvent> list;
  Statement st((std::string(kEventColumns) +
                "WHERE enabled = 1 AND scheduled_time <= ? AND last_run < scheduled_time ORDER BY scheduled_time ASC;")
                   .c_str());
  st.Int64(1, Now());
  while (st.Row()) list.push_back(ReadEvent(st));
  return list;
}

bool SetScheduledEventEnabled(int id, bool enabled) {
  return AwaitOk(kSchedule, [id, enabled] {
    Statement st("UPDATE scheduled_events SET enabled = ? WHERE id = ?;");
    return st.Int(1, enabled ? 1 : 0).Int(2, id).Run();
  });
}

bool SetScheduledEventLastRun(int id, std::int64_t time) {
  return AwaitOk(kSchedule, [id, time] {
    Statement st("UPDATE scheduled_events SET last_run = ? WHERE id = ?;");
    return st.Int64(1, time).Int(2, id).Run();
  });
}

bool SetScheduledEventTime(int id, std::int64_t time) {
  return AwaitOk(kSchedule, [id, time] {
    Statement st("UPDATE scheduled_events SET scheduled_time = ? WHERE id = ?;");
    return st.Int64(1, time).Int(2, id).Run();
  });
}

namespace {
// On the writer thread.
void StoreSongTitle(const std::wstring& title, std::int64_t now) {
  const std::string utf8 = WideToUtf8(title);
  {
    Statement last("SELECT title FROM song_history ORDER BY id DESC LIMIT 1;");
    // Byte for byte: titles differing only in case or form are new songs.
    if (last.Row() && last.ColumnUtf8(0) == utf8) return;
  }
  Statement insert("INSERT INTO song_history (title, timestamp) VALUES (?, ?);");
  if (!insert.Text(1, title).Int64(2, now).Run()) {
    // Dropped: the title is still spoken and shown; only its row is lost.
    if (g_history_dropped++ == 0) {
      LogLine("Database", std::string("Song history: a title was not stored (") + sqlite3_errmsg(Connection()) +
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
}  // namespace

void AddSongToHistory(const std::wstring& title) {
  if (title.empty()) return;
  WriteLater(kHistory, [title, now = Now()] {
    StoreSongTitle(title, now);
    return 1;
  });
}

std::vector<SongHistoryEntry> LoadSongHistory() {
  WaitForTables(kHistory);
  std::vector<SongHistoryEntry> list;
  list.reserve(100);
  Statement st("SELECT id, title, timestamp FROM song_history ORDER BY id DESC LIMIT 100;");
  while (st.Row()) list.push_back({st.ColumnInt(0), st.ColumnText(1), st.ColumnInt64(2)});
  return list;
}

void ClearSongHistory() {
  AwaitOk(kHistory, [] { return Exec("DELETE FROM song_history;"); });
}

}  // namespace Database
