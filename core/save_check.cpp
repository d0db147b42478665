#include "core/save_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/atomic_file.h"
#include "base/file_names.h"
#include "base/text.h"
#include "core/translate.h"

namespace {

bool CanWrite(const std::string& path) { return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

// A new file and a rename need write and search rights on the folder.
bool FolderTakesFiles(const std::string& folder) {
  return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::wstring WithFolder(const char* key, const std::string& folder) {
  std::wstring text = Translate(key);
  const auto at = text.find(L"%s");
  if (at != std::wstring::npos) text.replace(at, 2, Utf8ToWide(folder));
  return text;
}

}  // namespace

std::string UnsavableSettingsFolder(const std::string& iniPath) {
  if (iniPath.empty()) return {};
  // Judged where the write goes: a link's target.
  std::string target = AtomicWriteTarget(iniPath);
  if (target.empty()) target = iniPath;
  struct stat st;
  const std::string folder = FolderOfPath(target);
  if (stat(target.c_str(), &st) == 0) {
    // Not a settings file, or read-only by choice: said in the log, not here.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return {};
    if (CanWrite(target) || FolderTakesFiles(folder)) return {};
    return folder;
  }
  return FolderTakesFiles(folder) ? std::string() : folder;
}

std::wstring SettingsNotSavedText(const std::string& folder) {
  return WithFolder("Settings cannot be saved: the folder %s cannot be written.", folder);
}

std::wstring SaveWarningAtStart(const std::string& iniPath, bool databaseOpen) {
  std::wstring text;
  const std::string folder = UnsavableSettingsFolder(iniPath);
  if (!folder.empty()) text = SettingsNotSavedText(folder);
  if (!databaseOpen) {
    if (!text.empty()) text += L" ";
    text += Translate("The library cannot be opened: bookmarks, favourites and song history will not be kept.");
  }
  return text;
}
