#include "youtube/youtube_search.h"

#include <set>

#include "base/build_version.h"
#include "base/text.h"
#include "core/settings.h"
#include "online/text_decode.h"
#include "platform/net/hosts.h"
#include "platform/net/http.h"
#include "youtube/ytdlp.h"

namespace {

constexpr int kFirstPageCount = 50;
constexpr size_t kIdWindow = 500;

bool IsJsonBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// A quote at pos ends a string unless an odd run of backslashes stands
// before it: "C:\\" ends at its quote.
bool EscapedAt(std::wstring_view s, size_t pos) {
  size_t run = 0;
  while (pos > run && s[pos - run - 1] == L'\\') ++run;
  return (run % 2) == 1;
}

size_t FindQuotedKey(std::wstring_view json, std::wstring_view key, size_t from) {
  std::wstring marker = L"\"";
  marker += key;
  marker += L'"';
  return json.find(marker, from);
}

bool YtdlpFirstPage(const std::wstring& query, std::vector<YouTubeResult>& results, YouTubeCursor& next) {
  next.fetchedCount = 0;
  if (!SearchYouTubeYtdlp(query, results, kFirstPageCount)) return false;
  next.fetchedCount = static_cast<int>(results.size());
  if (results.size() >= static_cast<size_t>(kFirstPageCount)) next.pageToken = kYtdlpPageToken;
  return !results.empty();
}

bool YtdlpContinuation(const std::wstring& query, std::vector<YouTubeResult>& results, YouTubeCursor& next,
                       const YouTubeCursor& page, const std::vector<std::wstring>& shownIds) {
  const int wanted = page.fetchedCount + kFirstPageCount;
  std::vector<YouTubeResult> fresh;
  if (!SearchYouTubeYtdlp(query, fresh, wanted)) return false;
  std::set<std::wstring> seen(shownIds.begin(), shownIds.end());
  for (YouTubeResult& r : fresh)
    if (seen.insert(r.videoId).second) results.push_back(std::move(r));
  next.fetchedCount = wanted;
  if (!results.empty()) next.pageToken = kYtdlpPageToken;
  return true;
}

}  // namespace

std::wstring JsonGetStringValue(std::wstring_view json, std::wstring_view key) {
  for (size_t at = FindQuotedKey(json, key, 0); at != std::wstring_view::npos;
       at = FindQuotedKey(json, key, at + 1)) {
    size_t i = at + key.size() + 2;
    while (i < json.size() && IsJsonBlank(json[i])) ++i;
    // The same text as a value ("title": "id") is no key: look further.
    if (i >= json.size() || json[i] != L':') continue;
    ++i;
    while (i < json.size() && IsJsonBlank(json[i])) ++i;
    if (i >= json.size() || json[i] != L'"') return {};
    const size_t start = i + 1;
    size_t end = json.find(L'"', start);
    while (end != std::wstring_view::npos && EscapedAt(json, end)) end = json.find(L'"', end + 1);
    return DecodeJsonString(json.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start));
  }
  return {};
}

std::wstring JsonGetFirstString(std::wstring_view json, std::initializer_list<std::wstring_view> keys) {
  for (const std::wstring_view key : keys) {
    std::wstring value = JsonGetStringValue(json, key);
    if (!value.empty()) return value;
  }
  return {};
}

std::wstring UrlEncodePercent(std::wstring_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::wstring out;
  for (const unsigned char c : WideToUtf8(text)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<wchar_t>(c);
    } else {
      out += L'%';
      out += static_cast<wchar_t>(kHex[c >> 4]);
      out += static_cast<wchar_t>(kHex[c & 15]);
    }
  }
  return out;
}

