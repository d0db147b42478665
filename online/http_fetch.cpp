#include "online/http_fetch.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "platform/net/http.h"

namespace {

constexpr size_t kPreviewBytes = 400;
// Directory listings, playlists, feeds and small JSON documents.
constexpr uint64_t kMaxPageBytes = 64ull << 20;
// Directory answers and stream playlists (HttpGetText).
constexpr size_t kMaxTextPageBytes = 1u << 20;

uint32_t ErrorCodeFor(net::NetError error) {
  switch (error) {
    case net::NetError::None: return 0;
    case net::NetError::BadUrl: return kInternetErrorInvalidUrl;
    case net::NetError::UnsupportedScheme: return kInternetErrorUnrecognizedScheme;
    case net::NetError::RefusedRedirect:
    case net::NetError::TooManyRedirects: return kInternetErrorRedirectFailed;
    case net::NetError::ResolveFailed: return kInternetErrorNameNotResolved;
    case net::NetError::ConnectFailed: return kInternetErrorCannotConnect;
    case net::NetError::Timeout: return kInternetErrorTimeout;
    case net::NetError::Ssl: return kInternetErrorSecureFailure;
    case net::NetError::TooLarge: return kErrorNotEnoughMemory;
    case net::NetError::Cancelled: return kInternetErrorOperationCancelled;
    case net::NetError::ConnectionClosed: return kInternetErrorConnectionAborted;
    case net::NetError::BadResponse: return kInternetErrorInvalidServerResponse;
    case net::NetError::NotFound:
    case net::NetError::HttpStatus:
    case net::NetError::Other: return kInternetErrorInternal;
  }
  return kInternetErrorInternal;
}

// Text of the body up to its first NUL.
std::wstring DecodeBody(std::string_view body) {
  const size_t nul = body.find('\0');
  return Utf8ToWide(nul == std::string_view::npos ? body : body.substr(0, nul));
}

net::HttpRequest BaseRequest(const std::wstring& url) {
  net::HttpRequest r;
  r.url = WideToUtf8(url);
  r.userAgent = kHttpAgent;
  r.connectTimeoutMs = 30000;
  r.stallTimeoutMs = 30000;
  r.maxBodyBytes = kMaxPageBytes;
  // Like the system's preconfigured settings: a proxy the user set up for
  // the desktop is used for these pages.
  r.useEnvironmentProxy = true;
  return r;
}

// Audio or video itself, not a page of text. Playlists are served under
// audio types too (audio/x-scpls, audio/x-mpegurl, audio/mpegurl): those
// are what the stream resolution reads, so they stay text.
bool IsMediaAnswer(const std::string& contentType) {
  if (!StartsWithNoCase(contentType, "audio/") && !StartsWithNoCase(contentType, "video/")) return false;
  const std::string lower = AsciiLower(contentType.substr(0, contentType.find(';')));
  return lower.find("mpegurl") == std::string::npos && lower.find("scpls") == std::string::npos;
}

// The answer arrived when a status line came; a failure after that (a cut or
// stalled body) keeps what was read, as a failing read did.
bool AnswerArrived(const net::HttpResponse& r) { return r.result.head.status != 0; }

std::wstring FetchWithStatus(const std::wstring& url, const std::string& user, const std::string& password,
                             FeedFetchDiagnostics* diagnostics, long limitMs = 0) {
  const std::string utf8 = WideToUtf8(url);
  // Exact lower-case schemes only: "HTTPS://" is refused here.
  if (utf8.rfind("https://", 0) != 0 && utf8.rfind("http://", 0) != 0) {
    if (diagnostics) diagnostics->error_message = L"Unsupported URL scheme (expected http:// or https://)";
    return {};
  }
  net::HttpRequest r = BaseRequest(url);
  if (limitMs > 0) {
    r.connectTimeoutMs = std::min(r.connectTimeoutMs, limitMs);
    r.stallTimeoutMs = std::min(r.stallTimeoutMs, limitMs);
    r.totalTimeoutMs = limitMs;
  }
  r.user = user;
  r.password = password;
  r.headers = {"Accept:"};  // no Accept line on these requests
  const net::HttpResponse got = net::HttpGet(r);
  if (!AnswerArrived(got)) {
    if (diagnostics) {
      diagnostics->error_code = ErrorCodeFor(got.result.error);
      diagnostics->error_message = FormatInternetError(diagnostics->error_code);
    }
    return {};
  }
  if (diagnostics) {
    diagnostics->http_status = static_cast<uint32_t>(got.result.head.status);
    diagnostics->bytes_received = got.result.bodyBytes;
    diagnostics->preview = Utf8ToWide(std::string_view(got.body).substr(0, kPreviewBytes));
    // Named as such: the bytes received alone (none when the announced size
    // was refused at once) would not say why the feed failed.
    if (got.result.error == net::NetError::TooLarge)
      diagnostics->error_message = L"The answer is larger than the " + std::to_wstring(kMaxPageBytes >> 20) + L" MiB limit";
  }
  return DecodeBody(got.body);
}

}  // namespace

