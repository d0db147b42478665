// Known folders of the desktop and the running executable.
#pragma once

#include <string>

namespace desktop {

// Full path of the running executable (symlinks resolved, a " (deleted)"
// suffix left by a replaced binary removed); empty when it cannot be read.
std::string ExecutablePath();
// Test seam: makes ExecutablePath() answer `path` (empty restores the real one).
void SetExecutablePathForTesting(const std::string& path);

// $XDG_CONFIG_HOME, else $HOME/.config (roaming application data); empty when unknown.
std::string RoamingDataFolder();
// $XDG_DATA_HOME, else $HOME/.local/share, else the passwd home + /.local/share.
std::string LocalDataFolder();
// The user's home folder.
std::string HomeFolder();
// Music and Downloads from xdg-user-dirs' file, falling back to the home folder.
std::string MusicFolder();
std::string DownloadsFolder();
// Pictures from the same file, for video screenshots; the home folder without one.
std::string PicturesFolder();
// A private folder for temporary files of this process (created 0700 on first use).
std::string TempFolder();

// Creates a folder and its missing parents with the given mode; true when it
// exists afterwards as a folder.
bool MakeDirs(const std::string& path, unsigned mode = 0700);

}  // namespace desktop
