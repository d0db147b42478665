// Installing a checked package over the program folder, in the process:
// unpack into "<folder>/update_temp", move each file it replaces into
// "<folder>/update_old", rename each new one into place (one file system, so
// every rename is atomic, also over the running executable), and on any
// error put the old files back. After the normal shutdown the new program
// replaces this process.
#pragma once

#include <string>

#include "platform/desktop/messages.h"

struct UpdatePackagePayload;

// Unpacks a .tar.gz whose entries lie under one top folder into staging
// (which must not exist), the top folder left out. Refuses absolute names,
// "..", links, devices and other special files, and the copy's own files
// (installed.txt, the settings file and database, the update folders);
// keeps permission bits but not owners. An executable "tallowbrine" must be
// at the top. On failure why says what, a refused entry by its name and the
// rule that refused it, and staging may hold a part.
bool UnpackPackage(const std::string& package, const std::string& staging, std::string* why);

// Moves every file of staging into folder (making sub-folders as needed),
// what it replaces into old; on any failure every old file is back in place,
// the new ones and the sub-folders made are gone.
bool SwapInProgramFiles(const std::string& folder, const std::string& staging, const std::string& old,
                        std::string* why);

// The whole install into folder; update_temp and update_old are gone after,
// whatever the outcome. False leaves the program's files as they were.
bool InstallPackage(const std::string& package, const std::string& folder, std::string* why);

// The install's first step, on the download's worker: the stale folders of
// an install that never finished removed, then the package unpacked into
// "<programFolder>/update_temp". RemoveStagedUpdate undoes it.
bool StageUpdate(const std::string& package, const std::string& programFolder, std::string* why);
void RemoveStagedUpdate(const std::string& programFolder);

// Whether the program folder can take new files: found before a download,
// since a copy installed for all users would otherwise fail after it.
bool CanReplaceProgramFiles(const std::string& folder);

// MSG_UPDATE_INSTALL on the user-interface thread: swaps in what the worker
// unpacked (or unpacks first, when it did not), then closes the main window
// and asks for a restart after the shutdown; a failure says so and the
// program runs on unchanged.
void InstallDownloadedUpdate(const UpdatePackagePayload& package);

// The program to start once the main window has gone; empty when none.
// Taking it clears it.
std::string TakeRestartPath();
void SetRestartPath(std::string path);
// Replaces this process by path, without arguments, after closing every
// descriptor above 2 (the instance lock and socket are already closed).
// Returns only when that fails.
void RestartProgram(const std::string& path);

// Test seam: every rename of the swap goes through it (the rollback's own do
// not), so a test can fail one half-way. Null restores rename().
using RenameFn = int (*)(const char* from, const char* to);
void SetSwapRenameForTesting(RenameFn fn);