std::wstring HttpGetText(const std::wstring& url, const std::wstring& extraHeaders) {
  net::HttpRequest r = BaseRequest(url);
  r.headers.push_back("Accept: */*");
  const std::string extra = WideToUtf8(extraHeaders);
  size_t pos = 0;
  while (pos < extra.size()) {
    size_t end = extra.find("\r\n", pos);
    if (end == std::string::npos) end = extra.size();
    if (end > pos) r.headers.push_back(extra.substr(pos, end - pos));
    pos = end + 2;
  }
  // Directory answers and stream playlists are small. A "playlist" URL that
  // is the stream itself would otherwise hold the calling thread (the UI's)
  // while megabytes of audio arrive: such an answer is nothing to read.
  std::string body;
  bool refused = false;
  net::HttpSink sink;
  sink.onHead = [&refused](const net::HttpHead& head) {
    refused = IsMediaAnswer(head.Header("Content-Type"));
    return !refused;
  };
  sink.onBody = [&body, &refused](const char* data, size_t size) {
    if (body.size() + size > kMaxTextPageBytes) {
      refused = true;
      return false;
    }
    body.append(data, size);
    return true;
  };
  const net::HttpResult result = net::HttpStream(r, sink);
  if (refused || result.head.status == 0) return {};
  return DecodeBody(body);
}

std::wstring HttpGetWithStatus(const std::wstring& url, FeedFetchDiagnostics* diagnostics) {
  return FetchWithStatus(url, {}, {}, diagnostics);
}

std::wstring HttpGetWithin(const std::wstring& url, long limitMs) { return FetchWithStatus(url, {}, {}, nullptr, limitMs); }

std::wstring HttpGetWithCredentials(const std::wstring& url, const std::wstring& user, const std::wstring& password,
                                    FeedFetchDiagnostics* diagnostics) {
  return FetchWithStatus(url, WideToUtf8(user), WideToUtf8(password), diagnostics);
}

std::wstring FormatInternetError(uint32_t code) {
  switch (code) {
    case kErrorNotEnoughMemory: return L"Not enough memory resources are available to process this command";
    case kInternetErrorTimeout: return L"The operation timed out";
    case kInternetErrorInternal: return L"An internal error occurred";
    case kInternetErrorInvalidUrl: return L"The URL is invalid";
    case kInternetErrorUnrecognizedScheme: return L"The URL does not use a recognized protocol";
    case kInternetErrorNameNotResolved: return L"The server name or address could not be resolved";
    case kInternetErrorOperationCancelled: return L"The operation was canceled";
    case kInternetErrorCannotConnect: return L"A connection with the server could not be established";
    case kInternetErrorConnectionAborted: return L"The connection with the server was terminated abnormally";
    case kInternetErrorInvalidServerResponse: return L"The server returned an invalid or unrecognized response";
    case kInternetErrorRedirectFailed: return L"The HTTP redirect request failed";
    case kInternetErrorSecureFailure: return L"A security error occurred";
    default: return {};
  }
}

namespace {

std::wstring EncodeUtf8Bytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::wstring out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<wchar_t>(c);
    } else if (c == ' ') {
      out += L'+';
    } else {
      out += L'%';
      out += static_cast<wchar_t>(kHex[c >> 4]);
      out += static_cast<wchar_t>(kHex[c & 15]);
    }
  }
  return out;
}

// A text that came from UTF-16 may hold a surrogate pair as two units; it is
// one character. An unpaired surrogate becomes U+FFFD (WideToUtf8 does that).
std::wstring JoinSurrogatePairs(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = static_cast<char32_t>(text[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      const char32_t d = static_cast<char32_t>(text[i + 1]);
      if (d >= 0xDC00 && d <= 0xDFFF) {
        out += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00));
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::wstring UrlEncodeForm(const std::wstring& text) { return EncodeUtf8Bytes(WideToUtf8(JoinSurrogatePairs(text))); }

std::wstring UrlEncodeQuery(const std::wstring& text) { return UrlEncodeForm(text); }
