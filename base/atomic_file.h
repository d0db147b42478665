// Whole-file writes that neither a crash nor a reader ever sees half done:
// the bytes go to a temporary file beside the file, which then takes its
// place in one rename.
#pragma once

#include <string>
#include <string_view>

struct AtomicWriteOptions {
  // The mode of a file made new; a file replaced keeps its own.
  unsigned newFileMode = 0600;
  // A symbolic link at the path has its target replaced, in the target's
  // folder, and stays a link (a settings file kept elsewhere stays there).
  // False replaces the link itself: a file written beside the program must
  // not be led by a link into someone else's.
  bool throughLink = true;
  // The file, then the rename, are on the disk before the call returns. A
  // file rewritten several times a second that nobody needs after a crash
  // goes without: its readers still never see half of it.
  bool durable = true;
};

// Replaces the file at path by bytes, or leaves it as it was and returns
// false with what failed in *error (for the log). A place that holds
// anything but a regular file (a folder, a FIFO, a device) is refused. The
// temporary file has a name of its own, so two writers never share one.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                         const AtomicWriteOptions& options = {});

// The file WriteFileAtomically replaces for path when it follows links: path
// itself, or the target of a link at it (for a link to nothing, the place it
// points at, where the file is then made, as an editor would). Empty when
// the link cannot be read or leads to another link to nothing.
std::string AtomicWriteTarget(const std::string& path);

// Removes the temporary files of WriteFileAtomically that an interrupted
// write left in folder: only ours (regular files of this user with our
// name), and only those untouched for a minute, so a write in progress in
// another process keeps its own.
void RemoveStaleWriteTemporaries(const std::string& folder);

// The start of every such temporary's name; six characters of mkstemp follow.
inline constexpr std::string_view kAtomicTemporaryPrefix = ".tallowbrine-tmp-";
