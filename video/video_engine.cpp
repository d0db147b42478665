#include "video/video_engine.h"

#include <clocale>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/numbers.h"
#include "base/text.h"
#include "core/command_ids.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "platform/desktop/folders.h"
#include "platform/mpvlib/mpv_library.h"

namespace {

using mpvlib::MpvApi;

struct AspectRow {
  const char* value;
  const char* name;
};
constexpr AspectRow kAspects[] = {{"-1", "Auto"}, {"4:3", "4:3"}, {"16:9", "16:9"}, {"16:10", "16:10"}, {"2.35:1", "2.35:1"}};

// The reply id of an asynchronous screenshot; observed properties use 0.
constexpr std::uint64_t kScreenshotReply = 1;

const MpvApi* g_api = nullptr;
mpv_handle* g_player = nullptr;  // written only while the event thread does not run
std::thread g_thread;
std::atomic<bool> g_running{false};
int g_available = -1;  // -1: not asked yet
int g_aspect = 0;
std::vector<std::pair<std::string, std::string>> g_extra_options;

// Written by the event thread, read anywhere.
std::atomic<double> g_position{0.0};
std::atomic<double> g_duration{0.0};
std::atomic<bool> g_paused{true};
std::atomic<bool> g_idle{true};
std::atomic<bool> g_end_reached{false};
std::mutex g_title_mutex;
std::string g_title;

// Each load gets the next number before "loadfile"; the event thread tags its
// reports with the number current when the item started, so a report about
// an item the user has already left is ignored.
std::atomic<std::int64_t> g_load{0};
bool g_loaded_url = false;

// Items that loaded, counted by the event thread; failures in a row, by the
// user-interface thread.
std::atomic<std::int64_t> g_files_loaded{0};
std::int64_t g_loaded_at_failure = -1;
int g_failures_in_row = 0;
constexpr int kMaxFailuresInRow = 10;

void ResetReadings() {
  g_position = 0.0;
  g_duration = 0.0;
  g_paused = true;
  g_idle = true;
  g_end_reached = false;
  std::lock_guard<std::mutex> lock(g_title_mutex);
  g_title.clear();
}

int Command(std::initializer_list<const char*> args) {
  if (!g_player) return MPV_ERROR_UNINITIALIZED;
  std::vector<const char*> argv(args);
  argv.push_back(nullptr);
  return g_api->command(g_player, argv.data());
}

void SetFlag(const char* name, bool value) {
  if (!g_player) return;
  int flag = value ? 1 : 0;
  g_api->set_property(g_player, name, MPV_FORMAT_FLAG, &flag);
}

// A string property, freed the way libmpv asks; empty when absent.
std::string StringProperty(const char* name) {
  if (!g_player) return {};
  char* value = g_api->get_property_string(g_player, name);
  if (!value) return {};
  std::string text(value);
  g_api->free(value);
  return text;
}

void Speak(const char* key) { SpeakWString(Translate(key), true); }

// The track now chosen, by title, else by language; empty for none.
std::string CurrentTrackName(const char* kind) {
  const std::string base = std::string("current-tracks/") + kind;
  std::string name = StringProperty((base + "/title").c_str());
  if (name.empty()) name = StringProperty((base + "/lang").c_str());
  return name;
}

// Whether the entry that ended was the last of mpv's own playlist (one a
// playlist address expands to through the yt-dlp hook): only then is the
// item over for us. playlist-pos has already moved on when the event comes.
bool WasLastEntry(mpv_handle* player, std::int64_t entryId) {
  std::int64_t count = 0;
  if (g_api->get_property(player, "playlist-count", MPV_FORMAT_INT64, &count) < 0 || count <= 0) return true;
  const std::string last = "playlist/" + std::to_string(count - 1) + "/id";
  std::int64_t lastId = -1;
  if (g_api->get_property(player, last.c_str(), MPV_FORMAT_INT64, &lastId) < 0) return true;
  return lastId == entryId;
}

void VideoEventThreadProc(mpv_handle* player) {
  std::int64_t item = -1;       // the load the current item belongs to
  std::int64_t ended_item = -1;  // the load whose end was reported
  auto report = [&](WPARAM kind) { PostMainMessage(MSG_VIDEO_EVENT, kind, static_cast<LPARAM>(item)); };
  auto report_end = [&] {
    if (ended_item == item) return;
    ended_item = item;
    report(kVideoEnded);
  };
  while (g_running.load()) {
    mpv_event* event = g_api->wait_event(player, 0.1);
    if (!event || event->event_id == MPV_EVENT_NONE) continue;
    switch (event->event_id) {
      case MPV_EVENT_SHUTDOWN:
        g_running = false;
        break;
      case MPV_EVENT_START_FILE:
        item = g_load.load();
        break;
      case MPV_EVENT_FILE_LOADED:
        g_files_loaded.fetch_add(1);
        break;
      case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event->data);
        if (!end || !WasLastEntry(player, end->playlist_entry_id)) break;
        if (end->reason == MPV_END_FILE_REASON_EOF) report_end();
        // loadfile only queues the item: its failure arrives here.
        if (end->reason == MPV_END_FILE_REASON_ERROR && ended_item != item) {
          ended_item = item;
          report(kVideoLoadFailed);
        }
        break;
      }
      case MPV_EVENT_COMMAND_REPLY:
        if (event->reply_userdata == kScreenshotReply) {
          report(event->error >= 0 ? kVideoScreenshotSaved : kVideoScreenshotFailed);
        }
        break;
      case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* p = static_cast<const mpv_event_property*>(event->data);
        if (!p || !p->data) break;
        if (p->format == MPV_FORMAT_DOUBLE) {
          const double v = *static_cast<const double*>(p->data);
          if (std::strcmp(p->name, "time-pos") == 0) g_position = v;
          if (std::strcmp(p->name, "duration") == 0) g_duration = v;
        } else if (p->format == MPV_FORMAT_FLAG) {
          const bool v = *static_cast<const int*>(p->data) != 0;
          if (std::strcmp(p->name, "pause") == 0) g_paused = v;
          if (std::strcmp(p->name, "idle-active") == 0) g_idle = v;
          if (std::strcmp(p->name, "eof-reached") == 0) {
            g_end_reached = v;
            // keep-open holds the last frame: this, not END_FILE, is the end.
            if (v) report_end();
          }
        } else if (p->format == MPV_FORMAT_STRING && std::strcmp(p->name, "media-title") == 0) {
          std::lock_guard<std::mutex> lock(g_title_mutex);
          g_title = *static_cast<char* const*>(p->data);
        }
        break;
      }
      default:
        break;
    }
  }
}

