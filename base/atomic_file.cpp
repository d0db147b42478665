/*
 * Writes a whole file in steps. It makes a uniquely named temporary in the target's folder, sets
 * its mode, writes it and optionally syncs it, then renames it over the target. On any failure the
 * temporary is unlinked and the target is left as it was. AtomicWriteTarget turns a symbolic link
 * into the file it leads to, or, for a link to nothing, the place it names.
 * RemoveStaleWriteTemporaries sweeps up the temporaries that interrupted writes left behind.
 */
#include "base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/fd_io.h"
#include "base/file_names.h"

namespace {

bool Fail(std::string* error, const std::string& what, int number) {
  if (error) *error = what + " (" + std::strerror(number) + ")";
  return false;
}

}  // namespace

std::string AtomicWriteTarget(const std::string& path) {
  struct stat st;
  // A path that is not a link, or where nothing exists, is its own target.
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  // realpath succeeds when the whole chain of links ends in an existing file.
  if (realpath(path.c_str(), resolved)) return resolved;
  char link[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
  if (n <= 0) return {};
  link[n] = '\0';
  // A relative link is read from the link's own folder, as FolderOfPath gives it.
  const std::string target = link[0] == '/' ? std::string(link) : FolderOfPath(path) + "/" + link;
  // Something exists at the target even though realpath failed, such as a link to a dangling link.
  // That gives empty rather than a place to create the file.
  return lstat(target.c_str(), &st) == 0 ? std::string() : target;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error,
                         const AtomicWriteOptions& options) {
  const std::string target = options.throughLink ? AtomicWriteTarget(path) : path;
  if (target.empty()) return Fail(error, path + " is a link that leads nowhere to write", ELOOP);
  mode_t mode = static_cast<mode_t>(options.newFileMode);
  struct stat st;
  if (lstat(target.c_str(), &st) == 0) {
    // An existing regular file keeps its permission bits. A link is replaced only when links are
    // not followed; anything else is refused.
    if (S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    else if (!S_ISLNK(st.st_mode) || options.throughLink) return Fail(error, target + " is not a regular file", EEXIST);
  }
  const std::string folder = FolderOfPath(target);
  std::string temp = folder + "/" + std::string(kAtomicTemporaryPrefix) + "XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Fail(error, "no file can be made in " + folder, errno);
  // Cleared so that a failed write that sets no errno can be told apart, and EIO is reported for
  // it below.
  errno = 0;
  bool ok = fchmod(fd, mode) == 0 && WriteAllToFd(fd, bytes.data(), bytes.size()) &&
            (!options.durable || fsync(fd) == 0);
  int number = errno;
  // A close error is recorded only when nothing failed before it, so the first cause is the one
  // reported.
  if (close(fd) != 0 && ok) {
    ok = false;
    number = errno;
  }
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    number = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    // A write that took nothing sets no errno.
    return Fail(error, target + " cannot be written", number != 0 ? number : EIO);
  }
  if (options.durable) {
    // The rename itself must survive a crash too.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  return true;
}

void RemoveStaleWriteTemporaries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const time_t now = time(nullptr);
  const std::string_view prefix = kAtomicTemporaryPrefix;
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    // mkstemp's six characters, nothing else.
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
    struct stat st;
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Only files of this user that have not been modified for 60 seconds are removed.
    if (!S_ISREG(st.st_mode) || st.st_uid != getuid() || now - st.st_mtime < 60) continue;
    unlinkat(dirfd(dir), e->d_name, 0);
  }
  closedir(dir);
}
