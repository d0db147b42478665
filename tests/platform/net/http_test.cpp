#include "platform/net/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/icy.h"
#include "tests/support/http_server.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

using testhttp::HttpServer;

net::HttpRequest Get(const std::string& url) {
  net::HttpRequest r;
  r.url = url;
  // Loopback servers here go quiet only when a test holds them on purpose.
  r.connectTimeoutMs = 60000;
  r.stallTimeoutMs = 60000;
  return r;
}

// A server answer that stops after its headers and `first` until the test
// opens the gate (at most the wait bound, then it closes). Shared with the
// handler, which may outlive the test's own variables until the server stops.
struct Quiet {
  testenv::Gate gate;
  std::atomic<bool> holding{false};
};

testhttp::Handler QuietAfter(std::string first, size_t announced, std::shared_ptr<Quiet> quiet) {
  return [first = std::move(first), announced, quiet](const testhttp::Request&, testhttp::Connection& c) {
    quiet->holding = true;
    if (c.SendHead(200, {"Content-Type: application/octet-stream", "Content-Length: " + std::to_string(announced),
                         "Connection: close"}) &&
        c.Send(first))
      testenv::WaitUntil([&] { return quiet->gate.IsOpen() || c.Stopping(); });
    quiet->holding = false;
  };
}

TEST(HttpClient, SendsAgentAndHeadersAndReadsTheAnswer) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  server.Handle("/page", testhttp::Respond(200, "hello body", {"Content-Type: text/plain", "X-Extra:  spaced "}));
  net::HttpRequest r = Get(server.Url("/page?q=1"));
  r.userAgent = "Tallowbrine/1.0";
  // The second line tries to smuggle a header of its own and is dropped.
  r.headers = {"Accept: */*", "X-Evil: a\r\nX-Injected: b", "Icy-MetaData: 1"};
  const net::HttpResponse got = net::HttpGet(r);
  ASSERT_TRUE(got.ok()) << got.result.detail;
  EXPECT_EQ(got.body, "hello body");
  EXPECT_EQ(got.result.head.status, 200);
  EXPECT_EQ(got.result.head.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(got.result.head.contentLength, 10);
  EXPECT_EQ(got.result.head.Header("x-extra"), "spaced");
  EXPECT_EQ(got.result.head.Header("Content-Type"), "text/plain");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/page?q=1");
  EXPECT_EQ(requests[0].Header("User-Agent"), "Tallowbrine/1.0");
  EXPECT_EQ(requests[0].Header("Accept"), "*/*");
  EXPECT_EQ(requests[0].Header("Icy-MetaData"), "1");
  EXPECT_FALSE(requests[0].HasHeader("X-Injected"));
  EXPECT_FALSE(requests[0].HasHeader("X-Evil"));
  // Audio bytes must arrive as sent: no compression is asked for.
  EXPECT_FALSE(requests[0].HasHeader("Accept-Encoding"));
}

TEST(HttpClient, StreamsChunkedBodyAfterTheHead) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  server.Handle("/chunked", testhttp::RespondChunked(200, {"one ", "two ", "three"}));
  std::string order;
  std::string body;
  net::HttpSink sink;
  sink.onHead = [&](const net::HttpHead& head) {
    order += "head;";
    EXPECT_EQ(head.contentLength, -1);
    EXPECT_EQ(head.Header("Transfer-Encoding"), "chunked");
    return true;
  };
  sink.onBody = [&](const char* d, size_t n) {
    if (order.find("body") == std::string::npos) order += "body;";
    body.append(d, n);
    return true;
  };
  const net::HttpResult res = net::HttpStream(Get(server.Url("/chunked")), sink);
  ASSERT_TRUE(res.ok()) << res.detail;
  EXPECT_EQ(order, "head;body;");
  EXPECT_EQ(body, "one two three");
  EXPECT_EQ(res.bodyBytes, 13u);
}

