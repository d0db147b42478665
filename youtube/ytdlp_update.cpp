/*
 * Keeps a private yt-dlp copy current. UpdateYtdlpCopy reads the latest release tag and compares
 * it with the tag stored in the settings file. It then fetches that tag's SHA2-256SUMS and this
 * machine's asset into "<copy>.new", checks the file's SHA-256, and makes it executable and
 * renames it over the copy. HttpsGetString does the two small text fetches, while
 * DownloadFileHttps streams the binary and follows redirects itself through NextHop, rebuilding
 * each hop as an https URL with a checked host and path. StartYtdlpUpdateThread runs one check on
 * a detached thread and only logs the outcome.
 */
#include "youtube/ytdlp_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/build_version.h"
#include "base/fd_io.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "core/program_folder.h"
#include "core/settings.h"
#include "platform/crypto/protect.h"
#include "platform/desktop/profile.h"
#include "platform/net/hosts.h"
#include "platform/net/http.h"
#include "youtube/ytdlp.h"

namespace {

constexpr const char* kUserAgent = TB_HTTP_AGENT;
// Length limits NextHop puts on a redirect's host and on its path plus query.
constexpr size_t kMaxHost = 256;
constexpr size_t kMaxPath = 2048;

bool IsTagChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// The tag becomes part of a download path and the stored YtdlpVersion, so only letters, digits,
// '.', '_' and '-' pass: "v1.2" is accepted, while "../x" fails on '/'.
bool IsUsableTag(const std::string& tag) {
  if (tag.empty() || tag.size() > 63) return false;  // YtdlpVersion holds 63 characters
  for (const char c : tag)
    if (!IsTagChar(c)) return false;
  return true;
}

bool IsHostChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// "https://host[:port]/path" -> host; empty when it is not such a URL.
std::string HostOf(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const size_t start = scheme + 3;
  const size_t end = url.find_first_of(":/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The next request of a redirect: https on 443 of the host the Location
// names (the current one for a relative Location), with its path and query.
std::string NextHop(const std::string& current, std::string location) {
  while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) location.pop_back();
  std::string host;
  std::string rest;
  // A Location starting with a single '/' keeps the current host. A "//host/x" form falls through,
  // matches neither scheme, and yields empty.
  if (location.rfind("/", 0) == 0 && location.rfind("//", 0) != 0) {
    host = HostOf(current);
    rest = location;
  } else {
    size_t start;
    if (location.rfind("https://", 0) == 0) {
      start = 8;
    } else if (location.rfind("http://", 0) == 0) {
      start = 7;
    } else {
      return {};
    }
    const size_t pathAt = location.find_first_of("/?#", start);
    std::string authority = location.substr(start, pathAt == std::string::npos ? std::string::npos : pathAt - start);
    // An authority with user information is refused outright.
    if (authority.find('@') != std::string::npos) return {};
    // Any port is dropped, so the next request always goes to https on the default port.
    host = authority.substr(0, authority.find(':'));
    rest = pathAt == std::string::npos ? "/" : location.substr(pathAt);
  }
  // The fragment is cut. A bare "?a=1" after the host then becomes "/?a=1" on the next line.
  rest = rest.substr(0, rest.find('#'));
  if (rest.empty() || rest.front() != '/') rest.insert(0, "/");
  if (host.empty() || host.size() > kMaxHost || rest.size() > kMaxPath) return {};
  for (const char c : host)
    if (!IsHostChar(c)) return {};
  // Spaces, control bytes and non-ASCII bytes in the path or query end the redirect.
  for (const unsigned char c : rest)
    if (c <= ' ' || c >= 0x7f) return {};
  return "https://" + host + rest;
}

// Two empty strings compare unequal, so an empty digest from a failed hash never matches. Only
// 'A'-'F' are folded, which is all hex needs.
bool HexEqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'F') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'F') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool MakeExecutable(const std::string& path) {
  // O_NOFOLLOW makes a symlink at the path fail instead of changing its target. fchmod then acts
  // on the opened file itself.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fchmod(fd, 0755) == 0;
  close(fd);
  return ok;
}

std::string ReleasePath(const std::string& tag, const std::string& file) {
  return "/yt-dlp/yt-dlp/releases/download/" + tag + "/" + file;
}

}  // namespace

