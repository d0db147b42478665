#include "video/video_engine.h"

#include <clocale>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/numbers.h"
#include "base/text.h"
#include "core/command_ids.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/process.h"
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

// The engine's whole state, one record for the process.
struct VideoEngineRecord {
  const MpvApi* api = nullptr;
  mpv_handle* player = nullptr;  // written only while the event thread does not run
  std::thread thread;
  std::atomic<bool> running{false};
  bool left_running = false;  // a shutdown that did not end in time
  int available = -1;  // -1: not asked yet
  int aspect = 0;
  std::vector<std::pair<std::string, std::string>> extra_options;

  // Written by the event thread, read anywhere.
  std::atomic<double> position{0.0};
  std::atomic<double> duration{0.0};
  std::atomic<bool> paused{true};
  std::atomic<bool> idle{true};
  std::atomic<bool> end_reached{false};
  std::mutex title_mutex;
  std::string title;

  // Each load gets the next number before "loadfile"; the event thread tags
  // its reports with the number current when the item started, so a report
  // about an item the user has already left is ignored.
  std::atomic<std::int64_t> load{0};
  bool loaded_url = false;
  // What the last load asked for, for the log's line about its failure (under title_mutex).
  std::string loaded_item;

  // Items that loaded, counted by the event thread; failures in a row, by
  // the user-interface thread.
  std::atomic<std::int64_t> files_loaded{0};
  std::int64_t loaded_at_failure = -1;
  int failures_in_row = 0;

  // Seeks (and track changes, which may seek) asked for on the
  // user-interface thread. A seek of the player's own is keep-open's search
  // for a last frame to show: the item ended before any picture of it was shown.
  std::atomic<std::int64_t> seeks_asked{0};

  // Asked before a failed item moves the playlist on.
  VideoLoadFailureHandler failure_handler = nullptr;
};
VideoEngineRecord g_video;

constexpr int kMaxFailuresInRow = 10;
// A player stops in well under this; past it, what it waits for is killed,
// and past the bound the exit goes on without it.
constexpr int kVideoStopPatienceMs = 300;
constexpr int kVideoStopBoundMs = 1500;

void ResetReadings() {
  g_video.position = 0.0;
  g_video.duration = 0.0;
  g_video.paused = true;
  g_video.idle = true;
  g_video.end_reached = false;
  std::lock_guard<std::mutex> lock(g_video.title_mutex);
  g_video.title.clear();
}

int Command(std::initializer_list<const char*> args) {
  if (!g_video.player) return MPV_ERROR_UNINITIALIZED;
  std::vector<const char*> argv(args);
  argv.push_back(nullptr);
  return g_video.api->command(g_video.player, argv.data());
}

void SetFlag(const char* name, bool value) {
  if (!g_video.player) return;
  int flag = value ? 1 : 0;
  g_video.api->set_property(g_video.player, name, MPV_FORMAT_FLAG, &flag);
}

// A string property, freed the way libmpv asks; empty when absent.
std::string StringProperty(const char* name) {
  if (!g_video.player) return {};
  char* value = g_video.api->get_property_string(g_video.player, name);
  if (!value) return {};
  std::string text(value);
  g_video.api->free(value);
  return text;
}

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
  if (g_video.api->get_property(player, "playlist-count", MPV_FORMAT_INT64, &count) < 0 || count <= 0) return true;
  const std::string last = "playlist/" + std::to_string(count - 1) + "/id";
  std::int64_t lastId = -1;
  if (g_video.api->get_property(player, last.c_str(), MPV_FORMAT_INT64, &lastId) < 0) return true;
  return lastId == entryId;
}

