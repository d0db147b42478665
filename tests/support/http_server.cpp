#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "tests/support/test_env.h"

namespace testhttp {
namespace {

// Folds only ASCII A–Z and compares every other byte as it is, so "content-length" matches
// "Content-Length"; different lengths never match.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Strips blanks and tabs at both ends and a trailing CR, for header values taken after the colon.
std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// Unknown codes get the generic phrase "Status", so SendHead accepts any status a test picks.
const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Method is the text before the first space, version after the last, target in between. For
// example, "GET /a?b=1 HTTP/1.1" gives path "/a" and query "b=1". A request line with fewer than
// two spaces fails. Header lines without a colon are skipped, and repeated headers are kept in
// order.
bool ParseRequestHead(const std::string& head, Request* req) {
  size_t lineEnd = head.find("\r\n");
  if (lineEnd == std::string::npos) return false;
  const std::string first = head.substr(0, lineEnd);
  const size_t sp1 = first.find(' ');
  const size_t sp2 = first.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  req->method = first.substr(0, sp1);
  req->target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  req->version = first.substr(sp2 + 1);
  // Without a '?', q is npos and substr(0, npos) keeps the whole target as the path.
  const size_t q = req->target.find('?');
  req->path = req->target.substr(0, q);
  req->query = q == std::string::npos ? "" : req->target.substr(q + 1);
  size_t pos = lineEnd + 2;
  while (pos < head.size()) {
    const size_t end = head.find("\r\n", pos);
    const std::string line = head.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // The empty line ends the head; the bytes after it are left for Serve to take as the body.
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon != std::string::npos) req->headers.emplace_back(line.substr(0, colon), Trim(std::string_view(line).substr(colon + 1)));
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return true;
}

}  // namespace

// Scans in arrival order, so a repeated header yields its first value.
std::string Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (EqualsAsciiNoCase(key, name)) return value;
  return {};
}

bool Request::HasHeader(std::string_view name) const {
  for (const auto& h : headers)
    if (EqualsAsciiNoCase(h.first, name)) return true;
  return false;
}

// done is set under mutex_ once Serve has closed fd, so Stop never shuts down a descriptor number
// that Serve has already closed.
struct HttpServer::Conn {
  int fd = -1;
  SSL* ssl = nullptr;
  std::atomic<bool> done{false};
};

// Borrowed pointers into the server and its Conn. Serve builds this on its stack for the handler
// call only, so a Connection is not usable after the handler returns.
struct Connection::Impl {
  HttpServer* server = nullptr;
  HttpServer::Conn* conn = nullptr;
  std::atomic<bool>* stopping = nullptr;
  std::mutex* mutex = nullptr;
  std::condition_variable* cv = nullptr;
};

bool Connection::Stopping() const { return impl_->stopping->load(); }

// Loops until every byte is written, checking the stop flag before each write. SSL_write takes an
// int length, so each TLS write is capped at 1 MiB. Plain sends use MSG_NOSIGNAL and retry on
// EINTR; any other error or a zero-byte write gives false.
bool Connection::Send(std::string_view bytes) {
  auto* c = impl_->conn;
  while (!bytes.empty()) {
    if (Stopping()) return false;
    ssize_t n;
    if (c->ssl) {
      n = SSL_write(c->ssl, bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20)));
      if (n <= 0) return false;
    } else {
      n = ::send(c->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// For example, SendHead(404, {"Content-Type: text/plain"}) sends "HTTP/1.1 404 Not Found", that
// header and an empty line. Framing headers such as Content-Length are the caller's.
bool Connection::SendHead(int status, const std::vector<std::string>& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
  for (const std::string& h : headers) head += h + "\r\n";
  head += "\r\n";
  return Send(head);
}

// Size in lowercase hex, so 300 bytes gives "12c\r\n", then the data, then CRLF. Empty data gives
// "0\r\n\r\n", the last chunk.
bool Connection::SendChunk(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  std::string piece = size;
  piece += data;
  piece += "\r\n";
  return Send(piece);
}

bool Connection::Wait(int ms) {
  std::unique_lock<std::mutex> lock(*impl_->mutex);
  // wait_for returns the predicate, true once stopping is set; negated, true means the full time
  // passed without a stop.
  return !impl_->cv->wait_for(lock, std::chrono::milliseconds(ms), [this] { return impl_->stopping->load(); });
}

// Polls in 50 ms steps so the stop flag and deadline are rechecked, discarding whatever arrives.
// recv returning 0 (the peer closed) or an error ends the wait. It reads the raw socket, even
// under TLS.
void Connection::WaitForPeerClose(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buf[4096];
  while (!Stopping() && std::chrono::steady_clock::now() < end) {
    pollfd p{impl_->conn->fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      const ssize_t n = ::recv(impl_->conn->fd, buf, sizeof buf, 0);
      if (n <= 0) return;
    }
  }
}

HttpServer::HttpServer() = default;

// Stop runs first, so no connection thread still uses the TLS context when it is freed.
HttpServer::~HttpServer() {
  Stop();
  if (sslCtx_) SSL_CTX_free(static_cast<SSL_CTX*>(sslCtx_));
}

bool HttpServer::Start() {
  // A client that hangs up must not end the test process.
  signal(SIGPIPE, SIG_IGN);
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back into port_.
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Cleared before the accept thread starts, so a server stopped earlier can loop again.
  stopping_ = false;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

bool HttpServer::StartTls(const std::string& certFile, const std::string& keyFile) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) return false;
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(ctx);
    return false;
  }
  // Stored before Start, so Serve does the handshake and Url says https. If Start then fails, the
  // destructor still frees it.
  sslCtx_ = ctx;
  return Start();
}

