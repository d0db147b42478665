#include "video/video_open.h"

#include "core/playback_events.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "video/video_engine.h"

namespace {

VideoWindowOps g_window;

bool PlayVideo(const std::wstring& item, bool url) {
  PlayerState.opening = true;
  if (!IsVideoEngineRunning()) {
    // Without a window the player would open one of its own: refused.
    const std::int64_t window = g_window.hostWindowId ? g_window.hostWindowId() : 0;
    if ((g_window.hostWindowId && window == 0) || !InitVideoEngine(window)) {
      SpeakWString(Translate("Failed to initialize video engine"), true);
      PlayerState.opening = false;
      return false;
    }
  }
  if (g_window.showHost) g_window.showHost();
  if (!(url ? LoadVideoUrl(item) : LoadVideoFile(item))) {
    SpeakWString(Translate(url ? "Failed to load video URL" : "Failed to load video"), true);
    PlayerState.opening = false;
    return false;
  }
  SetVideoVolume(Settings.Playback.Volume);
  SetVideoMute(PlayerState.muted);
  PlayerState.mode = kModeVideo;
  PlayerState.video_shown = true;
  PlayerState.live = false;
  PlayerState.opening = false;
  NotifyPlaybackEvent(PlaybackEvent::ItemChanged);
  return true;
}

}  // namespace

void SetVideoWindowOps(const VideoWindowOps& ops) { g_window = ops; }
const VideoWindowOps& GetVideoWindowOps() { return g_window; }

bool PlayVideoFile(const std::wstring& path) { return PlayVideo(path, false); }
bool PlayVideoUrl(const std::wstring& url) { return PlayVideo(url, true); }

namespace {
bool VideoMode() { return PlayerState.mode == kModeVideo; }
}  // namespace

void VideoFullscreenCommand(int, LPARAM) {
  if (PlayerState.video_shown && g_window.toggleFullscreen) g_window.toggleFullscreen();
}

void VideoCycleSubtitlesCommand(int, LPARAM) {
  if (VideoMode()) CycleVideoSubtitles();
}

void VideoLoadSubtitleCommand(int, LPARAM) {
  std::wstring path;
  if (VideoMode() && g_window.chooseSubtitleFile && g_window.chooseSubtitleFile(&path)) LoadVideoSubtitle(path);
}

void VideoSubtitlesOffCommand(int, LPARAM) {
  if (VideoMode()) SelectVideoSubtitle(0);
}

void VideoCycleAudioCommand(int, LPARAM) {
  if (VideoMode()) CycleVideoAudioTrack();
}

void VideoCycleAspectCommand(int, LPARAM) {
  if (VideoMode()) CycleVideoAspect();
}

void VideoScreenshotCommand(int, LPARAM) {
  if (VideoMode()) TakeVideoScreenshot();
}
