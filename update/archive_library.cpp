#include "update/archive_library.h"

#include <dlfcn.h>

#include <mutex>

#include "base/log.h"

namespace {

std::mutex& g_mu = *new std::mutex;  // held for the whole load
bool g_tried = false;
ArchiveFunctions g_table;
bool g_loaded = false;
std::string g_error;
std::string g_name_override;

void Load() {
  const std::string name = g_name_override.empty() ? std::string(TB_SONAME_ARCHIVE) : g_name_override;
  LogFormat("UPDATE", "Trying dlopen (bare): %s", name.c_str());
  dlerror();
  // Stays loaded for the life of the process.
  void* module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* e = dlerror();
    g_error = "dlopen (\"" + name + "\") failed: " + (e ? e : "unknown error");
    LogLine("UPDATE", "  -> " + g_error);
    return;
  }
  ArchiveFunctions table;
#define TB_ARCHIVE_RESOLVE(name)                                                          \
  table.name = reinterpret_cast<decltype(table.name)>(dlsym(module, #name));               \
  if (!table.name) {                                                                      \
    g_error = std::string("dlsym (\"") + #name + "\") failed";                            \
    LogLine("UPDATE", "  -> " + g_error);                                                 \
    return;                                                                               \
  }
  TB_ARCHIVE_FUNCTIONS(TB_ARCHIVE_RESOLVE)
#undef TB_ARCHIVE_RESOLVE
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