void HttpServer::Stop() {
  // Returns at once when never started or already stopped, so the destructor's call after an
  // explicit Stop does nothing.
  if (listenFd_ < 0 && !acceptThread_.joinable()) return;
  {
    // The flag is set and open sockets are shut down under the same lock that AcceptLoop holds
    // when it adds a connection. A socket accepted later is closed there instead of escaping this
    // sweep.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (auto& c : conns_)
      if (!c->done) ::shutdown(c->fd, SHUT_RDWR);
  }
  stopCv_.notify_all();
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
  // Joined before the connection threads are collected, because only the accept thread adds to
  // threads_.
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Threads are swapped out under the lock but joined outside it, since each Serve thread takes
    // mutex_ as it finishes.
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

std::string HttpServer::Url(std::string_view path) const {
  std::string url = sslCtx_ ? "https://127.0.0.1:" : "http://127.0.0.1:";
  url += std::to_string(port_);
  if (path.empty() || path.front() != '/') url += '/';
  url += path;
  return url;
}

// Replaces any handler already set for that path.
void HttpServer::Handle(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_[path] = std::move(handler);
}

// Returns a copy taken under the lock while connection threads may still be appending.
std::vector<Request> HttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int HttpServer::RequestCount(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(std::count_if(requests_.begin(), requests_.end(), [&](const Request& r) { return r.path == path; }));
}

void HttpServer::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 100 ms timeout bounds how long the loop takes to notice stopping_.
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    // TCP_NODELAY sends small writes such as a head or one chunk immediately rather than
    // coalescing them.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto conn = std::make_shared<Conn>();
    conn->fd = fd;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      ::close(fd);
      break;
    }
    conns_.push_back(conn);
    threads_.emplace_back([this, conn] { Serve(conn); });
  }
}