const char* YtdlpUpdateOutcomeName(YtdlpUpdateOutcome outcome) {
  switch (outcome) {
    case YtdlpUpdateOutcome::NoAsset: return "no-asset";
    case YtdlpUpdateOutcome::NoAnswer: return "no-answer";
    case YtdlpUpdateOutcome::NoTag: return "no-tag";
    case YtdlpUpdateOutcome::BadTag: return "bad-tag";
    case YtdlpUpdateOutcome::UpToDate: return "up-to-date";
    case YtdlpUpdateOutcome::NoDigest: return "no-digest";
    case YtdlpUpdateOutcome::DownloadFailed: return "download-failed";
    case YtdlpUpdateOutcome::DigestMismatch: return "digest-mismatch";
    case YtdlpUpdateOutcome::InstallFailed: return "install-failed";
    case YtdlpUpdateOutcome::Installed: return "installed";
  }
  return "?";
}

std::string ExtractJsonString(std::string_view json, std::string_view key) {
  const json::Document doc = json::Parse(json);
  return std::string(doc.root()[key].String());
}

// A line is considered only when its first blank sits exactly at column 64, the length of a hex
// SHA-256. Example: "<64 hex>  *yt-dlp_linux" returns those 64 characters lower-cased for the
// asset "yt-dlp_linux".
std::string FindAssetDigest(std::string_view sums, std::string_view asset) {
  while (!sums.empty()) {
    const size_t lf = sums.find('\n');
    std::string_view line = sums.substr(0, lf);
    // A last line without a newline is still examined.
    sums = lf == std::string_view::npos ? std::string_view() : sums.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t gap = line.find_first_of(" \t");
    if (gap != 64) continue;
    std::string_view name = line.substr(gap);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    if (!name.empty() && name.front() == '*') name.remove_prefix(1);  // sha256sum's binary mark
    if (name != asset) continue;
    std::string digest(line.substr(0, 64));
    for (char& c : digest) {
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
      // A matching line with a non-hex character ends the search with empty rather than trying
      // later lines.
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
    }
    return digest;
  }
  return {};
}

bool HttpsGetString(const std::string& url, std::string& body) {
  body.clear();
  if (url.rfind("https://", 0) != 0) return false;
  net::HttpRequest request;
  request.url = url;
  request.userAgent = kUserAgent;
  request.httpsRedirectsOnly = true;
  request.connectTimeoutMs = 60000;
  // The 8 MiB cap covers both the release answer and the checksum list.
  request.maxBodyBytes = 8u << 20;
  net::HttpResponse response = net::HttpGet(request);
  if (!response.ok()) return false;
  body = std::move(response.body);
  return !body.empty();
}

bool DownloadFileHttps(const std::string& url, const std::string& newFile, int redirectsLeft) {
  std::string current = url;
  for (;;) {
    // Each hop lowers redirectsLeft, and a negative count stops the loop. With 3, at most four
    // requests are made, and a fourth redirect returns false.
    if (redirectsLeft < 0 || current.rfind("https://", 0) != 0) return false;
    net::HttpRequest request;
    request.url = current;
    request.userAgent = kUserAgent;
    // Redirects are not left to the HTTP layer, so every hop passes through NextHop's checks.
    request.followRedirects = false;
    request.connectTimeoutMs = 60000;
    request.maxBodyBytes = 1ull << 30;
    long status = 0;
    std::string location;
    int fd = -1;
    bool writeFailed = false;
    net::HttpSink sink;
    sink.onHead = [&](const net::HttpHead& head) {
      status = head.status;
      if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        location = head.Header("Location");
        // Returning false ends the transfer before any body arrives. The saved Location is handled
        // after HttpStream returns.
        return false;
      }
      // Any other status creates no file, so fd stays -1 and location empty, and the call fails
      // below.
      if (status != 200) return false;
      // A stale file of an earlier run goes first; O_EXCL and O_NOFOLLOW then
      // make sure we write a file of our own, not through a link.
      unlink(newFile.c_str());
      fd = open(newFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      return fd >= 0;
    };
    sink.onBody = [&](const char* data, size_t size) {
      if (!WriteAllToFd(fd, data, size)) {
        writeFailed = true;
        return false;
      }
      return true;
    };
    const net::HttpResult result = net::HttpStream(request, sink);
    if (fd >= 0) {
      // With a known Content-Length, the byte count must equal it. A negative length, meaning none
      // was sent, accepts any completed stream.
      const bool whole = result.ok() && !writeFailed && status == 200 &&
                         (result.head.contentLength < 0 ||
                          result.bodyBytes == static_cast<uint64_t>(result.head.contentLength));
      // The data reaches disk before the caller hashes and renames the file.
      const bool synced = whole && fsync(fd) == 0;
      const bool closed = close(fd) == 0;
      if (whole && synced && closed) return true;
      unlink(newFile.c_str());
      return false;
    }
    // No file was opened and no redirect came, so the server refused or the open failed.
    if (location.empty()) return false;
    current = NextHop(current, location);
    if (current.empty()) return false;
    --redirectsLeft;
  }
}