TEST(HttpClient, FollowsRedirectToAnotherLoopbackPort) {
  HttpServer first, second;
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  second.Handle("/final", testhttp::Respond(200, "arrived", {"icy-name: Second"}));
  first.Handle("/start", testhttp::Redirect(302, second.Url("/final")));
  net::HttpRequest r = Get(first.Url("/start"));
  r.userAgent = "agent/2";
  const net::HttpResponse got = net::HttpGet(r);
  ASSERT_TRUE(got.ok()) << got.result.detail;
  EXPECT_EQ(got.body, "arrived");
  EXPECT_EQ(got.result.head.redirects, 1);
  EXPECT_EQ(got.result.head.effectiveUrl, second.Url("/final"));
  // The head is the final answer's alone.
  EXPECT_EQ(got.result.head.Header("icy-name"), "Second");
  EXPECT_FALSE(got.result.head.HasHeader("Location"));
  ASSERT_EQ(second.Requests().size(), 1u);
  EXPECT_EQ(second.Requests()[0].Header("User-Agent"), "agent/2");
}

TEST(HttpClient, RefusesOtherSchemesAndEndlessRedirects) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  server.Handle("/to-file", testhttp::Redirect(302, "file:///etc/passwd"));
  server.Handle("/to-ftp", testhttp::Redirect(301, "ftp://127.0.0.1/x"));
  server.Handle("/loop", testhttp::Redirect(302, "/loop"));
  struct Case {
    std::string url;
    net::NetError want;
  };
  const std::vector<Case> cases = {
      {server.Url("/to-file"), net::NetError::RefusedRedirect},
      {server.Url("/to-ftp"), net::NetError::RefusedRedirect},
      {server.Url("/loop"), net::NetError::TooManyRedirects},
      {"file:///etc/passwd", net::NetError::UnsupportedScheme},
      {"ftp://127.0.0.1/", net::NetError::UnsupportedScheme},
      {"", net::NetError::BadUrl},
  };
  for (const Case& c : cases) {
    bool bodySeen = false;
    net::HttpSink sink;
    sink.onBody = [&](const char*, size_t) { return bodySeen = true; };
    const net::HttpResult res = net::HttpStream(Get(c.url), sink);
    EXPECT_EQ(res.error, c.want) << c.url << ": " << net::NetErrorName(res.error) << " " << res.detail;
    EXPECT_FALSE(bodySeen) << c.url;
  }
  // The first request and at most ten redirects.
  EXPECT_EQ(server.RequestCount("/loop"), 11);
}

TEST(HttpClient, NotFoundIsAStatusUnlessTheCallerFailsOnIt) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  net::HttpResponse page = net::HttpGet(Get(server.Url("/missing")));
  EXPECT_TRUE(page.ok());
  EXPECT_EQ(page.result.head.status, 404);
  EXPECT_EQ(page.body, "not found\n");

  net::HttpRequest strict = Get(server.Url("/missing"));
  strict.failOnHttpError = true;
  bool called = false;
  net::HttpSink sink;
  sink.onHead = [&](const net::HttpHead&) { return called = true; };
  sink.onBody = [&](const char*, size_t) { return called = true; };
  const net::HttpResult res = net::HttpStream(strict, sink);
  EXPECT_EQ(res.error, net::NetError::NotFound);
  EXPECT_EQ(res.head.status, 404);
  EXPECT_FALSE(called);
}

TEST(HttpClient, StallAfterHeadersTimesOut) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  auto quiet = std::make_shared<Quiet>();
  server.Handle("/stall", QuietAfter("first bytes", 100000, quiet));
  net::HttpRequest r = Get(server.Url("/stall"));
  // The stall clock runs from the connection on: time enough for a busy
  // machine to get the server's first bytes out, which the test cannot hold.
  r.stallTimeoutMs = 2000;
  std::string body;
  net::HttpSink sink;
  sink.onBody = [&](const char* d, size_t n) {
    body.append(d, n);
    return true;
  };
  const net::HttpResult res = net::HttpStream(r, sink);
  EXPECT_EQ(res.error, net::NetError::Timeout) << net::NetErrorName(res.error);
  EXPECT_EQ(body, "first bytes");
  EXPECT_EQ(res.head.status, 200);
  // Ended by the stall time-out while the server still held its answer.
  EXPECT_TRUE(quiet->holding);
  quiet->gate.Open();
}