// Runs on the connection's own thread, and the shared_ptr keeps the Conn alive while conns_ also
// holds it. A failed TLS handshake closes the socket without reading anything.
void HttpServer::Serve(std::shared_ptr<Conn> conn) {
  if (sslCtx_) {
    conn->ssl = SSL_new(static_cast<SSL_CTX*>(sslCtx_));
    SSL_set_fd(conn->ssl, conn->fd);
    if (SSL_accept(conn->ssl) != 1) {
      // A client that refuses the certificate ends here.
      ERR_clear_error();
      SSL_free(conn->ssl);
      conn->ssl = nullptr;
      std::lock_guard<std::mutex> lock(mutex_);
      conn->done = true;
      ::close(conn->fd);
      return;
    }
  }
  // Read the request head (bounded in size and time).
  std::string data;
  bool complete = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buf[4096];
  // The head read ends on stop, after 10 s, at 64 KiB, when the peer closes, or once "\r\n\r\n"
  // has arrived.
  while (!stopping_ && std::chrono::steady_clock::now() < deadline && data.size() < 65536) {
    // Bytes OpenSSL has already decrypted into its buffer do not make the socket readable, so poll
    // is skipped while SSL_pending reports any.
    if (!(conn->ssl && SSL_pending(conn->ssl) > 0)) {
      pollfd p{conn->fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
    }
    const int n = conn->ssl ? SSL_read(conn->ssl, buf, sizeof buf) : static_cast<int>(::recv(conn->fd, buf, sizeof buf, 0));
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (data.find("\r\n\r\n") != std::string::npos) {
      complete = true;
      break;
    }
  }
  Request req;
  if (complete && ParseRequestHead(data, &req)) {
    // The body is only what arrived alongside the head; no further bytes are read for it.
    const size_t bodyStart = data.find("\r\n\r\n") + 4;
    req.body = data.substr(bodyStart);
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the handler lookup, so requests answered with the default 404 also count
      // in Requests and RequestCount.
      requests_.push_back(req);
      auto it = handlers_.find(req.path);
      // The handler is copied under the lock and run without it, so a handler may block for long
      // and Handle may replace it meanwhile.
      if (it != handlers_.end()) handler = it->second;
    }
    Connection::Impl impl{this, conn.get(), &stopping_, &mutex_, &stopCv_};
    Connection c;
    c.impl_ = &impl;
    // Unregistered paths get a plain-text 404.
    if (!handler) handler = Respond(404, "not found\n", {"Content-Type: text/plain"});
    handler(req, c);
  }
  // Sends the TLS close notification before freeing the session.
  if (conn->ssl) {
    SSL_shutdown(conn->ssl);
    SSL_free(conn->ssl);
    conn->ssl = nullptr;
  }
  // done and close happen under the lock that Stop holds while shutting sockets down.
  std::lock_guard<std::mutex> lock(mutex_);
  conn->done = true;
  ::close(conn->fd);
}

// Content-Length comes from the body size, so "hi" gives "Content-Length: 2". A HEAD request gets
// the head alone.
Handler Respond(int status, std::string body, std::vector<std::string> headers) {
  return [status, body = std::move(body), headers = std::move(headers)](const Request& req, Connection& c) {
    std::vector<std::string> h = headers;
    h.push_back("Content-Length: " + std::to_string(body.size()));
    h.push_back("Connection: close");
    if (c.SendHead(status, h) && req.method != "HEAD") c.Send(body);
  };
}

Handler RespondChunked(int status, std::vector<std::string> pieces, std::vector<std::string> headers) {
  return [status, pieces = std::move(pieces), headers = std::move(headers)](const Request&, Connection& c) {
    std::vector<std::string> h = headers;
    h.push_back("Transfer-Encoding: chunked");
    h.push_back("Connection: close");
    if (!c.SendHead(status, h)) return;
    // Empty pieces are skipped because an empty SendChunk would send the last chunk and end the
    // body early.
    for (const std::string& p : pieces)
      if (!p.empty() && !c.SendChunk(p)) return;
    c.Send("0\r\n\r\n");
  };
}

// The body "moved\n" is six bytes, matching the Content-Length sent.
Handler Redirect(int status, std::string location) {
  return [status, location = std::move(location)](const Request&, Connection& c) {
    const std::string body = "moved\n";
    c.SendHead(status, {"Location: " + location, "Content-Length: " + std::to_string(body.size()), "Connection: close"});
    c.Send(body);
  };
}

Handler RespondWithRanges(std::string body, std::string contentType) {
  return [body = std::move(body), contentType = std::move(contentType)](const Request& req, Connection& c) {
    const std::string range = req.Header("Range");
    size_t start = 0;
    bool partial = false;
    // Only the start of "bytes=N-" is read; anything after the dash is ignored, and a non-numeric
    // start reads as 0. For a 10-byte body, "bytes=4-" gives 206 with Content-Length 6 and
    // "Content-Range: bytes 4-9/10". A start of 10 or more gives 416.
    if (range.rfind("bytes=", 0) == 0) {
      start = static_cast<size_t>(std::strtoull(range.c_str() + 6, nullptr, 10));
      partial = true;
    }
    if (partial && start >= body.size()) {
      c.SendHead(416, {"Content-Range: bytes */" + std::to_string(body.size()), "Content-Length: 0", "Connection: close"});
      return;
    }
    std::vector<std::string> h = {"Content-Type: " + contentType, "Accept-Ranges: bytes", "Connection: close",
                                  "Content-Length: " + std::to_string(body.size() - start)};
    if (partial)
      h.push_back("Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(body.size() - 1) + "/" +
                  std::to_string(body.size()));
    if (c.SendHead(partial ? 206 : 200, h) && req.method != "HEAD") c.Send(std::string_view(body).substr(start));
  };
}