void VideoEventThreadProc(mpv_handle* player) {
  std::int64_t item = -1;       // the load the current item belongs to
  std::int64_t ended_item = -1;  // the load whose end was reported
  std::int64_t asked_at_start = 0;
  std::int64_t seeks_seen = 0;
  bool own_seek = false;  // the item showed no picture before its end
  auto report = [&](WPARAM kind) { PostMainMessage(MSG_VIDEO_EVENT, kind, static_cast<LPARAM>(item)); };
  auto report_end = [&] {
    if (ended_item == item) return;
    ended_item = item;
    report(own_seek ? kVideoLoadFailed : kVideoEnded);
  };
  while (g_video.running.load()) {
    mpv_event* event = g_video.api->wait_event(player, 0.1);
    if (!event || event->event_id == MPV_EVENT_NONE) continue;
    switch (event->event_id) {
      case MPV_EVENT_SHUTDOWN:
        g_video.running = false;
        break;
      case MPV_EVENT_START_FILE:
        item = g_video.load.load();
        asked_at_start = g_video.seeks_asked.load();
        seeks_seen = 0;
        own_seek = false;
        break;
      case MPV_EVENT_SEEK:
        if (++seeks_seen > g_video.seeks_asked.load() - asked_at_start) own_seek = true;
        break;
      case MPV_EVENT_FILE_LOADED:
        g_video.files_loaded.fetch_add(1);
        break;
      case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event->data);
        if (!end || !WasLastEntry(player, end->playlist_entry_id)) break;
        if (end->reason == MPV_END_FILE_REASON_EOF) report_end();
        // loadfile only queues the item: its failure arrives here.
        if (end->reason == MPV_END_FILE_REASON_ERROR && ended_item != item) {
          ended_item = item;
          std::string loaded;
          {
            std::lock_guard<std::mutex> lock(g_video.title_mutex);
            loaded = g_video.loaded_item;
          }
          const char* why = g_video.api->error_string ? g_video.api->error_string(end->error) : nullptr;
          LogLine("OPEN", "The video engine cannot play \"" + loaded + "\": " + (why ? why : "unknown error"));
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
          if (std::strcmp(p->name, "time-pos") == 0) g_video.position = v;
          if (std::strcmp(p->name, "duration") == 0) g_video.duration = v;
        } else if (p->format == MPV_FORMAT_FLAG) {
          const bool v = *static_cast<const int*>(p->data) != 0;
          if (std::strcmp(p->name, "pause") == 0) g_video.paused = v;
          if (std::strcmp(p->name, "idle-active") == 0) g_video.idle = v;
          if (std::strcmp(p->name, "eof-reached") == 0) {
            g_video.end_reached = v;
            // keep-open holds the last frame: this, not END_FILE, is the end.
            if (v) report_end();
          }
        } else if (p->format == MPV_FORMAT_STRING && std::strcmp(p->name, "media-title") == 0) {
          std::lock_guard<std::mutex> lock(g_video.title_mutex);
          g_video.title = *static_cast<char* const*>(p->data);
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
  if (!g_video.player) return false;
  g_video.loaded_url = url;
  g_video.end_reached = false;
  g_video.idle = false;
  g_video.load.fetch_add(1);
  const std::string utf8 = WideToUtf8(text);
  {
    std::lock_guard<std::mutex> lock(g_video.title_mutex);
    g_video.loaded_item = utf8;
  }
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
      // Held at its end, the player stays unpaused: a file that ends before
      // it showed a picture (a truncated one) makes keep-open seek back for a
      // last frame, and a pause there would hold it before it reached its
      // end again, so no end would ever be reported.
      {"keep-open-pause", "no"},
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
  if (g_video.available < 0) {
    g_video.available = mpvlib::LoadMpvLibrary() ? 1 : 0;
    g_video.api = mpvlib::GetMpvApi();
  }
  return g_video.available == 1;
}

bool IsVideoEngineRunning() { return g_video.player != nullptr; }

void SetVideoLoadFailureHandler(VideoLoadFailureHandler handler) { g_video.failure_handler = handler; }

void SetVideoExtraOptionsForTesting(const std::vector<std::pair<std::string, std::string>>& options) {
  g_video.extra_options = options;
}

bool InitVideoEngine(std::int64_t windowId) {
  if (g_video.player) return true;
  if (!IsVideoEngineAvailable()) return false;
  VideoOptionInputs inputs;
  inputs.videoOutput = Settings.Video.VideoOutput;
  inputs.hardwareDecoding = Settings.Video.HardwareDecoding;
  inputs.ytdlpPath = GetYtdlpPathCopy();
  inputs.screenshotFolder = desktop::PicturesFolder();
  // libmpv refuses to start under a locale whose numbers are not C's.
  std::setlocale(LC_NUMERIC, "C");
  mpv_handle* player = g_video.api->create();
  if (!player) return false;
  if (windowId != 0) g_video.api->set_option(player, "wid", MPV_FORMAT_INT64, &windowId);
  for (const auto& [name, value] : BuildVideoOptions(inputs)) g_video.api->set_option_string(player, name.c_str(), value.c_str());
  for (const auto& [name, value] : g_video.extra_options) g_video.api->set_option_string(player, name.c_str(), value.c_str());
  if (g_video.api->initialize(player) < 0) {
    g_video.api->destroy(player);
    return false;
  }
  g_video.api->observe_property(player, 0, "time-pos", MPV_FORMAT_DOUBLE);
  g_video.api->observe_property(player, 0, "duration", MPV_FORMAT_DOUBLE);
  g_video.api->observe_property(player, 0, "pause", MPV_FORMAT_FLAG);
  g_video.api->observe_property(player, 0, "idle-active", MPV_FORMAT_FLAG);
  g_video.api->observe_property(player, 0, "eof-reached", MPV_FORMAT_FLAG);
  g_video.api->observe_property(player, 0, "media-title", MPV_FORMAT_STRING);
  ResetReadings();
  g_video.player = player;
  g_video.running = true;
  g_video.thread = std::thread(&VideoEventThreadProc, player);
  return true;
}

void ShutdownVideoEngine() {
  if (!g_video.player) return;
  g_video.running = false;
  if (g_video.api->wakeup) g_video.api->wakeup(g_video.player);
  // libmpv's terminate waits for its yt-dlp hook, which waits for the tool
  // and for whatever keeps the tool's output open: it runs on a thread of
  // its own, and when it has not ended in a moment the tools are killed.
  struct Stop {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto stop = std::make_shared<Stop>();
  std::thread stopper([stop, api = g_video.api, player = g_video.player, events = std::move(g_video.thread)]() mutable {
    // The player is destroyed only once the thread can no longer be inside mpv_wait_event.
    if (events.joinable()) events.join();
    api->terminate_destroy(player);
    std::lock_guard<std::mutex> lock(stop->mu);
    stop->done = true;
    stop->cv.notify_all();
  });
  const auto start = std::chrono::steady_clock::now();
  bool done = false;
  {
    std::unique_lock<std::mutex> lock(stop->mu);
    done = stop->cv.wait_for(lock, std::chrono::milliseconds(kVideoStopPatienceMs), [&] { return stop->done; });
    while (!done && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kVideoStopBoundMs)) {
      lock.unlock();
      const int killed = KillChildrenInOwnGroup();
      if (killed > 0) LogLine("MPV", "Stopping: ended " + std::to_string(killed) + " process(es) the player had started");
      lock.lock();
      done = stop->cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return stop->done; });
    }
  }
  if (done) {
    stopper.join();
  } else {
    // The process ends without it; nothing may be torn down under it meanwhile.
    LogLine("MPV", "The player did not stop within " + std::to_string(kVideoStopBoundMs) + " ms: left to the exit");
    g_video.left_running = true;
    stopper.detach();
  }
  g_video.player = nullptr;
  ResetReadings();
}

