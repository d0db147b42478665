#include "online/episode_downloads.h"

#include <sys/stat.h>

#include <fmt/printf.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/cancel.h"
#include "base/file_names.h"
#include "base/text.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "online/podcasts_dialog.h"
#include "platform/desktop/folders.h"

namespace {

constexpr std::size_t kMaxBaseNameBytes = 200;
// A bound for a folder full of same-titled files, never reached in use.
constexpr int kMaxNumberedNames = 10000;

void SayCounts(const char* key, int a, int b = 0) {
  SpeakWString(fmt::sprintf(std::wstring(TranslateCount(key, a, b)), a, b), true);
}

bool Taken(const std::wstring& path) {
  struct stat st;
  return ::lstat(WideToUtf8(path).c_str(), &st) == 0;
}

void TrimEnd(std::wstring& text) {
  while (!text.empty() && (text.back() == L' ' || text.back() == L'.')) text.pop_back();
}

std::wstring WithSlash(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'/') folder += L'/';
  return folder;
}

// Names the episodes of `rows` (any order given; list order used), or every
// episode when rows is null.
EpisodeNaming NameEpisodes(const PodcastsDialogState& state, const std::vector<int>* rows, const std::wstring& folder) {
  EpisodeNaming naming;
  const std::vector<std::wstring> pending = GetDownloadManager().PendingPaths();
  const std::vector<std::wstring> pendingUrls = GetDownloadManager().PendingUrls();
  // An episode downloading already is skipped: named again, it would get a
  // numbered name the manager then drops, and "Downloading" would be said
  // for nothing.
  const auto name = [&](const PodcastEpisode& e) {
    if (std::find(pendingUrls.begin(), pendingUrls.end(), e.enclosure_url) != pendingUrls.end()) {
      ++naming.skipped;
      ++naming.downloading;
      return;
    }
    NameEpisodeDownload(e, folder, pending, naming);
  };
  const std::vector<PodcastEpisode>& episodes = state.episodes;
  if (!rows) {
    for (const PodcastEpisode& e : episodes) name(e);
    return naming;
  }
  std::vector<int> sorted = *rows;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (int row : sorted)
    if (row >= 0 && static_cast<std::size_t>(row) < episodes.size())
      name(episodes[static_cast<std::size_t>(row)]);
  return naming;
}

// The dialog's target folder; empty, and said why, when there is none.
std::wstring TargetFolderOrSay(const PodcastsDialogState& state) {
  const std::wstring folder =
      DownloadTargetFolder(state.subscriptions, state.current_subscription_id);
  if (folder.empty()) Say("Please set a downloads folder in Options");
  return folder;
}

// Feeds fetched at once for their titles, and the bound of each: a silent
// server costs its few seconds beside the others, not the stall limit
// after each one before it.
constexpr int kTitleFetchers = 4;
constexpr long kTitleFetchLimitMs = 8000;

// Titles the untitled entries (empty when none came); each entry is put in
// `progress` once it is titled, so a cancelled import keeps what it has.
// Worker threads; the job's cancel flag stops them all.
void FetchOpmlTitles(std::vector<OpmlFeedEntry>& entries, OpmlImportProgress& progress) {
  std::vector<std::size_t> untitled;
  {
    std::lock_guard<std::mutex> hold(progress.lock);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].title.empty())
        untitled.push_back(i);
      else
        progress.done.push_back(entries[i]);
    }
  }
  const std::atomic<bool>* cancel = ThreadCancelFlag();
  std::atomic<std::size_t> next{0};
  auto fetch = [&] {
    ScopedThreadCancel same(cancel);
    for (std::size_t k = next++; k < untitled.size(); k = next++) {
      if (ThreadCancelled()) return;
      OpmlFeedEntry& entry = entries[untitled[k]];
      entry.title = FetchFeedTitle(entry.feed_url, kTitleFetchLimitMs);
      if (ThreadCancelled()) return;  // cut short: not fetched
      std::lock_guard<std::mutex> hold(progress.lock);
      progress.done.push_back(entry);
    }
  };
  std::vector<std::thread> helpers;
  const std::size_t wanted = std::min<std::size_t>(kTitleFetchers, untitled.size());
  for (std::size_t i = 1; i < wanted; ++i) {
    try {
      helpers.emplace_back(fetch);
    } catch (const std::system_error&) {
      break;  // fewer at once; this thread fetches too
    }
  }
  fetch();
  for (std::thread& t : helpers) t.join();
}

