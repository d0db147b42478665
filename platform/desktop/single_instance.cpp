/*
 * Keeps one running instance per user and lets later launches hand records to it. The first
 * process takes an flock on instance.lock in a folder private to the user, then listens on
 * instance.sock beside it. A later process connects and sends records, each two 32-bit words
 * (kind, length) followed by that many bytes, and each is acknowledged with a single byte of 1.
 * The listener thread gives each connection a thread of its own, up to 16 at once, and stops when
 * StopListening closes the write end of the wake pipe.
 */
#include "platform/desktop/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace instance {
namespace {

// Replaces the credential lookup when set; it is atomic because connection threads read it while a
// test may store it.
std::atomic<PeerUidFn> g_peer_uid_fn{nullptr};

// Stays open once taken: the flock lasts as long as this descriptor does.
int g_lock_fd = -1;
int g_listen_fd = -1;
int g_wake_pipe[2] = {-1, -1};
std::thread* g_listener = nullptr;  // joined by StopListening
std::string g_socket_path;

// SO_PEERCRED gives the uid of the process that connected, as the kernel recorded it at connect
// time.
bool RealPeerUid(int fd, uid_t* uid) {
  struct ucred cred {};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  *uid = cred.uid;
  return true;
}

bool PeerUid(int fd, uid_t* uid) {
  PeerUidFn fn = g_peer_uid_fn.load();
  return fn ? fn(fd, uid) : RealPeerUid(fd, uid);
}

using Clock = std::chrono::steady_clock;

// Clamped at 0 because a negative poll time-out means wait forever. Past the deadline, poll
// returns at once instead.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads exactly n bytes before the deadline.
bool ReadAll(int fd, void* buffer, std::size_t n, Clock::time_point deadline) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    pollfd pfd{fd, POLLIN, 0};
    const int r = poll(&pfd, 1, RemainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    // r == 0 is the time-out.
    if (r <= 0) return false;
    const ssize_t got = recv(fd, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    // got == 0 means the peer closed before all n bytes came.
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const void* buffer, std::size_t n, Clock::time_point deadline) {
  auto* p = static_cast<const char*>(buffer);
  while (n > 0) {
    pollfd pfd{fd, POLLOUT, 0};
    const int r = poll(&pfd, 1, RemainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    // MSG_NOSIGNAL makes a closed peer give EPIPE rather than a SIGPIPE that would end the
    // process.
    const ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  // The path needs room for its terminating NUL. On Linux sun_path is 108 bytes, so at most 107
  // characters fit.
  if (path.size() >= sizeof(addr->sun_path)) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Each connection is served on a thread of its own, so idle or slow peers
// (each still bound by the record time-out) never hold up a hand-off; past
// this many at once a new one is closed unanswered.
constexpr int kMaxConnections = 16;

// Owned by the listener's vector. The thread sets done as its last step, so the thread can then be
// joined without waiting.
struct Served {
  int fd = -1;
  std::thread thread;
  std::atomic<bool> done{false};
};

void ListenerLoop(int listen_fd, int wake_fd, RecordHandler handler) {
  std::vector<std::unique_ptr<Served>> served;
  // reap(false) joins only finished threads. reap(true) first shuts down every socket so threads
  // blocked in poll or recv return, then joins them all.
  auto reap = [&served](bool all) {
    for (auto it = served.begin(); it != served.end();) {
      Served& c = **it;
      if (!all && !c.done.load()) {
        ++it;
        continue;
      }
      if (all) shutdown(c.fd, SHUT_RDWR);  // wakes its waits
      c.thread.join();
      close(c.fd);
      it = served.erase(it);
    }
  };
  for (;;) {
    pollfd pfds[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int r = poll(pfds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    // Closing the wake pipe's write end shows up as POLLHUP on the read end. Any poll error other
    // than EINTR also ends the loop.
    if (r < 0 || (pfds[1].revents & (POLLIN | POLLHUP))) break;
    if (!(pfds[0].revents & POLLIN)) continue;
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Reaped before the count is checked, so finished connections free their slots for this one.
    reap(false);
    if (static_cast<int>(served.size()) >= kMaxConnections) {
      close(fd);
      continue;
    }
    auto c = std::make_unique<Served>();
    c->fd = fd;
    Served* raw = c.get();
    // raw stays valid for the whole thread: its unique_ptr is erased only after join.
    c->thread = std::thread([raw, handler] {
      ServePeer(raw->fd, handler);
      // The peer sees the end now; the descriptor is closed when reaped.
      shutdown(raw->fd, SHUT_RDWR);
      raw->done.store(true);
    });
    served.push_back(std::move(c));
  }
  reap(true);
}

}  // namespace

// Serves records until the peer closes, a read or write times out, or a length exceeds
// kMaxRecordBytes. Each record gets its own kRecordTimeoutMs for header and body together. A peer
// of another user still gets its answers, but its records never reach the handler.
void ServePeer(int fd, RecordHandler handler) {
  uid_t uid = static_cast<uid_t>(-1);
  // If the uid cannot be read, uid stays -1 and the peer is treated as another user.
  const bool same_user = PeerUid(fd, &uid) && uid == getuid();
  for (;;) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kRecordTimeoutMs);
    std::uint32_t header[2];
    if (!ReadAll(fd, header, sizeof(header), deadline)) return;
    // The length is checked before the string is allocated, so a header alone cannot make a huge
    // buffer.
    if (header[1] > kMaxRecordBytes) return;
    std::string bytes(header[1], '\0');
    if (header[1] > 0 && !ReadAll(fd, bytes.data(), bytes.size(), deadline)) return;
    if (same_user) handler(header[0], bytes);
    const unsigned char answer = 1;
    if (!WriteAll(fd, &answer, 1, Clock::now() + std::chrono::milliseconds(kRecordTimeoutMs))) return;
  }
}

// Kinds 1 and 2 carry an absolute path ending in NUL; anything after the NUL is ignored. For
// example, "/music/a.ogg\0xyz" gives "/music/a.ogg". An empty result means the record is not a
// usable path.
std::string RecordPath(std::uint32_t kind, std::string_view bytes) {
  if (kind != 1 && kind != 2) return {};
  const std::size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) return {};
  // Senders make their paths absolute; a relative one would be taken against
  // the receiver's folder, not the sender's.
  if (nul == 0 || bytes[0] != '/') return {};
  return std::string(bytes.substr(0, nul));
}

// Uses $XDG_RUNTIME_DIR/tallowbrine, or /tmp/tallowbrine-<uid> when that variable is unset. An
// existing folder is accepted only if it belongs to this user with mode exactly 0700, so a folder
// with mode 0755 is refused.
std::string InstanceFolder(std::string* error) {
  const uid_t uid = getuid();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = runtime && *runtime ? std::string(runtime) + "/tallowbrine"
                                           : "/tmp/tallowbrine-" + std::to_string(uid);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = "cannot create " + folder + ": " + std::strerror(errno);
    return {};
  }
  struct stat st;
  // lstat: a symlink planted in /tmp by someone else must not redirect us.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (error) *error = folder + " is not a folder";
    return {};
  }
  if (st.st_uid != uid || (st.st_mode & 0777) != 0700) {
    if (error) *error = folder + " has the wrong owner or mode";
    return {};
  }
  return folder;
}

// Calling it again after success returns Acquired without reopening the file.
LockResult AcquireInstanceLock(std::string* error) {
  if (g_lock_fd >= 0) return LockResult::Acquired;
  const std::string folder = InstanceFolder(error);
  if (folder.empty()) return LockResult::Failed;
  const std::string path = folder + "/instance.lock";
  // O_NOFOLLOW refuses a symlink in the lock's place.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return LockResult::Failed;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    close(fd);
    // EWOULDBLOCK means another process holds the lock. Only that case is HeldByOther; any other
    // error is Failed.
    if (err == EWOULDBLOCK) return LockResult::HeldByOther;
    if (error) *error = "cannot lock " + path + ": " + std::strerror(err);
    return LockResult::Failed;
  }
  g_lock_fd = fd;
  return LockResult::Acquired;
}

