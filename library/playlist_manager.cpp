/*
 * Keeps the Playlist Manager's editing rules apart from its window. Each key action edits the
 * shared Playlist and PlayerState.current_index together, then returns a PlaylistRowUpdate naming
 * the rows the window must remove, insert, refresh and select. Keys and follow messages first
 * compare the view's generation with PlaylistGeneration and only rebuild when they differ. Edits
 * made here notify playback listeners with g_own_edit set, so the dialog's own follow hook does
 * not move the selection. The window, save dialog and follow hook are installed function pointers;
 * while unset, their calls do nothing.
 */
#include "library/playlist_manager.h"

#include <algorithm>
#include <utility>

#include "base/file_names.h"
#include "base/text.h"
#include "core/playback_events.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "library/clipboard_items.h"
#include "library/playlist_files.h"
#include "player/transport.h"

namespace {

constexpr std::size_t kMaxRowUnits = 511;

PlaylistDialogWindow g_window = nullptr;
PlaylistDialogFollow g_follow = nullptr;
SavePlaylistDialog g_save_dialog = nullptr;
// While the dialog's own action edits the playlist, the change is no
// entry change to follow: it would take the user's selection away.
bool g_own_edit = false;

// Tells the listeners the playlist changed, but not the dialog that changed it.
void OwnEditDone() {
  // The flag is set only for the length of the notify call, so only listeners that answer inside
  // it are held back.
  g_own_edit = true;
  NotifyPlaybackEvent(PlaybackEvent::PlaylistChanged);
  g_own_edit = false;
}

int Size(const std::vector<std::wstring>& entries) { return static_cast<int>(entries.size()); }
bool Inside(int index) { return index >= 0 && index < Size(Playlist); }

// Every row built afresh, the current entry selected (none without one).
PlaylistRowUpdate Rebuild(PlaylistView& view) {
  // Recording the generation is what lets later keys tell that the rows still match the playlist.
  view.generation = PlaylistGeneration();
  PlaylistRowUpdate update;
  update.reset = true;
  update.select = true;
  // With no current entry the selection stays empty, so nothing is selected.
  if (Inside(PlayerState.current_index)) update.selection = {PlayerState.current_index};
  return update;
}

PlaylistRowUpdate PassedOn() {
  PlaylistRowUpdate update;
  // The key is not consumed and goes on to the list's own handling.
  update.taken = false;
  return update;
}

std::vector<std::wstring> ClipboardItems() {
  // A clipboard that cannot be read counts as empty.
  try {
    ClipboardContent content;
    if (GetShellOps().readClipboard) GetShellOps().readClipboard(&content.files, &content.text);
    return ClipboardMediaItems(content);
  } catch (...) {
    return {};
  }
}

PlaylistRowUpdate Delete(const PlaylistView& view) {
  if (view.selected.empty()) return PassedOn();
  const int before = Size(Playlist);
  int current = PlayerState.current_index;
  // RemoveEntries updates a copy of the index, which is then written back.
  const int removed = RemoveEntries(Playlist, current, view.selected);
  PlayerState.current_index = current;
  OwnEditDone();
  PlaylistRowUpdate update;
  // Highest first and limited to rows that existed, so each window removal leaves the lower row
  // numbers valid.
  for (auto it = view.selected.rbegin(); it != view.selected.rend(); ++it) {
    if (*it >= 0 && *it < before) update.removed.push_back(*it);
  }
  if (!update.removed.empty()) {
    // Every row from the lowest removed one to the end is renumbered. With 10 entries and {2,5}
    // selected, 8 remain and rows 2..7 change.
    update.changedFirst = update.removed.back();
    update.changedCount = Size(Playlist) - update.changedFirst;
  }
  update.select = true;
  // The row after the first deleted one, or the new last row. Deleting {3,4} from 5 rows leaves 3,
  // so next is 2; an emptied list gives -1 and no selection.
  const int next = std::min(view.selected.front(), Size(Playlist) - 1);
  if (next >= 0) update.selection = {next};
  // The number erased, not the number selected, then the row the selection
  // moved to: nothing else tells the user where they are now.
  std::wstring said = std::to_wstring(removed) + L" " + TranslateCount("removed", removed);
  if (next >= 0) said += L", " + PlaylistRowText(next, Playlist[static_cast<std::size_t>(next)]);
  SpeakWString(said, true);
  return update;
}

PlaylistRowUpdate Move(const PlaylistView& view, bool up) {
  int current = PlayerState.current_index;
  const bool moved =
      up ? MoveEntriesUp(Playlist, current, view.selected) : MoveEntriesDown(Playlist, current, view.selected);
  if (!moved) return PassedOn();
  PlayerState.current_index = current;
  OwnEditDone();
  const int step = up ? -1 : 1;
  PlaylistRowUpdate update;
  // The block plus the one row it crosses. Selected {3,4,6} moving up changes rows 2..6, which is
  // 6-3+2 = 5 rows.
  update.changedFirst = view.selected.front() + (up ? -1 : 0);
  update.changedCount = view.selected.back() - view.selected.front() + 2;
  update.select = true;
  for (int i : view.selected) update.selection.push_back(i + step);
  return update;
}

PlaylistRowUpdate Paste(const PlaylistView& view) {
  const std::vector<std::wstring> items = ClipboardItems();
  // A default update has taken set, so Ctrl+V on an empty clipboard is consumed and does nothing.
  if (items.empty()) return {};
  // Built whole before it replaces anything: the playlist and its index
  // change together or not at all.
  std::vector<std::wstring> next = Playlist;
  int current = PlayerState.current_index;
  const int at = InsertEntries(next, current, view.caret, items);
  Playlist.swap(next);
  PlayerState.current_index = current;
  OwnEditDone();
  PlaylistRowUpdate update;
  update.insertedAt = at;
  update.insertedCount = Size(items);
  // The inserted rows push every later row down, so all rows from after the block to the end are
  // renumbered.
  update.changedFirst = at + Size(items);
  update.changedCount = Size(Playlist) - update.changedFirst;
  update.select = true;
  update.selection = {at};
  SpeakWString(std::to_wstring(items.size()) + L" " + TranslateCount("files pasted", static_cast<long long>(items.size())), true);
  return update;
}

}  // namespace

