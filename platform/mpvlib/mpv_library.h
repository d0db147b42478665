// libmpv, loaded at run time: the program runs as an audio player without it.
// The first call of LoadMpvLibrary looks for it, resolves the functions the
// video engine calls, and the library stays loaded until the process ends.
// User-interface thread; once loaded, the function table may be used from
// any thread (libmpv's client API is thread-safe).
#pragma once

#include <mpv/client.h>

#include <string>
#include <vector>

namespace mpvlib {

struct MpvApi {
  decltype(&::mpv_create) create = nullptr;
  decltype(&::mpv_initialize) initialize = nullptr;
  decltype(&::mpv_destroy) destroy = nullptr;
  decltype(&::mpv_terminate_destroy) terminate_destroy = nullptr;
  decltype(&::mpv_set_option) set_option = nullptr;
  decltype(&::mpv_set_option_string) set_option_string = nullptr;
  decltype(&::mpv_command) command = nullptr;
  decltype(&::mpv_command_async) command_async = nullptr;
  decltype(&::mpv_command_string) command_string = nullptr;
  decltype(&::mpv_set_property) set_property = nullptr;
  decltype(&::mpv_set_property_string) set_property_string = nullptr;
  decltype(&::mpv_get_property) get_property = nullptr;
  decltype(&::mpv_get_property_string) get_property_string = nullptr;
  decltype(&::mpv_observe_property) observe_property = nullptr;
  decltype(&::mpv_wait_event) wait_event = nullptr;
  decltype(&::mpv_free) free = nullptr;
  decltype(&::mpv_free_node_contents) free_node_contents = nullptr;
  decltype(&::mpv_error_string) error_string = nullptr;
  // Not required: without it the event thread notices a shutdown at its
  // next wait time-out instead of at once.
  decltype(&::mpv_wakeup) wakeup = nullptr;
};

// True when the library is loaded and every required function resolved;
// true at once when it already is.
bool LoadMpvLibrary();
// The resolved functions; null while the library is not loaded.
const MpvApi* GetMpvApi();
// Why the last load failed; empty after a load that succeeded.
std::wstring GetMpvLoadError();

// The required names in the order they are resolved.
extern const char* const kMpvFunctionNames[18];

// Test seams. The names tried, in place of libmpv.so.2 and libmpv.so.1 (an
// empty list restores them); and forgetting the loaded library so the next
// LoadMpvLibrary searches again.
void SetMpvLibraryNamesForTesting(const std::vector<std::string>& names);
void UnloadMpvLibraryForTesting();

}  // namespace mpvlib
