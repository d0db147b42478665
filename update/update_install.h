// Installing a checked package over the program folder, in the process:
// unpack into "<folder>/update_temp", then the journaled swap of
// update_swap.h (each file it replaces kept in "<folder>/update_old", each
// new one renamed into place: one file system, so every rename is atomic,
// also over the running executable), and on any error the old files put
// back. After the normal shutdown the new program replaces this process.
#pragma once

#include <string>
#include <vector>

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

// The whole install into folder; update_temp and update_old are gone after,
// whatever the outcome. False leaves the program's files as they were.
bool InstallPackage(const std::string& package, const std::string& folder, std::string* why);

// The install's first step, on the download's worker: the folder lock
// taken (held until RemoveStagedUpdate), what an install that never
// finished left mended or removed, then the package unpacked into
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
// Replaces this process by path, with args after it, after closing every
// descriptor above 2 (the instance lock and socket are already closed).
// Returns only when that fails.
void RestartProgram(const std::string& path, const std::vector<std::string>& args = {});
