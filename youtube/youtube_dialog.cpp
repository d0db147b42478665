/*
 * Runs the dialog's logic on the user-interface thread against one process-wide state. A submitted
 * text either plays a pasted video link at once, lists a playlist, or searches. Search, Load More,
 * the automatic load and Download hand their yt-dlp work to the window's jobs as lambdas built on
 * copies. Each load records the query number current when it was built, and its completion drops
 * the answer when another text was submitted since, so only the latest query writes results and
 * page. Results are appended through a set of listed ids, so a page fetched twice adds nothing
 * twice.
 */
#include "youtube/youtube_dialog.h"

#include <fmt/printf.h>
#include <fmt/xchar.h>

#include <functional>
#include <memory>
#include <set>

#include "base/file_names.h"
#include "base/text.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "youtube/youtube_cache.h"
#include "youtube/youtube_download.h"
#include "youtube/youtube_playback.h"
#include "youtube/ytdlp.h"

namespace {

// The typed text is cut to at most this many UTF-16 units by TruncateUtf16 before anything else
// reads it.
constexpr std::size_t kMaxQueryUnits = 511;

// The window's raise and open hooks, set by SetYouTubeDialogWindow; while they are null,
// ShowYouTubeDialog does nothing past the yt-dlp check.
YouTubeDialogWindow g_window;

// What a background load brings back. It was started with copies of
// everything it reads (the user may submit another text meanwhile) and the
// query it belongs to.
struct Found {
  // The queryNumber when the work was built, compared with the current one on completion.
  std::uint64_t query = 0;
  bool found = false;
  std::vector<YouTubeResult> results;
  YouTubeCursor next;
};

// The work of one search page, on copies.
std::function<Found()> SearchWork(std::wstring query, YouTubeCursor page, std::vector<std::wstring> shownIds) {
  // The API key and the query number are read here, on the user-interface thread, so the worker
  // never touches Settings or the dialog state.
  return [query = std::move(query), apiKey = Settings.YouTube.ApiKey, page = std::move(page),
          shownIds = std::move(shownIds), number = YouTubeDialog().queryNumber] {
    Found f;
    f.query = number;
    f.found = YouTubeSearch(query, apiKey, f.results, f.next, page, shownIds);
    return f;
  };
}

void SpeakCount(const char* format, int count) {
  SpeakWString(fmt::sprintf(std::wstring(TranslateCount(format, count)), count), true);
}

// A view without a refresh hook skips the redraw.
void Refresh(const YouTubeDialogView& view) {
  if (view.refresh) view.refresh(view.window);
}

// A snapshot in list order, so the worker never reads the live vector.
std::vector<std::wstring> ShownIds() {
  std::vector<std::wstring> ids;
  for (const YouTubeResult& r : YouTubeDialog().results) ids.push_back(r.videoId);
  return ids;
}

// Appends the results not listed yet (Load More and an automatic job can
// fetch the same page); the number appended.
int AppendNew(std::vector<YouTubeResult>& fresh) {
  // Seeded with the listed ids; insert's false second member skips repeats inside fresh as well as
  // ones already shown. Listed {a,b} and fresh {b,c,c} append only c and return 1.
  std::set<std::wstring> listed;
  for (const YouTubeResult& r : YouTubeDialog().results) listed.insert(r.videoId);
  int added = 0;
  for (YouTubeResult& r : fresh) {
    if (!listed.insert(r.videoId).second) continue;
    // Moved out: the caller's entries are left emptied.
    YouTubeDialog().results.push_back(std::move(r));
    ++added;
  }
  return added;
}

int SelectedIndex(const YouTubeDialogView& view) {
  // A row outside the current results, or a missing selection hook, counts as none.
  const int row = view.selection ? view.selection(view.window) : -1;
  return row >= 0 && static_cast<std::size_t>(row) < YouTubeDialog().results.size() ? row : -1;
}

// Returns the text's end instead of npos, so the subtraction in Between gives the remaining
// length.
std::size_t FindAny(const std::wstring& text, std::size_t from, std::wstring_view stops) {
  const std::size_t at = text.find_first_of(stops, from);
  return at == std::wstring::npos ? text.size() : at;
}

// start must not pass the text's end, or substr throws. Text "abc&t=5", start 0, stops "&#" gives
// "abc".
std::wstring Between(const std::wstring& text, std::size_t start, std::wstring_view stops) {
  return text.substr(start, FindAny(text, start, stops) - start);
}

}  // namespace

// Built on first use and shared by this logic and the window's list callback.
YouTubeDialogState& YouTubeDialog() {
  static YouTubeDialogState state;
  return state;
}

