// One running instance per user: a lock file held for the life of the full
// instance, and a Unix socket on which that instance takes paths handed over
// by later starts. Both live in a private folder: $XDG_RUNTIME_DIR/tallowbrine,
// or /tmp/tallowbrine-<uid> without XDG_RUNTIME_DIR; the folder must belong
// to this user with mode 0700, else it is refused.
//
// Wire format, one record: u32 kind (1 first path, 2 further path, 3 show
// the window), u32 byte length, then that many bytes (the UTF-8 path with its
// terminating NUL, as the sender wrote it; a lone NUL for kind 3). Integers in host byte order (same machine). The
// receiver answers each record with one byte, 1, once it has been handled.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace instance {

// Records longer than this close the connection unanswered.
constexpr std::uint32_t kMaxRecordBytes = 64 * 1024;
// A sender waits at most this long for each answer; a record must arrive
// whole within it too.
constexpr int kRecordTimeoutMs = 10000;

// The private folder, created when missing; empty (and *error set) when it
// cannot be made or has the wrong owner or mode.
std::string InstanceFolder(std::string* error = nullptr);

enum class LockResult { Acquired, HeldByOther, Failed };
// Takes the instance lock without waiting. With Acquired the lock stays held
// until the process ends.
LockResult AcquireInstanceLock(std::string* error = nullptr);

// Sender side: a connection to the running instance; -1 when none listens.
int ConnectToRunningInstance();
// Sends one record and waits for its answer; false on any failure.
bool SendRecord(int fd, std::uint32_t kind, const std::string& bytes, int timeoutMs = kRecordTimeoutMs);
void CloseConnection(int fd);

// Receiver side. The handler runs on a thread of the connection (several
// connections are served at once), once per record from a peer of this
// user; it returns when the record has been handled.
// Records from other users are answered without reaching it.
using RecordHandler = void (*)(std::uint32_t kind, const std::string& bytes);
// Serves one connected peer until it closes, fails or breaks the format:
// each record (of this user's peers) goes to the handler, then is answered.
void ServePeer(int fd, RecordHandler handler);
// The path a received record carries: kind 1 or 2, the bytes up to the
// first NUL (none without one), absolute. Empty otherwise.
std::string RecordPath(std::uint32_t kind, std::string_view bytes);
// Binds the socket (replacing a stale one) and starts the listener thread.
// Only the lock holder may listen.
bool StartListening(RecordHandler handler, std::string* error = nullptr);
// Stops taking connections and removes the socket file.
void StopListening();

// Test seam: the user id reported for a connected peer (SO_PEERCRED by default).
using PeerUidFn = bool (*)(int fd, uid_t* uid);
void SetPeerUidForTesting(PeerUidFn fn);

}  // namespace instance