// Subscribes the entries in their order, "Unknown Podcast" for those still
// without a title; the number imported, and those skipped (already
// subscribed, or a database failure).
int SubscribeOpmlEntries(const std::vector<OpmlFeedEntry>& entries, int& skipped) {
  int imported = 0;
  for (const OpmlFeedEntry& entry : entries) {
    const std::wstring title = entry.title.empty() ? std::wstring(Translate("Unknown Podcast")) : entry.title;
    if (Database::InsertPodcastSubscription(title, entry.feed_url, L"") < 1)
      ++skipped;
    else
      ++imported;
  }
  return imported;
}

void SayDownloading(const EpisodeNaming& naming) {
  const int count = static_cast<int>(naming.downloads.size());
  if (naming.skipped > 0)
    SayCounts("Downloading %d episodes, %d skipped", count, naming.skipped);
  else
    SayCounts("Downloading %d episodes", count);
}

}  // namespace

std::wstring SanitizeFileName(std::wstring_view text) {
  std::wstring name(text);
  for (wchar_t& c : name)
    if (std::wstring_view(L"/\\:*?\"<>|").find(c) != std::wstring_view::npos) c = L'_';
  TrimEnd(name);
  name = CleanFileName(name, std::string::npos);
  name = Utf8ToWide(TruncateUtf8(WideToUtf8(name), kMaxBaseNameBytes));
  TrimEnd(name);  // the cut may end on a blank
  return name;
}

std::wstring DownloadTargetFolder(const std::vector<PodcastSubscription>& subscriptions, int currentSubscriptionId) {
  std::wstring folder = Settings.Downloads.Path;
  if (folder.empty()) folder = Utf8ToWide(desktop::DownloadsFolder());
  if (folder.empty()) return {};
  folder = WithSlash(folder);
  if (!Settings.Downloads.OrganizeByFeed || currentSubscriptionId < 0) return folder;
  for (const PodcastSubscription& sub : subscriptions) {
    if (sub.id != currentSubscriptionId) continue;
    const std::wstring feed = SanitizeFileName(sub.name);
    if (feed.empty()) break;
    folder += feed + L"/";
    ::mkdir(WideToUtf8(folder).c_str(), 0777);  // this level only
    break;
  }
  return folder;
}

void NameEpisodeDownload(const PodcastEpisode& episode, const std::wstring& folder,
                         const std::vector<std::wstring>& pending, EpisodeNaming& naming) {
  std::wstring base = SanitizeFileName(episode.title);
  if (base.empty()) base = L"episode";
  std::wstring extension = GetUrlFileExtension(episode.enclosure_url);
  // A name ending in ".part" is a download's unfinished file: a leftover one
  // would pass for this episode, and a running one would be written over.
  if (PathExtension(extension) == L".part") extension = L".mp3";
  for (int n = 1; n <= kMaxNumberedNames; ++n) {
    const std::wstring name = n == 1 ? base + extension : base + L" (" + std::to_wstring(n) + L")" + extension;
    const std::wstring path = folder + name;
    if (naming.names.count(name) || std::find(pending.begin(), pending.end(), path) != pending.end()) continue;
    if (Taken(path)) {
      const std::wstring origin = ReadOriginUrl(path);
      if (origin.empty() || origin == episode.enclosure_url) {
        ++naming.skipped;  // this episode, or a file we cannot tell from it
        return;
      }
      continue;  // another episode's file
    }
    naming.names.insert(name);
    naming.downloads.push_back({episode.title, path, episode.enclosure_url});
    return;
  }
}

// --- the dialog's four file commands --------------------------------------------

