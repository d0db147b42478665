// Library state: errors, handles, configuration, devices, start and stop, add-ons.
#include "platform/audiolib/media_libs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <set>

#include "base/text.h"
#include "platform/audiolib/internal.h"
#include "platform/audiolib/source_net.h"

namespace audiolib {

namespace {

// Each thread keeps its own last error, so BASS_ErrorGetCode reports what the calling thread's
// last call set, not another thread's.
thread_local int t_error = BASS_OK;

// ---- handle table: index in the low 20 bits, generation (1..4095) above ----
constexpr uint32_t kIndexBits = 20;
// A handle packs the generation above the index: generation 3 in slot 5 gives (3 << 20) | 5 =
// 3145733, and the mask recovers the 5.
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;

// The generation changes each time the slot is filled, so an old handle to the same index stops
// matching; a free slot holds no object.
struct Slot {
  uint32_t generation = 0;
  std::shared_ptr<Object> object;
};

// The library's tables live as long as the process (never destroyed): its
// threads may still run while a program that did not call BASS_Free exits.
std::mutex& g_table_mu = *new std::mutex;
// RegisterObject never hands out index 0: new slots start at size 1, and free slots only come from
// indices already handed out.
std::vector<Slot>& g_slots = *new std::vector<Slot>(1);  // slot 0 is never used
std::deque<uint32_t>& g_free_slots = *new std::deque<uint32_t>;

// ---- configuration ----
std::mutex& g_config_mu = *new std::mutex;
// Every option BASS_SetConfig accepts has a default here, so BASS_GetConfig fails only for options
// SetConfig would also reject.
std::map<DWORD, DWORD>& g_config = *new std::map<DWORD, DWORD>{
    {BASS_CONFIG_BUFFER, 500},       {BASS_CONFIG_UPDATEPERIOD, 100}, {BASS_CONFIG_CURVE_VOL, 0},
    {BASS_CONFIG_NET_TIMEOUT, 5000}, {BASS_CONFIG_NET_BUFFER, 5000},  {BASS_CONFIG_NET_PREBUF, 75},
    {BASS_CONFIG_MIDI_VOICES, 128},  {TB_CONFIG_NOSOUND_UNPACED, 0}, {BASS_CONFIG_SRC, 1},
    {TB_CONFIG_IDLE_CLOSE_MS, 2000},
};
// g_has_agent tells a null agent apart from an empty one; these four fields are guarded by
// g_config_mu.
std::string& g_net_agent = *new std::string;
bool g_has_agent = false;
std::vector<DeviceEntry>& g_fake_devices = *new std::vector<DeviceEntry>;
bool g_fake_active = false;

std::mutex& g_state_mu = *new std::mutex;
bool g_initialised = false;
// -1 is the default device, 0 is no sound, and 1 and up index ListDevices.
int g_device = -1;

// Device names live as long as the process: callers keep the pointers.
std::mutex& g_names_mu = *new std::mutex;
std::set<std::string>& g_names = *new std::set<std::string>;
// std::set nodes never move, so the returned pointer stays valid after later inserts; equal
// strings share one entry.
const char* Intern(const std::string& s) {
  std::lock_guard<std::mutex> lock(g_names_mu);
  return g_names.insert(s).first->c_str();
}

std::string& g_sdl_audio_error = *new std::string;  // set once, by EnsureSdlAudio

// The init runs at most once per process: if SDL fails to load or to start audio, every later call
// returns false at once and g_sdl_audio_error keeps the first reason.
bool EnsureSdlAudio() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    if (!SdlLoaded()) {
      g_sdl_audio_error = "the SDL library could not be loaded";
      return;
    }
    ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!ok) g_sdl_audio_error = SDL_GetError() ? SDL_GetError() : "";
  });
  return ok;
}

// Why the last init found no output (under g_state_mu).
bool g_output_failed = false;
std::string& g_output_drivers = *new std::string;
std::string& g_output_reason = *new std::string;

