// The services of other features that opening and transport call at their
// places in the sequence (effects chain, resume positions, chapters, status
// bar and title, the Playlist Manager, tags, the video engine, the main
// window's layout). Each feature installs its entry when it starts; an entry
// that is null is skipped, so playback works before every feature exists and
// tests install recording fakes.
#pragma once

#include <cstdint>
#include <string>

struct PlaybackHooks {
  // Effects chain on the output stream (PlayerState.output_stream).
  void (*applyEffects)() = nullptr;
  void (*removeAllEffects)() = nullptr;
  // The chain's volume stage: applies Settings.Playback.Volume and
  // PlayerState.muted. While it is null (or LegacyVolume is on) the volume is
  // the output stream's volume attribute.
  void (*applyChainVolume)() = nullptr;
  // Remembered positions: seconds to start at (0 for none), and the save of
  // the current entry's position when it is left.
  double (*getResumePosition)(const std::wstring& path) = nullptr;
  void (*saveResumePosition)() = nullptr;
  void (*reloadChapters)(std::uint32_t channel) = nullptr;
  void (*updateWindowTitle)() = nullptr;
  void (*updateStatusBar)() = nullptr;
  void (*notifyPlaylistDialog)() = nullptr;
  // Tags of a channel (UTF-8): a named tag such as "TITLE", the stream title,
  // the icy-br header value.
  std::string (*getTag)(std::uint32_t channel, const char* name) = nullptr;
  std::string (*getStreamTitle)(std::uint32_t channel) = nullptr;
  int (*getIcyBitrate)(std::uint32_t channel) = nullptr;

  // Video engine. isVideoEngineAvailable null means the engine is not built:
  // a video file is then refused with its message.
  bool (*isVideoEngineAvailable)() = nullptr;
  bool (*playVideoFile)(const std::wstring& path) = nullptr;
  bool (*playVideoUrl)(const std::wstring& url) = nullptr;
  void (*stopVideo)() = nullptr;
  void (*pauseVideo)(bool paused) = nullptr;
  void (*toggleVideoPause)() = nullptr;
  void (*seekVideo)(double seconds, bool relative) = nullptr;
  double (*getVideoPosition)() = nullptr;
  double (*getVideoLength)() = nullptr;
  void (*setVideoVolume)(float volume) = nullptr;
  void (*setVideoMute)(bool muted) = nullptr;
  // The video loader's error text (empty when it has none).
  std::wstring (*videoLoadError)() = nullptr;
  // Hides the video host when it shows and sets the main window back to 500 x 150.
  void (*leaveVideoLayout)() = nullptr;
};

// Installed entries; user-interface thread only.
PlaybackHooks& GetPlaybackHooks();
void SetPlaybackHooks(const PlaybackHooks& hooks);
