// Blocking fetchers for the pages of text the radio and podcast code reads
// (station directories, stream playlists, feeds, chapters files), and the
// encoders for values placed into a query string. All of them go through
// the one HTTP client of platform/net.
#pragma once

#include <cstdint>
#include <string>

#include "base/build_version.h"

// Every request of these fetchers, the download workers and the update code
// identifies itself with this agent.
inline constexpr const char* kHttpAgent = TB_HTTP_AGENT;

// How a feed request went; the caller zeroes it. A field that a step does
// not reach keeps the caller's value.
struct FeedFetchDiagnostics {
  uint32_t http_status = 0;
  uint32_t error_code = 0;  // WinINet-style code of the failure (FormatInternetError)
  std::wstring error_message;
  uint64_t bytes_received = 0;
  int32_t item_tags = 0;           // written by the feed reader
  int32_t episodes_extracted = 0;  // written by the feed reader
  std::wstring preview;            // the first 400 bytes of the body, decoded
};

// The body as text, whatever the HTTP status; empty on any failure, and for
// an audio/* or video/* answer or a body past 1 MiB (the request ends there).
// extra headers: lines each ended by CR LF ("Accept: application/json\r\n").
std::wstring HttpGetText(const std::wstring& url, const std::wstring& extraHeaders = L"");
// URL must begin with "http://" or "https://" exactly (lower case).
std::wstring HttpGetWithStatus(const std::wstring& url, FeedFetchDiagnostics* diagnostics = nullptr);
// As HttpGetWithStatus, the whole request (connect, answer, body) bounded by
// limitMs: a server that says nothing costs no more than that.
std::wstring HttpGetWithin(const std::wstring& url, long limitMs);
// As HttpGetWithStatus, answering the server's Basic or Digest challenge with
// the user and password when either is not empty.
std::wstring HttpGetWithCredentials(const std::wstring& url, const std::wstring& user, const std::wstring& password,
                                    FeedFetchDiagnostics* diagnostics = nullptr);

// Error codes the fetchers report (the WinINet numbers, so stored and logged
// diagnostics keep their meaning).
enum : uint32_t {
  kErrorNotEnoughMemory = 8,
  kInternetErrorTimeout = 12002,
  kInternetErrorInternal = 12004,
  kInternetErrorInvalidUrl = 12005,
  kInternetErrorUnrecognizedScheme = 12006,
  kInternetErrorNameNotResolved = 12007,
  kInternetErrorOperationCancelled = 12017,
  kInternetErrorCannotConnect = 12029,
  kInternetErrorConnectionAborted = 12030,
  kInternetErrorInvalidServerResponse = 12152,
  kInternetErrorRedirectFailed = 12156,
  kInternetErrorSecureFailure = 12175,
};

// The text of an error code, without a trailing period or line break; empty
// for 0 or a code without a text.
std::wstring FormatInternetError(uint32_t code);

// Query-string encoding: ASCII letters, digits and "-._~" kept, a blank
// becomes "+", every other UTF-8 byte "%XX" (upper-case hex). The two give
// the same result for every text.
std::wstring UrlEncodeForm(const std::wstring& text);
std::wstring UrlEncodeQuery(const std::wstring& text);
