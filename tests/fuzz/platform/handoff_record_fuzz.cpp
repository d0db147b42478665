// Fuzzes the hand-off listener on whatever bytes a later start (or anything
// else that reaches the socket) sends: records arrive whole and in order,
// none longer than the limit, each is answered once, a broken stream ends
// the connection, and the path taken from a record is absolute, free of NUL
// bytes and the record's own first bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/single_instance.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

struct Seen {
  std::uint32_t kind;
  std::string bytes;
};
std::vector<Seen>* g_seen = nullptr;

void Handle(std::uint32_t kind, const std::string& bytes) {
  FUZZ_CHECK(bytes.size() <= instance::kMaxRecordBytes);
  const std::string path = instance::RecordPath(kind, bytes);
  if (!path.empty()) {
    FUZZ_CHECK(path[0] == '/' && (kind == 1 || kind == 2));
    FUZZ_CHECK(path.find('\0') == std::string::npos);
    FUZZ_CHECK(bytes.compare(0, path.size(), path) == 0 && bytes.size() > path.size() && bytes[path.size()] == '\0');
  }
  g_seen->push_back({kind, bytes});
}

}  // namespace

// The records of the bytes, split as the format says: the listener stops at
// the first that breaks it (too long, or cut by the end).
std::vector<Seen> Split(const std::uint8_t* data, std::size_t size) {
  std::vector<Seen> out;
  std::size_t pos = 0;
  while (pos + 8 <= size) {
    std::uint32_t header[2];
    std::memcpy(header, data + pos, 8);
    if (header[1] > instance::kMaxRecordBytes || pos + 8 + header[1] > size) break;
    out.push_back({header[0], std::string(reinterpret_cast<const char*>(data) + pos + 8, header[1])});
    pos += 8 + header[1];
  }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<Seen> expected = Split(data, size);
  // Sent whole before the answers are read, which a real sender never does:
  // the unread answers must fit in the socket's buffer.
  if (expected.size() > 128) return 0;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  int buffer = 1 << 20;
  setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = send(fds[0], data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  if (sent < size) {  // more than the buffer holds
    close(fds[0]);
    close(fds[1]);
    return 0;
  }
  shutdown(fds[0], SHUT_WR);
  std::vector<Seen> seen;
  g_seen = &seen;
  instance::ServePeer(fds[1], &Handle);
  close(fds[1]);
  FUZZ_CHECK(seen.size() == expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i)
    FUZZ_CHECK(seen[i].kind == expected[i].kind && seen[i].bytes == expected[i].bytes);
  // One answer byte, 1, per record.
  std::string answers;
  char buf[4096];
  for (;;) {
    const ssize_t n = recv(fds[0], buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    answers.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  FUZZ_CHECK(answers == std::string(seen.size(), '\1'));
  return 0;
}
