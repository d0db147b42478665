// The Podcasts dialog (Ctrl+Shift+P): subscriptions and their episodes on
// its first page, the podcast directory search on its second. The rules live
// here, without a window: each command takes the rows the window reports,
// speaks its outcome and says what the window must show next. The window
// (podcasts_dialog_ui.cpp) installs itself at start; the text viewer, which
// belongs to a folder on this floor, comes in through a seam.
// User-interface thread only; every request blocks it, so each progress text
// is said before the request starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/database.h"
#include "online/podcast_formats.h"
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

// The dialog's data, kept for the process; row i of each list is entry i.
struct PodcastsDialogState {
  std::vector<PodcastSubscription> subscriptions;
  std::vector<PodcastEpisode> episodes;
  std::vector<std::wstring> episode_lines;  // the episode list's row texts
  std::vector<PodcastSearchResult> results;
  int current_subscription_id = -1;  // whose episodes were loaded last
};
extern PodcastsDialogState PodcastsDialog;

// The seams.
using PodcastsDialogFn = void (*)();
void SetPodcastsDialog(PodcastsDialogFn dialog);
using PodcastTextViewerFn = void (*)(const std::wstring& caption, const std::wstring& text);
void SetPodcastTextViewer(PodcastTextViewerFn viewer);
// Installs the real window (podcasts_dialog_ui.cpp).
void InstallPodcastsDialog();
// Command 940: runs the dialog modally; returns when it closes.
void ShowPodcastsDialog(int offset, LPARAM lParam);

// Opening: the subscriptions reloaded, episodes and results emptied, no
// current subscription.
void ResetPodcastsDialogState();
// The subscriptions from the database, in their stored order.
void RefreshSubscriptionsList();

// One row of the episode list: the title, the date when the pubDate reads
// "Day, DD Mon YYYY ...", and a summary of the description after " - ".
std::wstring EpisodeLineText(const PodcastEpisode& episode);
// Description markup as the description box shows it (CR LF line ends).
std::wstring HtmlToPlainText(std::wstring_view html);
// What the description box shows for row `row` (empty outside the list).
std::wstring EpisodeDescription(int row);

// Fetches a feed into the episode list; true when it holds episodes (the
// window then selects and focuses row 0 and shows its description). On
// failure the diagnostics are shown in the text viewer.
bool LoadEpisodes(const std::wstring& feedUrl);
// Enter or a double click on subscription `row`: true when a load was made
// (the focus then goes to the episodes).
bool LoadSubscription(int row);
// Refresh (F5): the selected subscription reloaded and made current; its
// last-updated time becomes now. True when a load was made.
bool RefreshSubscription(int row);

// Enter on the episodes: the selected ones (ascending) become the playlist;
// the first one's chapters file is fetched once and kept for that item only.
void PlaySelectedEpisodes(const std::vector<int>& rows);
// A double click: the episode at `row` alone, no chapters.
void PlayEpisodeAt(int row);

// The subscriptions' keys. Delete asks first (a Yes/No box over the
// dialog); true when the list changed. A move answers the row to select
// afterwards, or -1 when nothing moved.
bool UnsubscribeRow(int row);
int MoveSubscription(int row, int delta);

// The Search page. Search: true when hits were listed (the window selects
// and focuses row 0). Preview plays the first episode of the hit's feed.
// Subscribe and Add URL answer true when the subscriptions changed.
bool SearchPodcasts(const std::wstring& text);
// Row `row` of the results list: "Name - Artist", or the name alone.
std::wstring PodcastSearchLineText(int row);
void PreviewResult(int row);
bool SubscribeResult(int row);

// The Add Podcast dialog's record: the user name and password serve the one
// fetch of that command and are kept nowhere.
struct AddPodcastRequest {
  std::wstring feed_url;
  std::wstring username;
  std::wstring password;
};
// The URL field with blanks and tabs at both ends removed.
std::wstring TrimFeedUrl(const std::wstring& url);
bool AddPodcastFromRequest(const AddPodcastRequest& request);

// Download (the selected rows) and Download All; see episode_downloads.h.
void DownloadSelectedEpisodes(const std::vector<int>& rows);
void DownloadAllEpisodes();
// Import OPML of a chosen file; true when the subscriptions changed.
bool ImportOpmlFile(const std::wstring& path);
// Export OPML: false (with "No subscriptions to export" said) when there is
// nothing to export, so no file is asked for.
bool CanExportOpml();
void ExportOpmlFile(const std::wstring& path);
// The save dialog's name with ".opml" when the typed name has no extension.
std::wstring WithOpmlExtension(const std::wstring& path);
