// Which file names count as media: the extension lists that folder scans,
// the folder-of-file rule and the clipboard accept, and the playlist test.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/file_names.h"

// Audio files found by folder scans, the folder-of-file rule and the clipboard.
inline constexpr std::array<std::wstring_view, 17> kAudioExtensions = {
    L".mp3", L".wav", L".ogg", L".oga", L".flac", L".m4a", L".m4b", L".wma", L".aac",
    L".opus", L".aiff", L".ape", L".wv", L".mid", L".midi", L".dff", L".dsf"};

// Accepted only from files dropped on the clipboard.
inline constexpr std::array<std::wstring_view, 17> kVideoExtensions = {
    L".mp4", L".mkv", L".avi", L".mov", L".webm", L".wmv", L".flv", L".ts", L".m2ts",
    L".vob", L".ogv", L".3gp", L".mpg", L".mpeg", L".m4v", L".divx", L".rmvb"};

// `extension` with its dot, any case (as PathExtension gives it).
bool IsAudioExtension(std::wstring_view extension);
bool IsVideoExtension(std::wstring_view extension);
// ".m3u", ".m3u8" or ".pls", any case.
bool IsPlaylistFile(std::wstring_view path);