bool IsNameChar(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' || c == L'-';
}

bool Load(const std::wstring& text, bool url) {
  if (!g_player) return false;
  g_loaded_url = url;
  g_end_reached = false;
  g_idle = false;
  g_load.fetch_add(1);
  const std::string utf8 = WideToUtf8(text);
  return Command({"loadfile", utf8.c_str()}) == 0;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> BuildVideoOptions(const VideoOptionInputs& in) {
  // The setting names one output driver; anything else would be read by mpv
  // as a list or a sub-option. Without a GPU, gpu renders in software, and
  // x11 is the last resort.
  std::wstring wanted = in.videoOutput;
  bool plain = !wanted.empty();
  for (wchar_t c : wanted) plain = plain && IsNameChar(c);
  std::string vo = plain ? WideToUtf8(wanted) : "gpu";
  if (vo != "gpu") vo += ",gpu";
  if (vo.find("x11") == std::string::npos) vo += ",x11";

  std::vector<std::pair<std::string, std::string>> options = {
      {"vo", vo},
      {"gpu-sw", "yes"},
      {"hwdec", in.hardwareDecoding ? "auto" : "no"},
      {"keep-open", "yes"},
      {"input-default-bindings", "no"},
      {"input-vo-keyboard", "no"},
      // The host window keeps the mouse: double click, the popup menu and
      // the cursor hiding of fullscreen are the main window's.
      {"input-cursor", "no"},
      {"cursor-autohide", "no"},
      {"osd-level", "1"},
      {"ytdl", "yes"},
  };
  if (!in.ytdlpPath.empty()) {
    // mpv splits key-value lists at commas; the %length% form keeps the path whole.
    std::string path = WideToUtf8(in.ytdlpPath);
    options.push_back({"script-opts", "ytdl_hook-ytdl_path=%" + std::to_string(path.size()) + "%" + path});
  }
  options.push_back({"cache", "yes"});
  options.push_back({"demuxer-max-bytes", "150MiB"});
  options.push_back({"sub-auto", "fuzzy"});
  options.push_back({"tls-verify", "yes"});
  options.push_back({"volume-max", "400"});
  if (!in.screenshotFolder.empty()) options.push_back({"screenshot-directory", in.screenshotFolder});
  return options;
}

bool IsVideoEngineAvailable() {
  if (g_available < 0) {
    g_available = mpvlib::LoadMpvLibrary() ? 1 : 0;
    g_api = mpvlib::GetMpvApi();
  }
  return g_available == 1;
}

bool IsVideoEngineRunning() { return g_player != nullptr; }

void SetVideoExtraOptionsForTesting(const std::vector<std::pair<std::string, std::string>>& options) {
  g_extra_options = options;
}

bool InitVideoEngine(std::int64_t windowId) {
  if (g_player) return true;
  if (!IsVideoEngineAvailable()) return false;
  VideoOptionInputs inputs;
  inputs.videoOutput = Settings.Video.VideoOutput;
  inputs.hardwareDecoding = Settings.Video.HardwareDecoding;
  inputs.ytdlpPath = GetYtdlpPathCopy();
  inputs.screenshotFolder = desktop::PicturesFolder();
  // libmpv refuses to start under a locale whose numbers are not C's.
  std::setlocale(LC_NUMERIC, "C");
  mpv_handle* player = g_api->create();
  if (!player) return false;
  if (windowId != 0) g_api->set_option(player, "wid", MPV_FORMAT_INT64, &windowId);
  for (const auto& [name, value] : BuildVideoOptions(inputs)) g_api->set_option_string(player, name.c_str(), value.c_str());
  for (const auto& [name, value] : g_extra_options) g_api->set_option_string(player, name.c_str(), value.c_str());
  if (g_api->initialize(player) < 0) {
    g_api->destroy(player);
    return false;
  }
  g_api->observe_property(player, 0, "time-pos", MPV_FORMAT_DOUBLE);
  g_api->observe_property(player, 0, "duration", MPV_FORMAT_DOUBLE);
  g_api->observe_property(player, 0, "pause", MPV_FORMAT_FLAG);
  g_api->observe_property(player, 0, "idle-active", MPV_FORMAT_FLAG);
  g_api->observe_property(player, 0, "eof-reached", MPV_FORMAT_FLAG);
  g_api->observe_property(player, 0, "media-title", MPV_FORMAT_STRING);
  ResetReadings();
  g_player = player;
  g_running = true;
  g_thread = std::thread(&VideoEventThreadProc, player);
  return true;
}

void ShutdownVideoEngine() {
  if (!g_player) return;
  g_running = false;
  if (g_api->wakeup) g_api->wakeup(g_player);
  // The player is destroyed only once the thread can no longer be inside mpv_wait_event.
  if (g_thread.joinable()) g_thread.join();
  g_api->terminate_destroy(g_player);
  g_player = nullptr;
  ResetReadings();
}

bool LoadVideoFile(const std::wstring& path) { return Load(path, false); }
bool LoadVideoUrl(const std::wstring& url) { return Load(url, true); }

void StopVideo() {
  if (!g_player) return;
  Command({"stop"});
  g_position = 0.0;
  g_duration = 0.0;
  g_idle = true;
}

void PauseVideo() { SetFlag("pause", true); }
void ResumeVideo() { SetFlag("pause", false); }
void TogglePauseVideo() { SetFlag("pause", !g_paused.load()); }

void SeekVideoRelative(double seconds) {
  const std::string s = FormatFixed(seconds, 1);
  Command({"seek", s.c_str(), "relative"});
}

void SeekVideoAbsolute(double seconds) {
  const std::string s = FormatFixed(seconds, 1);
  Command({"seek", s.c_str(), "absolute"});
}

void SetVideoVolume(float factor) {
  if (!g_player) return;
  double volume = static_cast<double>(factor) * 100.0;
  g_api->set_property(g_player, "volume", MPV_FORMAT_DOUBLE, &volume);
}

void SetVideoMute(bool muted) { SetFlag("mute", muted); }

void SetVideoAudioOnly(bool audioOnly) {
  if (g_player) g_api->set_property_string(g_player, "vid", audioOnly ? "no" : "auto");
}

double GetVideoPosition() { return g_position.load(); }
double GetVideoDuration() { return g_duration.load(); }
bool IsVideoPaused() { return g_player && g_paused.load() && !g_idle.load(); }
bool IsVideoPlaying() { return g_player && !g_paused.load() && !g_idle.load(); }

std::wstring GetVideoMediaTitle() {
  if (!g_player) return {};
  std::lock_guard<std::mutex> lock(g_title_mutex);
  return Utf8ToWide(g_title);
}

void CycleVideoAspect() {
  if (!g_player) return;
  g_aspect = (g_aspect + 1) % 5;
  g_api->set_property_string(g_player, "video-aspect-override", kAspects[g_aspect].value);
  SpeakWString(Translate("Aspect: ") + Utf8ToWide(kAspects[g_aspect].name), true);
}

void CycleVideoAudioTrack() {
  if (!g_player) return;
  Command({"cycle", "audio"});
  const std::string name = CurrentTrackName("audio");
  if (!name.empty()) SpeakWString(Translate("Audio: ") + Utf8ToWide(name), true);
}

void CycleVideoSubtitles() {
  if (!g_player) return;
  Command({"cycle", "sub"});
  const std::string name = CurrentTrackName("sub");
  if (name.empty()) {
    Speak("Subtitles off");
  } else {
    SpeakWString(Translate("Subtitle: ") + Utf8ToWide(name), true);
  }
}

void SelectVideoSubtitle(int) {
  if (!g_player) return;
  g_api->set_property_string(g_player, "sid", "no");
  Speak("Subtitles off");
}

bool LoadVideoSubtitle(const std::wstring& path) {
  if (!g_player) return false;
  const std::string utf8 = WideToUtf8(path);
  const bool ok = Command({"sub-add", utf8.c_str()}) == 0;
  Speak(ok ? "Subtitle loaded" : "Failed to load subtitle");
  return ok;
}

void TakeVideoScreenshot() {
  if (!g_player) return;
  // Writing the picture takes a while: the event thread reports how it went.
  const char* argv[] = {"screenshot", nullptr};
  if (g_api->command_async(g_player, kScreenshotReply, argv) < 0) Speak("Screenshot failed");
}

void OnVideoEventMessage(WPARAM kind, LPARAM load) {
  switch (kind) {
    case kVideoScreenshotSaved:
      Speak("Screenshot saved");
      return;
    case kVideoScreenshotFailed:
      Speak("Screenshot failed");
      return;
    default:
      break;
  }
  // A report about an item left since, or after the video engine let go, says nothing.
  if (load != g_load.load() || PlayerState.mode != kModeVideo) return;
  if (kind == kVideoLoadFailed) {
    // Failures in a row stop once every entry has had its chance (as many as
    // the audio engine tries), so a repeat mode cannot loop on them for ever.
    const std::int64_t loaded = g_files_loaded.load();
    if (loaded != g_loaded_at_failure) g_failures_in_row = 0;
    g_loaded_at_failure = loaded;
    Speak(g_loaded_url ? "Failed to load video URL" : "Failed to load video");
    if (++g_failures_in_row >= kMaxFailuresInRow) {
      g_failures_in_row = 0;
      PostMainMessage(WM_COMMAND, IDM_PLAYBACK_STOP, 0);
      return;
    }
  }
  // Whatever AutoAdvance says, the end of a video plays the next entry.
  PostMainMessage(WM_COMMAND, IDM_PLAYBACK_NEXT, 0);
}
