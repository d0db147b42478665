// Which file names count as media: one row per extension the program knows,
// a column per use. The uses keep lists of their own on purpose (a folder
// scan takes no video, the video engine leaves .mp4 and .wmv to the audio
// engine, two video types are not registered), so each asks for its column.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_names.h"

enum MediaUse : unsigned {
  kMediaScanned = 1u << 0,         // audio found by folder scans, the folder-of-file rule and the clipboard
  kMediaClipboardVideo = 1u << 1,  // video taken only from files dropped on the clipboard
  kMediaVideoEngine = 1u << 2,     // opened by the video engine
  kMediaMidi = 1u << 3,            // opened as MIDI with the SoundFont
  kMediaPlaylist = 1u << 4,        // a playlist file, read for its entries
  kMediaRegistered = 1u << 5,      // offered to the desktop by file-type registration
};

struct MediaExtension {
  std::wstring_view extension;  // with its dot, lower case
  unsigned uses;
};
std::span<const MediaExtension> MediaExtensions();

// `extension` with its dot, any case (as PathExtension gives it); true when
// its row has one of `uses`.
bool HasMediaUse(std::wstring_view extension, unsigned uses);
// The extensions of a column, in the table's order.
std::vector<std::string> MediaExtensionsFor(unsigned use);

bool IsAudioExtension(std::wstring_view extension);
bool IsVideoExtension(std::wstring_view extension);
// ".m3u", ".m3u8" or ".pls", any case.
bool IsPlaylistFile(std::wstring_view path);
