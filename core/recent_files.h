// The ten most recently played files, most recent first; never URLs.
#pragma once

#include <string>
#include <vector>

#include "core/command_ids.h"

constexpr int kMaxRecentFiles = 10;

extern std::vector<std::wstring> RecentFiles;

// Moves the path to the front (an equal entry is removed first); empty paths,
// URLs ("://") and paths holding a line break are ignored.
void AddRecentFile(const std::wstring& path);
// [RecentFiles] File0..File9 into RecentFiles (gaps close up).
void LoadRecentFiles();
// Empties [RecentFiles] and writes the list again.
void SaveRecentFiles();
// The menu text of entry i: "&<(i+1) mod 10> <file name>".
std::wstring RecentFileMenuText(int index);
