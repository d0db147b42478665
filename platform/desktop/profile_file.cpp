#include "platform/desktop/profile_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "base/atomic_file.h"
#include "base/fd_io.h"
#include "base/file_names.h"
#include "base/log.h"

namespace profile {
namespace {

// Bigger than any settings file; a link to /dev/zero or a runaway file must
// not take the memory.
constexpr off_t kMaxFileBytes = off_t{64} << 20;

// Problems with a settings file are logged once per file and kind, not at
// every read or write. Its own lock: the writer thread notes outside g_lock.
std::mutex g_noted_lock;
std::set<std::string> g_noted;
void NoteOnce(const std::string& path, const std::string& what) {
  std::lock_guard<std::mutex> lock(g_noted_lock);
  if (g_noted.insert(what + "\n" + path).second) LogLine("Settings", path + ": " + what);
}

enum class ReadResult { Read, Missing, Refused };

ReadResult ReadWhole(const std::string& path, std::string* out) {
  out->clear();
  // Non-blocking, so a FIFO in the file's place cannot hold the open.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::Missing;
    NoteOnce(path, std::string("cannot be read (") + std::strerror(errno) + "), the defaults are used");
    return ReadResult::Refused;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    NoteOnce(path, "is not a regular file, the defaults are used");
    return ReadResult::Refused;
  }
  if (st.st_size > kMaxFileBytes) {
    close(fd);
    NoteOnce(path, "is larger than 64 MiB, the defaults are used");
    return ReadResult::Refused;
  }
  // Sized once: a settings file holding a long playlist is megabytes.
  out->reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      NoteOnce(path, std::string("cannot be read (") + std::strerror(errno) + "), the defaults are used");
      out->clear();
      return ReadResult::Refused;
    }
    if (n == 0) break;
    out->append(buf, static_cast<std::size_t>(n));
    // It grew while being read.
    if (out->size() > static_cast<std::size_t>(kMaxFileBytes)) {
      close(fd);
      NoteOnce(path, "is larger than 64 MiB, the defaults are used");
      out->clear();
      return ReadResult::Refused;
    }
  }
  close(fd);
  return ReadResult::Read;
}

// Whether the write may happen: a file that is not a settings file, or one
// made read-only, is left as it is (said once).
bool MayReplace(const std::string& path, const std::string& target) {
  struct stat st;
  if (stat(target.c_str(), &st) != 0) return true;  // made new
  if (!S_ISREG(st.st_mode)) {
    NoteOnce(path, "is not a regular file, settings changes are not saved");
    return false;
  }
  // Read-only by choice: the user's wish holds, for root too.
  if ((st.st_mode & 0222) == 0) {
    NoteOnce(path, "is read-only, settings changes are not saved");
    return false;
  }
  return true;
}

// When the folder takes no new file but the file itself is writable, it is
// rewritten in place: not atomic, but the settings are saved.
bool WriteInPlace(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && WriteAllToFd(fd, bytes.data(), bytes.size()) &&
            ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  return ok;
}

// Both folders a link's temporaries may be in: the link's and its target's.
std::vector<std::string> TemporaryFolders(const std::string& path) {
  std::vector<std::string> folders{FolderOfPath(path)};
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) && FolderOfPath(resolved) != folders.front()) folders.push_back(FolderOfPath(resolved));
  return folders;
}

}  // namespace

Document Load(const std::string& path) {
  std::string bytes;
  const ReadResult r = ReadWhole(path, &bytes);
  if (r == ReadResult::Read) return Parse(bytes);
  Document doc;
  doc.refused = r == ReadResult::Refused;
  return doc;
}

bool WriteBytes(const std::string& path, const std::string& bytes, std::string* failedFolder) {
  const std::string target = AtomicWriteTarget(path);
  if (target.empty() || !MayReplace(path, target)) return false;
  std::string error;
  if (WriteFileAtomically(target, bytes, &error)) return true;
  const std::string folder = FolderOfPath(target);
  // A new file and a rename need write and search rights on the folder.
  const bool folderTakesFiles = faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  if (!folderTakesFiles && access(target.c_str(), F_OK) == 0 && WriteInPlace(target, bytes)) {
    NoteOnce(path, "is in a folder that cannot be written; it is rewritten in place");
    return true;
  }
  NoteOnce(path, "cannot be written: " + error + ", settings changes are not saved");
  if (failedFolder) *failedFolder = folder;
  return false;
}

bool WriteDocument(const std::string& path, const Document& doc) {
  if (doc.refused) return false;
  return WriteBytes(path, Serialize(doc));
}

void RemoveStaleTemporaries(const std::string& path) {
  if (path.empty()) return;
  for (const std::string& folder : TemporaryFolders(path)) RemoveStaleWriteTemporaries(folder);
}

}  // namespace profile