// The drivers SDL tries: the one (or the list) SDL_AUDIODRIVER names, else
// every driver it has but the silent ones, which it uses only when named.
std::string DriversTried() {
  // A named driver or list is returned as SDL_AUDIODRIVER gives it, not checked against SDL's
  // drivers.
  if (const char* named = std::getenv("SDL_AUDIODRIVER"); named && *named) return named;
  if (!SdlLoaded()) return "SDL";
  std::string all;
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
    const char* name = SDL_GetAudioDriver(i);
    if (!name || !std::strcmp(name, "dummy") || !std::strcmp(name, "disk")) continue;
    if (!all.empty()) all += ", ";
    all += name;
  }
  return all;
}

// Callers hold g_state_mu; TB_GetOutputFailure reads these fields under that lock.
void NoteOutputFailure(const std::string& drivers, const std::string& reason) {
  g_output_failed = true;
  g_output_drivers = drivers;
  g_output_reason = reason;
}

}  // namespace

void SetError(int code) { t_error = code; }

std::string ArgText(const void* text, DWORD flags) {
  if (!text) return {};
  if (!(flags & BASS_UNICODE)) return static_cast<const char*>(text);
  return WideToUtf8(static_cast<const wchar_t*>(text));
}

// Handles 0 mean failure, which happens only when the table is at its 2^20 index limit with no
// free slot.
uint32_t RegisterObject(const std::shared_ptr<Object>& object) {
  std::lock_guard<std::mutex> lock(g_table_mu);
  uint32_t index;
  // Reuse slots only once a few are free, so a stale handle is not matched
  // by the very next object.
  if (g_free_slots.size() > 64 || g_slots.size() > kIndexMask) {
    // Reached with no free slots only when the table is full, since the first test needs more than
    // 64 free slots or a full table.
    if (g_free_slots.empty()) return 0;
    index = g_free_slots.front();
    g_free_slots.pop_front();
  } else {
    index = static_cast<uint32_t>(g_slots.size());
    g_slots.emplace_back();
  }
  Slot& slot = g_slots[index];
  // The generation cycles 1 to 4095 and never becomes 0: 4095 % 4095 + 1 = 1.
  slot.generation = slot.generation % 4095 + 1;
  slot.object = object;
  object->handle = (slot.generation << kIndexBits) | index;
  return object->handle;
}

std::shared_ptr<Object> LookupObject(uint32_t handle, Kind kind) {
  std::lock_guard<std::mutex> lock(g_table_mu);
  const uint32_t index = handle & kIndexMask;
  if (handle == 0 || index >= g_slots.size()) return nullptr;
  const Slot& slot = g_slots[index];
  // A live handle asked for as the wrong kind is treated as unknown and returns null.
  if (!slot.object || slot.generation != (handle >> kIndexBits) || slot.object->kind != kind) return nullptr;
  return slot.object;
}

void UnregisterObject(uint32_t handle) {
  // Declared before the lock_guard, so it is destroyed after the lock is released and the object's
  // destructor runs without g_table_mu held.
  std::shared_ptr<Object> doomed;  // released outside the lock
  std::lock_guard<std::mutex> lock(g_table_mu);
  const uint32_t index = handle & kIndexMask;
  if (handle == 0 || index >= g_slots.size()) return;
  Slot& slot = g_slots[index];
  if (!slot.object || slot.generation != (handle >> kIndexBits)) return;
  doomed = std::move(slot.object);
  // Freed indices queue in order, so the oldest is reused first once more than 64 wait.
  g_free_slots.push_back(index);
}

bool IsInitialised() {
  std::lock_guard<std::mutex> lock(g_state_mu);
  return g_initialised;
}

DWORD ConfigValue(DWORD option) {
  std::lock_guard<std::mutex> lock(g_config_mu);
  auto it = g_config.find(option);
  return it == g_config.end() ? 0 : it->second;
}

bool FakeDevicesActive() {
  std::lock_guard<std::mutex> lock(g_config_mu);
  return g_fake_active;
}

