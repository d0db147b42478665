#include "update/release_feed.h"

#include "base/build_version.h"
#include "base/json.h"
#include "base/text.h"
#include "core/translate.h"
#include "platform/net/hosts.h"
#include "platform/net/http.h"
#include "update/version.h"

namespace {

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// "sha256:" and 64 hex digits, as lower-case hex; empty otherwise.
std::string DigestOf(std::string_view field) {
  constexpr std::string_view kPrefix = "sha256:";
  if (field.size() != kPrefix.size() + 64 || AsciiLower(field.substr(0, kPrefix.size())) != kPrefix) return {};
  std::string hex = AsciiLower(field.substr(kPrefix.size()));
  for (const char c : hex)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
  return hex;
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsVersionChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The first run of accepted characters right after an occurrence of lead,
// as the pattern "lead([chars]+)" finds it. A scan rather than std::regex,
// whose matcher recurses once per character of a long run.
std::string FirstRunAfter(std::string_view text, std::string_view lead, bool (*accepted)(char)) {
  for (size_t at = text.find(lead); at != std::string_view::npos; at = text.find(lead, at + 1)) {
    size_t end = at + lead.size();
    while (end < text.size() && accepted(text[end])) ++end;
    if (end > at + lead.size()) return std::string(text.substr(at + lead.size(), end - at - lead.size()));
  }
  return {};
}

UpdateInfo Failed(const char* key) {
  UpdateInfo info;
  info.error = TranslateUtf8(key);
  return info;
}

}  // namespace

ProgramIdentity ThisProgram() { return {ProgramVersion(), ProgramCommit(), ProgramArch()}; }

ReleaseAssets SelectReleaseAssets(const json::Value& release, std::string_view arch) {
  ReleaseAssets assets;
  const std::string wanted = AsciiLower(arch);
  if (wanted.empty()) return assets;
  for (const json::Value asset : release["assets"].items()) {
    const std::string name = AsciiLower(asset["name"].String());
    // Only a package of this machine can run here: no source archive, no
    // other system's or other processor's build.
    if (EndsWith(name, ".tar.gz") && name.find("linux") != std::string::npos &&
        name.find(wanted) != std::string::npos) {
      assets.zipUrl = std::string(asset["browser_download_url"].String());
      assets.digest = DigestOf(asset["digest"].String());
    }
  }
  return assets;
}

std::string FetchReleaseApiText(const std::string& url) {
  if (url.rfind("https://", 0) != 0) return {};
  net::HttpRequest request;
  request.url = url;
  request.userAgent = TB_HTTP_AGENT;
  request.headers = {"Accept: application/vnd.github.v3+json"};
  request.httpsRedirectsOnly = true;
  request.tls12OrLater = true;
  request.maxBodyBytes = 8u << 20;
  request.totalTimeoutMs = 60000;
  net::HttpResponse response = net::HttpGet(request);
  if (!response.ok()) return {};
  return std::move(response.body);
}

UpdateInfo CheckForUpdate(const ProgramIdentity& self) {
  return ReadReleaseList(FetchReleaseApiText(net::ServiceUrl(net::Service::ReleaseApi, kReleaseListPath)), self);
}

UpdateInfo ReadReleaseList(std::string_view body, const ProgramIdentity& self) {
  if (body.empty()) return Failed("Failed to connect to GitHub. Please check your internet connection.");
  // The newest release is the first of the list; an error answer (an object,
  // or no JSON at all) lists none.
  const json::Document doc = json::Parse(body);
  json::Value release;
  for (const json::Value first : doc.root().items()) {
    release = first;
    break;
  }
  if (!release.IsObject()) return Failed("No releases found.");

  UpdateInfo info;
  const std::string notes(release["body"].String());
  info.commit = FirstRunAfter(notes, "commit ", &IsLowerHex);
  info.version = FirstRunAfter(notes, "**Version:** ", &IsVersionChar);
  if (info.version.empty()) info.version = std::string(release["tag_name"].String());
  if (!info.version.empty() && (info.version.front() == 'v' || info.version.front() == 'V')) info.version.erase(0, 1);

  const ReleaseAssets assets = SelectReleaseAssets(release, self.arch);
  if (assets.zipUrl.empty() && assets.installerUrl.empty()) {
    info.error = TranslateUtf8("No Windows download available for this release.");
    return info;
  }
  info.zipUrl = assets.zipUrl;
  info.installerUrl = assets.installerUrl;
  info.digest = assets.digest;
  info.releaseNotes = notes;

  const bool newer = IsVersionNewer(info.version, self.version);
  const bool equal = !newer && !IsVersionNewer(self.version, info.version);
  // Without a commit of our own there is nothing to tell builds apart by.
  const bool commitDiffers =
      !info.commit.empty() && !self.commit.empty() && info.commit.substr(0, 7) != self.commit.substr(0, 7);
  info.available = newer || (equal && commitDiffers);
  return info;
}
