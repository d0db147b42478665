// The Podcasts dialog (Ctrl+Shift+P): subscriptions and their episodes on
// its first page, the podcast directory search on its second. The rules live
// here, without a window: each command takes the state of the dialog's run
// and the rows the window reports, speaks its outcome and says what the
// window must show next. The window
// (podcasts_dialog_ui.cpp) installs itself at start; the text viewer, which
// belongs to a folder on this floor, comes in through a seam.
// User-interface thread only. A request waits on the state's job when the
// window gives one (its progress text said as it starts, its answer applied
// only while the window is open); without one it runs on this thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/database.h"
#include "online/podcast_formats.h"
#include "platform/desktop/dialog_job.h"
#include "platform/desktop/messages.h"

constexpr int IDD_PODCASTS = 950;
constexpr int IDC_PODCAST_TABS = 951;
constexpr int IDC_PODCAST_SUBSCRIPTIONS = 952;
constexpr int IDC_PODCAST_EPISODES = 953;
constexpr int IDC_PODCAST_DESCRIPTION = 955;
constexpr int IDC_PODCAST_REFRESH = 956;
constexpr int IDC_PODCAST_SEARCH_TEXT = 960;
constexpr int IDC_PODCAST_SEARCH = 961;
constexpr int IDC_PODCAST_RESULTS = 962;
constexpr int IDC_PODCAST_SUBSCRIBE = 963;
constexpr int IDC_PODCAST_ADD_URL = 964;
constexpr int IDC_PODCAST_DOWNLOAD = 975;
constexpr int IDC_PODCAST_IMPORT_OPML = 976;
constexpr int IDC_PODCAST_DOWNLOAD_ALL = 977;
constexpr int IDC_PODCAST_EXPORT_OPML = 978;
constexpr int IDD_ADD_PODCAST = 970;
constexpr int IDC_FEED_URL = 972;
constexpr int IDC_FEED_USERNAME = 973;
constexpr int IDC_FEED_PASSWORD = 974;

// What an OPML import has titled so far (its worker threads add to it).
struct OpmlImportProgress {
  std::mutex lock;
  std::vector<OpmlFeedEntry> done;  // titled or tried, in the order they were
};

// The data of one run of the dialog, which the window owns and hands to each
// command; row i of each list is entry i.
struct PodcastsDialogState {
  std::vector<PodcastSubscription> subscriptions;
  std::vector<PodcastEpisode> episodes;
  std::vector<std::wstring> episode_lines;  // the episode list's row texts
  std::vector<PodcastSearchResult> results;
  int current_subscription_id = -1;  // whose episodes were loaded last
  // Where the window's requests wait, one job per kind so that requests of
  // different kinds (a feed's episodes and a directory search) both run to
  // their end, while a newer one of the same kind replaces the one before;
  // closing the window cancels them. `job` holds the episode loads, and
  // every kind whose own job is null; null too: on the calling thread.
  DialogJob* job = nullptr;
  DialogJob* search_job = nullptr;   // directory searches
  DialogJob* preview_job = nullptr;  // previews of a search hit
  DialogJob* add_job = nullptr;      // Add URL's fetch
  // An OPML import's title fetches: a job of their own, so a feed loaded
  // meanwhile does not cancel the import (closing the window does).
  DialogJob* import_job = nullptr;
  // The import under way: the feeds it has titled so far, kept when the
  // window closes before it ends.
  std::shared_ptr<OpmlImportProgress> import_progress;
};

// What a request answers, on the user-interface thread, once it has ended:
// the same bool the call gives without a job. With a job the call itself
// answers false at once.
using PodcastThen = std::function<void(bool)>;

// The seams.
using PodcastsDialogFn = void (*)();
void SetPodcastsDialog(PodcastsDialogFn dialog);
using PodcastTextViewerFn = void (*)(const std::wstring& caption, const std::wstring& text);
void SetPodcastTextViewer(PodcastTextViewerFn viewer);
// Command 940: runs the dialog modally; returns when it closes.
void ShowPodcastsDialog(int offset, LPARAM lParam);

// Opening: the subscriptions from the database, no episodes or results, no
// current subscription.
PodcastsDialogState OpenPodcastsDialogState();
// The subscriptions from the database, in their stored order.
void RefreshSubscriptionsList(PodcastsDialogState& state);