std::vector<DeviceEntry> ListDevices() {
  {
    std::lock_guard<std::mutex> lock(g_config_mu);
    // A fake list, once set, replaces SDL's devices entirely, even when it is empty.
    if (g_fake_active) return g_fake_devices;
  }
  std::vector<DeviceEntry> out;
  if (!EnsureSdlAudio()) return out;
  const int n = SDL_GetNumAudioDevices(0);
  std::string default_name;
  char* name = nullptr;
  SDL_AudioSpec spec;
  // Not every SDL backend can tell its default (ALSA and dummy cannot): then
  // no device carries the default mark.
  if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name) {
    default_name = name;
    SDL_free(name);
  }
  for (int i = 0; i < n; ++i) {
    const char* dn = SDL_GetAudioDeviceName(i, 0);
    DeviceEntry e;
    e.name = dn ? dn : "";
    // The default is matched by name, so two devices with the default's name are both marked.
    e.is_default = !default_name.empty() && e.name == default_name;
    out.push_back(e);
  }
  return out;
}

}  // namespace audiolib

using namespace audiolib;

int BASS_ErrorGetCode() { return t_error; }

BOOL BASS_SetConfig(DWORD option, DWORD value) {
  switch (option) {
    // Out-of-range values are clamped, not rejected: a buffer of 3 becomes 10 and one of 9000
    // becomes 5000.
    case BASS_CONFIG_BUFFER: value = std::clamp<DWORD>(value, 10, 5000); break;
    case BASS_CONFIG_UPDATEPERIOD: value = std::clamp<DWORD>(value, 5, 100); break;
    case BASS_CONFIG_CURVE_VOL: value = value ? 1 : 0; break;
    case BASS_CONFIG_MIDI_VOICES: value = std::clamp<DWORD>(value, 1, 65535); break;
    case BASS_CONFIG_NET_PREBUF: value = std::min<DWORD>(value, 100); break;
    case BASS_CONFIG_SRC: value = std::min<DWORD>(value, 3); break;
    case BASS_CONFIG_NET_TIMEOUT:
    case BASS_CONFIG_NET_BUFFER:
    case TB_CONFIG_NOSOUND_UNPACED: break;
    case TB_CONFIG_IDLE_CLOSE_MS: value = std::min<DWORD>(value, 600000); break;
    // Any option outside this list is refused and nothing is stored.
    default: return Fail(BASS_ERROR_ILLTYPE, FALSE);
  }
  std::lock_guard<std::mutex> lock(g_config_mu);
  g_config[option] = value;
  return Ok();
}

DWORD BASS_GetConfig(DWORD option) {
  std::lock_guard<std::mutex> lock(g_config_mu);
  auto it = g_config.find(option);
  if (it == g_config.end()) return Fail(BASS_ERROR_ILLTYPE, static_cast<DWORD>(-1));
  SetError(BASS_OK);
  return it->second;
}

BOOL BASS_SetConfigPtr(DWORD option, const void* value) {
  std::lock_guard<std::mutex> lock(g_config_mu);
  if (option == BASS_CONFIG_NET_AGENT) {
    // Passing null clears the agent, so BASS_GetConfigPtr then returns null instead of an empty
    // string.
    g_has_agent = value != nullptr;
    g_net_agent = value ? static_cast<const char*>(value) : "";
    return Ok();
  }
  if (option == TB_CONFIG_FAKE_DEVICES) {
    g_fake_devices.clear();
    g_fake_active = value != nullptr;
    if (value) {
      // The text is one device per line, a leading '*' marking the default: "*Speakers\nHeadset\n"
      // gives Speakers (default) and Headset; empty lines are skipped.
      std::string all = static_cast<const char*>(value);
      size_t start = 0;
      // Looping while start <= size keeps a last line with no newline; after a trailing newline
      // start reaches size + 1 and the loop ends.
      while (start <= all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        if (!line.empty()) {
          DeviceEntry e;
          if (line[0] == '*') {
            e.is_default = true;
            line.erase(0, 1);
          }
          e.name = line;
          g_fake_devices.push_back(e);
        }
        start = end + 1;
      }
    }
    return Ok();
  }
  return Fail(BASS_ERROR_ILLTYPE, FALSE);
}

