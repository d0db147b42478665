// The formats of the podcast feature: RSS feeds, JSON chapters files, OPML
// subscription lists (read and written), the podcast directory search
// (iTunes Search API) and the report shown when a feed cannot be read. The
// XML formats are read with base/xml: a malformed document gives what was
// read before its fault, never an error. Every reader that fetches has a twin
// on text for tests, fuzzers and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/database.h"
#include "online/http_fetch.h"
#include "player/chapters.h"

struct PodcastEpisode {
  std::wstring title;
  std::wstring description;    // HTML markup and all
  std::wstring enclosure_url;  // http(s) only
  std::wstring pub_date;       // as published
  int32_t duration_seconds = 0;
  std::wstring guid;
  std::wstring chapters_url;  // empty when none
};

struct PodcastSearchResult {
  std::wstring name;
  std::wstring feed_url;
  std::wstring image_url;  // not filled by the search
  std::wstring artist;
};

struct OpmlFeedEntry {
  std::wstring title;  // may be empty
  std::wstring feed_url;
};

// "1:02:03", "62:30", "3600" as seconds (clamped to 32 bits); 0 when unreadable.
int32_t ParseItunesDuration(std::wstring_view text);

// Fetches a feed (user and password may be empty) and reads it. Episodes
// keep the feed's order; only items with a title and an http(s) enclosure
// (the first enclosure with a url) count. True when there is at least one.
// The title becomes the channel's own title (empty when it has none) only
// when the feed has a channel and an item.
bool FetchAndParseFeed(const std::wstring& url, std::wstring& title, std::vector<PodcastEpisode>& episodes,
                       const std::wstring& user, const std::wstring& password, FeedFetchDiagnostics* diagnostics);
// The channel title of the feed at url (empty when it has none or did not
// come), the fetch bounded by limitMs.
std::wstring FetchFeedTitle(const std::wstring& url, long limitMs);
// The reader of a fetched feed; writes the two counts of the diagnostics.
bool ParseFeedText(std::wstring_view text, std::wstring& title, std::vector<PodcastEpisode>& episodes,
                   FeedFetchDiagnostics* diagnostics);

// A Podcasting 2.0 JSON chapters file, in file order.
bool FetchPodcastChapters(const std::wstring& url, std::vector<Chapter>& chapters);
bool ParsePodcastChapters(std::wstring_view text, std::vector<Chapter>& chapters);

// The extension of the URL's file name with its dot (".m4a"), or ".mp3"
// when it has none that a file name can carry.
std::wstring GetUrlFileExtension(const std::wstring& url);

// Outlines with an http(s) feed URL (xmlUrl, else xmlurl; the title from
// text, else title), nested ones included, in document order; empty when
// the file cannot be read, is empty or is above 10 MiB. UTF-8 unless a
// UTF-16 byte-order mark says otherwise; the text ends at a NUL byte.
std::vector<OpmlFeedEntry> ParseOpmlFile(const std::wstring& path);
std::vector<OpmlFeedEntry> ParseOpmlBytes(std::string_view bytes);
// False when the file cannot be created or any write, or the close, fails.
bool WriteOpmlFile(const std::wstring& path, const std::vector<PodcastSubscription>& subscriptions);

// The podcast directory: at most 25 hits with a name and an http(s) feed URL.
bool SearchPodcastDirectory(const std::wstring& text, std::vector<PodcastSearchResult>& results);
bool ReadPodcastSearchResults(std::wstring_view answer, std::vector<PodcastSearchResult>& results);

// The multi-line report (CR LF) of a feed that could not be read.
std::wstring FormatFeedDiagnostics(const std::wstring& url, const FeedFetchDiagnostics& diagnostics);