// Empty parts are left out: title T, channel C and no duration give "T - C".
std::wstring YouTubeResultLine(const YouTubeResult& result) {
  std::wstring line = result.title;
  if (!result.channel.empty()) line += L" - " + result.channel;
  if (!result.duration.empty()) line += L" [" + result.duration + L"]";
  return line;
}

bool YouTubeCanLoadMore() { return !YouTubeDialog().page.pageToken.empty(); }

bool ParseYouTubeUrl(const std::wstring& text, std::wstring& id, bool& isPlaylist, bool& isChannel) {
  id.clear();
  isPlaylist = false;
  isChannel = false;
  constexpr std::wstring_view kBlanks = L" \t\r\n";
  // Ids after "list=" or "v=" end at "&", "#" or a blank.
  const std::wstring idEnd = std::wstring(L"&#") + std::wstring(kBlanks);
  std::size_t at;
  if (text.size() >= 5 && (at = text.find(L"list=")) != std::wstring::npos) {
    id = Between(text, at + 5, idEnd);
    isPlaylist = true;
  } else if (text.find(L"/channel/") != std::wstring::npos || text.find(L"/@") != std::wstring::npos) {
    at = text.find(L"/channel/");
    // "/channel/" wins when both markers appear; otherwise the handle starts after "/@".
    const std::size_t start = at != std::wstring::npos ? at + 9 : text.find(L"/@") + 2;
    // A channel id also stops at "/" and "?", so "/@name/videos" gives "name".
    id = Between(text, start, std::wstring(L"/?#") + std::wstring(kBlanks));
    isChannel = true;
    return !id.empty();
  } else if ((at = text.find(L"v=")) != std::wstring::npos) {
    id = Between(text, at + 2, idEnd);
  } else if ((at = text.find(L"youtu.be/")) != std::wstring::npos) {
    id = Between(text, at + 9, std::wstring(L"?#") + std::wstring(kBlanks));
  }
  // The id names cache files and goes into a URL: anything else is no id.
  if (!IsUsableVideoId(id)) id.clear();
  return !id.empty();
}

bool IsYouTubeLinkText(const std::wstring& text) {
  return text.find(L"youtube.com") != std::wstring::npos || text.find(L"youtu.be") != std::wstring::npos;
}

// The results are cleared and the query number raised before any job starts, so older loads'
// completions drop their answers even when a cancel comes too late.
void SubmitYouTubeQuery(const YouTubeDialogView& view, const std::wstring& typed) {
  const std::wstring text = TruncateUtf16(typed, kMaxQueryUnits);
  if (text.empty()) return;
  YouTubeDialogState& state = YouTubeDialog();
  state.lastQuery = text;
  state.results.clear();
  state.page = YouTubeCursor{};
  // Loads of the query before are stopped, and dropped should they answer.
  ++state.queryNumber;
  // No automatic load is counted as running for the new query.
  state.jobFor = 0;
  if (view.more) view.more->Cancel();
  if (view.search) view.search->Cancel();
  // The list shows what the state holds: nothing until the answer.
  Refresh(view);

  std::wstring id;
  bool playlist = false;
  bool channel = false;
  // A channel link, or one without a usable id, falls through to a search of the whole text.
  if (IsYouTubeLinkText(text) && ParseYouTubeUrl(text, id, playlist, channel) && !channel) {
    if (playlist) {
      Say("Loading");
      RunOnJob<Found>(
          view.search,
          [id, number = state.queryNumber] {
            Found f;
            f.query = number;
            // The completion below never copies the cursor, and the page was emptied above, so
            // Load More stays disabled after a listing.
            f.found = LoadYouTubePlaylist(id, f.results, f.next.pageToken);
            return f;
          },
          [view](Found& f) {
            if (f.query != YouTubeDialog().queryNumber) return;
            YouTubeDialog().results = std::move(f.results);
            Refresh(view);
            Say("Playlist loaded");
          });
    } else {
      // A single video plays at once; the list stays empty.
      PlayYouTubeVideo(id);
    }
    return;
  }
  Say("Searching");
  RunOnJob<Found>(view.search, SearchWork(text, YouTubeCursor{}, {}), [view](Found& f) {
    YouTubeDialogState& now = YouTubeDialog();
    if (f.query != now.queryNumber) return;
    now.results = std::move(f.results);
    // A returned token enables Load More through Refresh.
    now.page = f.next;
    Refresh(view);
    if (f.found) {
      SpeakCount("%d results", static_cast<int>(now.results.size()));
    } else {
      Say("No results or search failed");
    }
  });
}

