/*
 * Carries out HTTP requests through libcurl, which is opened at runtime into a table of function
 * pointers on the first request. HttpStream checks the URL, fetches that table, and sets up one
 * easy handle from the HttpRequest. It then drives the handle by hand through a multi handle,
 * checking the cancel flags and the stall clock between polls. libcurl's header, body and connect
 * callbacks share one Transfer with the loop. They fill the head, hand data to the sink and record
 * why they stopped, and MapCurlError turns that record plus libcurl's code into a NetError. Test
 * seams change the CA file, the connection routes and the library name through globals guarded by
 * mutexes, and HttpStreamThread runs HttpStream on a thread of its own.
 */
#include "platform/net/http.h"

// libcurl's headers give the types only: the library is opened with dlopen
// at the first request, since linked it and its twenty-odd dependencies
// (TLS, Kerberos, LDAP, SSH, IDN...) would load at every start, before the
// first window, which makes no request.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "base/cancel.h"
#include "base/log.h"
#include "base/shared_library.h"
#include "base/text.h"

// Builds that compile this file on their own (the fuzz targets) get the
// usual soname.
#ifndef TB_SONAME_CURL
#define TB_SONAME_CURL "libcurl.so.4"
#endif

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// How often the transfer loop looks at the cancel flag and the stall clock.
constexpr int kPollMs = 50;

// Guards the test CA file and the connect-to routes, which SetOptions reads again for every
// request.
std::mutex g_testMutex;
std::string g_testCaFile;
std::vector<std::string> g_testConnectTo;

// Every libcurl function this file calls. decltype keeps the variadic
// curl_easy_setopt and curl_easy_getinfo variadic, so their arguments are
// passed as the library reads them.
#define TB_CURL_FUNCTIONS(X)                                                                                  \
  X(curl_global_init) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt) X(curl_easy_getinfo)         \
  X(curl_easy_strerror) X(curl_slist_append) X(curl_slist_free_all) X(curl_multi_init) X(curl_multi_cleanup)  \
  X(curl_multi_add_handle) X(curl_multi_remove_handle) X(curl_multi_perform) X(curl_multi_poll)              \
  X(curl_multi_info_read)

// One function-pointer slot for each name TB_CURL_FUNCTIONS lists, filled in when the library is
// opened.
struct CurlFunctions {
  TB_CURL_FUNCTIONS(TB_LIBRARY_SLOT)
};

// Allocated and never destroyed, so a request made during process exit never locks a mutex that is
// already gone.
std::mutex& g_curlMutex = *new std::mutex;  // held for the whole load
// g_curlTried marks that a load was attempted, and only SetTestCurlLibraryName clears it.
// g_curlLoaded records whether that attempt succeeded.
bool g_curlTried = false;
bool g_curlLoaded = false;
// Never freed or changed once handed out: a transfer on another thread may
// still hold it when a test makes the next request load again.
const CurlFunctions* g_curl = nullptr;
// Why the last load failed, copied out to each caller of Curl while loading stays failed.
std::string g_curlError;
std::string g_curlNameOverride;

// Called only from Curl, with g_curlMutex held. It succeeds only by setting g_curlLoaded, and
// g_curl is replaced only after curl_global_init succeeds.
void LoadCurl() {
  const std::string soname = g_curlNameOverride.empty() ? std::string(TB_SONAME_CURL) : g_curlNameOverride;
  LogFormat("NET", "Trying dlopen (bare): %s", soname.c_str());
  auto* loaded = new CurlFunctions;
  CurlFunctions& table = *loaded;
  const LibrarySymbol symbols[] = {TB_CURL_FUNCTIONS(TB_LIBRARY_ENTRY)};
  // On failure, OpenLibrarySymbols writes the reason into g_curlError and g_curlLoaded stays
  // false.
  if (!OpenLibrarySymbols(soname.c_str(), symbols, std::size(symbols), "NET", &g_curlError)) {
    delete loaded;
    return;
  }
  // If the same curl_easy_init address comes back, the same loaded image is still in place. The
  // existing table is kept, and global init is not run a second time.
  if (g_curl && g_curl->curl_easy_init == table.curl_easy_init) {
    // The same library again (after a test's reset): already set up.
    delete loaded;
    g_curlLoaded = true;
    LogLine("NET", "  -> loaded OK");
    return;
  }
  // Not thread-safe in libcurl: it runs here, under the load's lock, before
  // any handle exists.
  const CURLcode init = table.curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) {
    g_curlError = "curl_global_init failed: " + std::string(table.curl_easy_strerror(init));
    LogLine("NET", "  -> " + g_curlError);
    delete loaded;
    return;
  }
  // The table is published only after global init succeeds. A table replaced by a later, different
  // library is left allocated for transfers that still use it.
  g_curl = loaded;
  g_curlLoaded = true;
  LogLine("NET", "  -> loaded OK");
}

