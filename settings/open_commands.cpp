/*
 * Turns a choice from the open dialogs into a new playlist and starts it. Each command asks
 * through the dialog pointers installed by SetOpenDialogs. It returns quietly when a pointer is
 * empty or the user cancels, and otherwise hands the choice to its OpenChosen or AddChosen
 * counterpart. Those build the entries with PlaylistFromChosenFiles or PlaylistFromFolder, and
 * ReplacePlaylistAndPlay saves the resume position before it swaps the playlist and plays from the
 * start index.
 */
#include "settings/open_commands.h"

#include <algorithm>

#include "base/text.h"
#include "core/media_extensions.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "library/folder_scan.h"
#include "library/playlist_files.h"
#include "player/resume_positions.h"
#include "player/transport.h"
#include "settings/playback_state.h"

namespace {
// Empty until SetOpenDialogs runs; every command checks its pointer first, so a command issued
// before installation does nothing.
OpenDialogs g_dialogs;
}

void SetOpenDialogs(const OpenDialogs& dialogs) { g_dialogs = dialogs; }

void OpenFilesCommand() {
  std::vector<std::wstring> paths;
  if (!g_dialogs.chooseFiles || !g_dialogs.chooseFiles(&paths)) return;
  OpenChosenFiles(paths);
}

void AddFolderCommand() {
  std::wstring folder;
  // An empty path is treated like a cancel, so the playlist is not replaced.
  if (!g_dialogs.chooseFolder || !g_dialogs.chooseFolder(&folder) || folder.empty()) return;
  AddChosenFolder(folder);
}

void OpenUrlCommand() {
  std::wstring url;
  if (!g_dialogs.askUrl || !g_dialogs.askUrl(&url)) return;
  if (!url.empty()) OpenChosenUrl(url);
}

OpenedPlaylist PlaylistFromChosenFiles(const std::vector<std::wstring>& paths, bool loadFolder) {
  OpenedPlaylist result;
  // The folder option applies only to a single chosen file: one song with loadFolder on yields its
  // whole folder, with start taken from LoadFolderOfFile, while two songs yield just those two.
  if (paths.size() == 1) {
    const std::wstring& path = paths.front();
    if (IsPlaylistFile(path)) {
      result.entries = ReadPlaylistFile(path);
    } else if (loadFolder) {
      result.start = LoadFolderOfFile(path, result.entries);
    } else {
      result.entries.push_back(path);
    }
    return result;
  }
  // Several paths: playlist files are expanded in place, other paths are kept in the order chosen,
  // and start stays 0.
  for (const auto& path : paths) {
    if (IsPlaylistFile(path)) {
      const auto entries = ReadPlaylistFile(path);
      result.entries.insert(result.entries.end(), entries.begin(), entries.end());
    } else {
      result.entries.push_back(path);
    }
  }
  return result;
}

std::vector<std::wstring> PlaylistFromFolder(const std::wstring& folder) {
  std::vector<std::wstring> list;
  if (folder.empty()) return list;
  ScanFolder(folder, list, 0);
  // Sorting after the scan makes the order independent of the order in which ScanFolder appended.
  std::sort(list.begin(), list.end());
  return list;
}

std::wstring UrlFromClipboardText(const std::wstring& text) { return IsHttpUrl(text) ? text : std::wstring(); }

namespace {

void ReplacePlaylistAndPlay(std::vector<std::wstring> entries, int start) {
  // The item that plays keeps its position before the playlist changes under it.
  SaveCurrentResumePosition();
  ReplacePlaylist(std::move(entries));
  // With an empty playlist no index exists, so nothing is played.
  if (!Playlist.empty()) PlayTrack(start, true);
}

}  // namespace

void OpenChosenFiles(const std::vector<std::wstring>& paths) {
  OpenedPlaylist opened = PlaylistFromChosenFiles(paths, Settings.Playback.LoadFolder);
  // Playlist files that hold nothing are said to, as an empty folder is.
  const bool nothing = opened.entries.empty() && !paths.empty();
  ReplacePlaylistAndPlay(std::move(opened.entries), opened.start);
  if (nothing) SpeakString(TranslateUtf8("No audio files found"), true);
}

void AddChosenFolder(const std::wstring& folder) {
  std::vector<std::wstring> list = PlaylistFromFolder(folder);
  // Unlike OpenChosenFiles, an empty folder leaves the current playlist untouched.
  if (list.empty()) {
    SpeakString(TranslateUtf8("No audio files found"), true);
    return;
  }
  // Counted here because the list is moved away on the next line.
  const std::size_t count = list.size();
  ReplacePlaylistAndPlay(std::move(list), 0);
  SpeakString(std::to_string(count) + " " + TranslateUtf8("files loaded"), true);
}

void OpenChosenUrl(const std::wstring& url) {
  if (url.empty()) return;
  ReplacePlaylistAndPlay({url}, 0);
}