bool VideoEngineLeftRunning() { return g_video.left_running; }

bool LoadVideoFile(const std::wstring& path) { return Load(path, false); }
bool LoadVideoUrl(const std::wstring& url) { return Load(url, true); }

void StopVideo() {
  if (!g_video.player) return;
  Command({"stop"});
  g_video.position = 0.0;
  g_video.duration = 0.0;
  g_video.idle = true;
}

void PauseVideo() { SetFlag("pause", true); }
void ResumeVideo() { SetFlag("pause", false); }
void TogglePauseVideo() { SetFlag("pause", !g_video.paused.load()); }

void SeekVideoRelative(double seconds) {
  const std::string s = FormatFixed(seconds, 1);
  g_video.seeks_asked.fetch_add(1);
  Command({"seek", s.c_str(), "relative"});
}

void SeekVideoAbsolute(double seconds) {
  const std::string s = FormatFixed(seconds, 1);
  g_video.seeks_asked.fetch_add(1);
  Command({"seek", s.c_str(), "absolute"});
}

void SetVideoVolume(float factor) {
  if (!g_video.player) return;
  double volume = static_cast<double>(factor) * 100.0;
  g_video.api->set_property(g_video.player, "volume", MPV_FORMAT_DOUBLE, &volume);
}

void SetVideoMute(bool muted) { SetFlag("mute", muted); }

