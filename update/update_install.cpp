#include "update/update_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/fd_io.h"
#include "base/log.h"
#include "core/shell_ops.h"
#include "core/translate.h"
#include "platform/desktop/folders.h"
#include "update/archive_library.h"
#include "update/update_download.h"
#include "update/update_swap.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxUnpackedBytes = 2ull << 30;
constexpr size_t kMaxEntries = 100000;

std::string g_restart_path;

bool Fail(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

// Names at the top of the program folder that belong to this copy, not to
// the program: a package must never replace them.
bool IsReservedTopName(const std::string& name) {
  return name == "installed.txt" || name == "Tallowbrine.ini" || name == "Tallowbrine.db" ||
         name == "Tallowbrine.db-wal" || name == "Tallowbrine.db-shm" || name == "update_temp" ||
         name == "update_old" || name == "update_journal" || name == "update_journal.tmp";
}

// "top/a/b" -> {"a", "b"}, the top folder in *top; otherwise the rule that
// refuses the name: an absolute one, "..", or nothing below one top folder.
const char* SplitEntryName(const char* raw, std::string* top, std::vector<std::string>* parts) {
  if (!raw || !*raw) return "no empty name";
  if (raw[0] == '/') return "no absolute name";
  std::vector<std::string> all;
  const std::string name(raw);
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    const std::string part = name.substr(start, slash - start);
    if (part == "..") return "no \"..\" in a name";
    if (!part.empty() && part != ".") all.push_back(part);
    start = slash + 1;
  }
  if (all.empty()) return "no empty name";
  *top = all.front();
  parts->assign(all.begin() + 1, all.end());
  return nullptr;
}

// What the log and the error say: the entry and the rule that refused it.
bool Refuse(std::string* why, const std::string& shown, const char* rule) {
  return Fail(why, "refused " + shown + " (rule: " + rule + ")");
}