TEST(HttpClient, BrokenAnswers) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  server.Handle("/cut", testhttp::CloseMidBody("only part", 1000));
  server.Handle("/garbage", testhttp::Garbage("\x01\x02 this is not http\r\n\r\nstill not"));
  server.Handle("/silent", testhttp::Garbage(""));

  net::HttpResponse cut = net::HttpGet(Get(server.Url("/cut")));
  EXPECT_EQ(cut.result.error, net::NetError::ConnectionClosed) << cut.result.detail;
  EXPECT_EQ(cut.body, "only part");
  EXPECT_EQ(cut.result.head.contentLength, 1000);

  EXPECT_EQ(net::HttpGet(Get(server.Url("/garbage"))).result.error, net::NetError::BadResponse);
  EXPECT_EQ(net::HttpGet(Get(server.Url("/silent"))).result.error, net::NetError::ConnectionClosed);

  // Nothing listens on a port of a server that has stopped.
  HttpServer gone;
  ASSERT_TRUE(gone.Start());
  const std::string url = gone.Url("/");
  gone.Stop();
  EXPECT_EQ(net::HttpGet(Get(url)).result.error, net::NetError::ConnectFailed);
}

TEST(HttpClient, ConnectTimeOut) {
  // A listener whose accept queue is full drops new SYNs, so a connect hangs
  // as it does towards a host that does not answer.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<pollfd> fillers;
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back({fd, POLLOUT, 0});
  }
  // The queue is full once a filler is connected (the others' SYNs are dropped).
  ASSERT_TRUE(testenv::WaitUntil(
      [&] { return ::poll(fillers.data(), fillers.size(), 0) > 0; }));

  net::HttpRequest r = Get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
  r.connectTimeoutMs = 300;
  // Without the time-out the kernel would give up after about two minutes,
  // a failure to connect rather than a time-out.
  const net::HttpResult res = net::HttpStream(r, {});
  EXPECT_EQ(res.error, net::NetError::Timeout) << net::NetErrorName(res.error) << " " << res.detail;
  for (const pollfd& p : fillers) ::close(p.fd);
  ::close(listener);
}

TEST(HttpClient, BodyCap) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  const std::string big(5000, 'b');
  server.Handle("/announced", testhttp::Respond(200, big));
  server.Handle("/chunked", testhttp::RespondChunked(200, {big.substr(0, 2500), big.substr(2500)}));
  for (const char* path : {"/announced", "/chunked"}) {
    net::HttpRequest r = Get(server.Url(path));
    r.maxBodyBytes = 4096;
    const net::HttpResponse got = net::HttpGet(r);
    EXPECT_EQ(got.result.error, net::NetError::TooLarge) << path;
    EXPECT_LE(got.body.size(), 4096u) << path;
    r.maxBodyBytes = 5000;  // a body of exactly the cap is whole
    EXPECT_EQ(net::HttpGet(r).body, big) << path;
  }
}

TEST(HttpClient, RangeRestartForSeeking) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  std::string file(3000, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7);
  server.Handle("/episode.mp3", testhttp::RespondWithRanges(file, "audio/mpeg"));
  server.Handle("/no-ranges", testhttp::Respond(200, file));

  net::HttpRequest r = Get(server.Url("/episode.mp3"));
  r.rangeStart = 1234;
  net::HttpResponse got = net::HttpGet(r);
  ASSERT_TRUE(got.ok()) << got.result.detail;
  EXPECT_EQ(got.result.head.status, 206);
  EXPECT_EQ(got.result.head.bodyOffset, 1234u);
  EXPECT_EQ(got.body, file.substr(1234));
  EXPECT_EQ(server.Requests().back().Header("Range"), "bytes=1234-");

  // A server without ranges sends it all from 0, and says so.
  r.url = server.Url("/no-ranges");
  got = net::HttpGet(r);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.result.head.bodyOffset, 0u);
  EXPECT_EQ(got.body, file);
}

TEST(HttpClient, CancellationFromAnotherThread) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  auto quiet = std::make_shared<Quiet>();
  server.Handle("/stall", QuietAfter("x", 100000, quiet));

  std::atomic<bool> cancel{false};
  std::atomic<bool> started{false};
  net::HttpRequest r = Get(server.Url("/stall"));
  r.stallTimeoutMs = 0;  // only the cancel flag can end it
  r.cancel = &cancel;
  net::HttpSink sink;
  sink.onBody = [&](const char*, size_t) { return started = true; };
  // Raised once the transfer is under way and the server has gone quiet.
  std::thread canceller([&] {
    testenv::WaitUntil([&] { return started.load(); });
    cancel = true;
  });
  const net::HttpResult res = net::HttpStream(r, sink);
  canceller.join();
  EXPECT_EQ(res.error, net::NetError::Cancelled);
  EXPECT_TRUE(quiet->holding);  // the cancel ended it, not the server
  quiet->gate.Open();

  // A sink that has seen enough stops the transfer too.
  net::HttpSink enough;
  enough.onBody = [](const char*, size_t) { return false; };
  EXPECT_EQ(net::HttpStream(Get(server.Url("/stall")), enough).error, net::NetError::Cancelled);
}

