// The clipboard as playlist entries. Reading the clipboard is the windows'
// job; what it holds is handed here as a file list and a text.
#pragma once

#include <string>
#include <vector>

struct ClipboardContent {
  // Paths of a file list (text/uri-list or GNOME's copied files, already
  // turned into paths), in drop order.
  std::vector<std::wstring> files;
  std::wstring text;
};

// The paths of a text/uri-list or x-special/gnome-copied-files payload:
// "#" comment lines and a leading "copy" or "cut" line are skipped, file://
// URIs become paths, anything else (other schemes, other hosts) is dropped.
std::vector<std::wstring> ParseUriList(const std::wstring& text);

// One line of clipboard text, before any look at the file system.
struct ClipboardTextLine {
  enum class Kind { Url, Path };
  Kind kind = Kind::Path;
  std::wstring value;
};

// Splits the text at runs of CR and LF, trims spaces and tabs and drops
// empty lines. Lines starting with "http://", "https://", "mms://" or
// "rtsp://" (exactly in that case) are URLs; a file:// URI becomes its path;
// every other line is a path candidate. Lines that cannot name a file (a
// NUL inside, 32768 UTF-16 units or more, a file:// URI of another host)
// are dropped.
std::vector<ClipboardTextLine> SplitClipboardText(const std::wstring& text);

// The entries the paste command puts in the playlist. The file list first:
// each existing folder contributes its audio files (ScanFolder), each
// existing file is taken when its extension is an audio or a video one.
// Names holding a NUL or a line break are skipped (a saved playlist could
// not keep them). Only when that gives nothing, the text: URLs unchanged, existing folders
// scanned, existing files with an audio extension (not video) taken.
std::vector<std::wstring> ClipboardMediaItems(const ClipboardContent& content);
