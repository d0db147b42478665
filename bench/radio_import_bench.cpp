// Importing a 1,000-entry PLS into the favourites, which holds the radio
// dialog while it runs. Goal: under 1 s. Beside it in the same run, the peer:
// 1,000 single inserts of the same rows into a fresh SQLite file with the
// library alone (the ratio is what to read on a busy machine).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "base/text.h"
#include "core/database.h"
#include "online/radio_favorites.h"
#include "platform/desktop/folders.h"

namespace {

// Both benchmarks use this count, so the import and its peer handle the same rows, numbered 1 to
// 1000.
constexpr int kEntries = 1000;

// Made once per process and reused by every benchmark; it falls back to /tmp when mkdtemp fails.
std::string Folder() {
  static std::string folder = [] {
    char tmpl[] = "/tmp/tb-radio-bench-XXXXXX";
    const char* made = mkdtemp(tmpl);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

// Rewrites the file on each call (trunc), with keys File1..File1000 and Title1..Title1000 matching
// NumberOfEntries.
std::string PlsFile() {
  const std::string path = Folder() + "/stations.pls";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "[playlist]\nNumberOfEntries=" << kEntries << "\n";
  for (int i = 1; i <= kEntries; ++i) {
    out << "File" << i << "=http://radio.test/stream" << i << "\nTitle" << i << "=Station " << i << "\n";
  }
  out << "Version=2\n";
  return path;
}

// Closing first lets the database files be deleted; the executable path is set before DatabasePath
// is asked. Removing the -wal, -shm and -journal files too means no rows from an earlier iteration
// survive.
void FreshDatabase() {
  Database::Close();
  desktop::SetExecutablePathForTesting(Folder() + "/tallowbrine");
  const std::string db = Database::DatabasePath();
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((db + suffix).c_str());
  Database::Open();
}

// The reset and the dialog's construction run with timing paused, so only ImportRadioFavorites is
// timed. "stored" is read after the loop: the count left by the last iteration.
void BM_ImportPls1000(benchmark::State& state) {
  const std::wstring pls = Utf8ToWide(PlsFile());
  for (auto _ : state) {
    state.PauseTiming();
    FreshDatabase();
    RadioDialogState dialog;
    state.ResumeTiming();
    benchmark::DoNotOptimize(ImportRadioFavorites(dialog, pls));
  }
  state.counters["stored"] = static_cast<double>(Database::LoadRadioFavorites().size());
  Database::Close();
}
BENCHMARK(BM_ImportPls1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// No BEGIN is issued, so each of the 1000 inserts commits on its own. Opening, the schema and the
// prepare are untimed.
void BM_PeerSqliteSingleInserts1000(benchmark::State& state) {
  const std::string path = Folder() + "/peer.db";
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((path + suffix).c_str());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE f(id INTEGER PRIMARY KEY, name TEXT, url TEXT, sort INTEGER)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO f(name, url, sort) VALUES(?, ?, ?)", -1, &insert, nullptr);
    state.ResumeTiming();
    for (int i = 1; i <= kEntries; ++i) {
      const std::string name = "Station " + std::to_string(i);
      const std::string url = "http://radio.test/stream" + std::to_string(i);
      // SQLITE_TRANSIENT makes SQLite copy the text, since name and url end with each pass of the
      // loop.
      sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, url.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 3, i);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    // Finalizing and closing are kept out of the timing as well.
    state.PauseTiming();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PeerSqliteSingleInserts1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
