/*
 * Exercises the HTTP fetch helpers against a local test server that records every request it gets:
 * HttpGetText for plain pages, HttpGetWithStatus for a FeedFetchDiagnostics report of status,
 * size, preview and errors, and HttpGetWithCredentials for Basic challenges. Each test starts its
 * own server and registers a handler per path. It then compares the text each call returns and
 * inspects the recorded requests to see what was sent. Paths with no handler get the server's 404
 * page, which the cases read back as ordinary text.
 */
#include "online/http_fetch.h"

#include <gtest/gtest.h>

#include "tests/support/http_server.h"

namespace {

using testhttp::HttpServer;

// Widens each byte to one wchar_t with no UTF-8 decoding; every URL passed through it here is
// ASCII, so that is enough.
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(HttpGetText, SendsAgentAndHeadersAndReturnsAnyPage) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  server.Handle("/json", testhttp::Respond(200, "{\"caf\xc3\xa9\":1}"));
  server.Handle("/cut", testhttp::CloseMidBody("partial", 1000));
  // The UTF-8 body comes back decoded: the two bytes of the accented letter become the single wide
  // character in the expected text.
  EXPECT_EQ(HttpGetText(W(server.Url("/json?name=x")), L"Accept: application/json\r\n"), L"{\"caf\u00e9\":1}");
  const testhttp::Request req = server.Requests().back();
  EXPECT_EQ(req.target, "/json?name=x");
  EXPECT_EQ(req.Header("User-Agent"), "Tallowbrine/1.0");
  std::vector<std::string> accepts;
  for (const auto& [name, value] : req.headers)
    if (name == "Accept") accepts.push_back(value);
  EXPECT_EQ(accepts, (std::vector<std::string>{"*/*", "application/json"}));

  // An error page is text like any other; a cut body keeps what came.
  EXPECT_EQ(HttpGetText(W(server.Url("/nothing-here"))), L"not found\n");
  // /cut announces 1000 bytes but closes after the 7 of "partial"; those 7 are returned rather
  // than nothing.
  EXPECT_EQ(HttpGetText(W(server.Url("/cut"))), L"partial");
  // The scheme is matched without regard to case here.
  std::string upper = server.Url("/json");
  upper.replace(0, 4, "HTTP");
  EXPECT_FALSE(HttpGetText(W(upper)).empty());
  // Only http and https are fetched; an ftp or file URL gives empty text.
  EXPECT_EQ(HttpGetText(L"ftp://127.0.0.1/x"), L"");
  EXPECT_EQ(HttpGetText(L"file:///etc/passwd"), L"");
}

TEST(HttpGetWithStatus, ReportsStatusSizeAndPreview) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  const std::string page = "<html>" + std::string(600, 'p') + "</html>";
  server.Handle("/feed", testhttp::Respond(404, page));
  FeedFetchDiagnostics d;
  // A 404 body is still returned as the result; the status goes only into the diagnostics.
  EXPECT_EQ(HttpGetWithStatus(W(server.Url("/feed")), &d), W(page));
  EXPECT_EQ(d.http_status, 404u);
  EXPECT_EQ(d.bytes_received, page.size());
  // The page is 6 + 600 + 7 = 613 characters, and the preview keeps the first 400 of them.
  EXPECT_EQ(d.preview, W(page.substr(0, 400)));
  EXPECT_EQ(d.error_code, 0u);
  // Unlike HttpGetText, this call adds no Accept header at all.
  EXPECT_FALSE(server.Requests().back().HasHeader("Accept"));
}

TEST(HttpGetWithStatus, BodyTexts) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  server.Handle("/nul", testhttp::Respond(200, std::string("before\0after", 12)));
  server.Handle("/empty", testhttp::Respond(200, ""));
  server.Handle("/cut-char", testhttp::Respond(200, "caf\xc3"));
  server.Handle("/", testhttp::Respond(200, "root"));
  struct Case {
    std::string path;
    std::wstring text;
    uint64_t bytes;
  };
  // /nul holds 12 bytes with a NUL after "before": the text ends at the NUL while bytes_received
  // counts all 12. /cut-char ends on a lone lead byte, which becomes U+FFFD, so 4 bytes give 4
  // characters.
  for (const Case& c : {Case{"/nul", L"before", 12}, Case{"/empty", L"", 0}, Case{"/cut-char", L"caf\uFFFD", 4}}) {
    FeedFetchDiagnostics d;
    EXPECT_EQ(HttpGetWithStatus(W(server.Url(c.path)), &d), c.text) << c.path;
    EXPECT_EQ(d.bytes_received, c.bytes) << c.path;
    EXPECT_EQ(d.http_status, 200u);
  }
  // A host without a path asks for "/"; a query goes along as written.
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  EXPECT_EQ(HttpGetWithStatus(W(base)), L"root");
  EXPECT_EQ(server.Requests().back().target, "/");
  HttpGetWithStatus(W(base + "/a/b?x=1&y=%20"));
  EXPECT_EQ(server.Requests().back().target, "/a/b?x=1&y=%20");
}

