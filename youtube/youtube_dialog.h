// The YouTube dialog's behaviour (Ctrl+Y): a search text or a pasted link in
// the edit field, the results in a list, Load More, Download, and further
// results loaded in the background when the selection reaches the last
// one. The window (youtube_dialog_ui.cpp) builds the controls and calls
// these on the user-interface thread; every yt-dlp run (search, listing,
// load more, download) goes to one of the window's jobs, works on copies and
// reports back to the window only while it is open. Closing the window
// kills the runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/dialog_job.h"
#include "youtube/youtube_search.h"

constexpr int IDD_YOUTUBE = 750;
constexpr int IDC_YT_QUERY = 751;
constexpr int IDC_YT_RESULTS = 752;
constexpr int IDC_YT_LOAD_MORE = 753;
constexpr int IDC_YT_DOWNLOAD = 754;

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
  // The window's jobs: a search, listing or Load More (a newer one replaces
  // it); the automatic load; a download.
  DialogJob* search = nullptr;
  DialogJob* more = nullptr;
  DialogJob* download = nullptr;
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

// Enter in the edit field: a search or listing in the background (one that
// still runs is cancelled).
void SubmitYouTubeQuery(const YouTubeDialogView& view, const std::wstring& text);
// The Load More button, in the background.
void LoadMoreResults(const YouTubeDialogView& view);
// The selection reached row `index`, the last: one background load at a time.
void StartAutoLoadMore(const YouTubeDialogView& view, int index);
// Enter in the list, a double click.
void PlaySelectedResult(const YouTubeDialogView& view);
// The Download button, in the background.
void DownloadSelectedResult(const YouTubeDialogView& view);
// The window closes: a download under way is stopped (yt-dlp killed) and
// "Download cancelled" said; nothing when none runs.
void EndYouTubeDownload(DialogJob& download);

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
// Command 105: brings the dialog to the front, or opens it when yt-dlp is
// there, else a warning box.
void ShowYouTubeDialog(int offset = 0, LPARAM lParam = 0);