TEST(HttpClient, StreamThreadDeliversAndCancels) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  testhttp::IcyStreamOptions live;
  live.audio = std::string(20000, 'a');
  live.pieceBytes = 1000;
  live.holdOpenMs = 60000;  // a live stream never ends by itself
  server.Handle("/live", testhttp::IcyStream(live));

  std::atomic<size_t> received{0};
  std::atomic<bool> done{false};
  net::HttpSink sink;
  sink.onBody = [&](const char*, size_t n) {
    received += n;
    return true;
  };
  net::HttpStreamThread reader;
  net::HttpRequest r = Get(server.Url("/live"));
  r.maxBodyBytes = 0;
  reader.Start(r, sink, [&](const net::HttpResult&) { done = true; });
  EXPECT_TRUE(testenv::WaitUntil([&] { return received >= live.audio.size(); }));
  EXPECT_EQ(received.load(), live.audio.size());
  EXPECT_TRUE(reader.Running());
  reader.Cancel();
  EXPECT_EQ(reader.Wait().error, net::NetError::Cancelled);
  EXPECT_TRUE(done);
  EXPECT_FALSE(reader.Running());
}

TEST(HttpClient, IcyStreamHeadAndMetadata) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  testhttp::IcyStreamOptions o;
  o.metaint = 1000;
  for (int i = 0; i < 5000; ++i) o.audio += static_cast<char>(i % 251);
  o.metaTexts = {"StreamTitle='A - One';", "", "StreamTitle='A - One';", "StreamTitle='B - Two';"};
  o.pieceBytes = 333;
  server.Handle("/radio", testhttp::IcyStream(o));

  net::HttpRequest r = Get(server.Url("/radio"));
  r.headers = {"Icy-MetaData: 1"};
  std::vector<std::string> titles;
  std::unique_ptr<net::IcyDeinterleaver> icy;
  std::string audio;
  std::string headerList;
  net::HttpSink sink;
  sink.onHead = [&](const net::HttpHead& head) {
    icy = std::make_unique<net::IcyDeinterleaver>(net::IcyMetaint(head), [&](const std::string& t) { titles.push_back(t); });
    headerList = net::HeaderListBlock(head);
    EXPECT_TRUE(net::IsIcyResponse(head));
    return true;
  };
  sink.onBody = [&](const char* d, size_t n) {
    icy->Feed(std::string_view(d, n), audio);
    return true;
  };
  const net::HttpResult res = net::HttpStream(r, sink);
  ASSERT_TRUE(res.ok()) << res.detail;
  EXPECT_EQ(res.head.status, 200);
  EXPECT_EQ(res.head.statusLine, "ICY 200 OK");
  EXPECT_EQ(res.head.Header("icy-br"), "128");
  EXPECT_EQ(headerList.rfind("ICY 200 OK\0", 0, 11), 0u);
  EXPECT_NE(headerList.find(std::string("icy-name: Test Radio\0", 21)), std::string::npos);
  EXPECT_EQ(audio, o.audio);
  EXPECT_EQ(titles, (std::vector<std::string>{"StreamTitle='A - One';", "StreamTitle='A - One';", "StreamTitle='B - Two';"}));
  EXPECT_EQ(icy->MetaText(), "StreamTitle='B - Two';");
}

TEST(HttpClient, HttpsVerifiesTheCertificate) {
  testhttp::TestCertificate cert;
  ASSERT_TRUE(testhttp::MakeSelfSignedCertificate(testenv::MakeTempDir("tls"), &cert));
  HttpServer server;
  ASSERT_TRUE(server.StartTls(cert.certFile, cert.keyFile));
  server.Handle("/secure", testhttp::Respond(200, "secret page"));

  const net::HttpResponse refused = net::HttpGet(Get(server.Url("/secure")));
  EXPECT_EQ(refused.result.error, net::NetError::Ssl) << refused.result.detail;
  EXPECT_TRUE(refused.body.empty());

  net::HttpRequest r = Get(server.Url("/secure"));
  r.caFile = cert.certFile;
  const net::HttpResponse accepted = net::HttpGet(r);
  ASSERT_TRUE(accepted.ok()) << accepted.result.detail;
  EXPECT_EQ(accepted.body, "secret page");

  // The process-wide test CA serves requests built elsewhere (the audio layer's).
  net::SetTestCaFile(cert.certFile);
  EXPECT_TRUE(net::HttpGet(Get(server.Url("/secure"))).ok());
  net::SetTestCaFile("");
  EXPECT_EQ(net::HttpGet(Get(server.Url("/secure"))).result.error, net::NetError::Ssl);

  // The name must match too: "localhost" is not in the certificate.
  r.url = "https://localhost:" + std::to_string(server.Port()) + "/secure";
  EXPECT_EQ(net::HttpGet(r).result.error, net::NetError::Ssl);
}

