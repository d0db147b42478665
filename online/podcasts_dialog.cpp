/*
 * Runs the Podcasts dialog's commands without touching any window: each takes the window's
 * PodcastsDialogState and the rows it reports, checks rows through At, and speaks its outcome.
 * Commands that fetch go through Request, so their answer is applied to the state on the job of
 * their kind or at once on this thread. Feeds come from FetchFeed closures, and each row of the
 * episode list is built by EpisodeLineText. A played episode's chapters file is fetched on a job
 * of its own and applied only while that same episode is still playing. The window and the text
 * viewer are reached through function pointers that their own code installs.
 */
#include "online/podcasts_dialog.h"

#include <fmt/printf.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <utility>

#include "base/entities.h"
#include "base/text.h"
#include "core/player_state.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "player/chapters.h"
#include "player/transport.h"

namespace {

// Both stay null until their setters run; ShowPodcastsDialog and ShowDiagnostics then do nothing.
PodcastsDialogFn g_dialog = nullptr;
PodcastTextViewerFn g_viewer = nullptr;

// A summary longer than 150 UTF-16 units is cut to 147 units plus "...", so it never exceeds 150:
// a 200-unit summary becomes 147 + 3 = 150.
constexpr std::size_t kSummaryUnits = 150;
constexpr std::size_t kSummaryCutUnits = 147;

// Said as a request starts: heard now, whether it waits here or on the job.
void SayBeforeWaiting(const char* key) {
  Say(key);
  FlushSpeechQueue();
}

// Where a play waits for its chapters file: one at a time, the newest wins.
// Never destroyed: the answer may come back as the process ends.
DialogJob& ChaptersJob() {
  static DialogJob* job = new DialogJob;
  return *job;
}

// A feed as a request brought it.
struct FeedFetch {
  bool ok = false;
  std::wstring title;
  std::vector<PodcastEpisode> episodes;
  FeedFetchDiagnostics diagnostics;
};

// Everything the closure needs is moved into its captures, so it does not depend on the caller's
// strings when it runs later on a worker.
std::function<FeedFetch()> FetchFeed(std::wstring url, std::wstring user = {}, std::wstring password = {}) {
  return [url = std::move(url), user = std::move(user), password = std::move(password)]() mutable {
    FeedFetch f;
    f.ok = FetchAndParseFeed(url, f.title, f.episodes, user, password, &f.diagnostics);
    // Used for this one fetch and kept nowhere.
    password.assign(password.size(), L'\0');
    return f;
  };
}

// Runs a request on the state's job (or here) and gives the command's answer
// both ways: returned when it ended at once, and to `then` when it ends.
// `kind` is the job of the request's kind; null: the state's main job.
template <typename R>
bool Request(PodcastsDialogState& state, DialogJob* kind, std::function<R()> work, std::function<bool(R&)> apply,
             PodcastThen then) {
  return RunOnJobAnswer<R, bool>(kind ? kind : state.job, false, std::move(work), std::move(apply), std::move(then));
}

// TranslateCount picks the translated form for n, and sprintf fills its %d: "%d episodes" with n =
// 3 is spoken as "3 episodes".
void SayCount(const char* key, int n) { SpeakWString(fmt::sprintf(std::wstring(TranslateCount(key, n)), n), true); }

void ShowDiagnostics(const char* caption, const std::wstring& url, const FeedFetchDiagnostics& diagnostics) {
  FlushSpeechQueue();  // the failure is heard before the viewer opens
  if (g_viewer) g_viewer(Translate(caption), FormatFeedDiagnostics(url, diagnostics));
}

template <typename T>
const T* At(const std::vector<T>& list, int row) {
  // Negative and past-the-end rows give null, so every command can take -1 (no selection) or a row
  // that no longer exists.
  if (row < 0 || static_cast<std::size_t>(row) >= list.size()) return nullptr;
  return &list[static_cast<std::size_t>(row)];
}

// The references both texts decode; the chapters' also take "&#39;".
std::wstring DecodeFeedEntities(std::wstring_view text, bool withNumericApostrophe) {
  // "#39" must stay the last entry: leaving it out is done by shortening the span by one. Other
  // numeric references are not decoded (NumericEntities::None), and "nbsp" becomes a plain space.
  static constexpr NamedEntity kNamed[] = {{"nbsp", U' '}, {"amp", U'&'}, {"quot", U'"'}, {"apos", U'\''},
                                           {"lt", U'<'},   {"gt", U'>'},  {"#39", U'\''}};
  const std::span<const NamedEntity> named(kNamed, withNumericApostrophe ? std::size(kNamed) : std::size(kNamed) - 1);
  return DecodeEntities(text, EntityRules{named, NumericEntities::None});
}

// Every "<...>" removed; a "<" without a ">" after it ends the removal and stays.
std::wstring RemoveTags(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Example: "a<b>c<d" gives "ac<d": "<b>" is removed, and the last "<" has no ">" after it, so
    // the loop stops and "c<d" is copied as it is.
    const std::size_t open = text.find(L'<', i);
    if (open == std::wstring_view::npos) break;
    const std::size_t close = text.find(L'>', open);
    if (close == std::wstring_view::npos) break;
    out.append(text.substr(i, open - i));
    i = close + 1;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

std::wstring SearchLine(const PodcastSearchResult& hit) {
  return hit.artist.empty() ? hit.name : hit.name + L" - " + hit.artist;
}

}  // namespace

void SetPodcastsDialog(PodcastsDialogFn dialog) { g_dialog = dialog; }
void SetPodcastTextViewer(PodcastTextViewerFn viewer) { g_viewer = viewer; }

void ShowPodcastsDialog(int, LPARAM) {
  if (g_dialog) g_dialog();
}

PodcastsDialogState OpenPodcastsDialogState() {
  PodcastsDialogState state;
  RefreshSubscriptionsList(state);
  return state;
}

void RefreshSubscriptionsList(PodcastsDialogState& state) { state.subscriptions = Database::LoadPodcastSubscriptions(); }

std::wstring EpisodeLineText(const PodcastEpisode& episode) {
  std::wstring line = episode.title;
  // The date is the 11 characters that start two after the first comma ("DD Mon YYYY"). The size
  // test makes sure all 11 are there, with at least one more character after them.
  const std::size_t comma = episode.pub_date.find(L',');
  if (comma != std::wstring::npos && episode.pub_date.size() > comma + 12)
    line += L" (" + episode.pub_date.substr(comma + 2, 11) + L")";
  if (!episode.description.empty()) {
    // Tags are removed before the entities are decoded, so a decoded "&lt;" stays in the summary
    // as a plain "<".
    std::wstring summary = DecodeFeedEntities(RemoveTags(episode.description), false);
    // A summary made only of blanks gives npos here, which erases everything, so no " - " is
    // added.
    summary.erase(0, summary.find_first_not_of(L" \n\r\t"));
    if (Utf16Length(summary) > kSummaryUnits) summary = TruncateUtf16(summary, kSummaryCutUnits) + L"...";
    if (!summary.empty()) line += L" - " + summary;
  }
  return line;
}

// Example: "a<br/>b</p>c" becomes "a\nb\n\nc" after steps 1 and 2, and "a\r\nb\r\n\r\nc" in the
// end.
std::wstring HtmlToPlainText(std::wstring_view html) {
  // 1. "<br ...>" becomes a line feed; a "<br" without a ">" ends the step.
  std::wstring text;
  std::size_t i = 0;
  while (i < html.size()) {
    const std::size_t br = html.find(L"<br", i);
    if (br == std::wstring_view::npos) break;
    const std::size_t close = html.find(L'>', br);
    if (close == std::wstring_view::npos) break;
    text.append(html.substr(i, br - i));
    text += L'\n';
    i = close + 1;
  }
  text.append(html.substr(std::min(i, html.size())));
  // 2. Paragraph and block ends.
  std::wstring blocks;
  for (std::size_t k = 0; k < text.size();) {
    if (text.compare(k, 4, L"</p>") == 0) {
      blocks += L"\n\n";
      k += 4;
    } else if (text.compare(k, 6, L"</div>") == 0) {
      blocks += L'\n';
      k += 6;
    } else {
      blocks += text[k++];
    }
  }
  // 3 and 4. The other tags, then the entities.
  const std::wstring decoded = DecodeFeedEntities(RemoveTags(blocks), true);
  // 5 and 6. At most two line feeds in a row, each after a carriage return.
  std::wstring out;
  out.reserve(decoded.size() + decoded.size() / 8);
  // Counts consecutive line feeds and resets at any other character; a third or later feed in a
  // row is dropped, so "\n\n\n\nx" gives "\r\n\r\nx".
  int feeds = 0;
  for (std::size_t k = 0; k < decoded.size(); ++k) {
    const wchar_t c = decoded[k];
    if (c == L'\n') {
      if (++feeds > 2) continue;
      // A carriage return is added only where the source has none already, so an existing CR LF is
      // not doubled.
      if (k == 0 || decoded[k - 1] != L'\r') out += L'\r';
      out += L'\n';
      continue;
    }
    feeds = 0;
    out += c;
  }
  return out;
}

std::wstring EpisodeDescription(const PodcastsDialogState& state, int row) {
  const PodcastEpisode* episode = At(state.episodes, row);
  return episode ? HtmlToPlainText(episode->description) : std::wstring();
}

bool LoadEpisodes(PodcastsDialogState& state, const std::wstring& feedUrl, PodcastThen then) {
  // The lists are emptied before the request, so the window shows no stale episodes while it
  // waits.
  state.episodes.clear();
  state.episode_lines.clear();
  SayBeforeWaiting("Loading episodes");
  return Request<FeedFetch>(
      state, state.job, FetchFeed(feedUrl),
      [&state, feedUrl](FeedFetch& f) {
        if (!f.ok) {
          Say("Failed to load episodes");
          ShowDiagnostics("Podcast Load Failed", feedUrl, f.diagnostics);
          return false;
        }
        state.episodes = std::move(f.episodes);
        // Rebuilt from scratch so that episode_lines[i] is always the row text of episodes[i].
        state.episode_lines.clear();
        state.episode_lines.reserve(state.episodes.size());
        for (const PodcastEpisode& e : state.episodes) state.episode_lines.push_back(EpisodeLineText(e));
        SayCount("%d episodes", static_cast<int>(state.episodes.size()));
        // FetchAndParseFeed reports success only when it found at least one episode, so a
        // successful load answers true here.
        return !state.episodes.empty();
      },
      std::move(then));
}

bool LoadSubscription(PodcastsDialogState& state, int row, PodcastThen then) {
  const PodcastSubscription* sub = At(state.subscriptions, row);
  if (!sub) return false;
  // Copied so the id and URL used below do not depend on the subscriptions vector staying as it
  // is.
  const PodcastSubscription chosen = *sub;
  state.current_subscription_id = chosen.id;
  // True means a load was started; whether it succeeded reaches only `then`.
  LoadEpisodes(state, chosen.feed_url, std::move(then));
  return true;
}

bool RefreshSubscription(PodcastsDialogState& state, int row, PodcastThen then) {
  const PodcastSubscription* sub = At(state.subscriptions, row);
  if (!sub) return false;
  const PodcastSubscription chosen = *sub;
  state.current_subscription_id = chosen.id;
  // The subscription's time is touched when the load ends, whether or not it loaded, and only then
  // is the caller's `then` called.
  LoadEpisodes(state, chosen.feed_url, [id = chosen.id, then = std::move(then)](bool loaded) {
    Database::TouchPodcastSubscription(id);
    if (then) then(loaded);
  });
  return true;
}

void PlaySelectedEpisodes(const PodcastsDialogState& state, const std::vector<int>& rows) {
  std::vector<const PodcastEpisode*> chosen;
  for (int row : rows)
    if (const PodcastEpisode* e = At(state.episodes, row)) chosen.push_back(e);
  if (chosen.empty()) return;
  std::vector<std::wstring> entries;
  for (const PodcastEpisode* e : chosen) entries.push_back(e->enclosure_url);
  // Copied before the playlist is replaced so that its URLs are still at hand for the chapters
  // step.
  const PodcastEpisode first = *chosen.front();
  ReplacePlaylist(std::move(entries));
  const int count = static_cast<int>(Playlist.size());
  // The episode plays at once; its chapters file, which a slow or silent
  // server may hold for the whole stall limit, is fetched beside it.
  PlayTrack(0, true);
  if (count >= 2)
    SayCount("Playing %d episodes", count);
  else
    Say("Playing");
  if (first.chapters_url.empty()) return;
  struct Fetched {
    bool ok = false;
    std::vector<Chapter> chapters;
  };
  // The generation is read after ReplacePlaylist, so it belongs to the new playlist; any later
  // replacement changes it and the chapters are dropped.
  auto use = [generation = PlaylistGeneration(), enclosure = first.enclosure_url](Fetched& f) {
    // For the first episode only, while it is the one playing or opening:
    // not after the playlist was replaced, the list moved on, or the first
    // failed and the next one plays with chapters of its own.
    if (!f.ok || PlaylistGeneration() != generation) return;
    const int at = PlayerState.current_index;
    // The current index must be in range and hold this episode's enclosure URL; otherwise another
    // item is playing.
    if (at < 0 || static_cast<std::size_t>(at) >= Playlist.size() || Playlist[static_cast<std::size_t>(at)] != enclosure)
      return;
    SetChapters(f.chapters, enclosure);
  };
  // On a worker that outlives the window: the play is the user's whether
  // the window stays open or not.
  RunOnJob<Fetched>(
      state.job ? &ChaptersJob() : nullptr,
      [url = first.chapters_url] {
        Fetched f;
        f.ok = FetchPodcastChapters(url, f.chapters);
        return f;
      },
      std::move(use));
}

void PlayEpisodeAt(const PodcastsDialogState& state, int row) {
  const PodcastEpisode* e = At(state.episodes, row);
  if (!e) return;
  ReplacePlaylist({e->enclosure_url});
  PlayTrack(0, true);
  Say("Playing");
}

bool UnsubscribeRow(PodcastsDialogState& state, int row) {
  const PodcastSubscription* sub = At(state.subscriptions, row);
  if (!sub) return false;
  const PodcastSubscription chosen = *sub;
  const std::wstring question = std::wstring(Translate("Unsubscribe from \"")) + chosen.name + L"\"?";
  if (!AskYesNo(question, Translate("Unsubscribe"))) return false;
  Database::DeletePodcastSubscription(chosen.id);
  RefreshSubscriptionsList(state);
  Say("Unsubscribed");
  return true;
}

// Example: row 2 with delta -1 gives target 1; the two entries are swapped, the order is saved and
// the list is reloaded, and "name moved below" the name at row 0 is said. A move past either end
// fails the At check and returns -1.
int MoveSubscription(PodcastsDialogState& state, int row, int delta) {
  std::vector<PodcastSubscription>& subs = state.subscriptions;
  const int target = row + delta;
  if (!At(subs, row) || !At(subs, target)) return -1;
  std::swap(subs[static_cast<std::size_t>(row)], subs[static_cast<std::size_t>(target)]);
  // Taken before the refresh, which replaces the whole vector from the database.
  const std::wstring moved = subs[static_cast<std::size_t>(target)].name;
  Database::SavePodcastSortOrder(subs);
  RefreshSubscriptionsList(state);
  std::wstring said = moved;
  // The At check also covers a reloaded list that came back shorter than before.
  if (target == 0 || !At(subs, target - 1))
    said += Translate(" moved to top");
  else
    said += std::wstring(Translate(" moved below ")) + subs[static_cast<std::size_t>(target - 1)].name;
  SpeakWString(said, true);
  return target;
}

std::wstring PodcastSearchLineText(const PodcastsDialogState& state, int row) {
  const PodcastSearchResult* hit = At(state.results, row);
  return hit ? SearchLine(*hit) : std::wstring();
}

bool SearchPodcasts(PodcastsDialogState& state, const std::wstring& text, PodcastThen then) {
  // An empty search text makes no request and says nothing.
  if (text.empty()) return false;
  state.results.clear();
  SayBeforeWaiting("Searching");
  struct Hits {
    bool found = false;
    std::vector<PodcastSearchResult> hits;
  };
  return Request<Hits>(
      state, state.search_job,
      [text] {
        Hits h;
        h.found = SearchPodcastDirectory(text, h.hits);
        return h;
      },
      [&state](Hits& h) {
        if (!h.found || h.hits.empty()) {
          Say("No results");
          return false;
        }
        state.results = std::move(h.hits);
        SayCount("%d results", static_cast<int>(state.results.size()));
        return true;
      },
      std::move(then));
}

void PreviewResult(PodcastsDialogState& state, int row) {
  const PodcastSearchResult* hit = At(state.results, row);
  if (!hit) return;
  const std::wstring feed = hit->feed_url;
  SayBeforeWaiting("Loading preview");
  // The preview passes an empty `then` and leaves the dialog state untouched: only the playlist
  // changes, to the feed's first episode.
  Request<FeedFetch>(
      state, state.preview_job, FetchFeed(feed),
      [](FeedFetch& f) {
        if (!f.ok || f.episodes.empty()) {
          Say("No episodes found");
          return false;
        }
        ReplacePlaylist({f.episodes.front().enclosure_url});
        PlayTrack(0, true);
        Say("Playing");
        return true;
      },
      {});
}

bool SubscribeResult(PodcastsDialogState& state, int row) {
  const PodcastSearchResult* hit = At(state.results, row);
  if (!hit) {
    Say("Select a podcast first");
    return false;
  }
  // A result below 1 covers both a feed that is already subscribed and a failed insert.
  if (Database::InsertPodcastSubscription(hit->name, hit->feed_url, hit->image_url) < 1) {
    Say("Already subscribed or failed");
    return false;
  }
  RefreshSubscriptionsList(state);
  Say("Subscribed");
  return true;
}

std::wstring TrimFeedUrl(const std::wstring& url) {
  // Only blanks and tabs are removed: "  abc\t" gives "abc", and a field of blanks alone gives an
  // empty string.
  const std::size_t first = url.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return {};
  return url.substr(first, url.find_last_not_of(L" \t") - first + 1);
}

bool AddPodcastFromRequest(PodcastsDialogState& state, const AddPodcastRequest& request, PodcastThen then) {
  // The URL is not trimmed here; an empty one makes no request.
  if (request.feed_url.empty()) return false;
  SayBeforeWaiting("Fetching feed");
  return Request<FeedFetch>(
      state, state.add_job, FetchFeed(request.feed_url, request.username, request.password),
      [&state, url = request.feed_url](FeedFetch& f) {
        if (!f.ok) {
          Say("Failed to fetch feed");
          ShowDiagnostics("Podcast Fetch Failed", url, f.diagnostics);
          return false;
        }
        // A feed with no channel title is stored under the translated "Unknown Podcast".
        std::wstring title = f.title.empty() ? std::wstring(Translate("Unknown Podcast")) : f.title;
        if (Database::InsertPodcastSubscription(title, url, L"") < 1) {
          Say("Already subscribed or failed");
          return false;
        }
        RefreshSubscriptionsList(state);
        Say("Podcast added");
        return true;
      },
      std::move(then));
}
