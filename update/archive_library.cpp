/*
 * Loads the archive library on first use and hands out its function table. LoadArchiveLibrary
 * holds the mutex, runs Load once, and caches either the table or the error text.
 * SetArchiveLibraryNameForTesting swaps the soname and clears that cache, so the next call loads
 * again.
 */
#include "update/archive_library.h"

#include <iterator>
#include <mutex>

#include "base/log.h"
#include "base/shared_library.h"

namespace {

// The mutex is never freed, so it stays usable during static destruction.
std::mutex& g_mu = *new std::mutex;  // held for the whole load
bool g_tried = false;
ArchiveFunctions g_table;
bool g_loaded = false;
std::string g_error;
std::string g_name_override;

void Load() {
  const std::string name = g_name_override.empty() ? std::string(TB_SONAME_ARCHIVE) : g_name_override;
  LogFormat("UPDATE", "Trying dlopen (bare): %s", name.c_str());
  ArchiveFunctions table;
  const LibrarySymbol symbols[] = {TB_ARCHIVE_FUNCTIONS(TB_LIBRARY_ENTRY)};
  if (!OpenLibrarySymbols(name.c_str(), symbols, std::size(symbols), "UPDATE", &g_error)) return;
  // The global table is filled only after every symbol was found.
  g_table = table;
  g_loaded = true;
  LogLine("UPDATE", "  -> loaded OK");
}

}  // namespace

const ArchiveFunctions* LoadArchiveLibrary(std::string* error) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!g_tried) {
    g_tried = true;
    Load();
  }
  if (g_loaded) return &g_table;
  if (error) *error = g_error;
  return nullptr;
}

void SetArchiveLibraryNameForTesting(const std::string& soname) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_name_override = soname;
  g_tried = false;
  g_loaded = false;
  g_error.clear();
}
