/*
 * Searches YouTube through the Data API when a key is given, falling back to yt-dlp's own search,
 * and reads whole playlists through yt-dlp. YouTubeSearch picks the path from the cursor's token:
 * an empty token starts a first page, and an API token continues through the API. kYtdlpPageToken
 * continues by running yt-dlp's search again with 50 more results and dropping ids already shown.
 * Both back-ends end in a text reader, ReadYouTubeApiAnswer for the API's JSON and
 * ReadYtdlpJsonLines for yt-dlp's one-object-a-line output. Each reader keeps only entries with a
 * usable id and a non-empty title.
 */
#include "youtube/youtube_search.h"

#include <initializer_list>
#include <set>

#include "base/build_version.h"
#include "base/json.h"
#include "base/text.h"
#include "core/settings.h"
#include "online/text_decode.h"
#include "platform/net/hosts.h"
#include "platform/net/http.h"
#include "youtube/ytdlp.h"

namespace {

// yt-dlp has no page token of its own, so each yt-dlp page is a larger search: 50 results first,
// then 50 more on each continuation.
constexpr int kFirstPageCount = 50;

// The first non-empty string among the object's own members of these keys.
std::wstring FirstString(const json::Value& object, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    // A key whose text is empty falls through to the next key in the list.
    std::wstring value = JsonText(object[key]);
    if (!value.empty()) return value;
  }
  return {};
}

bool YtdlpFirstPage(const std::wstring& query, std::vector<YouTubeResult>& results, YouTubeCursor& next) {
  // Reset before the run, so a failed search reports nothing fetched.
  next.fetchedCount = 0;
  if (!SearchYouTubeYtdlp(query, results, kFirstPageCount)) return false;
  next.fetchedCount = static_cast<int>(results.size());
  // A full page suggests more may follow. For example, 50 results set the token to "ytdlp", while
  // 37 leave it empty (YouTubeSearch emptied next), which ends the paging.
  if (results.size() >= static_cast<size_t>(kFirstPageCount)) next.pageToken = kYtdlpPageToken;
  return !results.empty();
}

bool YtdlpContinuation(const std::wstring& query, std::vector<YouTubeResult>& results, YouTubeCursor& next,
                       const YouTubeCursor& page, const std::vector<std::wstring>& shownIds) {
  // For example, a first page leaves fetchedCount 50, so this run asks for 100, and the next
  // continuation for 150. The earlier results come back again and are filtered out below.
  const int wanted = page.fetchedCount + kFirstPageCount;
  std::vector<YouTubeResult> fresh;
  if (!SearchYouTubeYtdlp(query, fresh, wanted)) return false;
  // The set starts with the shown ids and gains each kept id, so a repeat inside yt-dlp's own
  // output is kept only once.
  std::set<std::wstring> seen(shownIds.begin(), shownIds.end());
  for (YouTubeResult& r : fresh)
    if (seen.insert(r.videoId).second) results.push_back(std::move(r));
  // This records the number asked for, not the number that came back, so the next continuation
  // asks for 50 beyond it.
  next.fetchedCount = wanted;
  // When nothing new came, the token stays empty while the call still returns true, which ends the
  // paging.
  if (!results.empty()) next.pageToken = kYtdlpPageToken;
  return true;
}

}  // namespace

