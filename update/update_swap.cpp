#include "update/update_swap.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "base/fd_io.h"
#include "base/log.h"

namespace fs = std::filesystem;

namespace {

constexpr char kJournalHeader[] = "tallowbrine swap 1\n";

SwapStepHook g_step_hook = nullptr;

// Before each change to the disk: the test seam may fail it, or end the process.
bool Step() {
  if (g_step_hook && !g_step_hook()) {
    errno = EIO;
    return false;
  }
  return true;
}

bool Fail(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

std::string JournalPath(const std::string& folder) { return folder + "/update_journal"; }
std::string TempJournalPath(const std::string& folder) { return folder + "/update_journal.tmp"; }

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool SyncPath(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// One change of the swap, as the journal records it: a folder the swap
// makes, a file it replaces (the old one kept in update_old), a file new to
// the folder.
struct SwapEntry {
  char kind;  // 'D', 'R', 'N'
  std::string rel;
};

struct Journal {
  bool readable = false;
  bool finished = false;
  std::vector<SwapEntry> entries;
};

// A name from the journal stays below the folder: not empty, not absolute, no "..".
bool SafeRelative(const std::string& rel) {
  if (rel.empty() || rel[0] == '/') return false;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t slash = rel.find('/', start);
    if (slash == std::string::npos) slash = rel.size();
    if (rel.compare(start, slash - start, "..") == 0 && slash - start == 2) return false;
    start = slash + 1;
  }
  return true;
}

// Records are "<kind><name>\0"; the finish record is "C\0". A last record cut
// short by the kill (no NUL yet) is not there.
Journal ReadJournal(const std::string& path) {
  Journal j;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return j;
  std::string data;
  char buffer[8192];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) data.append(buffer, static_cast<size_t>(n));
  close(fd);
  const size_t headerSize = sizeof kJournalHeader - 1;
  if (n < 0 || data.compare(0, headerSize, kJournalHeader) != 0) return j;
  size_t at = headerSize;
  for (size_t nul = data.find('\0', at); nul != std::string::npos; nul = data.find('\0', at)) {
    const std::string record = data.substr(at, nul - at);
    at = nul + 1;
    if (record == "C") {
      j.finished = true;
      continue;
    }
    if (record.size() < 2 || (record[0] != 'D' && record[0] != 'R' && record[0] != 'N')) return Journal{};
    SwapEntry e{record[0], record.substr(1)};
    if (!SafeRelative(e.rel)) return Journal{};
    j.entries.push_back(std::move(e));
  }
  j.readable = true;
  return j;
}

// Written beside, synced, renamed into place and the folder synced: the
// journal is whole on the disk before the swap changes anything.
bool WriteJournal(const std::string& folder, const std::vector<SwapEntry>& entries) {
  std::string data = kJournalHeader;
  for (const SwapEntry& e : entries) {
    data += e.kind;
    data += e.rel;
    data += '\0';
  }
  const std::string temp = TempJournalPath(folder);
  unlink(temp.c_str());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = WriteAllToFd(fd, data.data(), data.size()) && fsync(fd) == 0;
  if (close(fd) != 0 || !written || rename(temp.c_str(), JournalPath(folder).c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  SyncPath(folder, O_RDONLY | O_DIRECTORY);
  return true;
}

bool MarkJournalFinished(const std::string& folder) {
  const int fd = open(JournalPath(folder).c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // The sync commits the renames before it with the record (one file system journal).
  const bool ok = WriteAllToFd(fd, "C\0", 2) && fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

// A copy of from at to, whole or not there: written beside, then renamed.
bool CopyFile(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  const std::string part = to + ".part";
  unlink(part.c_str());
  const int out = fstat(in, &st) == 0 ? open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
  bool ok = out >= 0;
  char buffer[65536];
  while (ok) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = WriteAllToFd(out, buffer, static_cast<size_t>(n));
  }
  close(in);
  if (out >= 0) {
    ok = ok && fchmod(out, st.st_mode & 0777) == 0 && fsync(out) == 0;
    ok = close(out) == 0 && ok;
  }
  ok = ok && rename(part.c_str(), to.c_str()) == 0;
  if (!ok) unlink(part.c_str());
  return ok;
}

// The old file kept in update_old while the target still holds it: a hard
// link, or a copy where the file system has none (FAT on a stick).
bool KeepAside(const std::string& target, const std::string& kept) {
  std::error_code ec;
  fs::create_directories(fs::path(kept).parent_path(), ec);
  if (ec) return false;
  if (link(target.c_str(), kept.c_str()) == 0) return true;
  if (errno == EEXIST) {
    // A set-aside of an earlier, cut attempt: this one is made anew.
    unlink(kept.c_str());
    if (link(target.c_str(), kept.c_str()) == 0) return true;
  }
  return CopyFile(target, kept);
}

// Puts every old file back and takes away what the swap added, from what is
// on the disk: a file kept in update_old goes back over its target; a new
// file whose staged copy is gone was placed, so it goes. Safe to run again
// after a kill half-way. False when an old file could not be put back.
bool UndoSwap(const std::string& folder, const std::string& staging, const std::string& old,
              const std::vector<SwapEntry>& entries) {
  bool whole = true;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const std::string target = folder + "/" + it->rel;
    if (it->kind == 'R') {
      const std::string kept = old + "/" + it->rel;
      if (Exists(kept) && rename(kept.c_str(), target.c_str()) != 0) {
        LogLine("UPDATE", "Roll-back could not restore " + it->rel + ": " + std::strerror(errno));
        whole = false;
      }
    } else if (it->kind == 'N') {
      struct stat st;
      if (!Exists(staging + "/" + it->rel) && lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        unlink(target.c_str());
    }
  }
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->kind == 'D') rmdir((folder + "/" + it->rel).c_str());
  return whole;
}

// Without a readable journal, what update_old holds is all that is known:
// each file in it goes back over its target.
bool PutOldFilesBack(const std::string& folder, const std::string& old) {
  bool whole = true;
  std::error_code ec;
  std::vector<std::string> files;
  for (fs::recursive_directory_iterator it(old, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(fs::relative(it->path(), old, ec).string());
  for (const std::string& rel : files) {
    if (rel.size() > 5 && rel.compare(rel.size() - 5, 5, ".part") == 0) continue;  // a copy cut short
    if (rename((old + "/" + rel).c_str(), (folder + "/" + rel).c_str()) != 0) {
      LogLine("UPDATE", "Roll-back could not restore " + rel + ": " + std::strerror(errno));
      whole = false;
    }
  }
  return whole;
}

// Once the folder is whole (new or old), nothing of the swap is needed: the
// journal goes first, so a kill in between leaves only leftovers.
bool RemoveLeftoversNow(const std::string& folder) {
  for (const std::string& path : {JournalPath(folder), TempJournalPath(folder)}) {
    if (!Exists(path)) continue;
    if (!Step() || unlink(path.c_str()) != 0) return false;
  }
  for (const char* name : {"/update_old", "/update_temp"}) {
    const std::string path = folder + name;
    if (!Exists(path)) continue;
    std::error_code ec;
    if (!Step()) return false;
    fs::remove_all(path, ec);
    if (ec) return false;
  }
  return true;
}

bool HasLeftovers(const std::string& folder) {
  return Exists(JournalPath(folder)) || Exists(TempJournalPath(folder)) || Exists(folder + "/update_old") ||
         Exists(folder + "/update_temp");
}

// The recovery with the folder lock held.
UpdateRecovery RecoverLocked(const std::string& folder) {
  const std::string old = folder + "/update_old";
  const std::string staging = folder + "/update_temp";
  if (Exists(JournalPath(folder))) {
    const Journal j = ReadJournal(JournalPath(folder));
    if (j.readable && j.finished) return RemoveLeftoversNow(folder) ? UpdateRecovery::Cleaned : UpdateRecovery::Failed;
    const bool back = j.readable ? UndoSwap(folder, staging, old, j.entries) : PutOldFilesBack(folder, old);
    if (!back) return UpdateRecovery::Failed;
    RemoveLeftoversNow(folder);
    return UpdateRecovery::RolledBack;
  }
  if (!HasLeftovers(folder)) return UpdateRecovery::Nothing;
  // A stage never swapped, or a swap that never wrote its journal: the
  // program's files were not touched.
  return RemoveLeftoversNow(folder) ? UpdateRecovery::Cleaned : UpdateRecovery::Failed;
}

struct FolderLock {
  std::mutex mu;
  std::string folder;
  int fd = -1;
};
FolderLock& Lock() {
  static FolderLock* lock = new FolderLock;  // a worker may hold it past main
  return *lock;
}

bool IsHeld(const std::string& folder) {
  FolderLock& l = Lock();
  std::lock_guard<std::mutex> guard(l.mu);
  return l.fd >= 0 && l.folder == folder;
}

}  // namespace

bool HoldProgramFolder(const std::string& folder) {
  FolderLock& l = Lock();
  std::lock_guard<std::mutex> guard(l.mu);
  if (l.fd >= 0) return l.folder == folder;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  l.fd = fd;
  l.folder = folder;
  return true;
}

void ReleaseProgramFolder() {
  FolderLock& l = Lock();
  std::lock_guard<std::mutex> guard(l.mu);
  if (l.fd >= 0) close(l.fd);
  l.fd = -1;
  l.folder.clear();
}

bool SwapInProgramFiles(const std::string& folder, const std::string& staging, const std::string& old,
                        std::string* why) {
  std::vector<std::string> dirs;   // relative, parents first
  std::vector<std::string> files;  // relative
  std::error_code ec;
  for (fs::recursive_directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), staging, ec).string();
    if (ec) break;
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(st)) {
      dirs.push_back(rel);
    } else if (fs::is_regular_file(st)) {
      files.push_back(rel);
    } else {
      return Fail(why, "unexpected file in the unpacked package: " + rel);
    }
  }
  if (ec) return Fail(why, "cannot list the unpacked package: " + ec.message());

  // The whole plan, checked before anything changes: a refusal here leaves
  // the folder as it was without a roll-back.
  std::vector<SwapEntry> plan;
  for (const std::string& rel : dirs) {
    struct stat st;
    if (lstat((folder + "/" + rel).c_str(), &st) != 0) {
      plan.push_back({'D', rel});
    } else if (!S_ISDIR(st.st_mode)) {
      return Fail(why, "a file stands where the package has a folder: " + rel);
    }
  }
  for (const std::string& rel : files) {
    struct stat st;
    if (lstat((folder + "/" + rel).c_str(), &st) != 0) {
      plan.push_back({'N', rel});
    } else if (S_ISDIR(st.st_mode)) {
      return Fail(why, "a folder stands where the package has a file: " + rel);
    } else {
      plan.push_back({'R', rel});
    }
  }
  if (!Step() || !WriteJournal(folder, plan)) return Fail(why, std::string("cannot write the update journal: ") + std::strerror(errno));

  std::string problem;
  for (const SwapEntry& e : plan) {
    const std::string target = folder + "/" + e.rel;
    if (e.kind == 'D') {
      if (!Step() || mkdir(target.c_str(), 0755) != 0) problem = "cannot make folder " + e.rel + ": " + std::strerror(errno);
    } else {
      if (e.kind == 'R' && (!Step() || !KeepAside(target, old + "/" + e.rel)))
        problem = "cannot keep aside " + e.rel + ": " + std::strerror(errno);
      // One rename over the target: it holds the old file or the new one, never nothing.
      if (problem.empty() && (!Step() || rename((staging + "/" + e.rel).c_str(), target.c_str()) != 0))
        problem = "cannot put " + e.rel + " in place: " + std::strerror(errno);
    }
    if (!problem.empty()) break;
  }
  if (problem.empty() && (!Step() || !MarkJournalFinished(folder)))
    problem = std::string("cannot finish the update journal: ") + std::strerror(errno);
  if (problem.empty()) return true;
  // Undone from what is on the disk, as a start after a kill would.
  if (UndoSwap(folder, staging, old, plan)) RemoveLeftoversNow(folder);
  return Fail(why, problem);
}

void RemoveSwapLeftovers(const std::string& folder) {
  if (Exists(JournalPath(folder)) && !ReadJournal(JournalPath(folder)).finished) return;
  RemoveLeftoversNow(folder);
}

const char* UpdateRecoveryName(UpdateRecovery r) {
  switch (r) {
    case UpdateRecovery::Nothing: return "nothing to mend";
    case UpdateRecovery::Cleaned: return "leftovers of an update removed";
    case UpdateRecovery::RolledBack: return "an update cut short was undone";
    case UpdateRecovery::Failed: return "an update cut short could not be undone";
    case UpdateRecovery::Busy: return "another copy is updating the folder";
  }
  return "?";
}

UpdateRecovery RecoverInterruptedUpdate(const std::string& folder) {
  const bool heldBefore = IsHeld(folder);
  if (!heldBefore && !HoldProgramFolder(folder)) return Exists(folder) ? UpdateRecovery::Busy : UpdateRecovery::Nothing;
  const UpdateRecovery r = RecoverLocked(folder);
  if (!heldBefore) ReleaseProgramFolder();
  return r;
}

void SetSwapStepHookForTesting(SwapStepHook hook) { g_step_hook = hook; }