void SetVideoAudioOnly(bool audioOnly) {
  if (!g_video.player) return;
  g_video.seeks_asked.fetch_add(1);
  g_video.api->set_property_string(g_video.player, "vid", audioOnly ? "no" : "auto");
}

double GetVideoPosition() { return g_video.position.load(); }
double GetVideoDuration() { return g_video.duration.load(); }
bool IsVideoPaused() { return g_video.player && g_video.paused.load() && !g_video.idle.load(); }
bool IsVideoPlaying() { return g_video.player && !g_video.paused.load() && !g_video.idle.load(); }
bool IsVideoPauseOn() { return g_video.paused.load(); }

std::wstring GetVideoMediaTitle() {
  if (!g_video.player) return {};
  std::lock_guard<std::mutex> lock(g_video.title_mutex);
  return Utf8ToWide(g_video.title);
}

void CycleVideoAspect() {
  if (!g_video.player) return;
  g_video.aspect = (g_video.aspect + 1) % 5;
  g_video.api->set_property_string(g_video.player, "video-aspect-override", kAspects[g_video.aspect].value);
  SpeakWString(Translate("Aspect: ") + Utf8ToWide(kAspects[g_video.aspect].name), true);
}

void CycleVideoAudioTrack() {
  if (!g_video.player) return;
  g_video.seeks_asked.fetch_add(1);
  Command({"cycle", "audio"});
  const std::string name = CurrentTrackName("audio");
  if (!name.empty()) SpeakWString(Translate("Audio: ") + Utf8ToWide(name), true);
}

void CycleVideoSubtitles() {
  if (!g_video.player) return;
  Command({"cycle", "sub"});
  const std::string name = CurrentTrackName("sub");
  if (name.empty()) {
    Say("Subtitles off");
  } else {
    SpeakWString(Translate("Subtitle: ") + Utf8ToWide(name), true);
  }
}

void SelectVideoSubtitle(int) {
  if (!g_video.player) return;
  g_video.api->set_property_string(g_video.player, "sid", "no");
  Say("Subtitles off");
}

bool LoadVideoSubtitle(const std::wstring& path) {
  if (!g_video.player) return false;
  const std::string utf8 = WideToUtf8(path);
  const bool ok = Command({"sub-add", utf8.c_str()}) == 0;
  Say(ok ? "Subtitle loaded" : "Failed to load subtitle");
  return ok;
}

void TakeVideoScreenshot() {
  if (!g_video.player) return;
  // Writing the picture takes a while: the event thread reports how it went.
  const char* argv[] = {"screenshot", nullptr};
  if (g_video.api->command_async(g_video.player, kScreenshotReply, argv) < 0) Say("Screenshot failed");
}

void OnVideoEventMessage(WPARAM kind, LPARAM load) {
  switch (kind) {
    case kVideoScreenshotSaved:
      Say("Screenshot saved");
      return;
    case kVideoScreenshotFailed:
      Say("Screenshot failed");
      return;
    default:
      break;
  }
  // A report about an item left since, or after the video engine let go, says nothing.
  if (load != g_video.load.load() || PlayerState.mode != kModeVideo) return;
  if (kind == kVideoLoadFailed) {
    // Failures in a row stop once every entry has had its chance (as many as
    // the audio engine tries), so a repeat mode cannot loop on them for ever.
    const std::int64_t loaded = g_video.files_loaded.load();
    if (loaded != g_video.loaded_at_failure) g_video.failures_in_row = 0;
    g_video.loaded_at_failure = loaded;
    Say(g_video.loaded_url ? "Failed to load video URL" : "Failed to load video");
    if (g_video.failure_handler && g_video.failure_handler()) return;
    if (++g_video.failures_in_row >= kMaxFailuresInRow) {
      g_video.failures_in_row = 0;
      PostMainMessage(WM_COMMAND, IDM_PLAYBACK_STOP, 0);
      return;
    }
  }
  // Whatever AutoAdvance says, the end of a video plays the next entry.
  PostMainMessage(WM_COMMAND, IDM_PLAYBACK_NEXT, 0);
}
