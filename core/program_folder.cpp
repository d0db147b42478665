/*
 * Finds the executable's folder from its path and tests for an installed.txt marker beside it. It
 * also creates the per-user data folder.
 */
#include "core/program_folder.h"

#include <sys/stat.h>

#include "base/text.h"
#include "platform/desktop/folders.h"

std::wstring GetExeDirectory() {
  const std::string exe = desktop::ExecutablePath();
  const auto pos = exe.find_last_of('/');
  if (exe.empty() || pos == std::string::npos) return L".";
  // For "/usr/bin/tallow" the cut at 8 gives "/usr/bin"; "/tallow" cuts at 0 and gives "/" rather
  // than an empty string.
  if (pos == 0) return L"/";
  return Utf8ToWide(exe.substr(0, pos));
}

bool IsInstalledCopy() {
  const std::string marker = WideToUtf8(GetExeDirectory()) + "/installed.txt";
  struct stat st;
  return lstat(marker.c_str(), &st) == 0;
}

std::wstring GetLocalDataFolder() {
  const std::string base = desktop::LocalDataFolder();
  const std::string folder = (base.empty() ? std::string(".") : base) + "/Tallowbrine";
  desktop::MakeDirs(folder, 0700);
  return Utf8ToWide(folder);
}
