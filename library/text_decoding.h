// Text of playlist files and clipboard lines: UTF-8 when it is valid, else
// Windows-1252 (what playlists made on Windows use), and file:// URIs.
#pragma once

#include "base/legacy_text.h"  // Cp1252ToWide
#include "base/text.h"         // IsValidUtf8

#include <string>
#include <string_view>

// UTF-8 when the bytes are valid UTF-8, else Windows-1252.
std::wstring DecodePlaylistText(std::string_view bytes);
// An entry line: UTF-8 when valid; otherwise a URL (a line with a scheme) in
// Windows-1252, and a file name with its bytes kept (PathToWide), so a
// Latin-1 name on disk opens and is saved back as it was.
std::wstring DecodePlaylistEntry(std::string_view bytes);

// True when `text` starts with "file://" in any case.
bool IsFileUri(std::wstring_view text);
// The local path of a file:// URI with an empty or "localhost" host, percent
// escapes decoded (bytes that are not UTF-8 kept, as PathToWide keeps them).
// False for another host, a path that does not start with "/", or a decoded
// name that holds a NUL, CR or LF (a saved playlist would split it).
bool FileUriToPath(std::wstring_view uri, std::wstring* path);
// The file:// URI of an absolute path: every byte of its UTF-8 but the
// unreserved characters and "/" percent-escaped, so FileUriToPath gives the
// path back.
std::string PathToFileUri(std::wstring_view path);
