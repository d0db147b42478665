// Keeps a private copy of yt-dlp in the local data folder current from the
// tool's release feed, in the background. Downloaded code is taken into use
// only after it has been checked: https only, the standalone build of this
// machine from the release just read, its SHA-256 from that release's own
// checksum file, made executable and put in place by one rename.
#pragma once

#include <string>
#include <string_view>

enum class YtdlpUpdateOutcome {
  NoAsset,         // no standalone build for this machine
  NoAnswer,        // the release feed did not answer
  NoTag,           // an answer without "tag_name" (a rate-limit message)
  BadTag,          // a tag that cannot name a download path
  UpToDate,        // the stored tag is the latest and the copy is there
  NoDigest,        // no checksum file, or no line for the asset
  DownloadFailed,  // the asset did not arrive whole
  DigestMismatch,
  InstallFailed,   // it could not be made executable or put in place
  Installed,
};
const char* YtdlpUpdateOutcomeName(YtdlpUpdateOutcome outcome);

struct YtdlpUpdateTarget {
  std::string asset;     // release asset name; empty ends the update at once
  std::string copyPath;  // the private copy
  std::string iniPath;   // where [YouTube] YtdlpVersion lives
};
// This machine's: "yt-dlp_linux" on x86-64, "yt-dlp_linux_aarch64" on
// aarch64, else none; the copy "<local data>/yt-dlp"; the settings file.
YtdlpUpdateTarget DefaultYtdlpUpdateTarget();

// One check, on the calling thread. On success the yt-dlp path switches to
// the copy and YtdlpVersion holds the tag; on any failure the old copy, the
// path and the key stay as they were, and no ".new" file is left.
YtdlpUpdateOutcome UpdateYtdlpCopy(const YtdlpUpdateTarget& target);

// A detached thread that waits 5 s, then runs UpdateYtdlpCopy once.
void StartYtdlpUpdateThread();

// The body of an https GET (redirects to https only); false when it is
// empty or the request failed.
bool HttpsGetString(const std::string& url, std::string& body);
// Downloads url into newFile (created exclusively, links not followed),
// following at most redirectsLeft redirects itself: each next request goes
// to https on port 443 of the host the Location names, whatever its scheme
// and port. On failure newFile is removed.
bool DownloadFileHttps(const std::string& url, const std::string& newFile, int redirectsLeft);
// The decoded string value of the member "key" of the document's top
// object; empty when the text is no JSON, or the member is absent or no string.
std::string ExtractJsonString(std::string_view json, std::string_view key);
// The lower-case digest of asset in a sha256sum listing; empty when absent.
std::string FindAssetDigest(std::string_view sums, std::string_view asset);
