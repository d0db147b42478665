// Where the program's files live: its own folder, whether this copy is an
// installed one, and the per-user local data folder.
#pragma once

#include <string>

// Folder of the running executable without a trailing "/"; "." when unknown.
std::wstring GetExeDirectory();
// True while "installed.txt" (file, folder or even a dangling link) lies in the
// executable's folder; asked anew at every call.
bool IsInstalledCopy();
// "<local application data>/Tallowbrine", created with its parents (mode 0700).
std::wstring GetLocalDataFolder();
