// A small HTTP/1.1 server on 127.0.0.1 for tests: per-path handlers that can
// answer well or badly (chunked or fixed bodies, ICY streams, redirects,
// stalls, cut connections, garbage), with optional TLS from a certificate the
// test makes itself. Each connection runs on a thread of its own and is
// closed after one request.
//
// Uses OpenSSL: a test that uses it adds `LIBS ssl crypto` to its tb_test.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testhttp {

struct Request {
  std::string method;
  std::string target;  // as sent: "/path?query"
  std::string path;    // without the query
  std::string query;   // without the "?"
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // First value of a header, any case; "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

class HttpServer;

// The handler's side of one connection.
class Connection {
 public:
  // Raw bytes; false once the peer has gone or the server stops.
  bool Send(std::string_view bytes);
  // "HTTP/1.1 <status> <reason>", the header lines, an empty line.
  bool SendHead(int status, const std::vector<std::string>& headers);
  // One piece of a chunked body; an empty piece sends the last chunk.
  bool SendChunk(std::string_view data);
  // Sleeps up to ms; returns early (false) when the server stops.
  bool Wait(int ms);
  bool Stopping() const;
  // Waits until the peer closes (or the server stops, or ms pass).
  void WaitForPeerClose(int ms);

 private:
  friend class HttpServer;
  struct Impl;
  Impl* impl_ = nullptr;
};

using Handler = std::function<void(const Request&, Connection&)>;

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();  // Stop()
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on 127.0.0.1 on a free port. False when that fails.
  bool Start();
  // The same with TLS (PEM certificate chain and key files).
  bool StartTls(const std::string& certFile, const std::string& keyFile);
  // Closes the listener and every open connection, wakes waiting handlers
  // and joins all threads.
  void Stop();

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" (https with TLS) followed by path.
  std::string Url(std::string_view path = "/") const;

  // Handler for an exact path (query ignored). Unknown paths get a 404.
  void Handle(const std::string& path, Handler handler);
  // Every request parsed so far, in arrival order.
  std::vector<Request> Requests() const;
  int RequestCount(const std::string& path) const;

 struct Conn;  // one accepted connection (internal)

 private:
  void AcceptLoop();
  void Serve(std::shared_ptr<Conn> conn);

  int listenFd_ = -1;
  int port_ = 0;
  void* sslCtx_ = nullptr;  // SSL_CTX*
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::condition_variable stopCv_;
  std::map<std::string, Handler> handlers_;
  std::vector<Request> requests_;
  std::vector<std::shared_ptr<Conn>> conns_;
  std::vector<std::thread> threads_;
};

// Ready-made handlers. Each answers with "Connection: close".
Handler Respond(int status, std::string body, std::vector<std::string> headers = {});
Handler RespondChunked(int status, std::vector<std::string> pieces, std::vector<std::string> headers = {});
Handler Redirect(int status, std::string location);
// Serves body with byte ranges ("Range: bytes=N-" gives 206), so seeking works.
Handler RespondWithRanges(std::string body, std::string contentType = "application/octet-stream");
// Headers (with a Content-Length of announcedLength) and firstPart, then no
// byte for stallMs (or until the server stops), then the connection closes.
Handler StallAfterHeaders(int stallMs, std::string firstPart = {}, size_t announcedLength = 1000);
// Headers announcing a long body, then nothing until the client goes: `came`
// counts each request as its head is out, `left` each client gone. Both must
// outlive the server's handlers (wait for left == came).
Handler HoldUntilClientGoes(std::atomic<int>& came, std::atomic<int>& left,
                            std::vector<std::string> headers = {"Content-Length: 100000"});
// Headers announcing announcedLength, then only sentPart, then close.
Handler CloseMidBody(std::string sentPart, size_t announcedLength);
// These bytes and nothing else, then close.
Handler Garbage(std::string bytes);

// An ICY radio stream. Metadata is interleaved only when the request asks
// with "Icy-MetaData: 1", as real servers do.
struct IcyStreamOptions {
  uint32_t metaint = 8192;
  std::string audio;                    // every audio byte, in order
  std::vector<std::string> metaTexts;   // text of block k; "" or past the end: length byte 0
  std::vector<std::string> headers = {"Content-Type: audio/mpeg", "icy-name: Test Radio", "icy-br: 128"};
  bool icyStatusLine = true;            // "ICY 200 OK" rather than "HTTP/1.0 200 OK"
  size_t pieceBytes = 4096;             // bytes per write
  int pauseMs = 0;                      // pause between writes (pacing a live stream)
  int holdOpenMs = 0;                   // after the body, keep the connection open this long
};
Handler IcyStream(IcyStreamOptions options);
// The status line and headers IcyStream answers with; metaint only when the
// client asked for metadata (withMeta).
std::string IcyStreamHead(const IcyStreamOptions& options, bool withMeta);

// One metadata block: the length byte and the text padded with NULs to a
// multiple of 16 (cut at 4080 bytes).
inline std::string IcyBlock(std::string_view text) {
  if (text.size() > 4080) text = text.substr(0, 4080);
  const size_t units = (text.size() + 15) / 16;
  std::string block(1, static_cast<char>(units));
  block += text;
  block.append(units * 16 - text.size(), '\0');
  return block;
}

// Audio with a block after every full run of metaint bytes (metaTexts[k]
// after run k; "" or past the end gives a zero-length block).
inline std::string BuildIcyBody(std::string_view audio, uint32_t metaint, const std::vector<std::string>& metaTexts) {
  if (metaint == 0) return std::string(audio);
  std::string body;
  size_t k = 0;
  for (size_t pos = 0; pos < audio.size(); pos += metaint, ++k) {
    const std::string_view run = audio.substr(pos, metaint);
    body += run;
    if (run.size() == metaint) body += IcyBlock(k < metaTexts.size() ? std::string_view(metaTexts[k]) : std::string_view());
  }
  return body;
}

// A self-signed certificate for 127.0.0.1 (it is its own CA), made with the
// openssl command line in dir. dnsNames adds host names it is valid for
// (letters, digits, dots and hyphens), so a test that routes a public name
// to 127.0.0.1 still has that name verified. False when that fails.
struct TestCertificate {
  std::string certFile;
  std::string keyFile;
};
bool MakeSelfSignedCertificate(const std::string& dir, TestCertificate* out,
                               const std::vector<std::string>& dnsNames = {});

}  // namespace testhttp
