/*
 * Resolves the user's folders from XDG environment variables and user-dirs.dirs, falling back to
 * the home folder. It also makes one private temporary folder per process, removed by an atexit
 * handler, and creates folder paths. ExecutablePath has a test override guarded by its own mutex.
 */
#include "platform/desktop/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

namespace desktop {
namespace {

std::mutex g_seam_mutex;
std::string g_exe_override;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// XDG says relative values are to be ignored.
std::string AbsoluteEnv(const char* name) {
  std::string v = Env(name);
  return (!v.empty() && v[0] == '/') ? v : std::string();
}

// Reads XDG_<NAME>_DIR from user-dirs.dirs ("$HOME/Music" form).
std::string UserDir(const char* key) {
  std::string config = RoamingDataFolder();
  if (config.empty()) return {};
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string prefix = std::string("XDG_") + key + "_DIR=";
  const std::string home = HomeFolder();
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string v = line.substr(prefix.size());
    // Surrounding quotes are stripped, then a leading $HOME is expanded: "$HOME/Music" becomes
    // home + "/Music".
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.compare(0, 5, "$HOME") == 0) v = home + v.substr(5);
    // Only the first matching line counts. A value that is not absolute, or that is the home
    // folder itself, gives empty, and callers then fall back to home.
    if (!v.empty() && v[0] == '/' && v != home + "/" && v != home) return v;
    return {};
  }
  return {};
}

}  // namespace

std::string ExecutablePath() {
  {
    std::lock_guard<std::mutex> lock(g_seam_mutex);
    if (!g_exe_override.empty()) return g_exe_override;
  }
  std::vector<char> buf(PATH_MAX + 1);
  // readlink writes no NUL, so the string is built from its length. One byte is held back from the
  // buffer.
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  std::string path(buf.data(), static_cast<size_t>(n));
  // Linux appends " (deleted)" to the link when the running binary was removed or replaced; that
  // suffix is cut off.
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path;
}

void SetExecutablePathForTesting(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_seam_mutex);
  g_exe_override = path;
}

std::string HomeFolder() {
  // HOME counts only when absolute; otherwise the password database entry for the real user is
  // used.
  std::string home = AbsoluteEnv("HOME");
  if (!home.empty()) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
    return result->pw_dir;
  return {};
}

std::string RoamingDataFolder() {
  // XDG_CONFIG_HOME, else ~/.config; empty when there is no home folder.
  std::string v = AbsoluteEnv("XDG_CONFIG_HOME");
  if (!v.empty()) return v;
  std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.config";
}

std::string LocalDataFolder() {
  std::string v = AbsoluteEnv("XDG_DATA_HOME");
  if (!v.empty()) return v;
  std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.local/share";
}

std::string MusicFolder() {
  std::string v = UserDir("MUSIC");
  return v.empty() ? HomeFolder() : v;
}

std::string DownloadsFolder() {
  std::string v = UserDir("DOWNLOAD");
  return v.empty() ? HomeFolder() : v;
}

std::string PicturesFolder() {
  std::string v = UserDir("PICTURES");
  return v.empty() ? HomeFolder() : v;
}

namespace {

// The temporary folders this process made; never destroyed, so the exit
// handler finds them whatever order static objects go in.
std::vector<std::string>& MadeTempFolders() {
  static auto* made = new std::vector<std::string>;
  return *made;
}
std::mutex& TempFolderMutex() {
  static auto* m = new std::mutex;
  return *m;
}

// The folder is ours alone (mkdtemp, 0700): what is left in it at exit goes
// with it. Files still open elsewhere are already unlinked.
void RemoveTempFolders() {
  // Only entries directly inside each folder are unlinked before rmdir.
  std::lock_guard<std::mutex> lock(TempFolderMutex());
  for (const std::string& folder : MadeTempFolders()) {
    if (DIR* dir = opendir(folder.c_str())) {
      while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        unlinkat(dirfd(dir), name.c_str(), 0);
      }
      closedir(dir);
    }
    rmdir(folder.c_str());
  }
  MadeTempFolders().clear();
}

}  // namespace

std::string TempFolder() {
  static std::string folder;
  std::lock_guard<std::mutex> lock(TempFolderMutex());
  struct stat st;
  // The cached folder is reused while it still exists as a directory; if it has been deleted, a
  // new one is made and also recorded for removal.
  if (!folder.empty() && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return folder;
  std::string base = AbsoluteEnv("TMPDIR");
  if (base.empty()) base = "/tmp";
  std::string tmpl = base + "/tallowbrine-XXXXXX";
  if (mkdtemp(tmpl.data())) {
    folder = tmpl;
    // The exit handler is registered once, together with the first folder made.
    if (MadeTempFolders().empty()) std::atexit(&RemoveTempFolders);
    MadeTempFolders().push_back(folder);
  }
  return folder;
}

bool MakeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  struct stat st;
  // An existing path succeeds only when it is a directory.
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::size_t pos = 0;
  // Each prefix ending at a '/' is made in turn, starting past the leading '/': "/a/b/c" makes
  // "/a", then "/a/b", then "/a/b/c". EEXIST is accepted when another process made it first.
  while ((pos = path.find('/', pos + 1)) != std::string::npos) {
    const std::string part = path.substr(0, pos);
    if (stat(part.c_str(), &st) != 0 && mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
  // Checked again, so a non-directory at the end fails the call.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace desktop