const void* BASS_GetConfigPtr(DWORD option) {
  std::lock_guard<std::mutex> lock(g_config_mu);
  if (option == BASS_CONFIG_NET_AGENT) {
    SetError(BASS_OK);
    // The interned copy stays valid even after the agent is later changed.
    return g_has_agent ? Intern(g_net_agent) : nullptr;
  }
  return Fail(BASS_ERROR_ILLTYPE, static_cast<const void*>(nullptr));
}

BOOL BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info) {
  if (!info) return Fail(BASS_ERROR_ILLPARAM, FALSE);
  // -2 matches no device, so nothing is marked as initialised while the library is not running.
  int current = -2;
  {
    std::lock_guard<std::mutex> lock(g_state_mu);
    if (g_initialised) current = g_device;
  }
  // Device 0 is always present and needs neither SDL nor the fake list.
  if (device == 0) {
    info->name = Intern("No sound");
    info->driver = Intern("");
    info->flags = BASS_DEVICE_ENABLED | (current == 0 ? DWORD{BASS_DEVICE_INIT} : DWORD{0});
    return Ok();
  }
  const std::vector<DeviceEntry> devices = ListDevices();
  // Device numbers are one-based: device 1 reads entry 0, and device == size is the last valid
  // one.
  if (device > devices.size()) return Fail(BASS_ERROR_DEVICE, FALSE);
  const DeviceEntry& e = devices[device - 1];
  info->name = Intern(e.name);
  info->driver = Intern(FakeDevicesActive() ? "fake" : (SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : ""));
  info->flags = BASS_DEVICE_ENABLED | (e.is_default ? DWORD{BASS_DEVICE_DEFAULT} : DWORD{0});
  // When started on device -1, the device marked default is reported as the initialised one.
  if (current == static_cast<int>(device) || (current == -1 && e.is_default)) info->flags |= BASS_DEVICE_INIT;
  return Ok();
}

DWORD BASS_GetDevice() {
  std::lock_guard<std::mutex> lock(g_state_mu);
  if (!g_initialised) return Fail(BASS_ERROR_INIT, static_cast<DWORD>(-1));
  SetError(BASS_OK);
  return static_cast<DWORD>(g_device);
}

// g_state_mu is held for the whole init, so a second concurrent call waits and then gets
// BASS_ERROR_ALREADY.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid) {
  std::lock_guard<std::mutex> lock(g_state_mu);
  if (g_initialised) return Fail(BASS_ERROR_ALREADY, FALSE);
  if (device < -1) return Fail(BASS_ERROR_DEVICE, FALSE);
  if (device > 0) {
    if (static_cast<size_t>(device) > ListDevices().size()) return Fail(BASS_ERROR_DEVICE, FALSE);
  }
  // Loaded here when nothing loaded them before (the program starts that on
  // a background thread once its window is up).
  g_output_failed = false;
  if (!LoadMediaLibraries()) return Fail(BASS_ERROR_DRIVER, FALSE);
  // The no-sound device and fake devices open without SDL audio, so an SDL failure is not fatal
  // for them.
  if (device != 0 && !FakeDevicesActive() && !EnsureSdlAudio()) {
    NoteOutputFailure(DriversTried(), g_sdl_audio_error);
    return Fail(BASS_ERROR_DRIVER, FALSE);
  }
  // FFmpeg's own messages would only reach stderr; failures are error codes here.
  av_log_set_level(AV_LOG_QUIET);
  // A frequency of 0 opens the output at 44100 Hz.
  if (!OutputOpen(device, freq ? freq : 44100)) {
    if (device != 0 && !FakeDevicesActive()) {
      const char* driver = SDL_GetCurrentAudioDriver();
      const char* why = SDL_GetError();
      NoteOutputFailure(driver ? driver : DriversTried(), why ? why : "");
    }
    // Returns FALSE without setting an error code here.
    return FALSE;
  }
  StartNotifier();
  // The state is marked initialised only after output and notifier are up, so a failed init leaves
  // BASS_GetDevice failing.
  g_initialised = true;
  g_device = device;
  return Ok();
}

