// The player's process-wide state, owned by the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using HSTREAM = std::uint32_t;
using HSYNC = std::uint32_t;
using HENCODE = std::uint32_t;

enum class PlayerMode { Stopped, Playing, Paused };

struct PlayerStateRecord {
  PlayerMode mode = PlayerMode::Stopped;
  bool video_shown = false;
  bool fullscreen = false;
  bool muted = false;
  void* video_host = nullptr;
  HSTREAM source_stream = 0;
  HSTREAM output_stream = 0;
  HSTREAM tag_channel = 0;
  HSYNC end_sync = 0;
  HSYNC meta_sync = 0;
  HSYNC download_sync = 0;
  bool live = false;
  bool opening = false;
  bool track_change_busy = false;
  int open_bitrate_kbps = 0;
  float source_rate = 0;
  int current_index = -1;
  int output_device = -1;  // -1: the system default
  bool recording = false;
  HENCODE encoder = 0;
};

extern PlayerStateRecord PlayerState;

// The playlist: entries as wide paths or URLs.
extern std::vector<std::wstring> Playlist;
