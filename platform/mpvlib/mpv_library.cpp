/*
 * Finds libmpv by trying each candidate name in the lib folder beside the executable, after
 * ownership and write-permission checks, and then through the system's own search, and fills the
 * function table with dlsym. The module handle and the table are file-level globals set only once
 * every required name has resolved, so a failed load leaves GetMpvApi null. The test seams swap
 * the names tried and reset those globals.
 */
#include "platform/mpvlib/mpv_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <type_traits>

#include "base/log.h"
#include "base/text.h"
#include "platform/desktop/folders.h"

namespace mpvlib {

// ResolveAll's set calls use the same indexes as this list, so moving a name here means moving its
// index there too.
const char* const kMpvFunctionNames[18] = {
    "mpv_create",           "mpv_initialize",      "mpv_destroy",          "mpv_terminate_destroy",
    "mpv_set_option",       "mpv_set_option_string", "mpv_command",        "mpv_command_async",
    "mpv_command_string",   "mpv_set_property",    "mpv_set_property_string", "mpv_get_property",
    "mpv_get_property_string", "mpv_observe_property", "mpv_wait_event",   "mpv_free",
    "mpv_free_node_contents", "mpv_error_string"};

namespace {

void* g_module = nullptr;
MpvApi g_api;
std::wstring g_load_error;
std::vector<std::string> g_names_override;

std::vector<std::string> CandidateNames() {
  if (!g_names_override.empty()) return g_names_override;
  return {"libmpv.so.2", "libmpv.so.1"};
}

// dlerror's text with the trailing line ends, blanks and full stops cut.
std::string LastDlError() {
  const char* e = dlerror();
  std::string text = e ? e : "";
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text.empty() ? std::string("unknown error") : text;
}

// dlopen with the outcome in the log, and the reason of a failure in `error`.
void* OpenLogged(const std::string& what, std::string* error) {
  // This clears any earlier error, so the text read after a failed dlopen belongs to this call.
  dlerror();
  // RTLD_NOW makes an unresolved dependency fail here rather than at a later call, and RTLD_LOCAL
  // keeps libmpv's symbols out of the global namespace.
  void* module = dlopen(what.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module) {
    LogLine("MPV", "  -> loaded OK");
    return module;
  }
  const std::string why = LastDlError();
  *error = "dlopen (\"" + what + "\") failed: " + why;
  LogFormat("MPV", "  -> failed: %s", why.c_str());
  return nullptr;
}

std::string ExecutableFolder() {
  const std::string exe = desktop::ExecutablePath();
  const std::size_t slash = exe.rfind('/');
  // The trailing slash is kept, so "/opt/app/player" gives "/opt/app/"; a path with no slash gives
  // empty, and the lib folder becomes the relative "lib".
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

// Only the user or root may be able to change what is loaded into the process.
bool OwnedAndClosed(const struct stat& st) {
  return (st.st_uid == 0 || st.st_uid == geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool SafeToLoad(const std::string& folder, const std::string& path) {
  struct stat st;
  // stat follows links, so a link placed in the lib folder is judged by its target's ownership and
  // mode.
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !OwnedAndClosed(st)) return false;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !OwnedAndClosed(st)) return false;
  // A link may lead elsewhere: the folder the file really lies in counts too.
  char real[PATH_MAX];
  if (!realpath(path.c_str(), real)) return false;
  std::string real_folder(real);
  // realpath gives an absolute path, so a slash is always found; "/usr/lib/libmpv.so.2" leaves
  // "/usr/lib/".
  real_folder.resize(real_folder.rfind('/') + 1);
  return stat(real_folder.c_str(), &st) == 0 && OwnedAndClosed(st);
}

void* TryLoadLibraryFromLibDir(std::string* error, const std::string& name) {
  const std::string folder = ExecutableFolder() + "lib";
  const std::string path = folder + "/" + name;
  LogFormat("MPV", "Trying dlopen: %s", path.c_str());
  // A missing file skips the ownership checks, and the bare search later tries the name.
  if (access(path.c_str(), F_OK) != 0) {
    LogLine("MPV", "  -> file not present at this path");
    *error = "File not found: " + path;
    return nullptr;
  }
  if (!SafeToLoad(folder, path)) {
    LogLine("MPV", "  -> refused: the folder or the file can be changed by other users");
    *error = "Refused \"" + path + "\": the folder or the file can be changed by other users";
    return nullptr;
  }
  return OpenLogged(path, error);
}

// A bare name goes through the system's search (LD_LIBRARY_PATH, the
// library cache, the system folders), never the current folder.
void* TryLoadLibraryBare(std::string* error, const std::string& name) {
  LogFormat("MPV", "Trying dlopen (bare): %s", name.c_str());
  return OpenLogged(name, error);
}

template <typename Fn>
bool Resolve(void* module, const char* name, Fn* slot, std::string* error) {
  dlerror();
  void* symbol = dlsym(module, name);
  if (!symbol) {
    *error = LastDlError();
    return false;
  }
  *slot = reinterpret_cast<Fn>(symbol);
  return true;
}

bool ResolveAll(void* module, MpvApi* api) {
  // Each name goes through a void* slot first; the table is filled only after all 18 resolved, so
  // a missing name leaves `api` untouched.
  void* slots[18] = {};
  std::string why;
  for (int i = 0; i < 18; ++i) {
    if (!Resolve(module, kMpvFunctionNames[i], &slots[i], &why)) {
      const std::string name = kMpvFunctionNames[i];
      g_load_error = Utf8ToWide("dlsym (\"" + name + "\") failed: " + why);
      LogLine("MPV", "dlsym (\"" + name + "\") failed: " + why);
      return false;
    }
  }
  // This casts a slot to the field's own function pointer type, which decltype takes from the
  // field.
  auto set = [&](auto& field, int i) { field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(slots[i]); };
  set(api->create, 0);
  set(api->initialize, 1);
  set(api->destroy, 2);
  set(api->terminate_destroy, 3);
  set(api->set_option, 4);
  set(api->set_option_string, 5);
  set(api->command, 6);
  set(api->command_async, 7);
  set(api->command_string, 8);
  set(api->set_property, 9);
  set(api->set_property_string, 10);
  set(api->get_property, 11);
  set(api->get_property_string, 12);
  set(api->observe_property, 13);
  set(api->wait_event, 14);
  set(api->free, 15);
  set(api->free_node_contents, 16);
  set(api->error_string, 17);
  void* wakeup = nullptr;
  // A failed lookup here is not reported, and the field stays null from MpvApi's initialiser.
  if (Resolve(module, "mpv_wakeup", &wakeup, &why)) api->wakeup = reinterpret_cast<decltype(api->wakeup)>(wakeup);
  return true;
}

}  // namespace

bool LoadMpvLibrary() {
  // After a success, a repeat call returns at once, without clearing the error or searching again.
  if (g_module) return true;
  g_load_error.clear();
  std::string last;
  void* module = nullptr;
  const std::vector<std::string> names = CandidateNames();
  // Every name is tried in the lib folder before any bare search, so a bundled libmpv.so.1 wins
  // over a system libmpv.so.2.
  for (const std::string& name : names) {
    if ((module = TryLoadLibraryFromLibDir(&last, name))) break;
  }
  if (!module) {
    for (const std::string& name : names) {
      if ((module = TryLoadLibraryBare(&last, name))) break;
    }
  }
  if (!module) {
    // `names` is never empty, because an empty override falls back to the defaults, so front() is
    // valid.
    g_load_error = Utf8ToWide(last.empty() ? names.front() + " not found" : last);
    LogWide("MPV", L"All load attempts failed. Last error: " + g_load_error);
    return false;
  }
  LogLine("MPV", "Library loaded, resolving exports...");
  MpvApi api;
  if (!ResolveAll(module, &api)) {
    // The module is closed when resolving fails, and g_module stays null, so the next call
    // searches again.
    dlclose(module);
    return false;
  }
  g_api = api;
  g_module = module;
  return true;
}

const MpvApi* GetMpvApi() { return g_module ? &g_api : nullptr; }

std::wstring GetMpvLoadError() { return g_load_error; }

void SetMpvLibraryNamesForTesting(const std::vector<std::string>& names) { g_names_override = names; }

void UnloadMpvLibraryForTesting() {
  if (g_module) dlclose(g_module);
  g_module = nullptr;
  // The table is reset too, so no pointer into the closed library stays reachable through g_api.
  g_api = MpvApi{};
  g_load_error.clear();
}

}  // namespace mpvlib
