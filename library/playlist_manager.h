// The Playlist Manager: the whole playlist as numbered rows, to play, remove,
// move and paste entries and to save them as M3U. The behaviour lives here;
// playlist_manager_ui.cpp builds the window and applies the row updates.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/messages.h"

constexpr int IDD_PLAYLIST_MANAGER = 930;
constexpr int IDC_PLAYLIST_LIST = 931;
constexpr int IDC_PLAYLIST_SAVE = 932;

// "7. name": the number from 1, then the entry's file name (the part after
// its last "/", the whole entry without one), cut at 511 UTF-16 units.
std::wstring PlaylistRowText(int index, const std::wstring& entry);

// The editing rules on a list and its current index (-1 for none). Selected
// indices are ascending; indices outside the list are ignored.
//
// Erases the selected entries; the current index follows its entry, and
// becomes -1 when that entry went (it plays on). Returns how many were erased.
int RemoveEntries(std::vector<std::wstring>& entries, int& current, const std::vector<int>& selected);
// Moves every selected entry one place up (down); the current index follows
// the entry that plays. False, and nothing changes, when nothing is selected
// or the block already touches the first (last) row.
bool MoveEntriesUp(std::vector<std::wstring>& entries, int& current, const std::vector<int>& selected);
bool MoveEntriesDown(std::vector<std::wstring>& entries, int& current, const std::vector<int>& selected);
// Inserts the items after row `caret` (at the end when the caret is no
// entry) and returns where the first went; a current index at or after that
// place moves on by the number of items.
int InsertEntries(std::vector<std::wstring>& entries, int& current, int caret, const std::vector<std::wstring>& items);

// What the window shows: the rows were built for this playlist generation.
struct PlaylistView {
  std::uint64_t generation = 0;
  std::vector<int> selected;  // ascending
  int caret = -1;             // the focused row, -1 for none
};

// What the window does with its rows after an action, in this order.
struct PlaylistRowUpdate {
  bool taken = true;          // false: the key goes on to the list
  bool reset = false;         // rebuild every row (the playlist was replaced)
  std::vector<int> removed;   // rows that went, highest first
  int insertedAt = -1;        // rows inserted here...
  int insertedCount = 0;
  int changedFirst = -1;      // the texts of these rows changed (numbers, moved entries)
  int changedCount = 0;
  bool select = false;        // make `selection` the selection (empty: none)
  std::vector<int> selection; // the first one focused
  bool close = false;         // the dialog ends with 1 (an entry was played)
};

enum class PlaylistKey { Enter, Delete, Paste, MoveUp, MoveDown };

// The rows of a newly opened dialog: the current entry selected.
PlaylistRowUpdate OpenPlaylistView(PlaylistView& view);
// A key on the list. When the playlist was replaced since the rows were
// built, the rows are rebuilt with the current entry selected and the key
// does nothing else: it must never act on an entry the user cannot see.
PlaylistRowUpdate PlaylistManagerKey(PlaylistKey key, PlaylistView& view);
// The follow message: selects the current entry when PlaylistFollow is on
// (rebuilding first when the playlist was replaced).
PlaylistRowUpdate PlaylistFollow(PlaylistView& view);

// The Save... button: "Playlist is empty." for an empty playlist, else the
// save dialog, the file and "Playlist saved", or "Failed to save playlist.".
void WriteM3u();
// The save dialog the window side installs: the chosen path, false on cancel.
using SavePlaylistDialog = bool (*)(std::wstring* path);
void SetSavePlaylistDialog(SavePlaylistDialog dialog);

// The dialog: opened through the installed window (none: nothing happens).
void ShowPlaylistDialog();
using PlaylistDialogWindow = void (*)();
void SetPlaylistDialogWindow(PlaylistDialogWindow window);
// Tells the open dialog that the entry changed; its window installs `follow`
// while it is open (null when it closes). Not passed on while the dialog's
// own action edits the playlist.
void NotifyPlaylistDialog();
using PlaylistDialogFollow = void (*)();
void SetPlaylistDialogFollow(PlaylistDialogFollow follow);

// Ctrl+P.
void PlaylistManagerCommand(int offset, LPARAM lParam);
