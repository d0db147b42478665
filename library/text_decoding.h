// Text of playlist files and clipboard lines: UTF-8 when it is valid, else
// Windows-1252 (what playlists made on Windows use), and file:// URIs.
#pragma once

#include "base/legacy_text.h"  // Cp1252ToWide
#include "base/text.h"         // IsValidUtf8

#include <string>
#include <string_view>

// UTF-8 when the bytes are valid UTF-8, else Windows-1252.
std::wstring DecodePlaylistText(std::string_view bytes);

// True when `text` starts with "file://" in any case.
bool IsFileUri(std::wstring_view text);
// The local path of a file:// URI with an empty or "localhost" host, percent
// escapes decoded. False for another host, a path that does not start with
// "/", or a decoded name that holds a NUL, CR or LF or is not valid UTF-8
// (no file of ours could be opened by it, or kept in a saved playlist).
bool FileUriToPath(std::wstring_view uri, std::wstring* path);
// The file:// URI of an absolute path: every byte of its UTF-8 but the
// unreserved characters and "/" percent-escaped, so FileUriToPath gives the
// path back.
std::string PathToFileUri(std::wstring_view path);