// The table, loading libcurl at the first call (a call meanwhile on another
// thread waits for it); null with the reason in *error when it cannot load.
const CurlFunctions* Curl(std::string* error) {
  std::lock_guard<std::mutex> lock(g_curlMutex);
  // Only the first call after process start, or after a test reset, tries to load. Later calls
  // reuse the outcome, so a failed load is not retried.
  if (!g_curlTried) {
    g_curlTried = true;
    g_curlLoaded = false;
    g_curlError.clear();
    LoadCurl();
  }
  if (g_curlLoaded) return g_curl;
  if (error) *error = g_curlError;
  return nullptr;
}

// A path set by SetTestCaFile wins over the environment variable, which is read again on each
// call.
std::string TestCaFile() {
  {
    std::lock_guard<std::mutex> lock(g_testMutex);
    if (!g_testCaFile.empty()) return g_testCaFile;
  }
  const char* env = std::getenv("TALLOWBRINE_TEST_CA_FILE");
  return env ? env : "";
}

std::vector<std::string> TestConnectTo() {
  std::lock_guard<std::mutex> lock(g_testMutex);
  // Returns a copy so the lock is not held while SetOptions builds its list.
  return g_testConnectTo;
}

bool IsStatusLine(std::string_view line) {
  // "ICY " also counts as a status line, so Shoutcast-style answers reset the head just as "HTTP/"
  // lines do.
  return StartsWithNoCase(line, "HTTP/") || StartsWithNoCase(line, "ICY ");
}

std::string_view TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

bool HasLineBreakOrNul(std::string_view text) {
  // The explicit length of 3 keeps the NUL in the set of characters searched for. Built from the
  // bare literal, the view would stop at the NUL.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// "bytes 100-199/1000" gives 100.
uint64_t ParseContentRangeStart(std::string_view value) {
  // Accepts leading spaces, "bytes" in any case, then spaces or '='. Trace for "bytes
  // 100-199/1000": i is 5 after the word, 6 after the space, the digits give 100, then '-' is
  // found, so the result is 100.
  size_t i = 0;
  while (i < value.size() && value[i] == ' ') ++i;
  if (!StartsWithNoCase(value.substr(i), "bytes")) return 0;
  i += 5;
  while (i < value.size() && (value[i] == ' ' || value[i] == '=')) ++i;
  uint64_t start = 0;
  bool any = false;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    // Returns 0 before start * 10 + digit could wrap past UINT64_MAX.
    if (start > (UINT64_MAX - 9) / 10) return 0;
    start = start * 10 + static_cast<uint64_t>(value[i] - '0');
    any = true;
  }
  return any && i < value.size() && value[i] == '-' ? start : 0;
}

// Per-request state shared by the loop and every libcurl callback through the user pointer. It
// lives on HttpStream's stack, so callbacks may only run inside that call.
struct Transfer {
  const HttpRequest* request = nullptr;
  const HttpSink* sink = nullptr;
  const CurlFunctions* curl = nullptr;
  CURL* easy = nullptr;
  HttpHead head;
  bool headDelivered = false;
  bool headersDone = false;
  // Turns on the stall check. OnConnected sets it, and OnHeader clears it before a redirect hop
  // reconnects.
  bool connected = false;
  bool tooLarge = false;
  bool sinkStopped = false;
  bool cancelled = false;
  bool httpFailed = false;
  uint64_t bodyBytes = 0;
  // Restarted by each header line, by each accepted body chunk and by each connection; the stall
  // check measures from here.
  Clock::time_point lastActivity = Clock::now();
  // The flag of the worker that runs the request (a window's job), when any.
  const std::atomic<bool>* threadCancel = ThreadCancelFlag();

