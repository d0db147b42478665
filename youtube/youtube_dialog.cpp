#include "youtube/youtube_dialog.h"

#include <fmt/printf.h>
#include <fmt/xchar.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "base/numbers.h"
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

constexpr std::size_t kMaxQueryUnits = 511;

YouTubeDialogWindow g_window;
std::atomic<int> g_workers{0};

// A job carries copies of everything it reads, and the query it belongs to:
// the user may submit another text, or press Load More, while it runs.
struct LoadMoreJob : MessagePayload {
  std::uint64_t query = 0;
  int itemIndex = -1;
  std::wstring queryText;
  std::wstring apiKey;
  YouTubeCursor page;
  std::vector<std::wstring> shownIds;
  std::vector<YouTubeResult> results;
  YouTubeCursor next;
};

void Speak(const char* key) { SpeakWString(Translate(key), true); }
// Said before a run that holds this thread, so it is heard before the wait.
void SpeakNow(const char* key) {
  Speak(key);
  FlushSpeechQueue();
}
void SpeakCount(const char* format, int count) {
  SpeakWString(fmt::sprintf(std::wstring(Translate(format)), count), true);
}

void Refresh(const YouTubeDialogView& view) {
  if (view.refresh) view.refresh(view.window);
}

std::vector<std::wstring> ShownIds() {
  std::vector<std::wstring> ids;
  for (const YouTubeResult& r : YouTubeDialog().results) ids.push_back(r.videoId);
  return ids;
}

// Appends the results not listed yet (Load More and an automatic job can
// fetch the same page); the number appended.
int AppendNew(std::vector<YouTubeResult>& fresh) {
  std::set<std::wstring> listed;
  for (const YouTubeResult& r : YouTubeDialog().results) listed.insert(r.videoId);
  int added = 0;
  for (YouTubeResult& r : fresh) {
    if (!listed.insert(r.videoId).second) continue;
    YouTubeDialog().results.push_back(std::move(r));
    ++added;
  }
  return added;
}

void LoadMoreWorker(DialogHandle handle, std::unique_ptr<LoadMoreJob> job) {
  YouTubeSearch(job->queryText, job->apiKey, job->results, job->next, job->page, job->shownIds);
  // A dialog gone meanwhile drops it, and the layer frees it.
  PostDialogMessage(handle, MSG_YT_MORE_LOADED, 0, std::move(job));
  --g_workers;
}

int SelectedIndex(const YouTubeDialogView& view) {
  const int row = view.selection ? view.selection(view.window) : -1;
  return row >= 0 && static_cast<std::size_t>(row) < YouTubeDialog().results.size() ? row : -1;
}

std::size_t FindAny(const std::wstring& text, std::size_t from, std::wstring_view stops) {
  const std::size_t at = text.find_first_of(stops, from);
  return at == std::wstring::npos ? text.size() : at;
}

std::wstring Between(const std::wstring& text, std::size_t start, std::wstring_view stops) {
  return text.substr(start, FindAny(text, start, stops) - start);
}

}  // namespace

