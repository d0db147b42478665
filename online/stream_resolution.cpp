/*
 * Turns a directory hit into one playable URL or a menu of choices. A playlist body is read as PLS
 * when it contains "[playlist]", otherwise line by line as M3U; HLS bodies are recognised and
 * handed on as the single URL that answered. ResolvePlaylistUrl follows a chain of playlist URLs
 * to its first stream, while FetchEntries gathers every entry and follows one nested playlist. The
 * UI hooks in g_ui are guarded by g_uiMutex and copied out by CurrentUi before use, so
 * FetchResultStreams can run on a worker while ChooseResolvedStream shows the menu.
 */
#include "online/stream_resolution.h"

#include <mutex>

#include "base/text.h"
#include "online/http_fetch.h"
#include "online/text_decode.h"

namespace {

// PLS entries File1 to File20 are read; higher numbers are ignored.
constexpr int kMaxPlsEntries = 20;
// After this many fetches, ResolvePlaylistUrl stops and returns the last playlist URL it found
// without fetching it.
constexpr int kMaxChainFetches = 3;

// Only spaces and tabs are trimmed. Line ends are already excluded by the callers.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A PLS body: "[playlist]" somewhere, any case. `lower` is the body lower-cased.
struct PlsBody {
  std::string_view body;
  std::string lower;
  bool IsPls() const { return lower.find("[playlist]") != std::string::npos; }
  // The value of key<n>= (any case, anywhere), trimmed; found=false when absent.
  std::string_view Value(const char* key, int n, bool* found) const {
    const std::string marker = std::string(key) + std::to_string(n) + "=";
    const size_t at = lower.find(marker);
    *found = at != std::string::npos;
    if (!*found) return {};
    const size_t start = at + marker.size();
    size_t end = body.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = body.size();
    return TrimBlanks(body.substr(start, end - start));
  }
};

PlsBody ReadPls(std::string_view body) { return PlsBody{body, AsciiLower(body)}; }

// Lines as the line reader sees them: ended by LF, trimmed, empty ones skipped.
template <typename F>
void ForEachLine(std::string_view body, F&& f) {
  size_t pos = 0;
  // The `<=` test together with the break at the end lets a last line without LF be read. An empty
  // body gives a single empty line, which is skipped. When f returns false, the walk stops.
  while (pos <= body.size()) {
    size_t end = body.find('\n', pos);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(pos, end - pos);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (!line.empty() && !f(line)) return;
    if (end == body.size()) break;
    pos = end + 1;
  }
}

// A stream line's URL, or empty (comment, short line, not http(s)).
std::wstring StreamLineUrl(std::string_view line) {
  // Only lines starting with a lowercase "http" are tried; TakeHttpUrl then checks the whole line.
  if (line.size() < 4 || line.front() == '#' || line.substr(0, 4) != "http") return {};
  return TakeHttpUrl(Utf8ToWide(line));
}

struct Entry {
  StreamChoice choice;
  bool hls = false;  // the player opens it itself: kept though its name ends in .m3u8
};

// Suppose a body's single entry points to x.pls. That nested body is fetched and its entries are
// appended, and the filter then drops x.pls itself. If x.pls answers as HLS, a copy marked hls is
// appended instead, so the URL survives exactly once.
std::vector<Entry> FetchEntries(const std::wstring& url) {
  std::vector<Entry> entries;
  const std::string body = WideToUtf8(HttpGetText(url));
  if (body.empty()) return entries;
  if (IsHlsPlaylist(body)) {
    entries.push_back({{url, L"Stream 1"}, true});
    return entries;
  }
  for (StreamChoice& c : ParsePlaylistEntries(body)) entries.push_back({std::move(c), false});
  // Only a lone entry that is a playlist URL is followed. Playlist URLs found one level down are
  // dropped by the filter, not fetched.
  if (entries.size() == 1 && IsPlaylistUrl(entries[0].choice.url)) {
    const std::string nested = WideToUtf8(HttpGetText(entries[0].choice.url));
    if (!nested.empty()) {
      if (IsHlsPlaylist(nested)) {
        entries.push_back({entries[0].choice, true});
      } else {
        for (StreamChoice& c : ParsePlaylistEntries(nested)) entries.push_back({std::move(c), false});
      }
    }
  }
  std::vector<Entry> kept;
  for (Entry& e : entries) {
    if (!e.hls && IsPlaylistUrl(e.choice.url)) continue;
    bool repeat = false;
    // Duplicates are removed by URL, and the first occurrence's label is kept.
    for (const Entry& k : kept) repeat = repeat || k.choice.url == e.choice.url;
    if (!repeat) kept.push_back(std::move(e));
  }
  return kept;
}

// Shared between threads. SetStreamResolveUi writes it, and CurrentUi copies it under the lock so
// callbacks run without holding the lock.
std::mutex g_uiMutex;
StreamResolveUi g_ui;

StreamResolveUi CurrentUi() {
  std::lock_guard<std::mutex> lock(g_uiMutex);
  return g_ui;
}

}  // namespace

