/*
 * Opens files and URLs through the video engine and builds the tables that connect it to playback.
 * PlayVideo starts the engine on first use with the host's window id, shows the host, loads the
 * item, applies volume and mute and then switches PlayerState to video mode and reports
 * ItemChanged. PlayerState.opening is set for the whole attempt and cleared on each way out.
 * Window steps go through g_window and are skipped where a pointer is null. Stopping always leaves
 * video mode, and the menu commands act only in video mode, fullscreen only while a video is
 * shown.
 */
#include "video/video_open.h"

#include "base/log.h"
#include "base/text.h"
#include "core/playback_events.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "core/video_engine_ops.h"
#include "platform/mpvlib/mpv_library.h"
#include "video/video_engine.h"

namespace {

// All pointers stay null until SetVideoWindowOps; each use checks its pointer first.
VideoWindowOps g_window;

bool PlayVideo(const std::wstring& item, bool url) {
  PlayerState.opening = true;
  if (!IsVideoEngineRunning()) {
    // Without a window the player would open one of its own: refused.
    const std::int64_t window = g_window.hostWindowId ? g_window.hostWindowId() : 0;
    if ((g_window.hostWindowId && window == 0) || !InitVideoEngine(window)) {
      LogLine("OPEN", "The video engine could not be started for \"" + WideToUtf8(item) + "\"");
      SpeakWString(Translate("Failed to initialize video engine"), true);
      PlayerState.opening = false;
      return false;
    }
  }
  // The host is shown before the load, so it is visible even when the load then fails.
  if (g_window.showHost) g_window.showHost();
  if (!(url ? LoadVideoUrl(item) : LoadVideoFile(item))) {
    LogLine("OPEN", "The video engine refused to load \"" + WideToUtf8(item) + "\"");
    SpeakWString(Translate(url ? "Failed to load video URL" : "Failed to load video"), true);
    PlayerState.opening = false;
    return false;
  }
  // Volume and mute are applied only after a successful load, from the settings and the player's
  // state.
  SetVideoVolume(Settings.Playback.Volume);
  SetVideoMute(PlayerState.muted);
  PlayerState.mode = kModeVideo;
  PlayerState.video_shown = true;
  PlayerState.live = false;
  PlayerState.opening = false;
  NotifyPlaybackEvent(PlaybackEvent::ItemChanged);
  return true;
}

void LeaveVideoLayout() {
  if (g_window.leaveVideoLayout) g_window.leaveVideoLayout();
}

// The mpv player cannot keep a stopped item: Stop leaves video mode.
void StopAndLeave() {
  // The engine is stopped first, then the mode cleared and the layout left, so the readings no
  // longer report video once the window shrinks.
  StopVideo();
  PlayerState.mode = kModeNone;
  PlayerState.video_shown = false;
  LeaveVideoLayout();
}

PlaybackReadings Readings() {
  PlaybackReadings r;
  r.open = true;  // the video mode holds its item from the load on
  r.position = GetVideoPosition();
  r.duration = GetVideoDuration();
  r.playing = IsVideoPlaying();
  r.paused = IsVideoPaused();
  // The engine plays from its load until it is paused.
  r.waiting = !r.playing && !r.paused;
  r.media_title = GetVideoMediaTitle();
  return r;
}

PlaybackEngineOps TransportTable() {
  PlaybackEngineOps ops;
  ops.play = [] {
    // Play and pause always answer true; the engine's calls give no result.
    ResumeVideo();
    return true;
  };
  ops.pause = [] {
    PauseVideo();
    return true;
  };
  // Follows the pause flag alone, so it answers true while unpaused even with no item loaded.
  ops.playing = [] { return !IsVideoPauseOn(); };
  ops.stop = &StopAndLeave;
  // The position moves once mpv has done the seek: the next refresh shows it.
  ops.seek = [](double seconds, bool relative) {
    relative ? SeekVideoRelative(seconds) : SeekVideoAbsolute(seconds);
    return false;
  };
  ops.position = &GetVideoPosition;
  ops.length = &GetVideoDuration;
  ops.setVolume = &SetVideoVolume;
  ops.setMute = &SetVideoMute;
  ops.readings = &Readings;
  return ops;
}

}  // namespace

void SetVideoWindowOps(const VideoWindowOps& ops) { g_window = ops; }
const VideoWindowOps& GetVideoWindowOps() { return g_window; }

void InstallVideoEngineOps() {
  VideoEngineOps ops;
  ops.isAvailable = &IsVideoEngineAvailable;
  ops.playFile = &PlayVideoFile;
  ops.playUrl = &PlayVideoUrl;
  ops.stop = &StopVideo;
  // Wrapped in a lambda so the table gets a plain callable over the library's error.
  ops.loadError = [] { return mpvlib::GetMpvLoadError(); };
  ops.leaveVideoLayout = &LeaveVideoLayout;
  ops.playback = TransportTable();
  SetVideoEngineOps(ops);
}

bool PlayVideoFile(const std::wstring& path) { return PlayVideo(path, false); }
bool PlayVideoUrl(const std::wstring& url) { return PlayVideo(url, true); }

namespace {
bool VideoMode() { return PlayerState.mode == kModeVideo; }
}  // namespace

// Checked against video_shown rather than the mode, unlike the other commands.
void VideoFullscreenCommand(int, LPARAM) {
  if (PlayerState.video_shown && g_window.toggleFullscreen) g_window.toggleFullscreen();
}

void VideoCycleSubtitlesCommand(int, LPARAM) {
  if (VideoMode()) CycleVideoSubtitles();
}

void VideoLoadSubtitleCommand(int, LPARAM) {
  std::wstring path;
  // The dialog opens only in video mode; a cancelled dialog loads nothing, and the load's answer
  // is not used.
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
