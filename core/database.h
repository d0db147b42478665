// The library store: one SQLite connection for the process holding remembered
// positions, bookmarks, radio favourites, podcast subscriptions, scheduled
// events and the song history. Every SQL statement of the program is here,
// and every value reaches SQL as a bound parameter.
//
// Called on the user-interface thread only, which never waits for the disk:
// writes run in order on a writer thread with a connection of their own, and
// reads on this thread see every write made before them. A write whose
// result is returned waits for its commit (in the system's cache: it
// survives the program's end), a moment unless another process holds the
// database, and then fails after a short wait; one given an answer, and the
// writes returning nothing, return at once, and the answer comes on this
// thread once the write is on the disk. With the database closed every
// operation returns its failure value at once: inserts -1, other writes
// false, GetSavedPosition 0.0, loads an empty list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Bookmark {
  int id = 0;
  std::wstring path;
  double position = 0;  // seconds
  std::wstring display{};  // "<file name> @ <time>", built by LoadBookmarks
  std::int64_t created = 0;  // Unix seconds
};

// Values of ScheduledEvent::action.
enum class ScheduleAction : int { Play = 0, Record = 1, PlayAndRecord = 2 };
// Values of ScheduledEvent::source_type.
enum class ScheduleSource : int { File = 0, RadioFavorite = 1 };
// Values of ScheduledEvent::repeat_type.
enum class ScheduleRepeat : int { Once = 0, Daily = 1, Weekly = 2, Weekdays = 3, Weekends = 4, Monthly = 5 };
// Values of ScheduledEvent::stop_action (used when duration > 0).
enum class ScheduleStopAction : int { StopBoth = 0, StopPlayback = 1, StopRecording = 2 };

struct ScheduledEvent {
  int id = 0;
  std::wstring name;
  int action = 0;  // a ScheduleAction; other values start nothing
  int source_type = 0;  // a ScheduleSource
  std::wstring source_path;  // file path, or the station's stream URL when saved
  int radio_station_id = 0;  // 0 for a file
  std::int64_t scheduled_time = 0;  // Unix seconds of the next firing
  int repeat_type = 0;  // a ScheduleRepeat
  bool enabled = true;
  std::int64_t last_run = 0;  // 0 = never
  int duration = 0;  // minutes; 0 = no timed stop
  int stop_action = 0;  // a ScheduleStopAction
  std::wstring display{};  // built by LoadScheduledEvents; empty from LoadDueScheduledEvents
};

struct SongHistoryEntry {
  int id = 0;
  std::wstring title;
  std::int64_t timestamp = 0;
};

struct RadioFavorite {
  int id = 0;
  std::wstring name;
  std::wstring url;
  std::int64_t created = 0;
  int sort_order = 0;  // 0 = not placed by hand
};

struct PodcastSubscription {
  int id = 0;
  std::wstring name;
  std::wstring feed_url;
  std::wstring image_url;  // empty when none
  std::int64_t last_updated = 0;
  int sort_order = 0;
};

// The list texts of the scheduler (English in both languages).
const wchar_t* ScheduleActionText(int action);  // "Play", "Record", "Play+Record", "Unknown"
const wchar_t* ScheduleRepeatText(int repeat);  // "Once", "Daily", ..., "Unknown"

