// YouTube search back-ends: the Data API with the user's key, or yt-dlp's
// own search, page by page; and whole playlists through yt-dlp. Every call
// is synchronous on the thread that makes it (a worker, never the
// user-interface thread while a window waits).
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct YouTubeResult {
  std::wstring videoId;   // 1-64 of A-Z a-z 0-9 - _ (it becomes a file name and a URL)
  std::wstring title;     // never empty
  std::wstring channel;   // may be empty
  std::wstring duration;  // display text such as "12:34"; may be empty
};

// Where a search goes on. The token is empty for a first page (in) or when
// there is no further page (out); the Data API's nextPageToken continues an
// API search, "ytdlp" a yt-dlp search. fetchedCount is the number of results
// the last yt-dlp search asked for: it travels with the token, so a worker
// thread and the user-interface thread never share it.
struct YouTubeCursor {
  std::wstring pageToken;
  int fetchedCount = 0;
};

inline constexpr wchar_t kYtdlpPageToken[] = L"ytdlp";

// Empties results and next, then searches through the API (when apiKey is
// set) and else yt-dlp. A yt-dlp continuation repeats the search with 50
// more results and keeps those whose id is neither in shownIds nor already
// kept. True when the search produced results (a continuation that brings
// nothing new is true with an empty token). page is a copy: the caller may
// pass its own cursor as both.
bool YouTubeSearch(const std::wstring& query, const std::wstring& apiKey, std::vector<YouTubeResult>& results,
                   YouTubeCursor& next, YouTubeCursor page, const std::vector<std::wstring>& shownIds);

// 25 results of the Data API appended; nextToken its nextPageToken. True
// when results is not empty afterwards.
bool SearchYouTubeApi(const std::wstring& query, const std::wstring& apiKey, std::vector<YouTubeResult>& results,
                      std::wstring& nextToken, const std::wstring& pageToken);
// yt-dlp's search for count results, appended.
bool SearchYouTubeYtdlp(const std::wstring& query, std::vector<YouTubeResult>& results, int count);
// Every entry of a playlist; a playlist never leaves a token.
bool LoadYouTubePlaylist(const std::wstring& playlistId, std::vector<YouTubeResult>& results,
                         std::wstring& nextToken);

// The readers, on text (tests and fuzzers).
// One JSON object a line ("{" first); other lines are yt-dlp's messages, and
// a line that is no JSON document is skipped. Fields are the entry's own
// members: the first non-empty string of each list of keys.
std::vector<YouTubeResult> ReadYtdlpJsonLines(std::wstring_view output);
// The items of a search answer, each with its id.videoId and its snippet's
// title and channelTitle; nextToken its nextPageToken. False when the answer
// has no "items" (an error answer, or no JSON).
bool ReadYouTubeApiAnswer(std::wstring_view body, std::vector<YouTubeResult>& results, std::wstring& nextToken);

// UTF-8 bytes; letters, digits and "-._~" kept, every other byte "%XX".
std::wstring UrlEncodePercent(std::wstring_view text);
// True for 1-64 ASCII letters, digits, "-" and "_".
bool IsUsableVideoId(std::wstring_view id);
// The body of an https GET (any status) as text; empty on failure.
std::wstring HttpGetSimple(const std::string& url);
