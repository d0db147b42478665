// Files handed from a later start to the running instance, and the command
// line's files of this one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/messages.h"

// A relative argument joined to the working directory; others unchanged.
std::string MakeAbsolutePath(const std::string& argument, const std::string& workingDirectory);
// The command line's operands that name an existing file or folder, made
// absolute (against this process's working directory), and its URLs, in
// order; each other one is logged. The second form parses argv first.
std::vector<std::string> ExistingArguments(const std::vector<std::string>& operands);
std::vector<std::string> ExistingArguments(int argc, char** argv);

// Record kinds: the first path, every further path, and a start without
// files, which asks the running window to show itself.
constexpr std::uint32_t kHandoffFirstPath = 1;
constexpr std::uint32_t kHandoffFurtherPath = 2;
constexpr std::uint32_t kHandoffShowWindow = 3;

// Sender: one record per path, kind 1 for the first and 2 for the others,
// each waiting for its answer; with no path, one record of kind 3. While no socket listens, it waits up to
// waitForListenerMs for the lock holder to start listening. NoInstance: go on
// as a full instance (the holder never listened, or ended and this process
// now holds the lock); Failed: a record went unanswered.
enum class HandoffResult { Sent, NoInstance, Failed };
constexpr int kWaitForListenerMs = 5000;
HandoffResult SendToRunningInstance(const std::vector<std::string>& paths, int waitForListenerMs = kWaitForListenerMs);

// Appends the command line's files to the Playlist: a playlist file gives its
// entries, a folder its media, any other path itself.
void ParseCommandLineFiles(const std::vector<std::string>& paths);
// True once ParseCommandLineFiles has put anything in the Playlist.
bool CommandLineFilledPlaylist();

// The command line's files as the program starts: kept before the window,
// read on a worker once it is shown (a playlist of 100 000 entries holds
// neither the window nor the first key), then appended to the Playlist on
// the user-interface thread by MSG_COMMAND_LINE_READ, which also starts the
// first item, or restores the last session when they gave nothing.
void SetCommandLineFiles(std::vector<std::string> paths);
bool HasCommandLineFiles();
// User-interface thread: starts the worker (lParam 0) or takes its entries.
void OnCommandLineRead(LPARAM lParam);
// Tests: runs on the worker once the entries of the command line or of
// handed-over files are read, before they are posted.
void SetPathReadHookForTesting(void (*hook)());

// One received record, carried to the hub as the payload of WM_COPYDATA.
// Its destruction (after the hub has handled it, or when the post is
// dropped) releases the listener thread, which then answers the sender.
struct CopyDataPayload : MessagePayload {
  std::uint32_t dwData = 0;
  std::string data;
  void (*release)(void* context) = nullptr;
  void* context = nullptr;
  ~CopyDataPayload() override {
    if (release) release(context);
  }
};

// The listener thread's record handler: posts WM_COPYDATA and waits until
// the hub has handled it (bounded).
void ForwardHandoffRecord(std::uint32_t kind, const std::string& bytes);

// Hub side, user-interface thread. A handed-over path is read on a worker
// (a playlist file gives its entries, a folder its media), in the order the
// records came; MSG_HANDOFF_READ brings the entries back, which then join the
// starting instance's own files or wait in PendingOpenFiles for the batch
// timer.
void NoteCreationTick();
LRESULT OnCopyData(LPARAM lParam);
void OnHandoffRead(LPARAM lParam);
// While a modal dialog or box is open the batch is kept, not opened; it is
// opened once the last one has closed (OnModalLoopEnded, from the window's
// watch on modal dialogs), with every file that came meanwhile, in order.
void OnOpenBatchTimer();
void OnModalLoopEnded();
const std::vector<std::wstring>& PendingOpenFiles();
// Tests: forget the creation tick, the command-line flag and pending files.
void ResetHandoffStateForTesting();
