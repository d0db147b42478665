/*
 * Lists and sorts single folders and builds the recursive scan and the folder of one chosen file
 * on that listing. ListFolder reads a directory's entries as raw bytes, keeps folders, regular
 * files and links to regular files, and sorts them with FolderNameLess; ScanFolder recurses
 * through it with a depth counter, while LoadFolderOfFile uses one listing and finds or inserts
 * the chosen name. Names stay as bytes until they are turned into wide paths for the result.
 */
#include "library/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/file_names.h"
#include "base/text.h"
#include "core/media_extensions.h"
#include "library/text_decoding.h"

namespace {

// ScanFolder returns at a depth above this, so folders at depths 0 to 32 are read.
constexpr int kMaxScanDepth = 32;

struct FolderEntry {
  std::string name;  // its bytes, UTF-8 or not
  bool folder = false;
};


// Linux returns names in hash order, so each folder is sorted for a stable,
// user-predictable order. `ok` is false when the folder cannot be opened.
std::vector<FolderEntry> ListFolder(const std::string& folder, bool* ok) {
  std::vector<FolderEntry> entries;
  DIR* dir = opendir(folder.c_str());
  *ok = dir != nullptr;
  if (!dir) return entries;
  const int fd = dirfd(dir);
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;  // ".", ".." and hidden names
    struct stat st;
    // AT_SYMLINK_NOFOLLOW makes a link show as a link, so a link to a folder never reaches the
    // folder branch; a link whose target cannot be stat'ed is dropped.
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      entries.push_back({name, true});
    } else if (S_ISREG(st.st_mode)) {
      entries.push_back({name, false});
    } else if (S_ISLNK(st.st_mode)) {
      // Links to files count; links to folders are never followed.
      if (fstatat(fd, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) entries.push_back({name, false});
    }
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return FolderNameLess(a.name, b.name); });
  return entries;
}

}  // namespace

bool FolderNameLess(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y;
  }
  // Names equal when folded sort shorter first, then raw bytes break the tie: "Abc" comes before
  // "abc" since 'A' is 65 and 'a' 97.
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  if (folder.back() == L'/') return folder + name;
  return folder + L"/" + name;
}

void ScanFolder(const std::wstring& folder, std::vector<std::wstring>& list, int depth) {
  if (depth > kMaxScanDepth) return;
  bool ok = false;
  const std::vector<FolderEntry> entries = ListFolder(WideToUtf8(folder), &ok);
  for (const FolderEntry& e : entries) {
    const std::wstring name = PathToWide(e.name);
    if (e.folder) {
      ScanFolder(JoinPath(folder, name), list, depth + 1);
    } else if (IsAudioExtension(PathExtension(name))) {
      list.push_back(JoinPath(folder, name));
    }
  }
}

int LoadFolderOfFile(const std::wstring& path, std::vector<std::wstring>& list) {
  list.clear();
  const auto slash = path.find_last_of(L'/');
  if (slash == std::wstring::npos || slash + 1 == path.size()) {
    list.push_back(path);
    return 0;
  }
  // The folder keeps its slash, so folder + name below needs no separator.
  const std::wstring folder = path.substr(0, slash + 1);
  const std::wstring chosen = path.substr(slash + 1);
  bool ok = false;
  const std::vector<FolderEntry> entries = ListFolder(WideToUtf8(folder), &ok);
  if (!ok) {
    list.push_back(path);
    return 0;
  }
  std::vector<std::string> names;  // sorted, as ListFolder returns them
  for (const FolderEntry& e : entries) {
    if (!e.folder && IsAudioExtension(PathExtension(PathToWide(e.name)))) names.push_back(e.name);
  }
  const std::string chosenUtf8 = WideToUtf8(chosen);
  int index = -1;
  for (std::size_t i = 0; i < names.size() && index < 0; ++i) {
    if (names[i] == chosenUtf8) index = static_cast<int>(i);
  }
  // The caseless pass runs only when no exact name matched.
  for (std::size_t i = 0; i < names.size() && index < 0; ++i) {
    if (EqualsNoCase(std::string_view(names[i]), std::string_view(chosenUtf8))) index = static_cast<int>(i);
  }
  bool inserted = false;
  if (index < 0) {
    // E.g. names [a.mp3, c.mp3] and chosen b.mp4: upper_bound gives 1, the names become [a.mp3,
    // b.mp4, c.mp3] and 1 is returned.
    const auto at = std::upper_bound(names.begin(), names.end(), chosenUtf8, FolderNameLess);
    index = static_cast<int>(at - names.begin());
    names.insert(at, chosenUtf8);
    inserted = true;
  }
  for (const std::string& name : names) list.push_back(folder + PathToWide(name));
  // The entry is the caller's own string, not one rebuilt from the UTF-8 bytes.
  if (inserted) list[static_cast<std::size_t>(index)] = path;  // exactly as the caller named it
  return index;
}