  bool CancelRequested() const {
    return (request->cancel && request->cancel->load(std::memory_order_relaxed)) ||
           (threadCancel && threadCancel->load(std::memory_order_relaxed));
  }
};

// Reads status, length, effective URL and redirect count from libcurl, which reports them for the
// last response. bodyOffset is parsed only for 206, so a server that ignores Range and answers 200
// gives an offset of 0.
void FillHeadFromCurl(Transfer& t) {
  long status = 0;
  t.curl->curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  t.head.status = status;
  curl_off_t length = -1;
  if (t.curl->curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
    t.head.contentLength = length;
  char* effective = nullptr;
  if (t.curl->curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
    t.head.effectiveUrl = effective;
  long redirects = 0;
  t.curl->curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_COUNT, &redirects);
  t.head.redirects = static_cast<int>(redirects);
  t.head.bodyOffset = status == 206 ? ParseContentRangeStart(t.head.Header("Content-Range")) : 0;
}

// Hands the final head to the sink once; false stops the transfer.
bool DeliverHead(Transfer& t) {
  // After the first call, each later call returns the same verdict. Once the head is refused,
  // every later body chunk is refused too.
  if (t.headDelivered) return !t.httpFailed && !t.sinkStopped;
  t.headDelivered = true;
  FillHeadFromCurl(t);
  // Checked before onHead, so the sink never sees a failing status when failOnHttpError is set.
  if (t.request->failOnHttpError && t.head.status >= 400) {
    t.httpFailed = true;
    return false;
  }
  if (t.sink->onHead && !t.sink->onHead(t.head)) {
    t.sinkStopped = true;
    return false;
  }
  return true;
}

// libcurl calls this for every header line, including those of redirect responses and 1xx answers.
// AddHeaderLine keeps only the last response's head.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  t.lastActivity = Clock::now();
  const HeaderLine kind = AddHeaderLine(t.head, std::string_view(data, n));
  if (kind == HeaderLine::Status) t.headersDone = false;
  if (kind == HeaderLine::End) {
    t.headersDone = true;
    long status = 0;
    t.curl->curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    // The next hop connects again; its set-up counts against the connect time-out.
    if (status >= 300 && status < 400 && t.request->followRedirects) t.connected = false;
  }
  // Returning anything other than n makes libcurl abort with CURLE_WRITE_ERROR, which MapCurlError
  // turns into Cancelled by checking the flag again.
  return t.CancelRequested() ? 0 : n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Cancel is checked before the head is delivered, so a cancelled request reaches neither sink
  // callback.
  if (t.CancelRequested()) {
    t.cancelled = true;
    return 0;
  }
  if (!DeliverHead(t)) return 0;
  const uint64_t cap = t.request->maxBodyBytes;
  // The cap refuses a whole chunk. With a cap of 100, 90 bytes delivered and a chunk of 20, 110
  // exceeds 100: the chunk is dropped, bodyBytes stays 90, and the result is TooLarge.
  if (cap != 0 && (t.bodyBytes + n > cap)) {
    t.tooLarge = true;
    return 0;
  }
  t.bodyBytes += n;
  // Empty chunks never reach the sink.
  if (t.sink->onBody && n > 0 && !t.sink->onBody(data, n)) {
    t.sinkStopped = true;
    return 0;
  }
  // Taken after the sink returns: a sink that waits for its reader to make
  // room has not seen the server stall.
  t.lastActivity = Clock::now();
  return n;
}