bool IsPlaylistUrl(const std::wstring& url) {
  std::string path = AsciiLower(WideToUtf8(url.substr(0, url.find(L'?'))));
  // Measured in characters, not bytes.
  const size_t length = Utf8ToWide(path).size();
  if (length < 5) return false;
  auto endsWith = [&](std::string_view tail) {
    return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (endsWith(".m3u") || endsWith(".pls")) return true;
  // A bare ".m3u" (4 characters) is rejected, and an ".m3u8" ending needs at least 6 characters in
  // all.
  return length >= 6 && endsWith(".m3u8");
}

bool IsHlsPlaylist(std::string_view body) {
  bool hls = false;
  ForEachLine(body, [&](std::string_view line) {
    // The walk stops at the first line starting "#EXT-X-". If there is none, the last line leaves
    // hls false.
    hls = line.substr(0, 7) == "#EXT-X-";
    return !hls;
  });
  return hls;
}

std::wstring ExtractFirstStreamUrl(std::string_view body) {
  const PlsBody pls = ReadPls(body);
  if (pls.IsPls()) {
    // File1 is tried first. If it is missing or not http(s), the line scan below runs on the same
    // body.
    bool found = false;
    std::wstring url = TakeHttpUrl(Utf8ToWide(pls.Value("file", 1, &found)));
    if (!url.empty()) return url;
  }
  std::wstring first;
  // The first non-empty line that is an http(s) URL is taken; comment lines are passed over.
  ForEachLine(body, [&](std::string_view line) {
    first = StreamLineUrl(line);
    return first.empty();
  });
  return first;
}

std::vector<StreamChoice> ParsePlaylistEntries(std::string_view body) {
  std::vector<StreamChoice> entries;
  const PlsBody pls = ReadPls(body);
  if (pls.IsPls()) {
    // A number without a usable File is skipped but keeps its number, so File1 and File3 without
    // titles are labelled "Stream 1" and "Stream 3".
    for (int n = 1; n <= kMaxPlsEntries; ++n) {
      bool found = false;
      std::wstring url = TakeHttpUrl(Utf8ToWide(pls.Value("file", n, &found)));
      if (url.empty()) continue;
      std::wstring label = Utf8ToWide(pls.Value("title", n, &found));
      if (label.empty()) label = L"Stream " + std::to_wstring(n);
      entries.push_back({std::move(url), std::move(label)});
    }
    // A PLS body with no usable File entry falls through to the M3U line scan.
    if (!entries.empty()) return entries;
  }
  std::wstring pending;
  int counter = 1;
  ForEachLine(body, [&](std::string_view line) {
    // "#EXTINF:-1,Jazz FM" names the next URL "Jazz FM". A line with nothing after the comma
    // leaves the pending title unchanged. The counter counts URLs only, so an untitled second URL
    // is "Stream 2".
    if (line.size() >= 8 && line.substr(0, 8) == "#EXTINF:") {
      const size_t comma = line.find(',');
      if (comma != std::string_view::npos && comma + 1 < line.size()) pending = Utf8ToWide(line.substr(comma + 1));
      return true;
    }
    std::wstring url = StreamLineUrl(line);
    if (url.empty()) return true;
    entries.push_back({std::move(url), pending.empty() ? L"Stream " + std::to_wstring(counter) : pending});
    pending.clear();
    ++counter;
    return true;
  });
  return entries;
}

std::wstring ResolvePlaylistUrl(const std::wstring& url) {
  std::wstring current = url;
  // a.pls names b.m3u, which is fetched and names c.mp3, and c.mp3 is returned. At most three
  // requests are made. An empty body gives an empty result, and an HLS body gives the URL that
  // answered.
  for (int fetches = 0;;) {
    const std::string body = WideToUtf8(HttpGetText(current));
    if (body.empty()) return {};
    if (IsHlsPlaylist(body)) return current;
    std::wstring first = ExtractFirstStreamUrl(body);
    if (first.empty() || !IsPlaylistUrl(first)) return first;
    current = std::move(first);
    if (++fetches >= kMaxChainFetches) return current;
  }
}

std::vector<StreamChoice> FetchPlaylistEntries(const std::wstring& url) {
  std::vector<StreamChoice> list;
  // The hls mark is dropped; only the choices leave this file.
  for (Entry& e : FetchEntries(url)) list.push_back(std::move(e.choice));
  return list;
}

// TuneIn and iHeartRadio URLs are fetched, and direct URLs only pass TakeHttpUrl. A result that is
// still a playlist URL, for example one left at the end of a chain, gets one more full resolution.
std::wstring ResolveStationStreamUrl(const StationSearchResult& result) {
  std::wstring url;
  switch (result.source_kind) {
    case kSourceTuneInLink: url = ResolvePlaylistUrl(result.url); break;
    case kSourceIHeartStation: url = GetIHeartStreamUrl(result.station_id); break;
    default: url = TakeHttpUrl(result.url); break;
  }
  if (!url.empty() && IsPlaylistUrl(url)) {
    std::wstring resolved = ResolvePlaylistUrl(url);
    // An unresolvable playlist URL is kept: the player may still open it.
    if (!resolved.empty()) url = std::move(resolved);
  }
  return url;
}

std::vector<StreamChoice> ResolveStationStreams(const StationSearchResult& result) {
  std::vector<Entry> entries;
  switch (result.source_kind) {
    case kSourceTuneInLink: entries = FetchEntries(result.url); break;
    case kSourceIHeartStation:
      for (StreamChoice& c : GetIHeartStreamList(result.station_id)) entries.push_back({std::move(c), false});
      break;
    default:
      if (std::wstring url = TakeHttpUrl(result.url); !url.empty()) entries.push_back({{std::move(url), L"Stream"}, false});
      break;
  }
  std::vector<StreamChoice> list;
  for (Entry& e : entries) {
    // Each remaining playlist entry is resolved to its first stream. If that fails, the playlist
    // URL stays, and every label is kept.
    if (!e.hls && IsPlaylistUrl(e.choice.url)) {
      std::wstring resolved = ResolvePlaylistUrl(e.choice.url);
      if (!resolved.empty()) e.choice.url = std::move(resolved);
    }
    list.push_back(std::move(e.choice));
  }
  return list;
}

void SetStreamResolveUi(StreamResolveUi ui) {
  std::lock_guard<std::mutex> lock(g_uiMutex);
  g_ui = std::move(ui);
}

std::wstring ChooseStreamFromMenu(void* owner, const std::vector<StreamChoice>& choices) {
  if (choices.empty()) return {};
  if (choices.size() == 1) return choices[0].url;
  // Working on a copy means a concurrent SetStreamResolveUi does not affect this call, and choose
  // runs unlocked.
  const StreamResolveUi ui = CurrentUi();
  if (!ui.choose) return choices[0].url;
  const int chosen = ui.choose(owner, choices);
  // Any index out of range, -1 included, is taken as a cancel.
  if (chosen < 0 || static_cast<size_t>(chosen) >= choices.size()) return {};
  return choices[static_cast<size_t>(chosen)].url;
}

bool ResolutionFetches(const StationSearchResult& result) {
  // Matches FetchResultStreams and ResolveStationStreamUrl: TuneIn and iHeartRadio hits always
  // fetch, and a direct URL fetches only when it is a playlist URL.
  if (result.source_kind == kSourceTuneInLink || result.source_kind == kSourceIHeartStation) return true;
  const std::wstring url = TakeHttpUrl(result.url);
  return !url.empty() && IsPlaylistUrl(url);
}

ResolvedStreams FetchResultStreams(const StationSearchResult& result) {
  ResolvedStreams streams;
  if (result.source_kind == kSourceTuneInLink || result.source_kind == kSourceIHeartStation) {
    // offered stays true even when no choices come back, so ChooseResolvedStream reports nothing
    // found instead of using `url`.
    streams.offered = true;
    streams.choices = ResolveStationStreams(result);
  } else {
    streams.url = ResolveStationStreamUrl(result);
  }
  return streams;
}

StreamResolution ChooseResolvedStream(void* owner, const ResolvedStreams& streams) {
  StreamResolution out;
  if (streams.offered) {
    // found is true with an empty url when the user cancels the menu.
    out.found = !streams.choices.empty();
    out.url = ChooseStreamFromMenu(owner, streams.choices);
  } else {
    out.url = streams.url;
    out.found = !out.url.empty();
  }
  return out;
}

StreamResolution ResolveSearchResult(void* owner, const StationSearchResult& result) {
  const StreamResolveUi ui = CurrentUi();
  // The same copy of the hooks turns the busy state on and off.
  if (ui.setBusy) ui.setBusy(true);
  const ResolvedStreams streams = FetchResultStreams(result);
  // The menu opens with the arrow cursor back.
  if (ui.setBusy) ui.setBusy(false);
  return ChooseResolvedStream(owner, streams);
}
