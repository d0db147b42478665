/*
 * Keeps the global most-recent-first list of local file paths and stores it as File0..File9 under
 * [RecentFiles] in the settings file. Loading drops empty keys, and saving clears the section
 * before writing it again. Menu texts number the entries 1 to 9, then 0.
 */
#include "core/recent_files.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>

#include "base/file_names.h"
#include "base/text.h"
#include "core/settings.h"
#include "platform/desktop/profile.h"

std::vector<std::wstring> RecentFiles;

void AddRecentFile(const std::wstring& path) {
  if (path.empty() || path.find(L"://") != std::wstring::npos) return;
  // A path the profile cannot store as one value is left out of the list entirely.
  if (!profile::IsWritableText(WideToUtf8(path))) return;
  // Linux file names are case-sensitive: only the very same path is a duplicate.
  const auto it = std::find(RecentFiles.begin(), RecentFiles.end(), path);
  if (it != RecentFiles.end()) RecentFiles.erase(it);
  RecentFiles.insert(RecentFiles.begin(), path);
  // Adding an 11th distinct path drops the oldest one.
  if (RecentFiles.size() > static_cast<std::size_t>(kMaxRecentFiles)) RecentFiles.resize(kMaxRecentFiles);
}

void LoadRecentFiles() {
  RecentFiles.clear();
  for (int i = 0; i < kMaxRecentFiles; ++i) {
    const std::string value = profile::ReadString(GetIniPath(), "RecentFiles", "File" + std::to_string(i), "", 4096);
    if (!value.empty()) RecentFiles.push_back(PathToWide(value));
  }
}

void SaveRecentFiles() {
  const std::string& ini = GetIniPath();
  // Emptied first, so keys beyond the current list length from an earlier save do not come back at
  // the next load.
  profile::EmptySection(ini, "RecentFiles");
  for (std::size_t i = 0; i < RecentFiles.size() && i < static_cast<std::size_t>(kMaxRecentFiles); ++i)
    profile::WriteString(ini, "RecentFiles", "File" + std::to_string(i), WideToUtf8(RecentFiles[i]));
}

std::wstring RecentFileMenuText(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= RecentFiles.size()) return {};
  std::wstring name = GetFileName(RecentFiles[static_cast<std::size_t>(index)]);
  // A "&" in a file name would otherwise become a mnemonic.
  std::wstring escaped;
  for (wchar_t c : name) {
    escaped += c;
    if (c == L'&') escaped += L'&';
  }
  // Index 9 gives "&0". Index 0 with "Rock & Roll.mp3" gives "&1 Rock && Roll.mp3".
  return TruncateUtf16(fmt::format(L"&{} {}", (index + 1) % 10, escaped), 269);
}
