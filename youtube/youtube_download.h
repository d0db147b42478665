// Saving a video's audio under the user's Downloads folder with yt-dlp.
#pragma once

#include <string>

// "<Downloads>/Tallowbrine/YouTube", created when missing; the Downloads
// folder of xdg-user-dirs, or "$HOME/Downloads" where that is the home itself.
std::wstring GetYouTubeDownloadFolder();

// A file name from a title: " * / : < > ? \ | become blanks, control
// characters go, blanks at both ends go, at most 200 bytes of UTF-8 (yt-dlp
// adds its temporary suffixes to a name that may hold 255), "video" when
// nothing is left.
std::wstring MakeDownloadFileName(const std::wstring& title);

// True with the downloaded file's path. A name already taken before the run
// gets the id added ("<title> [<id>]"): with yt-dlp's --no-overwrites
// another video of the same title would be found and reported as this one.
bool DownloadYouTubeAudio(const std::wstring& id, const std::wstring& title, std::wstring& path);
