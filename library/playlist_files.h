// Playlist files: M3U/M3U8 and PLS read into playlist entries, M3U written.
// A playlist entry is an absolute file path or a URL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The entry lines of an M3U/M3U8 text: a UTF-8 byte order mark at the start
// is skipped; lines end at LF, CR LF or a lone CR and are taken whole;
// leading blanks and trailing blanks and line ends are trimmed; empty lines
// and lines starting with "#" are skipped. Each line is decoded on its own
// (DecodePlaylistEntry: UTF-8, else a URL in Windows-1252 or a file name with
// its bytes kept), so one file may mix both. Lines holding a NUL
// byte are skipped: no file can be named by them.
std::vector<std::wstring> ParseM3uLines(std::string_view bytes);

// The values of File1, File2, ... of the first [playlist] section of a PLS
// text, up to the first missing or empty one and at most 1000. Section and
// key names match without regard to ASCII case, the first occurrence of a
// key wins, blanks around keys and values are trimmed and one pair of
// matching quotes around a value is removed; a byte order mark is skipped,
// lines starting with ";" are comments. Values decode as M3U lines do.
std::vector<std::wstring> ParsePlsValues(std::string_view bytes);

// The same entries with the TitleN of each FileN (empty when absent).
struct PlsEntry {
  std::wstring file;
  std::wstring title;
};
std::vector<PlsEntry> ParsePlsEntries(std::string_view bytes);

// The playlist file's folder through its last "/"; empty when it has none.
std::wstring PlaylistBaseFolder(const std::wstring& playlistPath);

// What one line or value names: a file:// URI becomes its local path; a
// line with another URL scheme ("http://", "rtsp://", ...), a line starting
// with "/" and one whose second character is ":" (a drive letter from a
// Windows playlist) are kept unchanged; any other line is joined to the base
// folder as it stands ("." and ".." are kept). False when the line names
// nothing that could be opened (a file:// URI of another host).
bool ResolvePlaylistEntry(const std::wstring& line, const std::wstring& baseFolder, std::wstring* entry);

// Appends one resolved entry: the audio files of an existing folder (see
// ScanFolder), else the entry itself without any check that it exists.
void AppendPlaylistEntry(const std::wstring& entry, std::vector<std::wstring>& list);

// Empty when the file cannot be read. An entry whose name is not UTF-8 is
// the file of those bytes, or, when only that exists, of their Windows-1252
// reading (a list made on Windows, its files copied under UTF-8 names).
std::vector<std::wstring> ReadM3u(const std::wstring& path);
std::vector<std::wstring> ReadPls(const std::wstring& path);
// By extension: ".pls" reads PLS, any other M3U; a path without "." gives nothing.
std::vector<std::wstring> ReadPlaylistFile(const std::wstring& path);

// Writes the UTF-8 byte order mark, "#EXTM3U" and one line per entry, every
// line ending in CR LF. Entries holding a line break or a NUL are left out
// (they would read back as other entries). False when the file cannot be
// opened or any write or the close fails.
bool WriteM3uFile(const std::wstring& path, const std::vector<std::wstring>& entries);

// The save dialog's result with ".m3u" (or ".m3u8") appended when the typed
// file name has no extension: GTK does not add the filter's extension.
std::wstring WithPlaylistExtension(const std::wstring& path, bool m3u8);