Handler StallAfterHeaders(int stallMs, std::string firstPart, size_t announcedLength) {
  return [stallMs, firstPart = std::move(firstPart), announcedLength](const Request&, Connection& c) {
    if (!c.SendHead(200, {"Content-Type: application/octet-stream", "Content-Length: " + std::to_string(announcedLength),
                          "Connection: close"}))
      return;
    if (!firstPart.empty()) c.Send(firstPart);
    // When stallMs passes, or earlier on stop, the handler returns and Serve closes the connection
    // short of announcedLength.
    c.Wait(stallMs);
  };
}

// Captures the counters by reference. came is incremented once the head send is attempted, even if
// it failed, so came and left pair up per request.
Handler HoldUntilClientGoes(std::atomic<int>& came, std::atomic<int>& left, std::vector<std::string> headers) {
  return [&came, &left, headers = std::move(headers)](const Request&, Connection& c) {
    c.SendHead(200, headers);
    ++came;
    c.WaitForPeerClose(300000);
    ++left;
  };
}

Handler CloseMidBody(std::string sentPart, size_t announcedLength) {
  return [sentPart = std::move(sentPart), announcedLength](const Request&, Connection& c) {
    if (c.SendHead(200, {"Content-Type: application/octet-stream", "Content-Length: " + std::to_string(announcedLength),
                         "Connection: close"}))
      c.Send(sentPart);
  };
}

// No status line or headers, just these bytes.
Handler Garbage(std::string bytes) {
  return [bytes = std::move(bytes)](const Request&, Connection& c) { c.Send(bytes); };
}

// An ICY status line or HTTP/1.0, the configured headers, icy-metaint only when withMeta, then the
// empty line.
std::string IcyStreamHead(const IcyStreamOptions& o, bool withMeta) {
  std::string head = o.icyStatusLine ? "ICY 200 OK\r\n" : "HTTP/1.0 200 OK\r\n";
  for (const std::string& h : o.headers) head += h + "\r\n";
  if (withMeta) head += "icy-metaint: " + std::to_string(o.metaint) + "\r\n";
  return head + "\r\n";
}

Handler IcyStream(IcyStreamOptions o) {
  return [o = std::move(o)](const Request& req, Connection& c) {
    // Metadata needs the header value exactly "1" and a nonzero metaint.
    const bool withMeta = req.Header("Icy-MetaData") == "1" && o.metaint > 0;
    if (!c.Send(IcyStreamHead(o, withMeta))) return;
    const std::string body = withMeta ? BuildIcyBody(o.audio, o.metaint, o.metaTexts) : o.audio;
    // pieceBytes 0 sends the body in one write. With 4096, a 10000-byte body goes as 4096, 4096
    // and 1808. A failed write, or a pause cut short by stop, ends the stream.
    const size_t piece = o.pieceBytes ? o.pieceBytes : body.size();
    for (size_t pos = 0; pos < body.size(); pos += piece) {
      if (!c.Send(std::string_view(body).substr(pos, piece))) return;
      if (o.pauseMs > 0 && !c.Wait(o.pauseMs)) return;
    }
    if (o.holdOpenMs > 0) c.WaitForPeerClose(o.holdOpenMs);
  };
}

bool MakeSelfSignedCertificate(const std::string& dir, TestCertificate* out, const std::vector<std::string>& dnsNames) {
  TestCertificate cert{dir + "/cert.pem", dir + "/key.pem"};
  std::string names = "IP:127.0.0.1";
  for (const std::string& name : dnsNames) {
    // The names go on a shell command line.
    if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
                            std::string::npos)
      return false;
    names += ",DNS:" + name;
  }
  const std::string cmd =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
      " -addext subjectAltName=" +
      names + " -keyout '" + cert.keyFile + "' -out '" + cert.certFile + "' >/dev/null 2>&1";
  if (testenv::Run(cmd) != 0 || !testenv::Exists(cert.certFile) || !testenv::Exists(cert.keyFile)) return false;
  *out = cert;
  return true;
}

}  // namespace testhttp