// Installed as libcurl's pre-request callback, which runs after a connection is up and before the
// request goes out. It starts the stall clock from that moment.
int OnConnected(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  t.connected = true;
  t.lastActivity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// The Transfer flags are checked before libcurl's code. Any refusal by a callback reaches libcurl
// only as a generic write error, so the flags hold the real reason.
NetError MapCurlError(CURLcode code, const Transfer& t) {
  if (t.cancelled) return NetError::Cancelled;
  if (t.tooLarge) return NetError::TooLarge;
  if (t.sinkStopped) return NetError::Cancelled;
  // Only 404 and 410 count as NotFound; every other failing status gives HttpStatus.
  if (t.httpFailed) return t.head.status == 404 || t.head.status == 410 ? NetError::NotFound : NetError::HttpStatus;
  switch (code) {
    case CURLE_OK: return NetError::None;
    case CURLE_UNSUPPORTED_PROTOCOL: {
      // The first URL was checked before; a refused scheme now comes from a
      // Location header. Without a 3xx it is an answer without a status line.
      long status = 0;
      t.curl->curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
      return status >= 300 && status < 400 ? NetError::RefusedRedirect : NetError::BadResponse;
    }
    case CURLE_URL_MALFORMAT: return NetError::BadUrl;
    case CURLE_TOO_MANY_REDIRECTS: return NetError::TooManyRedirects;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return NetError::ResolveFailed;
    case CURLE_COULDNT_CONNECT: return NetError::ConnectFailed;
    case CURLE_OPERATION_TIMEDOUT: return NetError::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED: return NetError::Ssl;
    case CURLE_FILESIZE_EXCEEDED: return NetError::TooLarge;
    case CURLE_ABORTED_BY_CALLBACK: return NetError::Cancelled;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2_STREAM: return NetError::ConnectionClosed;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2: return NetError::BadResponse;
    case CURLE_WRITE_ERROR:
      // A write refused by OnHeader: the cancel flag rose while headers came.
      return t.CancelRequested() ? NetError::Cancelled : NetError::Other;
    default: return NetError::Other;
  }
}

// Owns every libcurl object of one request and releases it on every return path of HttpStream,
// including the early ones. The easy handle is removed from the multi handle before either is
// cleaned up.
struct CurlHandles {
  const CurlFunctions* curl = nullptr;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* aliases = nullptr;
  curl_slist* connectTo = nullptr;
  ~CurlHandles() {
    if (!curl) return;
    if (multi && easy) curl->curl_multi_remove_handle(multi, easy);
    if (easy) curl->curl_easy_cleanup(easy);
    if (multi) curl->curl_multi_cleanup(multi);
    curl->curl_slist_free_all(headers);
    curl->curl_slist_free_all(aliases);
    curl->curl_slist_free_all(connectTo);
  }
};

// Options that take a pointer point into r or into errorBuffer. Both belong to HttpStream and
// outlive the transfer.
void SetOptions(CurlHandles& h, const HttpRequest& r, Transfer& t, char* errorBuffer) {
  const CurlFunctions& c = *h.curl;
  CURL* e = h.easy;
  c.curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  // The first URL may use only http or https. Redirect targets are limited separately on the next
  // line, to https alone when httpsRedirectsOnly is set.
  c.curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  c.curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, r.httpsRedirectsOnly ? "https" : "http,https");
  c.curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L);
  // Clamps the redirect limit to 0..10: -1 gives 0 and 25 gives 10.
  c.curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(r.maxRedirects < 0 ? 0 : r.maxRedirects > 10 ? 10 : r.maxRedirects));
  c.curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  c.curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
  c.curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  // A zero or negative value leaves libcurl's own default in place.
  if (r.connectTimeoutMs > 0) c.curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, r.connectTimeoutMs);
  if (r.totalTimeoutMs > 0) c.curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, r.totalTimeoutMs);
  // Lets libcurl refuse early on a declared Content-Length (CURLE_FILESIZE_EXCEEDED). OnBody
  // enforces the same cap on bodies with no declared length.
  if (r.maxBodyBytes > 0)
    c.curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.maxBodyBytes));
  c.curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  c.curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Sets only a lower bound, so TLS 1.3 stays allowed.
  if (r.tls12OrLater) c.curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  const std::string ca = r.caFile.empty() ? TestCaFile() : r.caFile;
  if (!ca.empty()) c.curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());  // copied by curl
  // Every configured test route is applied to this request, and with CONNECT_TO to every redirect
  // hop as well.
  for (const std::string& route : TestConnectTo()) h.connectTo = c.curl_slist_append(h.connectTo, route.c_str());
  if (h.connectTo) c.curl_easy_setopt(e, CURLOPT_CONNECT_TO, h.connectTo);
  // An empty proxy name turns off the proxy variables of the environment.
  if (!r.useEnvironmentProxy) c.curl_easy_setopt(e, CURLOPT_PROXY, "");
  // Shoutcast 1 servers answer "ICY 200 OK".
  h.aliases = c.curl_slist_append(nullptr, "ICY");
  c.curl_easy_setopt(e, CURLOPT_HTTP200ALIASES, h.aliases);
  // A user agent holding a line break or NUL is dropped silently, leaving libcurl's default agent.
  if (!r.userAgent.empty() && !HasLineBreakOrNul(r.userAgent))
    c.curl_easy_setopt(e, CURLOPT_USERAGENT, r.userAgent.c_str());
  for (const std::string& line : r.headers) {
    // A line break would let a value add headers of its own.
    if (line.empty() || HasLineBreakOrNul(line)) continue;
    h.headers = c.curl_slist_append(h.headers, line.c_str());
  }
  if (h.headers) c.curl_easy_setopt(e, CURLOPT_HTTPHEADER, h.headers);
  if (r.headOnly) c.curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  std::string range;
  // A rangeStart of 0 sends no Range header; 1000 sends "1000-", meaning from byte 1000 to the
  // end.
  if (r.rangeStart > 0) {
    range = std::to_string(r.rangeStart) + "-";
    c.curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());  // copied by curl
  }
  // Both options are set once either field is non-empty, so a user with an empty password is still
  // sent.
  if (!r.user.empty() || !r.password.empty()) {
    c.curl_easy_setopt(e, CURLOPT_USERNAME, r.user.c_str());
    c.curl_easy_setopt(e, CURLOPT_PASSWORD, r.password.c_str());
    c.curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
  }
  // All three callbacks receive the same Transfer.
  c.curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
  c.curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  c.curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  c.curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  c.curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &OnConnected);
  c.curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
}

}  // namespace