void DownloadSelectedEpisodes(const PodcastsDialogState& state, const std::vector<int>& rows) {
  if (rows.empty()) {
    Say("No episode selected");
    return;
  }
  const std::wstring folder = TargetFolderOrSay(state);
  if (folder.empty()) return;
  const EpisodeNaming naming = NameEpisodes(state, &rows, folder);
  if (naming.downloads.empty()) {
    Say(naming.downloading > 0 ? "Already downloading" : "All selected episodes already downloaded");
  } else if (naming.downloads.size() == 1) {
    const EpisodeDownload& d = naming.downloads.front();
    GetDownloadManager().Enqueue(d.url, d.target_path, d.title);
    Say("Downloading");
  } else {
    GetDownloadManager().EnqueueMany(naming.downloads);
    SayDownloading(naming);
  }
}

void DownloadAllEpisodes(const PodcastsDialogState& state) {
  if (state.episodes.empty()) {
    Say("No episodes loaded");
    return;
  }
  const std::wstring folder = TargetFolderOrSay(state);
  if (folder.empty()) return;
  const EpisodeNaming naming = NameEpisodes(state, nullptr, folder);
  if (naming.downloads.empty()) {
    Say(naming.downloading > 0 ? "Already downloading" : "No episodes to download");
    return;
  }
  GetDownloadManager().EnqueueMany(naming.downloads);
  SayDownloading(naming);
}

bool ImportOpmlFile(PodcastsDialogState& state, const std::wstring& path, PodcastThen then) {
  std::vector<OpmlFeedEntry> entries = ParseOpmlFile(path);
  if (entries.empty()) {
    Say("No feeds found in file");
    return false;
  }
  Say("Importing feeds");
  FlushSpeechQueue();
  auto progress = std::make_shared<OpmlImportProgress>();
  state.import_progress = progress;
  // Untitled feeds are fetched for their titles on the window's job, so the
  // window answers meanwhile and closing it stops the fetches.
  return RunOnJobAnswer<std::vector<OpmlFeedEntry>, bool>(
      state.import_job, false,
      [entries = std::move(entries), progress]() mutable {
        FetchOpmlTitles(entries, *progress);
        return entries;
      },
      [&state, progress](std::vector<OpmlFeedEntry>& titled) {
        if (state.import_progress == progress) state.import_progress.reset();
        int skipped = 0;
        const int imported = SubscribeOpmlEntries(titled, skipped);
        RefreshSubscriptionsList(state);
        if (skipped > 0)
          SayCounts("Imported %d feeds, %d skipped", imported, skipped);
        else
          SayCounts("Imported %d feeds", imported);
        return imported > 0;
      },
      std::move(then));
}

void EndOpmlImport(PodcastsDialogState& state) {
  const std::shared_ptr<OpmlImportProgress> progress = std::move(state.import_progress);
  if (!progress || !state.import_job || !state.import_job->Running()) return;
  state.import_job->Cancel();
  std::vector<OpmlFeedEntry> done;
  {
    std::lock_guard<std::mutex> hold(progress->lock);
    done = std::move(progress->done);
    progress->done.clear();
  }
  int skipped = 0;
  const int imported = SubscribeOpmlEntries(done, skipped);
  SayCounts("Import cancelled, %d feeds imported", imported);
}

bool CanExportOpml(const PodcastsDialogState& state) {
  if (!state.subscriptions.empty()) return true;
  Say("No subscriptions to export");
  return false;
}

void ExportOpmlFile(const PodcastsDialogState& state, const std::wstring& path) {
  if (!WriteOpmlFile(path, state.subscriptions)) {
    Say("Failed to create file");
    return;
  }
  SayCounts("Exported %d subscriptions", static_cast<int>(state.subscriptions.size()));
}

std::wstring WithOpmlExtension(const std::wstring& path) {
  const std::size_t slash = path.rfind(L'/');
  const std::wstring_view name = std::wstring_view(path).substr(slash == std::wstring::npos ? 0 : slash + 1);
  if (name.find(L'.') != std::wstring_view::npos) return path;
  return path + L".opml";
}