// Returns a connected descriptor for SendRecord, or -1. The caller releases it with
// CloseConnection.
int ConnectToRunningInstance() {
  const std::string folder = InstanceFolder();
  if (folder.empty()) return -1;
  sockaddr_un addr;
  if (!FillAddress(folder + "/instance.sock", &addr)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Writes the header words in host byte order, which both ends share on one machine. The header,
// the body and the one-byte answer all share a single deadline.
bool SendRecord(int fd, std::uint32_t kind, const std::string& bytes, int timeoutMs) {
  if (fd < 0 || bytes.size() > kMaxRecordBytes) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::uint32_t header[2] = {kind, static_cast<std::uint32_t>(bytes.size())};
  if (!WriteAll(fd, header, sizeof(header), deadline)) return false;
  if (!bytes.empty() && !WriteAll(fd, bytes.data(), bytes.size(), deadline)) return false;
  unsigned char answer = 0;
  return ReadAll(fd, &answer, 1, deadline) && answer == 1;
}

void CloseConnection(int fd) {
  if (fd >= 0) close(fd);
}

bool StartListening(RecordHandler handler, std::string* error) {
  if (g_listener) return true;
  if (g_lock_fd < 0) {
    if (error) *error = "the instance lock is not held";
    return false;
  }
  const std::string folder = InstanceFolder(error);
  if (folder.empty()) return false;
  const std::string path = folder + "/instance.sock";
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) {
    if (error) *error = "socket path too long";
    return false;
  }
  // We hold the lock, so a socket file left here belongs to a dead instance.
  unlink(path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 8) != 0) {
    if (error) *error = std::string("cannot listen on ") + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  // The socket is made owner-only, on top of the 0700 folder it sits in.
  chmod(path.c_str(), 0600);
  // The listener polls the read end. StopListening closes the write end to wake it.
  if (pipe2(g_wake_pipe, O_CLOEXEC) != 0) {
    close(fd);
    unlink(path.c_str());
    if (error) *error = "cannot create the wake pipe";
    return false;
  }
  g_listen_fd = fd;
  g_socket_path = path;
  g_listener = new std::thread(ListenerLoop, fd, g_wake_pipe[0], handler);
  return true;
}

// The order matters: closing the write end wakes the listener, and join waits while it shuts down
// and joins every connection thread. Only after that are the descriptors closed and the socket
// file removed.
void StopListening() {
  if (!g_listener) return;
  close(g_wake_pipe[1]);
  g_listener->join();
  delete g_listener;
  g_listener = nullptr;
  close(g_wake_pipe[0]);
  g_wake_pipe[0] = g_wake_pipe[1] = -1;
  close(g_listen_fd);
  g_listen_fd = -1;
  unlink(g_socket_path.c_str());
  g_socket_path.clear();
}

// A null fn restores the real SO_PEERCRED lookup.
void SetPeerUidForTesting(PeerUidFn fn) { g_peer_uid_fn.store(fn); }

}  // namespace instance