const char* NetErrorName(NetError error) {
  switch (error) {
    case NetError::None: return "ok";
    case NetError::BadUrl: return "bad url";
    case NetError::UnsupportedScheme: return "unsupported scheme";
    case NetError::RefusedRedirect: return "refused redirect";
    case NetError::TooManyRedirects: return "too many redirects";
    case NetError::ResolveFailed: return "host not found";
    case NetError::ConnectFailed: return "no connection";
    case NetError::Timeout: return "timeout";
    case NetError::Ssl: return "ssl";
    case NetError::TooLarge: return "too large";
    case NetError::Cancelled: return "cancelled";
    case NetError::NotFound: return "not found";
    case NetError::HttpStatus: return "http status";
    case NetError::ConnectionClosed: return "connection closed";
    case NetError::BadResponse: return "bad response";
    case NetError::Other: return "other";
  }
  // Reached only for values outside the enumerators.
  return "other";
}

std::string HttpHead::Header(std::string_view name) const {
  for (const std::string& line : headers) {
    // The colon must follow the name directly. So "Content-Length-X: 1" does not match
    // "Content-Length", and "Name : v" matches nothing. Only the first matching line counts.
    if (line.size() > name.size() && line[name.size()] == ':' && StartsWithNoCase(line, name)) {
      std::string_view value = std::string_view(line).substr(name.size() + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      return std::string(value);
    }
  }
  return {};
}

// Folds continuation lines: "X: a" followed by "  b" gives "X: a b".
HeaderLine AddHeaderLine(HttpHead& head, std::string_view line) {
  line = TrimLineEnd(line);
  if (IsStatusLine(line)) {
    // Each response of a redirect chain (and each 1xx) starts afresh, so the
    // head describes the final answer only.
    head.statusLine.assign(line);
    head.headers.clear();
    return HeaderLine::Status;
  }
  // Only reached after trimming, so a bare "\r\n" ends the head.
  if (line.empty()) return HeaderLine::End;
  // A continuation line that comes before any field is stored as a field of its own.
  if ((line.front() == ' ' || line.front() == '\t') && !head.headers.empty()) {
    head.headers.back() += ' ';
    const size_t text = line.find_first_not_of(" \t");
    if (text != std::string_view::npos) head.headers.back() += line.substr(text);
  } else {
    head.headers.emplace_back(line);
  }
  return HeaderLine::Field;
}

uint64_t ContentRangeStart(std::string_view value) { return ParseContentRangeStart(value); }

bool HttpHead::HasHeader(std::string_view name) const {
  for (const std::string& line : headers)
    if (line.size() > name.size() && line[name.size()] == ':' && StartsWithNoCase(line, name)) return true;
  return false;
}

std::string UrlForDisplay(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const size_t hostStart = scheme + 3;
  size_t authorityEnd = url.find_first_of("/?#", hostStart);
  if (authorityEnd == std::string_view::npos) authorityEnd = url.size();
  const size_t at = url.substr(0, authorityEnd).rfind('@');
  // A URL without "://", or with no '@' after it, is returned unchanged.
  if (at == std::string_view::npos || at < hostStart) return std::string(url);
  std::string out(url.substr(0, hostStart));
  out += url.substr(at + 1);
  return out;
}

void SetTestCaFile(std::string path) {
  std::lock_guard<std::mutex> lock(g_testMutex);
  g_testCaFile = std::move(path);
}

void SetTestConnectTo(std::vector<std::string> routes) {
  std::lock_guard<std::mutex> lock(g_testMutex);
  g_testConnectTo = std::move(routes);
}

void SetTestCurlLibraryName(std::string soname) {
  // Takes the load's own lock, so a reset never lands in the middle of a load. Transfers already
  // running keep the table they hold.
  std::lock_guard<std::mutex> lock(g_curlMutex);
  g_curlNameOverride = std::move(soname);
  g_curlTried = false;
}

// Validates the URL, gets the library, sets up the handles, polls until done or stopped, then maps
// the outcome and fills in the result's head and detail.
HttpResult HttpStream(const HttpRequest& request, const HttpSink& sink) {
  HttpResult result;
  if (request.url.empty()) {
    result.error = NetError::BadUrl;
    return result;
  }
  // Checked before Curl, so a refused URL never loads libcurl.
  if (!IsHttpUrl(request.url)) {
    result.error = NetError::UnsupportedScheme;
    result.detail = "only http:// and https:// are allowed";
    return result;
  }
  std::string loadError;
  const CurlFunctions* curl = Curl(&loadError);
  if (!curl) {
    result.error = NetError::Other;
    result.detail = "libcurl could not be loaded: " + loadError;
    return result;
  }
  CurlHandles h;
  h.curl = curl;
  h.easy = curl->curl_easy_init();
  h.multi = curl->curl_multi_init();
  // Early return: CurlHandles releases whichever of the two handles was created.
  if (!h.easy || !h.multi) {
    result.error = NetError::Other;
    result.detail = "libcurl could not start";
    return result;
  }
  Transfer t;
  t.request = &request;
  t.sink = &sink;
  t.curl = curl;
  t.easy = h.easy;
  // Starts as an empty string, so at the end an empty buffer means libcurl wrote no message and
  // curl_easy_strerror is used instead.
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  SetOptions(h, request, t, errorBuffer);
  curl->curl_multi_add_handle(h.multi, h.easy);

  // Driven by hand rather than curl_easy_perform so that cancellation and
  // the stall clock are seen within kPollMs whatever the server does.
  NetError stopped = NetError::None;
  CURLcode code = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl->curl_multi_perform(h.multi, &running) != CURLM_OK) {
      stopped = NetError::Other;
      break;
    }
    // No transfer running means this one has finished. If no done message is found, code stays
    // CURLE_OK.
    if (running == 0) {
      int left = 0;
      CURLMsg* msg = curl->curl_multi_info_read(h.multi, &left);
      code = msg && msg->msg == CURLMSG_DONE ? msg->data.result : CURLE_OK;
      break;
    }
    // Also catches a cancel during a quiet period, when no callback runs to notice it.
    if (t.CancelRequested()) {
      stopped = NetError::Cancelled;
      break;
    }
    // Not checked until a connection exists; connecting is bounded by connectTimeoutMs instead.
    // With a stall limit of 30000, 31 s since lastActivity stops the request with Timeout.
    if (t.connected && request.stallTimeoutMs > 0 &&
        Clock::now() - t.lastActivity > std::chrono::milliseconds(request.stallTimeoutMs)) {
      stopped = NetError::Timeout;
      // Written into errorBuffer so the result's detail explains the time-out.
      std::snprintf(errorBuffer, sizeof errorBuffer, "no data from the server for %ld ms", request.stallTimeoutMs);
      break;
    }
    // Waits until there is socket activity or kPollMs passes, whichever comes first.
    curl->curl_multi_poll(h.multi, nullptr, 0, kPollMs, nullptr);
  }

  // A stop decided by the loop takes precedence over libcurl's code and the Transfer flags.
  result.error = stopped != NetError::None ? stopped : MapCurlError(code, t);
  if (result.error == NetError::None && !t.headDelivered) {
    // No body came (204, HEAD, an empty page): the head still goes out.
    if (!DeliverHead(t)) result.error = MapCurlError(code, t);
  }
  // A head the sink never received, because of cancellation, a stall or a failed status, is still
  // read from libcurl for the result.
  if (!t.headDelivered) FillHeadFromCurl(t);
  result.head = std::move(t.head);
  result.bodyBytes = t.bodyBytes;
  if (result.error == NetError::RefusedRedirect) {
    result.detail = request.httpsRedirectsOnly ? "redirect to a scheme other than https refused"
                                               : "redirect to a scheme other than http or https refused";
  } else if (result.error != NetError::None) {
    result.detail = errorBuffer[0] ? errorBuffer : curl->curl_easy_strerror(code);
  }
  return result;
}