// Sends every https:// host on port 443 to a loopback server for one test.
// The names used with it end in ".invalid", which no resolver answers: were
// the routing ever lost, a request fails to resolve instead of going out.
class RouteHttpsTo {
 public:
  explicit RouteHttpsTo(int port) { net::SetTestConnectTo({":443:127.0.0.1:" + std::to_string(port)}); }
  ~RouteHttpsTo() { net::SetTestConnectTo({}); }
};

TEST(HttpClient, ConnectToSeamKeepsTheNameThatTlsVerifies) {
  testhttp::TestCertificate cert;
  ASSERT_TRUE(testhttp::MakeSelfSignedCertificate(testenv::MakeTempDir("tls"), &cert, {"releases.example.invalid"}));
  HttpServer server;
  ASSERT_TRUE(server.StartTls(cert.certFile, cert.keyFile));
  server.Handle("/x", testhttp::Respond(200, "release feed"));
  RouteHttpsTo route(server.Port());

  net::HttpRequest r = Get("https://releases.example.invalid/x");
  r.caFile = cert.certFile;
  const net::HttpResponse got = net::HttpGet(r);
  ASSERT_TRUE(got.ok()) << net::NetErrorName(got.result.error) << " " << got.result.detail;
  EXPECT_EQ(got.body, "release feed");
  EXPECT_EQ(got.result.head.effectiveUrl, "https://releases.example.invalid/x");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("Host"), "releases.example.invalid");

  // Routed to the same server, a name the certificate does not carry is
  // refused, and so is the right name without the test CA.
  r.url = "https://mirror.example.invalid/x";
  EXPECT_EQ(net::HttpGet(r).result.error, net::NetError::Ssl);
  EXPECT_EQ(net::HttpGet(Get("https://releases.example.invalid/x")).result.error, net::NetError::Ssl);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HttpClient, HttpsOnlyRedirectsRefuseAPlainHttpHop) {
  testhttp::TestCertificate cert;
  ASSERT_TRUE(testhttp::MakeSelfSignedCertificate(testenv::MakeTempDir("tls"), &cert,
                                                  {"releases.example.invalid", "objects.example.invalid"}));
  HttpServer tls, plain;
  ASSERT_TRUE(tls.StartTls(cert.certFile, cert.keyFile));
  ASSERT_TRUE(plain.Start());
  RouteHttpsTo route(tls.Port());
  tls.Handle("/asset", testhttp::Respond(200, "over tls"));
  tls.Handle("/to-https", testhttp::Redirect(302, "https://objects.example.invalid/asset"));
  tls.Handle("/to-http", testhttp::Redirect(302, plain.Url("/asset")));
  tls.Handle("/to-http-same-host", testhttp::Redirect(301, "http://objects.example.invalid:" +
                                                              std::to_string(plain.Port()) + "/asset"));
  plain.Handle("/asset", testhttp::Respond(200, "in the clear"));
  plain.Handle("/up", testhttp::Redirect(307, "https://objects.example.invalid/asset"));

  struct Case {
    std::string url;
    bool httpsOnly;
    net::NetError want;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"https://releases.example.invalid/to-https", true, net::NetError::None, "over tls"},
      {"https://releases.example.invalid/to-http", true, net::NetError::RefusedRedirect, ""},
      {"https://releases.example.invalid/to-http-same-host", true, net::NetError::RefusedRedirect, ""},
      // The rule is about where a redirect leads, not where the caller starts.
      {plain.Url("/up"), true, net::NetError::None, "over tls"},
      // Without the option the same plain hop is followed.
      {"https://releases.example.invalid/to-http", false, net::NetError::None, "in the clear"},
  };
  for (const Case& c : cases) {
    net::HttpRequest r = Get(c.url);
    r.caFile = cert.certFile;
    r.httpsRedirectsOnly = c.httpsOnly;
    const int plainBefore = plain.RequestCount("/asset");
    const net::HttpResponse got = net::HttpGet(r);
    EXPECT_EQ(got.result.error, c.want) << c.url << ": " << net::NetErrorName(got.result.error) << " "
                                        << got.result.detail;
    EXPECT_EQ(got.body, c.body) << c.url;
    // A refused hop sends nothing to the plain server.
    if (c.want == net::NetError::RefusedRedirect) {
      EXPECT_EQ(plain.RequestCount("/asset"), plainBefore) << c.url;
    }
  }
}

