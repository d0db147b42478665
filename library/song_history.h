// The Song History dialog's behaviour: the stream titles heard, newest
// first, to copy one or clear them all. song_history_ui.cpp builds the
// window and puts the title on the clipboard. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/desktop/messages.h"

constexpr int IDD_SONG_HISTORY = 991;
constexpr int IDC_HISTORY_LIST = 992;
constexpr int IDC_HISTORY_COPY = 993;
constexpr int IDC_HISTORY_CLEAR = 994;

// The time column: local time as "%Y-%m-%d %H:%M:%S"; empty when the time
// cannot be shown.
std::wstring SongHistoryTimeText(std::int64_t timestamp);

// Asks "Clear all song history?" (Yes/No) and on Yes empties the history;
// true when it was emptied.
bool AskAndClearSongHistory();

// Ctrl+Shift+H through the installed window (none: nothing happens).
void ShowSongHistoryDialog();
using SongHistoryDialogWindow = void (*)();
void SetSongHistoryDialogWindow(SongHistoryDialogWindow window);
void SongHistoryCommand(int offset, LPARAM lParam);
