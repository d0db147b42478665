// The YouTube dialog's behaviour (Ctrl+Y): a search text or a pasted link in
// the edit field, the results in a list, Load More, Download, and further
// results loaded in the background when the selection reaches the last
// one. The window (youtube_dialog_ui.cpp) builds the controls and calls
// these; everything runs on the user-interface thread except the load-more
// worker, which works on copies and reports through the dialog's messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/messages.h"
#include "youtube/youtube_search.h"

constexpr int IDD_YOUTUBE = 750;
constexpr int IDC_YT_QUERY = 751;
constexpr int IDC_YT_RESULTS = 752;
constexpr int IDC_YT_LOAD_MORE = 753;
constexpr int IDC_YT_DOWNLOAD = 754;

// A load-more job back from its worker, to the dialog that started it.
constexpr unsigned MSG_YT_MORE_LOADED = WM_USER + 6;

// The dialog's state, process-wide: the results shown (in list order), where
// the search goes on, and the query they belong to.
struct YouTubeDialogState {
  std::vector<YouTubeResult> results;
  YouTubeCursor page;  // an empty token: no further page
  std::wstring lastQuery;
  std::uint64_t queryNumber = 0;  // moves on with every submitted text
  std::uint64_t jobFor = 0;       // the query whose automatic load runs; 0 none
};
YouTubeDialogState& YouTubeDialog();

// What the logic asks of the open window.
struct YouTubeDialogView {
  void (*refresh)(void* window) = nullptr;               // the list and Load More from the state
  void (*select)(void* window, int row) = nullptr;       // a row selected again (inside the list)
  int (*selection)(void* window) = nullptr;              // the selected row, -1 for none
  void* window = nullptr;
  DialogHandle handle;  // where load-more jobs report
};

// One list line: the title, " - " and the channel, " [" the duration "]".
std::wstring YouTubeResultLine(const YouTubeResult& result);
// Load More is usable while a page token is left.
bool YouTubeCanLoadMore();

// A pasted link's id, for a playlist ("list="), a channel ("/channel/",
// "/@") or a video ("v=", a short link). An id that is not 1-64 ASCII
// letters, digits, "-" and "_" counts as none (a channel's name excepted:
// the channel is searched by the whole text).
bool ParseYouTubeUrl(const std::wstring& text, std::wstring& id, bool& isPlaylist, bool& isChannel);
// The text names the video site (its domain or its short-link domain).
bool IsYouTubeLinkText(const std::wstring& text);

// Enter in the edit field.
void SubmitYouTubeQuery(const YouTubeDialogView& view, const std::wstring& text);
// The Load More button, on this thread (the dialog waits).
void LoadMoreResults(const YouTubeDialogView& view);
// The selection reached row `index`, the last: one background load at a time.
void StartAutoLoadMore(const YouTubeDialogView& view, int index);
// Background loads whose worker has not yet posted its answer.
int YouTubeLoadMoreWorkersRunning();
// MSG_YT_MORE_LOADED.
void OnYouTubeMoreLoaded(const YouTubeDialogView& view, LPARAM lParam);
// Enter in the list, a double click.
void PlaySelectedResult(const YouTubeDialogView& view);
// The Download button (the dialog waits for the whole download).
void DownloadSelectedResult(const YouTubeDialogView& view);

// The window opened (results, page and query emptied) and closed (a job
// still running is forgotten).
void OnYouTubeDialogOpened();
void OnYouTubeDialogClosed();
// Start-up and shutdown: the state emptied.
void ResetYouTubeState();

// The window's part: raise the open dialog (false when none is open), and
// create one.
struct YouTubeDialogWindow {
  bool (*raise)() = nullptr;
  void (*open)() = nullptr;
};
void SetYouTubeDialogWindow(const YouTubeDialogWindow& window);
// Installs the real window (youtube_dialog_ui.cpp).
void InstallYouTubeDialog();
// Command 105: brings the dialog to the front, or opens it when yt-dlp is
// there, else a warning box.
void ShowYouTubeDialog(int offset = 0, LPARAM lParam = 0);