// A feed over the 64 MiB cap says so, with the bytes that really came: none
// when its announced size was refused at once, the cap's worth without one.
TEST(HttpGetWithStatus, AFeedOverTheCapNamesIt) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  const uint64_t cap = 64ull << 20;
  server.Handle("/announced", testhttp::CloseMidBody("<rss>", 70u << 20));
  const std::string mebibyte(1u << 20, 'x');
  server.Handle("/unannounced", testhttp::RespondChunked(200, std::vector<std::string>(65, mebibyte)));
  struct Case {
    const char* path;
    uint64_t bytes;
    std::wstring error;
  };
  // The cap is 64 << 20 = 67108864 bytes. 70 MiB is announced up front and refused before any body
  // byte is counted; the chunked answer is 65 MiB with no size, so reading stops at exactly the
  // cap.
  const Case cases[] = {
      {"/announced", 0, L"The answer is larger than the 64 MiB limit"},
      {"/unannounced", cap, L"The answer is larger than the 64 MiB limit"},
  };
  for (const Case& c : cases) {
    FeedFetchDiagnostics d;
    HttpGetWithStatus(W(server.Url(c.path)), &d);
    // Going over the cap is reported as a message under status 200, not as a network error code.
    EXPECT_EQ(d.http_status, 200u) << c.path;
    EXPECT_EQ(d.bytes_received, c.bytes) << c.path;
    EXPECT_EQ(d.error_message, c.error) << c.path;
    EXPECT_EQ(d.error_code, 0u) << c.path;
  }
}

TEST(HttpGetWithStatus, SchemeAndConnectionFailures) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  std::string upper = server.Url("/x");
  upper.replace(0, 4, "HTTP");
  // Here an upper-case scheme is refused, unlike HttpGetText above, and so are ftp and a URL with
  // no scheme at all.
  for (const std::string& url : {upper, std::string("ftp://127.0.0.1/x"), std::string("127.0.0.1/x")}) {
    FeedFetchDiagnostics d;
    EXPECT_EQ(HttpGetWithStatus(W(url), &d), L"") << url;
    EXPECT_EQ(d.error_message, L"Unsupported URL scheme (expected http:// or https://)");
    EXPECT_EQ(d.error_code, 0u);
    EXPECT_EQ(d.http_status, 0u);
  }
  // Refused URLs never reach the network: the server recorded no request.
  EXPECT_TRUE(server.Requests().empty());

  const std::string url = server.Url("/x");
  // With the server stopped the fetch cannot connect; the failure shows as the internet error code
  // and its formatted message, with no HTTP status.
  server.Stop();
  FeedFetchDiagnostics d;
  d.bytes_received = 5;  // not reached: keeps the caller's value
  EXPECT_EQ(HttpGetWithStatus(W(url), &d), L"");
  EXPECT_EQ(d.error_code, static_cast<uint32_t>(kInternetErrorCannotConnect));
  EXPECT_EQ(d.error_message, FormatInternetError(kInternetErrorCannotConnect));
  EXPECT_EQ(d.http_status, 0u);
  EXPECT_EQ(d.bytes_received, 5u);
}

TEST(HttpGetWithCredentials, AnswersTheChallenge) {
  HttpServer server;
  ASSERT_TRUE(server.Start());
  // Answers 401 with a Basic challenge unless the expected Authorization header is present.
  server.Handle("/private.xml", [](const testhttp::Request& req, testhttp::Connection& c) {
    // "listener:pa ss" in Basic form.
    if (req.Header("Authorization") == "Basic bGlzdGVuZXI6cGEgc3M=") {
      testhttp::Respond(200, "<rss/>")(req, c);
    } else {
      testhttp::Respond(401, "login", {"WWW-Authenticate: Basic realm=\"feeds\""})(req, c);
    }
  });
  FeedFetchDiagnostics d;
  EXPECT_EQ(HttpGetWithCredentials(W(server.Url("/private.xml")), L"listener", L"pa ss", &d), L"<rss/>");
  EXPECT_EQ(d.http_status, 200u);

  FeedFetchDiagnostics anonymous;
  // With empty credentials the challenge goes unanswered, and the 401 login page comes back as the
  // text.
  EXPECT_EQ(HttpGetWithCredentials(W(server.Url("/private.xml")), L"", L"", &anonymous), L"login");
  EXPECT_EQ(anonymous.http_status, 401u);
}

}  // namespace