BOOL TB_GetOutputFailure(const char** drivers, const char** reason) {
  std::lock_guard<std::mutex> lock(g_state_mu);
  // With no recorded failure both strings are empty, never null.
  if (drivers) *drivers = Intern(g_output_failed ? g_output_drivers : std::string());
  if (reason) *reason = Intern(g_output_failed ? g_output_reason : std::string());
  return g_output_failed ? TRUE : FALSE;
}

BOOL BASS_Free() {
  {
    std::lock_guard<std::mutex> lock(g_state_mu);
    if (!g_initialised) return Fail(BASS_ERROR_INIT, FALSE);
    // Cleared first under the lock, so a concurrent BASS_Free gets BASS_ERROR_INIT while this one
    // tears down outside the lock.
    g_initialised = false;
  }
  AbortUrlOpens();
  AbortFileOpens();
  FreeAllChannels();
  OutputClose();
  StopNotifier();
  return Ok();
}

// ---- add-ons: each name stands for a format family ----
namespace {

struct Plugin : Object {
  Plugin() : Object(Kind::Plugin) {}
  std::string family;
};

std::mutex g_plugin_mu;
// Maps each normalised family name to its plugin handle, guarded by g_plugin_mu.
std::map<std::string, uint32_t> g_plugins;

bool HasDecoder(const char* name) { return LoadMediaLibraries() && avcodec_find_decoder_by_name(name) != nullptr; }
bool HasDemuxer(const char* name) { return LoadMediaLibraries() && av_find_input_format(name) != nullptr; }

// nullopt-like: -1 unknown family, 0 missing, 1 present.
int FamilyPresent(const std::string& family) {
  if (family == "bassflac") return HasDecoder("flac") && HasDemuxer("flac");
  if (family == "bassopus") return HasDecoder("opus") && HasDemuxer("ogg");
  if (family == "basswma") return HasDecoder("wmav2") && HasDemuxer("asf");
  if (family == "basswv") return HasDecoder("wavpack") && HasDemuxer("wv");
  if (family == "bassape") return HasDecoder("ape") && HasDemuxer("ape");
  if (family == "bassalac") return HasDecoder("alac") && HasDemuxer("mov");
  if (family == "bassmidi") return FluidSynthLoaded() ? 1 : 0;
  if (family == "bassdsd") return HasDecoder("dsd_lsbf") && HasDemuxer("dsf") && HasDemuxer("iff");
  if (family == "basshls") return HasDemuxer("hls");
  if (family == "bassmix") return 1;  // mixing is the layer's own
  if (family == "bass_aac") return HasDecoder("aac") && HasDemuxer("mov") && HasDemuxer("aac");
  if (family == "basscd") return 0;  // CD tracks are not supported on this system
  return -1;
}

}  // namespace

HPLUGIN BASS_PluginLoad(const void* file, DWORD flags) {
  // Names are normalised by dropping the directory, lowercasing, dropping one extension and a
  // leading "lib": "/opt/LibBassFlac.so" becomes "bassflac".
  std::string name = ArgText(file, flags);
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* ext : {".dll", ".so", ".dylib"}) {
    const size_t n = std::strlen(ext);
    if (name.size() > n && name.compare(name.size() - n, n, ext) == 0) {
      name.resize(name.size() - n);
      break;
    }
  }
  if (name.rfind("lib", 0) == 0) name.erase(0, 3);
  const int present = FamilyPresent(name);
  // An unknown family reads as a file that cannot be opened; a known one whose codecs are missing
  // reads as a bad format.
  if (present < 0) return Fail(BASS_ERROR_FILEOPEN, 0u);
  if (present == 0) return Fail(BASS_ERROR_FORMAT, 0u);
  std::lock_guard<std::mutex> lock(g_plugin_mu);
  auto it = g_plugins.find(name);
  // A repeat load sets BASS_ERROR_ALREADY but still returns the handle from the first load.
  if (it != g_plugins.end()) return Fail(BASS_ERROR_ALREADY, it->second);
  auto plugin = std::make_shared<Plugin>();
  plugin->family = name;
  const uint32_t h = RegisterObject(plugin);
  g_plugins[name] = h;
  SetError(BASS_OK);
  return h;
}