bool IsUsableVideoId(std::wstring_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (const wchar_t c : id)
    if (!((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' ||
          c == L'_'))
      return false;
  return true;
}

std::wstring HttpGetSimple(const std::string& url) {
  net::HttpRequest request;
  request.url = url;
  request.userAgent = TB_HTTP_AGENT;
  // The URL carries the user's key: never to plain http, and never logged.
  request.httpsRedirectsOnly = true;
  request.maxBodyBytes = 8u << 20;
  request.totalTimeoutMs = 120000;
  const net::HttpResponse response = net::HttpGet(request);
  if (!response.ok()) return {};
  return Utf8ToWide(response.body);
}

std::vector<YouTubeResult> ReadYtdlpJsonLines(std::wstring_view output) {
  std::vector<YouTubeResult> results;
  while (!output.empty()) {
    const size_t lf = output.find(L'\n');
    std::wstring_view line = output.substr(0, lf);
    output = lf == std::wstring_view::npos ? std::wstring_view() : output.substr(lf + 1);
    if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
    if (line.empty() || line.front() != L'{') continue;
    YouTubeResult r;
    r.videoId = JsonGetFirstString(line, {L"id", L"video_id", L"display_id"});
    r.title = JsonGetFirstString(line, {L"title", L"fulltitle"});
    if (!IsUsableVideoId(r.videoId) || r.title.empty()) continue;
    r.channel = JsonGetFirstString(line, {L"channel", L"uploader", L"uploader_id", L"channel_id"});
    r.duration = JsonGetFirstString(line, {L"duration_string", L"duration"});
    results.push_back(std::move(r));
  }
  return results;
}

bool ReadYouTubeApiAnswer(std::wstring_view body, std::vector<YouTubeResult>& results, std::wstring& nextToken) {
  nextToken = JsonGetStringValue(body, L"nextPageToken");
  const size_t items = FindQuotedKey(body, L"items", 0);
  if (items == std::wstring_view::npos) return false;
  for (size_t at = FindQuotedKey(body, L"videoId", items); at != std::wstring_view::npos;) {
    const size_t following = FindQuotedKey(body, L"videoId", at + 10);
    YouTubeResult r;
    r.videoId = JsonGetStringValue(body.substr(at, kIdWindow), L"videoId");
    // The item's own snippet lies between its id and the next item's.
    const size_t snippet = FindQuotedKey(body, L"snippet", at);
    if (snippet != std::wstring_view::npos && (following == std::wstring_view::npos || snippet < following)) {
      const std::wstring_view text =
          body.substr(snippet, following == std::wstring_view::npos ? std::wstring_view::npos : following - snippet);
      // The API escapes these texts for HTML; a screen reader would read "&amp;" out.
      r.title = DecodeXmlEntities(JsonGetStringValue(text, L"title"));
      r.channel = DecodeXmlEntities(JsonGetStringValue(text, L"channelTitle"));
    }
    if (IsUsableVideoId(r.videoId) && !r.title.empty()) results.push_back(std::move(r));
    at = following;
  }
  return true;
}

bool SearchYouTubeApi(const std::wstring& query, const std::wstring& apiKey, std::vector<YouTubeResult>& results,
                      std::wstring& nextToken, const std::wstring& pageToken) {
  nextToken.clear();
  if (apiKey.empty()) return false;
  std::wstring path = L"/youtube/v3/search?part=snippet&type=video&maxResults=25&q=" + UrlEncodePercent(query) +
                      L"&key=" + UrlEncodePercent(apiKey);
  if (!pageToken.empty()) path += L"&pageToken=" + UrlEncodePercent(pageToken);
  const std::wstring body = HttpGetSimple(net::ServiceUrl(net::Service::YouTubeDataApi, WideToUtf8(path)));
  if (body.empty()) return false;
  if (!ReadYouTubeApiAnswer(body, results, nextToken)) return false;
  return !results.empty();
}

bool SearchYouTubeYtdlp(const std::wstring& query, std::vector<YouTubeResult>& results, int count) {
  const std::vector<std::wstring> args = YtdlpSearchArgs(count, query);
  const std::wstring path = GetYtdlpPathCopy();
  TraceYt(L"Running: " + JoinYtdlpCommand(path, args));
  const std::wstring output = RunYtdlpAt(path, args, kYtdlpListingLimitMs).output;
  TraceYt(L"Output length: " + std::to_wstring(output.size()));
  if (output.size() < 500) TraceYt(L"Output: " + output);
  if (output.empty()) return false;
  for (YouTubeResult& r : ReadYtdlpJsonLines(output)) results.push_back(std::move(r));
  return !results.empty();
}

bool LoadYouTubePlaylist(const std::wstring& playlistId, std::vector<YouTubeResult>& results,
                         std::wstring& nextToken) {
  results.clear();
  nextToken.clear();
  if (!IsYtdlpAvailable()) return false;
  const std::wstring output = RunYtdlp(YtdlpPlaylistArgs(playlistId), kYtdlpListingLimitMs);
  if (output.empty()) return false;
  results = ReadYtdlpJsonLines(output);
  return !results.empty();
}

bool YouTubeSearch(const std::wstring& query, const std::wstring& apiKey, std::vector<YouTubeResult>& results,
                   YouTubeCursor& next, YouTubeCursor page, const std::vector<std::wstring>& shownIds) {
  results.clear();
  next = YouTubeCursor{};
  next.fetchedCount = page.fetchedCount;
  const bool ytdlp = IsYtdlpAvailable();
  TraceYt(L"YouTubeSearch called");
  TraceYt(std::wstring(L"HasApiKey: ") + (apiKey.empty() ? L"no" : L"yes"));
  TraceYt(std::wstring(L"IsYtdlpAvailable: ") + (ytdlp ? L"yes" : L"no"));
  if (!apiKey.empty()) {
    if (SearchYouTubeApi(query, apiKey, results, next.pageToken, page.pageToken)) {
      TraceYt(L"API search succeeded");
      return true;
    }
    results.clear();
    next.pageToken.clear();
  }
  if (!ytdlp) {
    TraceYt(L"No search method available");
    return false;
  }
  TraceYt(L"Trying yt-dlp search");
  if (page.pageToken.empty()) return YtdlpFirstPage(query, results, next);
  if (page.pageToken != kYtdlpPageToken) {
    TraceYt(L"No search method available");
    return false;
  }
  return YtdlpContinuation(query, results, next, page, shownIds);
}
