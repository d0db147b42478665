/*
 * Checks, within a time bound, whether a speech service on a unix socket or a TCP address replies
 * at all. Both public probes build an address, open a non-blocking stream socket, hand it to Ask,
 * and close the socket whatever Ask returns. Ask uses one deadline for the connect wait, the send
 * and the reads together. Connection failures give Absent, a missing or non-SSIP reply gives
 * Silent, and a first byte from '1' to '9' gives Answers; a host that is not a numeric address
 * gives Unasked, and no socket is opened for it.
 */
#include "platform/speech/service_probe.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>


namespace speech {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped to 0 so a deadline already past gives poll a zero timeout, returning at once; a negative
// timeout would make poll wait without end.
int LeftMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on fd until the deadline; false at the bound.
bool WaitFd(int fd, short events, Clock::time_point deadline) {
  // After a signal interrupts poll, the timeout is recomputed from the deadline, so interruptions
  // never stretch the bound; any other poll error counts as a timeout.
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = poll(&p, 1, LeftMs(deadline));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

ServiceProbe Result(ServiceState state, std::string why) { return ServiceProbe{state, std::move(why)}; }

// Connects the non-blocking fd, says QUIT and reads the first reply.
ServiceProbe Ask(int fd, const sockaddr* addr, socklen_t len, int boundMs) {
  // The deadline is shared by all steps: with boundMs 2000 and a connect that takes 1500 ms, 500
  // ms are left for the reply.
  const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
  if (connect(fd, addr, len) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR) {
      return Result(ServiceState::Absent, std::strerror(errno));
    }
    // On a non-blocking socket, EINPROGRESS (TCP) or EAGAIN (a unix socket with a full backlog)
    // means the connect is still pending; any other error is final.
    if (errno != EINPROGRESS && errno != EAGAIN) return Result(ServiceState::Absent, std::strerror(errno));
    if (!WaitFd(fd, POLLOUT, deadline)) return Result(ServiceState::Silent, "no connection within the bound");
    // Once the socket is writable, SO_ERROR tells whether the pending connect succeeded.
    int err = 0;
    socklen_t size = sizeof(err);
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size);
    if (err == ECONNREFUSED || err == ENOENT) return Result(ServiceState::Absent, std::strerror(err));
    if (err != 0) return Result(ServiceState::Absent, std::strerror(err));
  }
  // sizeof counts the terminating NUL, hence the minus one in the send.
  static const char kQuit[] = "QUIT\r\n";
  // Short enough for one send on a fresh socket; a peer gone is no signal.
  if (send(fd, kQuit, sizeof(kQuit) - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(kQuit) - 1)) {
    return Result(ServiceState::Silent, "the command was not taken");
  }
  char reply[64];
  for (;;) {
    if (!WaitFd(fd, POLLIN, deadline)) return Result(ServiceState::Silent, "no reply within the bound");
    // Only the first byte is judged, so one read of up to 64 bytes is enough.
    const ssize_t n = read(fd, reply, sizeof(reply));
    if (n > 0) {
      // SSIP replies begin with a three-digit code.
      if (reply[0] >= '1' && reply[0] <= '9') return Result(ServiceState::Answers, {});
      return Result(ServiceState::Silent, "a reply that is not SSIP");
    }
    if (n == 0) return Result(ServiceState::Silent, "the connection closed without a reply");
    if (errno != EINTR && errno != EAGAIN) return Result(ServiceState::Silent, std::strerror(errno));
  }
}

}  // namespace

ServiceProbe ProbeUnixSocket(const std::string& path, int boundMs) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must hold the path and its NUL, so an empty path, or one of sizeof(sun_path) bytes or
  // more, is refused before a socket is made.
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return Result(ServiceState::Absent, "unusable socket path");
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Result(ServiceState::Absent, std::strerror(errno));
  ServiceProbe r = Ask(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr), boundMs);
  close(fd);
  return r;
}

ServiceProbe ProbeTcp(const std::string& host, int port, int boundMs) {
  // "localhost" becomes the IPv4 loopback, so no name lookup is ever done here.
  const std::string numeric = host == "localhost" ? "127.0.0.1" : host;
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  const sockaddr* addr = nullptr;
  socklen_t len = 0;
  int family = AF_INET;
  if (inet_pton(AF_INET, numeric.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(port));
    addr = reinterpret_cast<const sockaddr*>(&v4);
    len = sizeof(v4);
  } else if (inet_pton(AF_INET6, numeric.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(port));
    addr = reinterpret_cast<const sockaddr*>(&v6);
    len = sizeof(v6);
    family = AF_INET6;
  } else {
    // Any other name would need a lookup, which has no bound, so no connection is tried.
    return Result(ServiceState::Unasked, "a host name");
  }
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Result(ServiceState::Absent, std::strerror(errno));
  ServiceProbe r = Ask(fd, addr, len, boundMs);
  close(fd);
  return r;
}

}  // namespace speech