std::wstring PlaylistRowText(int index, const std::wstring& entry) {
  // Rows are numbered from 1 for display.
  return TruncateUtf16(std::to_wstring(index + 1) + L". " + GetFileName(entry), kMaxRowUnits);
}

int RemoveEntries(std::vector<std::wstring>& entries, int& current, const std::vector<int>& selected) {
  int removed = 0;
  // Erasing back to front keeps the lower selected indices pointing at their entries.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    const int i = *it;
    if (i < 0 || i >= Size(entries)) continue;
    entries.erase(entries.begin() + i);
    ++removed;
    if (i < current) {
      --current;
    } else if (i == current) {
      current = -1;
    }
  }
  return removed;
}

bool MoveEntriesUp(std::vector<std::wstring>& entries, int& current, const std::vector<int>& selected) {
  // Only the ends are checked; this relies on the selection being ascending.
  if (selected.empty() || selected.front() <= 0 || selected.back() >= Size(entries)) return false;
  for (int i : selected) {
    std::swap(entries[i - 1], entries[i]);
    // One or the other: two plain tests would undo each other.
    if (i == current) {
      current = i - 1;
    } else if (i - 1 == current) {
      current = i;
    }
  }
  return true;
}

bool MoveEntriesDown(std::vector<std::wstring>& entries, int& current, const std::vector<int>& selected) {
  if (selected.empty() || selected.front() < 0 || selected.back() >= Size(entries) - 1) return false;
  // Going back to front keeps a contiguous block moving together instead of one entry jumping over
  // the others.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    const int i = *it;
    std::swap(entries[i], entries[i + 1]);
    if (i == current) {
      current = i + 1;
    } else if (i + 1 == current) {
      current = i;
    }
  }
  return true;
}

int InsertEntries(std::vector<std::wstring>& entries, int& current, int caret, const std::vector<std::wstring>& items) {
  // With 5 entries, caret 2 inserts at 3, while caret -1 or 9 appends at 5.
  const int at = caret >= 0 && caret < Size(entries) ? caret + 1 : Size(entries);
  entries.insert(entries.begin() + at, items.begin(), items.end());
  // With current 3, an insert at 3 of 2 items moves it to 5.
  if (current >= at) current += Size(items);
  return at;
}

PlaylistRowUpdate OpenPlaylistView(PlaylistView& view) { return Rebuild(view); }

PlaylistRowUpdate PlaylistManagerKey(PlaylistKey key, PlaylistView& view) {
  // A stale view is rebuilt and the key is dropped.
  if (view.generation != PlaylistGeneration()) return Rebuild(view);
  switch (key) {
    case PlaylistKey::Enter: {
      // Enter with no focused entry goes on to the list.
      if (!Inside(view.caret)) return PassedOn();
      PlaylistRowUpdate update;
      update.close = true;
      // Closing is left to the window, which ends the dialog with OK on seeing close.
      PlayTrack(view.caret, true);
      return update;
    }
    case PlaylistKey::Delete: return Delete(view);
    case PlaylistKey::Paste: return Paste(view);
    case PlaylistKey::MoveUp: return Move(view, true);
    case PlaylistKey::MoveDown: return Move(view, false);
  }
  return PassedOn();
}

PlaylistRowUpdate PlaylistFollow(PlaylistView& view) {
  if (view.generation != PlaylistGeneration()) return Rebuild(view);
  PlaylistRowUpdate update;
  // With the setting off, an empty update leaves the selection untouched.
  if (Settings.Playback.PlaylistFollow && Inside(PlayerState.current_index)) {
    update.select = true;
    update.selection = {PlayerState.current_index};
  }
  return update;
}

void SetSavePlaylistDialog(SavePlaylistDialog dialog) { g_save_dialog = dialog; }

void WriteM3u() {
  if (Playlist.empty()) {
    ShowMessage(Translate("Playlist is empty."), MessageIcon::Information, Translate("Save Playlist"));
    return;
  }
  std::wstring path;
  // With no dialog installed, or on cancel, it returns silently.
  if (!g_save_dialog || !g_save_dialog(&path)) return;
  if (!WriteM3uFile(path, Playlist)) {
    ShowMessage(Translate("Failed to save playlist."), MessageIcon::Error, Translate("Error"));
    return;
  }
  SpeakWString(Translate("Playlist saved"), true);
}

void SetPlaylistDialogWindow(PlaylistDialogWindow window) { g_window = window; }
void ShowPlaylistDialog() {
  if (g_window) g_window();
}

void SetPlaylistDialogFollow(PlaylistDialogFollow follow) { g_follow = follow; }
void NotifyPlaylistDialog() {
  // g_follow is null while no dialog is open.
  if (g_follow && !g_own_edit) g_follow();
}

// Both arguments are ignored.
void PlaylistManagerCommand(int, LPARAM) { ShowPlaylistDialog(); }