// When neither architecture macro is defined, asset stays empty and UpdateYtdlpCopy returns
// NoAsset at once.
YtdlpUpdateTarget DefaultYtdlpUpdateTarget() {
  YtdlpUpdateTarget target;
#if defined(__x86_64__)
  target.asset = "yt-dlp_linux";
#elif defined(__aarch64__)
  target.asset = "yt-dlp_linux_aarch64";
#endif
  target.copyPath = WideToUtf8(GetLocalDataFolder()) + "/yt-dlp";
  target.iniPath = GetIniPath();
  return target;
}

YtdlpUpdateOutcome UpdateYtdlpCopy(const YtdlpUpdateTarget& target) {
  if (target.asset.empty()) return YtdlpUpdateOutcome::NoAsset;
  std::string answer;
  if (!HttpsGetString(net::ServiceUrl(net::Service::ReleaseApi, "/repos/yt-dlp/yt-dlp/releases/latest"), answer))
    return YtdlpUpdateOutcome::NoAnswer;
  const std::string tag = ExtractJsonString(answer, "tag_name");
  if (tag.empty()) return YtdlpUpdateOutcome::NoTag;
  if (!IsUsableTag(tag)) return YtdlpUpdateOutcome::BadTag;
  const std::string stored = profile::ReadString(target.iniPath, "YouTube", "YtdlpVersion", "", 64);
  // A matching stored tag alone is not enough: a copy that has gone missing is fetched again.
  if (stored == tag && IsYtdlpPresent(Utf8ToWide(target.copyPath))) return YtdlpUpdateOutcome::UpToDate;

  // Both by the tag just read: a release published in between must not
  // pair one release's file with another's digest.
  std::string sums;
  if (!HttpsGetString(net::ServiceUrl(net::Service::ReleaseDownload, ReleasePath(tag, "SHA2-256SUMS")), sums))
    return YtdlpUpdateOutcome::NoDigest;
  const std::string digest = FindAssetDigest(sums, target.asset);
  if (digest.empty()) return YtdlpUpdateOutcome::NoDigest;

  const std::string newFile = target.copyPath + ".new";
  // The asset may pass through up to three redirects, each one confined to https.
  if (!DownloadFileHttps(net::ServiceUrl(net::Service::ReleaseDownload, ReleasePath(tag, target.asset)), newFile, 3))
    return YtdlpUpdateOutcome::DownloadFailed;
  // Sha256File's result is compared to the listed digest; an empty result counts as a mismatch.
  if (!HexEqualNoCase(Sha256File(newFile), digest)) {
    unlink(newFile.c_str());
    return YtdlpUpdateOutcome::DigestMismatch;
  }
  // Executable only now that it is checked; one rename replaces the old copy
  // (also while it runs), so a failure keeps it whole.
  if (!MakeExecutable(newFile) || rename(newFile.c_str(), target.copyPath.c_str()) != 0) {
    unlink(newFile.c_str());
    return YtdlpUpdateOutcome::InstallFailed;
  }
  // The path and the stored tag change only after the rename has put the checked file in place.
  SetYtdlpPath(Utf8ToWide(target.copyPath));
  profile::WriteString(target.iniPath, "YouTube", "YtdlpVersion", tag);
  return YtdlpUpdateOutcome::Installed;
}

void StartYtdlpUpdateThread() {
  // The paths are taken here, on the user-interface thread that owns them.
  std::thread([target = DefaultYtdlpUpdateTarget()] {
    // The check waits 5 s before its first network request.
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    const YtdlpUpdateOutcome outcome = UpdateYtdlpCopy(target);
    // A background chore: its outcome is for the log, not the terminal.
    LogLine("YT", std::string("yt-dlp update: ") + YtdlpUpdateOutcomeName(outcome));
  }).detach();
}