// Encoding works on UTF-8 bytes, not wide characters. For example, a space becomes "%20", and "é"
// (bytes C3 A9) becomes "%C3%A9".
std::wstring UrlEncodePercent(std::wstring_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::wstring out;
  for (const unsigned char c : WideToUtf8(text)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<wchar_t>(c);
    } else {
      out += L'%';
      // The high four bits come first, then the low four: byte 0x2F gives "2" then "F".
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
  // The body is capped at 8 << 20 = 8,388,608 bytes, and the whole request at 120 seconds.
  request.maxBodyBytes = 8u << 20;
  request.totalTimeoutMs = 120000;
  const net::HttpResponse response = net::HttpGet(request);
  // Callers treat the empty text as failure.
  if (!response.ok()) return {};
  return Utf8ToWide(response.body);
}

std::vector<YouTubeResult> ReadYtdlpJsonLines(std::wstring_view output) {
  std::vector<YouTubeResult> results;
  while (!output.empty()) {
    const size_t lf = output.find(L'\n');
    std::wstring_view line = output.substr(0, lf);
    // A last line without a line feed empties output and ends the loop.
    output = lf == std::wstring_view::npos ? std::wstring_view() : output.substr(lf + 1);
    // A trailing CR is dropped, so CRLF output reads the same as LF output.
    if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
    if (line.empty() || line.front() != L'{') continue;
    const json::Document doc = json::Parse(line);
    const json::Value entry = doc.root();
    YouTubeResult r;
    r.videoId = FirstString(entry, {"id", "video_id", "display_id"});
    r.title = FirstString(entry, {"title", "fulltitle"});
    // Appending is done only after both checks pass, so an entry without a usable id or title adds
    // nothing.
    if (!IsUsableVideoId(r.videoId) || r.title.empty()) continue;
    r.channel = FirstString(entry, {"channel", "uploader", "uploader_id", "channel_id"});
    // A duration given only as a number of seconds is no display text.
    r.duration = FirstString(entry, {"duration_string", "duration"});
    results.push_back(std::move(r));
  }
  return results;
}

bool ReadYouTubeApiAnswer(std::wstring_view body, std::vector<YouTubeResult>& results, std::wstring& nextToken) {
  const json::Document doc = json::Parse(body);
  const json::Value answer = doc.root();
  // The token is read before the "items" check, so it is set even when the answer is rejected.
  nextToken = JsonText(answer["nextPageToken"]);
  // An error answer has no "items".
  const json::Value items = answer["items"];
  if (!items.Exists()) return false;
  for (const json::Value item : items.items()) {
    YouTubeResult r;
    r.videoId = JsonText(item["id"]["videoId"]);
    // The API escapes these texts for HTML; a screen reader would read "&amp;" out.
    const json::Value snippet = item["snippet"];
    r.title = DecodeXmlEntities(JsonText(snippet["title"]));
    r.channel = DecodeXmlEntities(JsonText(snippet["channelTitle"]));
    // Items are appended to what results already holds; an item without a usable id.videoId or
    // title is skipped.
    if (IsUsableVideoId(r.videoId) && !r.title.empty()) results.push_back(std::move(r));
  }
  return true;
}

bool SearchYouTubeApi(const std::wstring& query, const std::wstring& apiKey, std::vector<YouTubeResult>& results,
                      std::wstring& nextToken, const std::wstring& pageToken) {
  // Cleared first, so an early return never leaves a token from an earlier call.
  nextToken.clear();
  if (apiKey.empty()) return false;
  // Query and key are both percent-encoded, so an "&" or "=" in either cannot add a parameter.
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
  // withErrors keeps its default, so yt-dlp's messages are in the output; ReadYtdlpJsonLines skips
  // them because they do not start with "{".
  const std::wstring output = RunYtdlpAt(path, args, kYtdlpListingLimitMs).output;
  TraceYt(L"Output length: " + std::to_wstring(output.size()));
  if (output.size() < 500) TraceYt(L"Output: " + output);
  // An absent tool also ends here, since RunYtdlpAt then gives an empty output.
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
  // Resetting next is harmless even when the caller passed the same cursor as page, because page
  // is a copy. fetchedCount then passes through unchanged on the API path.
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
    // An API failure drops partial results and its token, so the yt-dlp search starts clean.
    results.clear();
    next.pageToken.clear();
  }
  if (!ytdlp) {
    TraceYt(L"No search method available");
    return false;
  }
  TraceYt(L"Trying yt-dlp search");
  if (page.pageToken.empty()) return YtdlpFirstPage(query, results, next);
  // An API page token cannot be continued by yt-dlp, so when the API fails on a later page the
  // search ends false.
  if (page.pageToken != kYtdlpPageToken) {
    TraceYt(L"No search method available");
    return false;
  }
  return YtdlpContinuation(query, results, next, page, shownIds);
}
