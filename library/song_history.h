// The Song History dialog's behaviour: the stream titles heard, newest
// first, to copy one or clear them all. song_history_ui.cpp builds the
// window and puts the title on the clipboard. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/database.h"
#include "platform/desktop/messages.h"

constexpr int IDD_SONG_HISTORY = 991;
constexpr int IDC_HISTORY_LIST = 992;
constexpr int IDC_HISTORY_COPY = 993;
constexpr int IDC_HISTORY_CLEAR = 994;

// The time column: local time as "%Y-%m-%d %H:%M:%S"; empty when the time
// cannot be shown.
std::wstring SongHistoryTimeText(std::int64_t timestamp);

// What the dialog shows: the history as it was when the dialog opened (or
// was last cleared), newest first; row i is entry i.
struct SongHistoryView {
  std::vector<SongHistoryEntry> entries;

  std::size_t rows() const { return entries.size(); }
  // Of row `row` (< rows()): the title, and the time column's text.
  const std::wstring& title(std::size_t row) const { return entries[row].title; }
  std::wstring time(std::size_t row) const { return SongHistoryTimeText(entries[row].timestamp); }
};

SongHistoryView OpenSongHistoryView();

// Asks "Clear all song history?" (Yes/No) and on Yes empties the history;
// true when it was emptied.
bool AskAndClearSongHistory();
// The Clear button: AskAndClearSongHistory, and the view emptied with the
// history; true when it was.
bool ClearSongHistoryView(SongHistoryView& view);

// The window's clipboard call: puts the text there; false when the clipboard
// cannot be opened or takes nothing.
using SongClipboardWriter = bool (*)(const std::wstring& text);
// Ctrl+C, the Copy button: puts row `row`'s title (never its time) on the
// clipboard through `write` and says "Song copied". Nothing at all, and
// false, for no row (-1 or stale), an empty title or a clipboard that did
// not take it.
bool CopySongHistoryRow(const SongHistoryView& view, int row, SongClipboardWriter write);

// Ctrl+Shift+H through the installed window (none: nothing happens).
void ShowSongHistoryDialog();
using SongHistoryDialogWindow = void (*)();
void SetSongHistoryDialogWindow(SongHistoryDialogWindow window);
void SongHistoryCommand(int offset, LPARAM lParam);