YouTubeDialogState& YouTubeDialog() {
  static YouTubeDialogState state;
  return state;
}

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
  const std::wstring idEnd = std::wstring(L"&#") + std::wstring(kBlanks);
  std::size_t at;
  if (text.size() >= 5 && (at = text.find(L"list=")) != std::wstring::npos) {
    id = Between(text, at + 5, idEnd);
    isPlaylist = true;
  } else if (text.find(L"/channel/") != std::wstring::npos || text.find(L"/@") != std::wstring::npos) {
    at = text.find(L"/channel/");
    const std::size_t start = at != std::wstring::npos ? at + 9 : text.find(L"/@") + 2;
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

void SubmitYouTubeQuery(const YouTubeDialogView& view, const std::wstring& typed) {
  const std::wstring text = TruncateUtf16(typed, kMaxQueryUnits);
  if (text.empty()) return;
  YouTubeDialogState& state = YouTubeDialog();
  state.lastQuery = text;
  state.results.clear();
  state.page = YouTubeCursor{};
  // A job of the query before is dropped when it comes back.
  ++state.queryNumber;
  state.jobFor = 0;

  std::wstring id;
  bool playlist = false;
  bool channel = false;
  if (IsYouTubeLinkText(text) && ParseYouTubeUrl(text, id, playlist, channel) && !channel) {
    if (playlist) {
      std::wstring token;
      LoadYouTubePlaylist(id, state.results, token);
      Refresh(view);
      Speak("Playlist loaded");
    } else {
      Refresh(view);
      PlayYouTubeVideo(id);
    }
    return;
  }
  SpeakNow("Searching");
  YouTubeCursor next;
  const bool found = YouTubeSearch(text, Settings.YouTube.ApiKey, state.results, next, YouTubeCursor{}, {});
  state.page = next;
  Refresh(view);
  if (found) {
    SpeakCount("%d results", static_cast<int>(state.results.size()));
  } else {
    Speak("No results or search failed");
  }
}

void LoadMoreResults(const YouTubeDialogView& view) {
  YouTubeDialogState& state = YouTubeDialog();
  if (state.page.pageToken.empty()) return;
  SpeakNow("Loading more");
  std::vector<YouTubeResult> fresh;
  YouTubeCursor next;
  YouTubeSearch(state.lastQuery, Settings.YouTube.ApiKey, fresh, next, state.page, ShownIds());
  state.page = next;
  const int added = AppendNew(fresh);
  Refresh(view);
  SpeakCount("%d more loaded", added);
}

void StartAutoLoadMore(const YouTubeDialogView& view, int index) {
  YouTubeDialogState& state = YouTubeDialog();
  if (state.jobFor == state.queryNumber || state.page.pageToken.empty()) return;
  auto job = std::make_unique<LoadMoreJob>();
  job->query = state.queryNumber;
  job->itemIndex = index;
  job->queryText = state.lastQuery;
  job->apiKey = Settings.YouTube.ApiKey;
  job->page = state.page;
  job->shownIds = ShownIds();
  state.jobFor = state.queryNumber;
  Speak("Loading more");
  ++g_workers;
  try {
    std::thread(&LoadMoreWorker, view.handle, std::move(job)).detach();
  } catch (...) {
    --g_workers;
    state.jobFor = 0;
  }
}

void OnYouTubeMoreLoaded(const YouTubeDialogView& view, LPARAM lParam) {
  auto* job = PayloadOf<LoadMoreJob>(lParam);
  if (!job) return;
  YouTubeDialogState& state = YouTubeDialog();
  if (state.jobFor == job->query) state.jobFor = 0;
  // Results of a query that was replaced meanwhile do not belong here.
  if (job->query != state.queryNumber) return;
  state.page = job->next;
  const int added = AppendNew(job->results);
  Refresh(view);
  if (view.select && job->itemIndex >= 0 && static_cast<std::size_t>(job->itemIndex) < state.results.size())
    view.select(view.window, job->itemIndex);
  if (added > 0) SpeakCount("%d more loaded", added);
}

void PlaySelectedResult(const YouTubeDialogView& view) {
  const int row = SelectedIndex(view);
  if (row >= 0) PlayYouTubeVideo(YouTubeDialog().results[static_cast<std::size_t>(row)].videoId);
}

void DownloadSelectedResult(const YouTubeDialogView& view) {
  const int row = SelectedIndex(view);
  if (row < 0) return;
  const YouTubeResult result = YouTubeDialog().results[static_cast<std::size_t>(row)];
  if (result.videoId.empty()) {
    Speak("Cannot download this item");
    return;
  }
  SpeakNow("Downloading");
  std::wstring path;
  if (DownloadYouTubeAudio(result.videoId, result.title, path)) {
    SpeakWString(std::wstring(Translate("Downloaded: ")) + GetFileName(path), true);
  } else {
    Speak("Download failed");
  }
}

void OnYouTubeDialogOpened() {
  YouTubeDialogState& state = YouTubeDialog();
  state.results.clear();
  state.page = YouTubeCursor{};
  state.jobFor = 0;
}

void OnYouTubeDialogClosed() { YouTubeDialog().jobFor = 0; }

void ResetYouTubeState() {
  CleanupLegacyYouTubeTemp();
  YouTubeDialogState& state = YouTubeDialog();
  state.results.clear();
  state.page = YouTubeCursor{};
  state.lastQuery.clear();
  state.jobFor = 0;
}

int YouTubeLoadMoreWorkersRunning() { return g_workers.load(); }

void SetYouTubeDialogWindow(const YouTubeDialogWindow& window) { g_window = window; }

void ShowYouTubeDialog(int, LPARAM) {
  if (g_window.raise && g_window.raise()) return;
  if (!IsYtdlpAvailable()) {
    // The self-test's text: it says where the tool is looked for.
    ShowMessage(Translate("yt-dlp not found.\n\nTallowbrine looks for it in:\n  - %LOCALAPPDATA%\\Tallowbrine\\yt-dlp.exe\n  - <install>\\lib\\yt-dlp.exe\n  - system PATH"),
                MessageIcon::Warning, Translate("YouTube"));
    return;
  }
  if (g_window.open) g_window.open();
}
