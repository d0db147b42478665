// Files handed from a later start to the running instance, and the command
// line's files of this one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/messages.h"

// A relative argument joined to the working directory; others unchanged.
std::string MakeAbsolutePath(const std::string& argument, const std::string& workingDirectory);
// The arguments after the program name that name an existing file or folder,
// made absolute (against this process's working directory), in order.
std::vector<std::string> ExistingArguments(int argc, char** argv);

// Sender: one record per path, kind 1 for the first and 2 for the others,
// each waiting for its answer. While no socket listens, it waits up to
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

// Hub side, user-interface thread.
void NoteCreationTick();
LRESULT OnCopyData(LPARAM lParam);
void OnOpenBatchTimer();
const std::vector<std::wstring>& PendingOpenFiles();
// Tests: forget the creation tick, the command-line flag and pending files.
void ResetHandoffStateForTesting();