TEST(HttpClient, CredentialsInUrlAreUsedButNeverReported) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  server.Handle("/feed", testhttp::Respond(200, "feed"));
  std::string url = server.Url("/feed");
  url.insert(url.find("127.0.0.1"), "listener:s3cret@");
  const net::HttpResponse got = net::HttpGet(Get(url));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(server.Requests().back().Header("Authorization"), "Basic bGlzdGVuZXI6czNjcmV0");
  EXPECT_EQ(net::UrlForDisplay(url), server.Url("/feed"));

  // A failure's text names no credentials.
  server.Stop();
  const net::HttpResponse failed = net::HttpGet(Get(url));
  EXPECT_EQ(failed.result.error, net::NetError::ConnectFailed);
  EXPECT_EQ(failed.result.detail.find("s3cret"), std::string::npos) << failed.result.detail;
}

TEST(HttpClient, EnvironmentProxyOnlyWhenAsked) {
  HttpServer target, proxy;
  ASSERT_TRUE(target.Start());
  ASSERT_TRUE(proxy.Start());
  target.Handle("/direct", testhttp::Respond(200, "from target"));
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
  testenv::ScopedEnv env("http_proxy", proxyUrl.c_str());
  testenv::ScopedEnv noProxy("no_proxy", "");
  testenv::ScopedEnv noProxyUpper("NO_PROXY", "");

  net::HttpRequest r = Get(target.Url("/direct"));
  EXPECT_EQ(net::HttpGet(r).body, "from target");
  EXPECT_EQ(proxy.Requests().size(), 0u);

  r.useEnvironmentProxy = true;
  net::HttpGet(r);  // the proxy answers 404 for the absolute target it does not know
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0].target, target.Url("/direct"));
}

// libcurl is opened at the first request. When it cannot be, requests made
// at once from several threads each end with an error naming the reason and
// reach no server; once the library can be found again, requests work.
TEST(HttpClient, AMissingCurlLibraryFailsEachRequest) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  server.Handle("/page", testhttp::Respond(200, "hello body"));
  struct RealLibraryAfter {
    ~RealLibraryAfter() { net::SetTestCurlLibraryName(""); }
  } restore;
  net::SetTestCurlLibraryName("libtallowbrine-no-such-curl.so.4");

  constexpr int kThreads = 4;
  std::vector<net::HttpResponse> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&got, i, url = server.Url("/page")] { got[i] = net::HttpGet(Get(url)); });
  for (std::thread& thread : threads) thread.join();
  for (const net::HttpResponse& one : got) {
    EXPECT_EQ(one.result.error, net::NetError::Other);
    EXPECT_NE(one.result.detail.find("libtallowbrine-no-such-curl.so.4"), std::string::npos) << one.result.detail;
    EXPECT_EQ(one.body, "");
  }
  // The audio layer's reader reports it through its callback too.
  net::HttpStreamThread reader;
  std::atomic<bool> called{false};
  reader.Start(Get(server.Url("/page")), {}, [&called](const net::HttpResult& r) {
    called = r.error == net::NetError::Other;
  });
  EXPECT_EQ(reader.Wait().error, net::NetError::Other);
  EXPECT_TRUE(called);
  EXPECT_EQ(server.RequestCount("/page"), 0);

  net::SetTestCurlLibraryName("");
  threads.clear();
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&got, i, url = server.Url("/page")] { got[i] = net::HttpGet(Get(url)); });
  for (std::thread& thread : threads) thread.join();
  for (const net::HttpResponse& one : got) {
    ASSERT_TRUE(one.ok()) << one.result.detail;
    EXPECT_EQ(one.body, "hello body");
  }
  EXPECT_EQ(server.RequestCount("/page"), kThreads);
}

}  // namespace
