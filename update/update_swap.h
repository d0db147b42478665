// The swap of an unpacked update into the program folder, made so that a
// process killed at any point of it (power, crash, kill -9) leaves a folder
// the next start can always mend:
// - every target path holds the old or the new file at every moment: the old
//   one is linked (or copied) into update_old before the new one is renamed
//   over it, so the executable never goes missing;
// - the plan is written to "<folder>/update_journal" (and synced) before the
//   first change, and a record that it finished is added after the last
//   rename;
// - RecoverInterruptedUpdate, first thing at every start, puts update_old
//   back when the journal shows no finish, and removes the leftovers.
// One process at a time works on a folder: a lock (flock on the folder)
// is held from the unpack to the end of the swap, and by the recovery.
#pragma once

#include <string>

// Moves every file of staging into folder (making sub-folders as needed),
// what it replaces into old, under the journal. On a failure every old file
// is put back, the new ones and the sub-folders made go; false then, with
// why. On success old and staging still exist; RemoveSwapLeftovers ends it.
bool SwapInProgramFiles(const std::string& folder, const std::string& staging, const std::string& old,
                        std::string* why);

// Removes update_temp, update_old and the journal of folder, the journal
// last, unless it shows a swap that never finished: that is the recovery's.
void RemoveSwapLeftovers(const std::string& folder);

enum class UpdateRecovery {
  Nothing,     // no swap was cut short, no leftovers
  Cleaned,     // leftovers removed (a swap that had finished, a stage never swapped)
  RolledBack,  // a cut swap undone: the old program is back
  Failed,      // an old file could not be put back: journal and update_old kept for the next start
  Busy,        // another process holds the folder (it is updating now): left alone
};
// What happened, for the log: one line naming it.
const char* UpdateRecoveryName(UpdateRecovery r);

// Mends folder after a swap that was cut short (see above). Takes the folder
// lock without waiting and gives it back.
UpdateRecovery RecoverInterruptedUpdate(const std::string& folder);

// The folder lock, per process: held once taken until ReleaseProgramFolder
// (taking it again for the same folder is a no-op). False when another
// process holds it, or the folder cannot be opened.
bool HoldProgramFolder(const std::string& folder);
void ReleaseProgramFolder();

// Test seam: called before every change the swap makes to the disk (the
// journal, each folder made, each file set aside, each rename, the finish
// record, each leftover removed). False fails that step as a file system
// error would; a hook may also end the process there, as a kill would.
// Null: none.
using SwapStepHook = bool (*)();
void SetSwapStepHookForTesting(SwapStepHook hook);
