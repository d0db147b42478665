// The player's process-wide state, owned by the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using HSTREAM = std::uint32_t;
using HSYNC = std::uint32_t;
using HENCODE = std::uint32_t;

// Who holds the current item.
enum : int {
  kModeNone = 0,   // nothing opened yet, or the video was stopped
  kModeAudio = 1,  // the audio engine
  kModeVideo = 2,  // the video engine
};

struct PlayerStateRecord {
  int mode = kModeNone;
  bool video_shown = false;
  bool fullscreen = false;
  bool muted = false;
  void* video_host = nullptr;
  // The decoding stream while the player must free it itself; 0 once the
  // output stream owns it.
  HSTREAM source_stream = 0;
  // The stream that plays, made by the current tempo engine.
  HSTREAM output_stream = 0;
  // The decoding stream whose tags, chapters and bitrate are read.
  HSTREAM tag_channel = 0;
  HSYNC end_sync = 0;
  HSYNC meta_sync = 0;
  HSYNC download_sync = 0;
  bool live = false;  // a network stream without a known length
  bool opening = false;
  bool track_change_busy = false;
  int open_bitrate_kbps = 0;
  float source_rate = 44100.0f;  // Hz
  int current_index = -1;        // the current Playlist entry, -1 for none
  int output_device = -1;        // -1: the system default
  bool recording = false;
  HENCODE encoder = 0;
};

extern PlayerStateRecord PlayerState;

// The playlist: entries as wide paths or URLs, in play order. It is replaced
// whole only through ReplacePlaylist.
extern std::vector<std::wstring> Playlist;

// Puts these entries in place of the playlist: no entry is current any more
// (PlayerState.current_index -1, so PlayTrack opens afresh), the generation
// moves on, and PlaylistChanged goes out. A window or an event holding an
// index into the playlist compares generations to know it names the same list.
void ReplacePlaylist(std::vector<std::wstring> entries);
std::uint64_t PlaylistGeneration();