namespace Database {

// Where Open puts the file: "<roaming>/Tallowbrine/Tallowbrine.db" for an
// installed copy (the folder created 0700), else "Tallowbrine.db" beside the
// executable. Native bytes, never converted through wide text.
std::string DatabasePath();

// Opens (creating when missing) the file in WAL journal mode, creates the
// tables and runs the migrations, and starts the writer. True when open
// (also when it already was); false with the connection closed after a
// failure. A write whose caller waits gives up on a lock another process
// holds after 250 ms, one answered later after 10 s; a song title that cannot
// be stored is dropped and logged.
bool Open();
// Lets the writer finish what is queued, for 1.5 s at most: a writer still
// held then is left to the process's end, and its writes are logged as lost.
void Close();
// The window's connection gives back its page cache (after a dialog read a
// long list through it). User-interface thread only.
void ReleaseMemory();
bool IsOpen();

// The result of a write (an insert's id, -1 on failure; 1 or 0 for others),
// given on the user-interface thread once the write is on the disk.
using Answer = std::function<void(int result)>;
// Runs the answers of writes that reached the disk; the writer posts
// MSG_DATABASE_ANSWERS to the main window for it.
void RunAnswers();
// Waits up to `ms` for every write made so far to reach the disk; true when
// they all did.
bool WaitForWrites(int ms);

// Unix seconds used for every "now"; tests replace it (nullptr restores the clock).
void SetClockForTesting(std::int64_t (*clock)());
// How long a waited-for write waits for a lock held elsewhere; 0 restores the 250 ms.
void SetWriteBusyTimeoutForTesting(int ms);
// The same for an answered or unanswered write; 0 restores the 10 s.
void SetLaterWriteBusyTimeoutForTesting(int ms);
// Called on the syncing thread before each sync (tests hold it there).
void SetBeforeSyncForTesting(void (*hook)());
// That "now": the scheduler fires and advances events by the same clock the
// due rule reads.
std::int64_t CurrentTime();

// Positions, keyed by the exact text of the playlist entry; saved without waiting.
void SavePosition(const std::wstring& path, double seconds);
double GetSavedPosition(const std::wstring& path);

int InsertBookmark(const std::wstring& path, double seconds);
// The key's insert: returns at once, `answer` hears the id (or -1).
void InsertBookmark(const std::wstring& path, double seconds, Answer answer);
bool DeleteBookmark(int id);
// Newest first; bookmarks of the same second newest id first.
std::vector<Bookmark> LoadBookmarks();
// The same rows without a copy of each: `Sized` first hears how many rows
// there are and how many bytes their paths hold, then `Row` each one, its
// path as stored (UTF-8). False when the query failed.
struct BookmarkReader {
  virtual ~BookmarkReader() = default;
  virtual void Sized(std::size_t rows, std::size_t pathBytes) = 0;
  virtual void Row(int id, std::string_view pathUtf8, double position, std::int64_t created) = 0;
};
bool ReadBookmarks(BookmarkReader& reader);
// A bookmark's display text, "<file name> @ <time>", added to `out`.
void AppendBookmarkDisplay(std::wstring& out, std::wstring_view path, double position);

// New favourites and subscriptions go to the end once the user has ordered
// the list by hand, else they sort alphabetically (sort_order 0).
int InsertRadioFavorite(const std::wstring& name, const std::wstring& url);
bool UpdateRadioFavorite(int id, const std::wstring& name, const std::wstring& url);
bool DeleteRadioFavorite(int id);
std::vector<RadioFavorite> LoadRadioFavorites();
// Numbers the list 1..N in one transaction: false, with nothing changed,
// when any step fails.
bool SaveRadioSortOrder(const std::vector<RadioFavorite>& ordered);
bool ResetRadioSortOrder();

// -1 also when the feed URL is already subscribed.
int InsertPodcastSubscription(const std::wstring& name, const std::wstring& feedUrl, const std::wstring& imageUrl);
bool TouchPodcastSubscription(int id);
bool DeletePodcastSubscription(int id);
std::vector<PodcastSubscription> LoadPodcastSubscriptions();
bool SavePodcastSortOrder(const std::vector<PodcastSubscription>& ordered);
bool ResetPodcastSortOrder();

// A new event that has never run: its id, last_run and display are not read.
int InsertScheduledEvent(const ScheduledEvent& event);
// The stored event of event.id takes its fields; last_run is left as it is.
bool UpdateScheduledEvent(const ScheduledEvent& event);
bool DeleteScheduledEvent(int id);
// By time, each with its display text.
std::vector<ScheduledEvent> LoadScheduledEvents();
// Enabled events whose time has come and that have not run since it was set.
std::vector<ScheduledEvent> LoadDueScheduledEvents();
bool SetScheduledEventEnabled(int id, bool enabled);
bool SetScheduledEventLastRun(int id, std::int64_t time);
bool SetScheduledEventTime(int id, std::int64_t time);

// Keeps the newest 100 titles; the same title twice in a row is stored once.
// Stored without waiting.
void AddSongToHistory(const std::wstring& title);
// Newest first, at most 100.
std::vector<SongHistoryEntry> LoadSongHistory();
void ClearSongHistory();

}  // namespace Database
