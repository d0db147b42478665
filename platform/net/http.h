// The program's one HTTP client. Every network feature (directory searches,
// feeds, downloads, update checks, the audio layer's network streams) goes
// through it, so the safety rules live in one place: http and https only,
// also on redirects (at most 10), TLS verification always on, connect and
// stall time-outs, a cap on the body, the caller's agent and headers, no
// proxy from the environment unless asked, cancellation from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace net {

// How a request ended. The HTTP status of an answer that arrived is reported
// apart (HttpHead::status); it becomes an error only with failOnHttpError.
enum class NetError {
  None,
  BadUrl,             // not a URL the client can parse
  UnsupportedScheme,  // the URL itself is not http:// or https://
  RefusedRedirect,    // a redirect to another scheme (file://, ftp://, or http:// with httpsRedirectsOnly)
  TooManyRedirects,
  ResolveFailed,      // host name not found
  ConnectFailed,      // no connection to the host (refused, unreachable)
  Timeout,            // connect time-out, stall time-out or total time-out
  Ssl,                // TLS handshake or certificate check failed
  TooLarge,           // body above maxBodyBytes
  Cancelled,          // the cancel flag was raised, or a sink asked to stop
  NotFound,           // 404 or 410 with failOnHttpError
  HttpStatus,         // another status of 400 or more with failOnHttpError
  ConnectionClosed,   // the peer closed or reset before the body was complete
  BadResponse,        // not an HTTP answer (garbage, broken framing)
  Other,
};

// Stable English name of an error for logs ("timeout", "ssl", ...).
const char* NetErrorName(NetError error);

struct HttpRequest {
  std::string url;
  // Extra header lines, each "Name: value" without CR LF.
  std::vector<std::string> headers;
  std::string userAgent;
  // HEAD instead of GET.
  bool headOnly = false;
  // User and password for servers that ask (Basic or Digest); a user and
  // password written inside the URL are used the same way.
  std::string user;
  std::string password;

  long connectTimeoutMs = 15000;  // name resolution, TCP and TLS set-up
  // Longest time without a byte from the server once connected; 0 = none.
  long stallTimeoutMs = 30000;
  long totalTimeoutMs = 0;  // whole transfer; 0 = none (streams)
  // Body cap; 0 = none. Streams pass 0 and bound what they keep themselves.
  uint64_t maxBodyBytes = 64ull << 20;

  bool followRedirects = true;
  int maxRedirects = 10;
  // Follow redirects to https:// only: one to http:// ends the request with
  // RefusedRedirect before anything is sent there. For downloads whose
  // integrity rests on TLS (the self-updater, the yt-dlp download).
  bool httpsRedirectsOnly = false;
  // Refuse TLS below 1.2 (1.3 stays allowed): the self-updater's feed.
  bool tls12OrLater = false;
  // Seeking: ask for the body from this byte on ("Range: bytes=N-").
  // HttpHead::bodyOffset says whether the server honoured it.
  uint64_t rangeStart = 0;
  // Statuses of 400 and more end the request as NotFound or HttpStatus and
  // deliver no body. Off for fetchers that return error pages as text.
  bool failOnHttpError = false;
  // http_proxy and friends are ignored unless the caller asks for them.
  bool useEnvironmentProxy = false;
  // Trust exactly this CA file instead of the system's (tests with their own
  // certificate authority); verification stays on. Empty = the system store,
  // or the file given to SetTestCaFile.
  std::string caFile;

  // Raised by any thread to stop the transfer; checked at least every 50 ms.
  // The calling thread's own flag (base/cancel.h) is looked at as well.
  const std::atomic<bool>* cancel = nullptr;
};

// The answer's status line and headers, of the final response after redirects.
struct HttpHead {
  long status = 0;               // 200, 206, 404 ...; "ICY 200 OK" gives 200
  std::string statusLine;        // "HTTP/1.1 200 OK" or "ICY 200 OK", no CR LF
  std::vector<std::string> headers;  // "name: value" lines as sent, no CR LF
  int64_t contentLength = -1;    // of this body; -1 when the server gave none
  uint64_t bodyOffset = 0;       // position in the resource of the first body byte (206)
  std::string effectiveUrl;      // after redirects; may hold credentials: see UrlForDisplay
  int redirects = 0;