// One row of the episode list: the title, the date when the pubDate reads
// "Day, DD Mon YYYY ...", and a summary of the description after " - ".
std::wstring EpisodeLineText(const PodcastEpisode& episode);
// Description markup as the description box shows it (CR LF line ends).
std::wstring HtmlToPlainText(std::wstring_view html);
// What the description box shows for row `row` (empty outside the list).
std::wstring EpisodeDescription(const PodcastsDialogState& state, int row);

// Fetches a feed into the episode list; true when it holds episodes (the
// window then selects and focuses row 0 and shows its description). On
// failure the diagnostics are shown in the text viewer.
bool LoadEpisodes(PodcastsDialogState& state, const std::wstring& feedUrl, PodcastThen then = {});
// Enter or a double click on subscription `row`: true when a load was made
// (the focus then goes to the episodes); `then` gets LoadEpisodes's answer.
bool LoadSubscription(PodcastsDialogState& state, int row, PodcastThen then = {});
// Refresh (F5): the selected subscription reloaded and made current; its
// last-updated time becomes now. True when a load was made.
bool RefreshSubscription(PodcastsDialogState& state, int row, PodcastThen then = {});

// Enter on the episodes: the selected ones (ascending) become the playlist;
// the first one's chapters file is fetched once and kept for that item only.
// The play starts at once; with a job the fetch waits on a worker that
// outlives the window, and its chapters are used when they come, while that
// episode is still the one playing.
void PlaySelectedEpisodes(const PodcastsDialogState& state, const std::vector<int>& rows);
// A double click: the episode at `row` alone, no chapters.
void PlayEpisodeAt(const PodcastsDialogState& state, int row);

// The subscriptions' keys. Delete asks first (a Yes/No box over the
// dialog); true when the list changed. A move answers the row to select
// afterwards, or -1 when nothing moved.
bool UnsubscribeRow(PodcastsDialogState& state, int row);
int MoveSubscription(PodcastsDialogState& state, int row, int delta);

// The Search page. Search: true when hits were listed (the window selects
// and focuses row 0). Preview plays the first episode of the hit's feed.
// Subscribe and Add URL answer true when the subscriptions changed.
bool SearchPodcasts(PodcastsDialogState& state, const std::wstring& text, PodcastThen then = {});
// Row `row` of the results list: "Name - Artist", or the name alone.
std::wstring PodcastSearchLineText(const PodcastsDialogState& state, int row);
void PreviewResult(PodcastsDialogState& state, int row);
bool SubscribeResult(PodcastsDialogState& state, int row);

// The Add Podcast dialog's record: the user name and password serve the one
// fetch of that command and are kept nowhere.
struct AddPodcastRequest {
  std::wstring feed_url;
  std::wstring username;
  std::wstring password;
};
// The URL field with blanks and tabs at both ends removed.
std::wstring TrimFeedUrl(const std::wstring& url);
bool AddPodcastFromRequest(PodcastsDialogState& state, const AddPodcastRequest& request, PodcastThen then = {});

// Download (the selected rows) and Download All; see episode_downloads.h.
void DownloadSelectedEpisodes(const PodcastsDialogState& state, const std::vector<int>& rows);
void DownloadAllEpisodes(const PodcastsDialogState& state);
// Import OPML of a chosen file. With a job, untitled feeds are fetched for
// their titles on it; true (here when it ended at once, else to `then`) when
// the subscriptions changed.
bool ImportOpmlFile(PodcastsDialogState& state, const std::wstring& path, PodcastThen then = {});
// The window closes: an import under way is cancelled, the feeds it has
// titled already are subscribed, and that is said. Nothing when none runs.
void EndOpmlImport(PodcastsDialogState& state);
// Export OPML: false (with "No subscriptions to export" said) when there is
// nothing to export, so no file is asked for.
bool CanExportOpml(const PodcastsDialogState& state);
void ExportOpmlFile(const PodcastsDialogState& state, const std::wstring& path);
// The save dialog's name with ".opml" when the typed name has no extension.
std::wstring WithOpmlExtension(const std::wstring& path);