// Collects the whole body in memory. maxBodyBytes bounds it, because OnBody and libcurl refuse
// more before the sink is called.
HttpResponse HttpGet(const HttpRequest& request) {
  HttpResponse response;
  HttpSink sink;
  sink.onBody = [&response](const char* data, size_t size) {
    response.body.append(data, size);
    return true;
  };
  response.result = HttpStream(request, sink);
  return response;
}

// Blocks until the transfer sees the flag, which can take up to kPollMs or as long as a sink call
// runs.
HttpStreamThread::~HttpStreamThread() {
  Cancel();
  if (thread_.joinable()) thread_.join();
}

// The old thread is joined before cancel_ is cleared, so the new transfer does not start out
// cancelled. request.cancel points at this object, which the destructor's join keeps alive until
// the thread ends.
void HttpStreamThread::Start(HttpRequest request, HttpSink sink, std::function<void(const HttpResult&)> done) {
  Cancel();
  if (thread_.joinable()) thread_.join();
  cancel_.store(false);
  running_.store(true);
  request.cancel = &cancel_;
  // result_ is written on the thread and read by Wait only after a join. running_ can be read at
  // any time.
  thread_ = std::thread([this, request = std::move(request), sink = std::move(sink), done = std::move(done)] {
    result_ = HttpStream(request, sink);
    if (done) done(result_);
    running_.store(false);
  });
}

void HttpStreamThread::Cancel() { cancel_.store(true); }

// Without a started or unjoined thread, it returns the last stored result (a default one if none
// ran).
HttpResult HttpStreamThread::Wait() {
  if (thread_.joinable()) thread_.join();
  return result_;
}

}  // namespace net
