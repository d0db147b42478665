// The File menu's commands that replace the playlist from a dialog: open
// files, add a folder, open a URL.
#pragma once

#include <string>
#include <vector>

constexpr int IDD_OPEN_URL = 650;
constexpr int IDC_OPEN_URL_EDIT = 651;

// The new playlist and the index to start from, built from the files chosen
// in the open dialog (playlist files contribute their entries in place; one
// ordinary file with `loadFolder` on brings its whole folder).
struct OpenedPlaylist {
  std::vector<std::wstring> entries;
  int start = 0;
};
OpenedPlaylist PlaylistFromChosenFiles(const std::vector<std::wstring>& paths, bool loadFolder);

// The audio files below a folder, sorted by full path in code-unit order.
std::vector<std::wstring> PlaylistFromFolder(const std::wstring& folder);

// The URL dialog's prefill: the clipboard text when it starts with
// "http://" or "https://" (any case), else empty.
std::wstring UrlFromClipboardText(const std::wstring& text);

// The dialogs the commands ask through, installed by the window side; each
// returns false when the user cancelled.
struct OpenDialogs {
  bool (*chooseFiles)(std::vector<std::wstring>* paths) = nullptr;
  bool (*chooseFolder)(std::wstring* folder) = nullptr;
  bool (*askUrl)(std::wstring* url) = nullptr;
};
void SetOpenDialogs(const OpenDialogs& dialogs);

// Commands (user-interface thread): each replaces the playlist, clears the
// current index and starts playing.
void OpenFilesCommand();
void AddFolderCommand();
void OpenUrlCommand();

// The part of each command after its dialog, for callers that already have
// the choice (and for tests without a display).
void OpenChosenFiles(const std::vector<std::wstring>& paths);
void AddChosenFolder(const std::wstring& folder);
void OpenChosenUrl(const std::wstring& url);
