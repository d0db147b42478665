// Inside the settings files code: the file written behind, by one writer
// thread with the newest state, while the calls work on a copy in memory
// (WriteBehind in profile.h).
#pragma once

#include <mutex>
#include <string>

#include "platform/desktop/profile_document.h"

namespace profile {

// Every call on a settings file holds it; a batch keeps it for its whole
// lifetime (profile.cpp).
std::recursive_mutex& CallLock();
// True when a batch is open on path (profile.cpp).
bool BatchOn(const std::string& path);

// The rest is called holding CallLock.
bool WritesBehind(const std::string& path);
// The copy of the file written behind, read from the file at its first use.
// Null when no copy is kept and none is asked for (`forChange` false): the
// file is up to date and is read as any other.
Document* BehindCopy(bool forChange);
// The copy as it is now goes to the writer; false when the file is one that
// is never written over.
bool TakeSnapshot();
// Once nothing waits to be written and nothing holds the copy, the file is
// the truth again.
void DropCopyWhenIdle();

}  // namespace profile