bool MakeDirs(const std::string& base, const std::vector<std::string>& parts, size_t count, mode_t mode) {
  std::string path = base;
  for (size_t i = 0; i < count; ++i) {
    path += "/" + parts[i];
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

std::string Join(const std::string& base, const std::vector<std::string>& parts) {
  std::string path = base;
  for (const std::string& p : parts) path += "/" + p;
  return path;
}

// False on a read or write error, or with *overCap once the package as a
// whole unpacks to more than the cap.
bool WriteEntryData(const ArchiveFunctions& la, archive* a, int fd, uint64_t* total, bool* overCap) {
  const void* buffer = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  uint64_t written = 0;
  for (;;) {
    const int r = la.archive_read_data_block(a, &buffer, &size, &offset);
    if (r == ARCHIVE_EOF) return true;
    if (r != ARCHIVE_OK || offset < 0) return false;
    // Sparse entries jump ahead; the gap reads as zeros.
    if (static_cast<uint64_t>(offset) != written) {
      if (static_cast<uint64_t>(offset) < written || lseek(fd, offset, SEEK_SET) < 0) return false;
      written = static_cast<uint64_t>(offset);
    }
    *total += size;
    if (*total > kMaxUnpackedBytes) {
      *overCap = true;
      return false;
    }
    if (!WriteAllToFd(fd, static_cast<const char*>(buffer), size)) return false;
    written += size;
    if (ftruncate(fd, static_cast<off_t>(written)) != 0) return false;
  }
}

struct ArchiveCloser {
  decltype(&::archive_read_free) free;
  void operator()(archive* a) const { free(a); }
};

}  // namespace

bool UnpackPackage(const std::string& package, const std::string& staging, std::string* why) {
  std::string loadError;
  const ArchiveFunctions* functions = LoadArchiveLibrary(&loadError);
  if (!functions) return Fail(why, "cannot load the archive library: " + loadError);
  const ArchiveFunctions& la = *functions;
  std::unique_ptr<archive, ArchiveCloser> a(la.archive_read_new(), ArchiveCloser{la.archive_read_free});
  if (!a) return Fail(why, "no archive reader");
  la.archive_read_support_filter_gzip(a.get());
  la.archive_read_support_format_tar(a.get());
  if (la.archive_read_open_filename(a.get(), package.c_str(), 64 * 1024) != ARCHIVE_OK)
    return Fail(why, std::string("cannot open the package: ") + la.archive_error_string(a.get()));
  if (mkdir(staging.c_str(), 0700) != 0) return Fail(why, "cannot make " + staging + ": " + std::strerror(errno));

  std::string topFolder;
  uint64_t total = 0;
  size_t entries = 0;
  archive_entry* entry = nullptr;
  int r;
  while ((r = la.archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
    if (++entries > kMaxEntries) return Fail(why, "refused the package (rule: no more than 100000 entries)");
    const char* raw = la.archive_entry_pathname(entry);
    const std::string shown = raw ? raw : "?";
    std::string top;
    std::vector<std::string> parts;
    if (const char* rule = SplitEntryName(raw, &top, &parts)) return Refuse(why, shown, rule);
    if (topFolder.empty()) topFolder = top;
    if (top != topFolder) return Refuse(why, shown, "every entry under one top folder");
    if (la.archive_entry_hardlink(entry) || la.archive_entry_symlink(entry)) return Refuse(why, shown, "no links");
    const mode_t type = la.archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR) return Refuse(why, shown, "no special files");
    // The header's size, before a byte is written: a huge entry is refused
    // at once, not after filling the disk up to the cap.
    if (type == AE_IFREG && la.archive_entry_size_is_set(entry) &&
        static_cast<uint64_t>(la.archive_entry_size(entry)) > kMaxUnpackedBytes)
      return Refuse(why, shown, "no entry over the 2 GiB size cap");
    if (parts.empty()) {
      if (type == AE_IFDIR) continue;  // the top folder itself
      return Refuse(why, shown, "no file beside the top folder");
    }
    if (IsReservedTopName(parts.front())) return Refuse(why, shown, "none of the copy's own files");
    // Permission bits only: no owner, no set-id bits.
    const mode_t mode = la.archive_entry_perm(entry) & 0777;
    if (type == AE_IFDIR) {
      if (!MakeDirs(staging, parts, parts.size(), 0700)) return Fail(why, "cannot make folder " + shown);
      if (chmod(Join(staging, parts).c_str(), mode | 0700) != 0) return Fail(why, "cannot set the mode of " + shown);
      continue;
    }
    if (!MakeDirs(staging, parts, parts.size() - 1, 0755)) return Fail(why, "cannot make folder for " + shown);
    const std::string path = Join(staging, parts);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Fail(why, "cannot write " + shown + ": " + std::strerror(errno));
    bool overCap = false;
    const bool ok = WriteEntryData(la, a.get(), fd, &total, &overCap) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    if (close(fd) != 0 || !ok)
      return overCap ? Refuse(why, shown, "no more than 2 GiB unpacked in all") : Fail(why, "cannot unpack " + shown);
  }
  if (r != ARCHIVE_EOF) return Fail(why, std::string("broken package: ") + la.archive_error_string(a.get()));
  struct stat st;
  const std::string program = staging + "/tallowbrine";
  if (lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0)
    return Fail(why, "no executable tallowbrine at the top of the package");
  return true;
}

bool StageUpdate(const std::string& package, const std::string& programFolder, std::string* why) {
  // Held until the swap has ended (or the stage is dropped): another copy
  // starting meanwhile must not take the unpacked files for leftovers.
  if (!HoldProgramFolder(programFolder)) return Fail(why, "another copy of the program is updating " + programFolder);
  // Left by an install that never finished: mended or removed first.
  const UpdateRecovery before = RecoverInterruptedUpdate(programFolder);
  if (before != UpdateRecovery::Nothing) LogLine("UPDATE", std::string("Before the unpack: ") + UpdateRecoveryName(before));
  if (before == UpdateRecovery::Failed) return Fail(why, "an earlier update could not be undone");
  return UnpackPackage(package, programFolder + "/update_temp", why);
}

void RemoveStagedUpdate(const std::string& programFolder) {
  RemoveSwapLeftovers(programFolder);
  ReleaseProgramFolder();
}

namespace {

// The swap of what StageUpdate unpacked; nothing of it is left after, unless
// a roll-back failed (then the next start tries again).
bool SwapStaged(const std::string& folder, std::string* why) {
  bool ok = HoldProgramFolder(folder);
  if (!ok) {
    Fail(why, "another copy of the program is updating " + folder);
  } else {
    ok = SwapInProgramFiles(folder, folder + "/update_temp", folder + "/update_old", why);
  }
  RemoveStagedUpdate(folder);
  return ok;
}

}  // namespace

bool InstallPackage(const std::string& package, const std::string& folder, std::string* why) {
  if (!StageUpdate(package, folder, why)) {
    RemoveStagedUpdate(folder);
    return false;
  }
  return SwapStaged(folder, why);
}

bool CanReplaceProgramFiles(const std::string& folder) {
  std::string probe = folder + "/.update-probe-XXXXXX";
  if (!mkdtemp(probe.data())) return false;
  rmdir(probe.c_str());
  // Its sub-folders (docs/, lib/) take the package's files too. Only the first
  // level, and a bounded number: a copy kept in a large folder must not hold
  // the window; a deeper refusal is still undone by the install.
  std::error_code ec;
  size_t seen = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end && seen < 1000; it.increment(ec), ++seen) {
    if (it->is_directory(ec) && !it->is_symlink(ec) && access(it->path().c_str(), W_OK | X_OK) != 0) return false;
  }
  return true;
}

void InstallDownloadedUpdate(const UpdatePackagePayload& package) {
  struct stat st;
  if (package.path.empty() || stat(package.path.c_str(), &st) != 0) {
    ShowMessage(Translate("Update file not found. The download may have failed."), MessageIcon::Error,
                Translate("Update Error"));
    return;
  }
  // Read before the swap: afterwards /proc/self/exe names the old, deleted file.
  const std::string exe = desktop::ExecutablePath();
  const size_t slash = exe.rfind('/');
  std::string why;
  bool installed = false;
  if (slash != std::string::npos) {
    const std::string folder = exe.substr(0, slash);
    if (package.stagedFor != folder) {
      installed = InstallPackage(package.path, folder, &why);
    } else if (package.stageError.empty()) {
      installed = SwapStaged(folder, &why);
    } else {
      why = package.stageError;
      RemoveStagedUpdate(folder);
    }
  }
  if (!installed) {
    LogLine("UPDATE", "Install failed: " + (why.empty() ? std::string("no program folder") : why));
    ShowMessage(Translate("Failed to launch update script."), MessageIcon::Error, Translate("Update Error"));
    return;
  }
  LogLine("UPDATE", "Installed; restarting after shutdown");
  SetRestartPath(exe.substr(0, slash) + "/tallowbrine");
  if (GetShellOps().close) GetShellOps().close();
}

std::string TakeRestartPath() {
  std::string path = std::move(g_restart_path);
  g_restart_path.clear();
  return path;
}

void SetRestartPath(std::string path) { g_restart_path = std::move(path); }

void RestartProgram(const std::string& path, const std::vector<std::string>& args) {
  // The instance lock is close-on-exec already; nothing else of ours may
  // reach the new program either.
  close_range(3, ~0u, 0);
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(path.c_str(), argv.data());
}