void LoadMoreResults(const YouTubeDialogView& view) {
  YouTubeDialogState& state = YouTubeDialog();
  if (state.page.pageToken.empty()) return;
  Say("Loading more");
  // On the search job, with the query, cursor and listed ids copied now.
  RunOnJob<Found>(view.search, SearchWork(state.lastQuery, state.page, ShownIds()), [view](Found& f) {
    YouTubeDialogState& now = YouTubeDialog();
    if (f.query != now.queryNumber) return;
    // The cursor moves on even when every result was a duplicate, so the next press asks for the
    // following page.
    now.page = f.next;
    const int added = AppendNew(f.results);
    Refresh(view);
    SpeakCount("%d more loaded", added);
  });
}

void StartAutoLoadMore(const YouTubeDialogView& view, int index) {
  YouTubeDialogState& state = YouTubeDialog();
  // jobFor equal to the current number means this query's automatic load already runs; a new query
  // has a new number and may start its own.
  if (state.jobFor == state.queryNumber || state.page.pageToken.empty()) return;
  state.jobFor = state.queryNumber;
  Say("Loading more");
  RunOnJob<Found>(view.more, SearchWork(state.lastQuery, state.page, ShownIds()), [view, index](Found& f) {
    YouTubeDialogState& now = YouTubeDialog();
    // Cleared only when it is this query's mark, so an older completion leaves a newer query's
    // mark alone.
    if (now.jobFor == f.query) now.jobFor = 0;
    // Results of a query that was replaced meanwhile do not belong here.
    if (f.query != now.queryNumber) return;
    now.page = f.next;
    const int added = AppendNew(f.results);
    Refresh(view);
    // The row that triggered the load is selected again after Refresh rebuilt the list, if it
    // still exists.
    if (view.select && index >= 0 && static_cast<std::size_t>(index) < now.results.size())
      view.select(view.window, index);
    // Said either way: "Loading more" alone would leave the user waiting.
    if (added > 0) {
      SpeakCount("%d more loaded", added);
    } else {
      Say("No results or search failed");
    }
  });
}

void PlaySelectedResult(const YouTubeDialogView& view) {
  const int row = SelectedIndex(view);
  if (row >= 0) PlayYouTubeVideo(YouTubeDialog().results[static_cast<std::size_t>(row)].videoId);
}

void DownloadSelectedResult(const YouTubeDialogView& view) {
  const int row = SelectedIndex(view);
  if (row < 0) return;
  // Copied: the job may finish after a new query has replaced the list.
  const YouTubeResult result = YouTubeDialog().results[static_cast<std::size_t>(row)];
  if (result.videoId.empty()) {
    Say("Cannot download this item");
    return;
  }
  Say("Downloading");
  RunOnJob<std::wstring>(
      view.download,
      [result] {
        std::wstring path;
        // Any failure becomes an empty path, the one thing the completion tests.
        return DownloadYouTubeAudio(result.videoId, result.title, path) ? path : std::wstring();
      },
      [](std::wstring& path) {
        if (!path.empty()) {
          // Only the file name is spoken, not the folder.
          SpeakWString(std::wstring(Translate("Downloaded: ")) + GetFileName(path), true);
        } else {
          Say("Download failed");
        }
      });
}

void EndYouTubeDownload(DialogJob& download) {
  // Nothing is said when no download runs, so a plain close is silent.
  if (!download.Running()) return;
  download.Cancel();
  Say("Download cancelled");
}

void OnYouTubeDialogOpened() {
  YouTubeDialogState& state = YouTubeDialog();
  state.results.clear();
  state.page = YouTubeCursor{};
  state.jobFor = 0;
}

// Only the automatic-load mark goes; the next opening empties the rest.
void OnYouTubeDialogClosed() { YouTubeDialog().jobFor = 0; }

// Also forgets the last query; queryNumber is kept, so it never repeats within a run.
void ResetYouTubeState() {
  CleanupLegacyYouTubeTemp();
  YouTubeDialogState& state = YouTubeDialog();
  state.results.clear();
  state.page = YouTubeCursor{};
  state.lastQuery.clear();
  state.jobFor = 0;
}

void SetYouTubeDialogWindow(const YouTubeDialogWindow& window) { g_window = window; }

void ShowYouTubeDialog(int, LPARAM) {
  // An open window is raised and nothing else happens, even if yt-dlp has gone since.
  if (g_window.raise && g_window.raise()) return;
  if (!IsYtdlpAvailable()) {
    // The self-test's text: it says where the tool is looked for.
    ShowMessage(Translate("yt-dlp not found.\n\nTallowbrine looks for it in:\n  - %LOCALAPPDATA%\\Tallowbrine\\yt-dlp.exe\n  - <install>\\lib\\yt-dlp.exe\n  - system PATH"),
                MessageIcon::Warning, Translate("YouTube"));
    return;
  }
  if (g_window.open) g_window.open();
}
