/*
 * Loads FFmpeg, SDL and FluidSynth with dlopen on first request and fills the shared table g_media
 * with dlsym. Defining TB_MEDIA_LOADER before the header keeps its routing macros out, so
 * table.name in the resolve macros names the member instead of expanding into a g_media access.
 * Each library group is a Part: its sonames are opened in order, then every function of the group
 * is looked up across those handles, and any failure drops the whole group with one recorded
 * error. One mutex serialises the single load and every read of the parts' state.
 */
#define TB_MEDIA_LOADER
#include "platform/audiolib/media_libs.h"

#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "base/log.h"
#include "platform/audiolib/bass.h"

namespace audiolib {

MediaFunctions g_media;

namespace {

struct Part {
  const char* what;
  std::vector<std::string> sonames;
  bool loaded = false;
  std::string error;
};

// Allocated and never destroyed, so it can still be locked by calls made during static
// destruction.
std::mutex& g_load_mu = *new std::mutex;  // held for the whole load: a second caller waits
// Set before the load runs, so a failed load is not tried again in this process.
bool g_tried = false;
// Indexed by kFfmpeg, kSdl and kMidi; an empty entry keeps that part's built-in sonames.
std::string g_override[3];
Part g_parts[3] = {
    {"FFmpeg", {TB_SONAME_AVUTIL, TB_SONAME_SWRESAMPLE, TB_SONAME_AVCODEC, TB_SONAME_AVFORMAT}, false, {}},
    {"SDL", {TB_SONAME_SDL2}, false, {}},
    {"FluidSynth", {TB_SONAME_FLUIDSYNTH}, false, {}},
};
enum { kFfmpeg = 0, kSdl = 1, kMidi = 2 };

// Maps the group letter of TB_MEDIA_FUNCTIONS to a part; any letter other than F or S counts as
// MIDI.
int GroupIndex(char group) { return group == 'F' ? kFfmpeg : group == 'S' ? kSdl : kMidi; }

// Opens every library of a part, logged like the video library's load.
// They stay loaded for the life of the process.
std::vector<void*> OpenPart(Part& part) {
  std::vector<void*> handles;
  for (const std::string& name : part.sonames) {
    // Clears any earlier error, so the dlerror below reports this dlopen.
    dlerror();
    void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      const char* e = dlerror();
      part.error = "dlopen (\"" + name + "\") failed: " + (e ? e : "unknown error");
      LogLine("AUDIO", part.error);
      // One missing library empties the whole part's handle list, which marks the part unresolved
      // in LoadAll.
      return {};
    }
    handles.push_back(h);
  }
  return handles;
}

// The first handle that exports the name wins, so a function may live in any library of its part.
void* Find(const std::vector<void*>& handles, const char* name) {
  for (void* h : handles)
    if (void* sym = dlsym(h, name)) return sym;
  return nullptr;
}

void LoadAll() {
  // An override replaces the whole list with one name: for FFmpeg that single library must then
  // export every F function, or the part fails at dlsym.
  if (!g_override[kFfmpeg].empty()) g_parts[kFfmpeg].sonames = {g_override[kFfmpeg]};
  if (!g_override[kSdl].empty()) g_parts[kSdl].sonames = {g_override[kSdl]};
  if (!g_override[kMidi].empty()) g_parts[kMidi].sonames = {g_override[kMidi]};
  std::vector<void*> handles[3];
  for (int i = 0; i < 3; ++i) handles[i] = OpenPart(g_parts[i]);
  MediaFunctions table;
  // A part starts resolved only when every one of its libraries opened.
  bool resolved[3] = {!handles[0].empty(), !handles[1].empty(), !handles[2].empty()};
#define TB_MEDIA_RESOLVE(group, name)                                                                    \
  {                                                                                                      \
    const int part = GroupIndex(#group[0]);                                                              \
    if (resolved[part]) {                                                                                \
      table.name = reinterpret_cast<decltype(table.name)>(Find(handles[part], #name));                   \
      if (!table.name) {                                                                                 \
        resolved[part] = false;                                                                          \
        g_parts[part].error = std::string("dlsym (\"") + #name + "\") failed";                           \
        LogLine("AUDIO", g_parts[part].error);                                                           \
      }                                                                                                  \
    }                                                                                                    \
  }
  // Once a part has one missing symbol, its later lookups are skipped, so its error names the
  // first missing function only.
  TB_MEDIA_FUNCTIONS(TB_MEDIA_RESOLVE)
#undef TB_MEDIA_RESOLVE
  // A part with a missing function is left out whole: none of it is called.
#define TB_MEDIA_CLEAR(group, name) \
  if (!resolved[GroupIndex(#group[0])]) table.name = nullptr;
  TB_MEDIA_FUNCTIONS(TB_MEDIA_CLEAR)
#undef TB_MEDIA_CLEAR
  g_media = table;
  for (int i = 0; i < 3; ++i) {
    g_parts[i].loaded = resolved[i];
    if (resolved[i]) LogFormat("AUDIO", "%s loaded", g_parts[i].what);
  }
}

}  // namespace

bool LoadMediaLibraries() {
  std::lock_guard<std::mutex> lock(g_load_mu);
  if (!g_tried) {
    g_tried = true;
    LoadAll();
  }
  // Reports FFmpeg alone; SDL and FluidSynth have their own queries below.
  return g_parts[kFfmpeg].loaded;
}

bool SdlLoaded() {
  // Runs or waits for the load first; its lock is released on return, so taking the non-recursive
  // mutex again here does not deadlock.
  LoadMediaLibraries();
  std::lock_guard<std::mutex> lock(g_load_mu);
  return g_parts[kSdl].loaded;
}

bool FluidSynthLoaded() {
  LoadMediaLibraries();
  std::lock_guard<std::mutex> lock(g_load_mu);
  return g_parts[kMidi].loaded;
}

std::string MediaLoadError() {
  std::lock_guard<std::mutex> lock(g_load_mu);
  std::string all;
  for (const Part& p : g_parts)
    if (!p.error.empty()) all += (all.empty() ? "" : "; ") + p.error;
  return all;
}

void SetMediaLibraryNamesForTesting(const std::string& ffmpeg_avformat, const std::string& sdl,
                                    const std::string& fluidsynth) {
  // The overrides are read only by LoadAll, so a call after the first load changes nothing.
  std::lock_guard<std::mutex> lock(g_load_mu);
  g_override[kFfmpeg] = ffmpeg_avformat;
  g_override[kSdl] = sdl;
  g_override[kMidi] = fluidsynth;
}

}  // namespace audiolib

// C entry point that turns the FFmpeg result into TRUE or FALSE.
BOOL TB_LoadMediaLibraries() { return audiolib::LoadMediaLibraries() ? TRUE : FALSE; }
