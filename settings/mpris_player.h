// The player behind the desktop's MPRIS interface: what it reports is read
// from the player as it stands, and what a client asks goes the way of the
// key or menu item that does the same, so it says what they say.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/desktop/mpris.h"

// One reading of the player, for the values the interface reports.
struct MprisInputs {
  bool item_open = false;  // an item is held by an engine
  bool playing = false;
  bool paused = false;
  bool live = false;
  bool video = false;
  double length = 0;  // seconds, 0 when unknown
  int playlist_size = 0;
  int current_index = -1;
  std::uint64_t playlist_generation = 0;
  std::wstring entry;  // the current entry: a path or a URL
  std::string title;   // tags (UTF-8), empty when absent
  std::string artist;
  std::string album;
  std::wstring media_title;  // the video engine's name for its item
  float volume = 1.0f;
  float tempo_percent = 0.0f;
  float rate = 1.0f;
  int repeat_mode = 0;
  bool shuffle = false;
};

MprisProperties BuildMprisProperties(const MprisInputs& in);
// The reading of the player now.
MprisInputs ReadMprisInputs();

// Repeat off, track and all are the interface's None, Track and Playlist.
const char* LoopStatusForRepeatMode(int mode);
// -1 for a name that is none of the three.
int RepeatModeForLoopStatus(const std::string& status);

// What an OpenUri names, looked up on the file system: a media or playlist
// file and a folder open as the open commands open them, an http or https
// URL as Open URL does.
struct OpenUriTarget {
  enum class Kind { Refused, File, Folder, Url } kind = Kind::Refused;
  std::wstring target;  // the path or URL
  MprisUriCheck check;  // why, when refused
};
OpenUriTarget ResolveOpenUri(const std::string& uri);

// Owns the name on the session bus and keeps the published values current.
void StartMpris();