  // First value of a header, compared without regard to case; "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

// One header line as the transfer receives it (its CR LF may be there)
// added to the head: a status line ("HTTP/..." or "ICY ...") starts the head
// afresh (each response of a redirect chain, each 1xx), a line opening with a
// blank or tab continues the one before, an empty line ends the head.
enum class HeaderLine { Status, Field, End };
HeaderLine AddHeaderLine(HttpHead& head, std::string_view line);
// The first byte of a Content-Range value: "bytes 100-199/1000" gives 100;
// 0 when it is not one.
uint64_t ContentRangeStart(std::string_view value);

struct HttpResult {
  NetError error = NetError::None;
  HttpHead head;                 // as far as it arrived
  uint64_t bodyBytes = 0;        // body bytes delivered
  std::string detail;            // libcurl's text for logs (never holds credentials)
  bool ok() const { return error == NetError::None; }
};

// Receives a response as it arrives, on the thread that runs HttpStream.
// onHead runs once, before the first body byte (also for an empty body);
// returning false from either stops the transfer with Cancelled. A sink may
// wait (for a reader to make room): that time does not count as a stall, but
// the cancel flag is not looked at while a sink call runs, so a waiting sink
// must also wake on its owner's own stop signal.
struct HttpSink {
  std::function<bool(const HttpHead&)> onHead;
  std::function<bool(const char* data, size_t size)> onBody;
};

// Runs one request to its end on the calling thread, delivering the body in
// pieces as they arrive. Never throws.
HttpResult HttpStream(const HttpRequest& request, const HttpSink& sink);

struct HttpResponse {
  HttpResult result;
  std::string body;
  bool ok() const { return result.ok(); }
};

// A whole answer in memory (bounded by maxBodyBytes).
HttpResponse HttpGet(const HttpRequest& request);

// Runs HttpStream on a thread of its own: the audio layer's network reader.
// Restart for a seek = Cancel, then Start with a new rangeStart.
class HttpStreamThread {
 public:
  HttpStreamThread() = default;
  ~HttpStreamThread();  // cancels and joins
  HttpStreamThread(const HttpStreamThread&) = delete;
  HttpStreamThread& operator=(const HttpStreamThread&) = delete;

  // Starts a transfer (a running one is cancelled and joined first). The
  // request's own cancel pointer is replaced by this thread's flag. `done`
  // runs on the thread after the last sink call; it must not call Start or
  // Wait of the same object (the thread would wait for itself).
  void Start(HttpRequest request, HttpSink sink, std::function<void(const HttpResult&)> done = {});
  // Asks the transfer to stop; returns at once.
  void Cancel();
  // Waits for the end; the result of the last transfer.
  HttpResult Wait();
  bool Running() const { return running_.load(); }

 private:
  std::thread thread_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> running_{false};
  HttpResult result_;
};

// The URL without a user or password ("http://user:pw@host/x" gives
// "http://host/x"), for messages and logs.
std::string UrlForDisplay(std::string_view url);

// Process-wide CA file used when a request names none (tests whose HTTPS
// server runs behind code that builds its own requests). Empty restores the
// system store. Without a call, the file named by the environment variable
// TALLOWBRINE_TEST_CA_FILE is used, so a test can start the program itself
// against its TLS server (as TALLOWBRINE_SERVICE_* points it at the server);
// verification stays on either way.
void SetTestCaFile(std::string path);

// Test seam, never called by the program itself: every request of the
// process connects as these routes say (libcurl's CONNECT_TO entries,
// "HOST:PORT:CONNECT-HOST:CONNECT-PORT", an empty HOST for any host), so a
// test can send https://releases.example.org/ to its TLS server on
// 127.0.0.1 while the URL, the Host header and the name TLS verifies stay
// "releases.example.org". Redirect hops are routed too. An empty list
// restores direct connections.
void SetTestConnectTo(std::vector<std::string> routes);

// Test seam: libcurl, opened at the first request of the process, is looked
// for under this soname instead (empty: the real one), and the outcome of an
// earlier load is forgotten so the next request loads again. A name that
// does not exist makes every request fail with Other, the reason in detail.
void SetTestCurlLibraryName(std::string soname);

}  // namespace net
