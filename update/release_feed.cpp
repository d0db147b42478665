#include "update/release_feed.h"

#include "base/build_version.h"
#include "core/translate.h"
#include "platform/net/hosts.h"
#include "platform/net/http.h"
#include "update/version.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t SkipBlanks(std::string_view text, size_t i) {
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

// text[i] is the opening quote; the index after the closing one, or npos.
size_t SkipString(std::string_view text, size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// A member value starting at i: the index after it, or npos.
size_t SkipValue(std::string_view text, size_t i) {
  if (i >= text.size()) return std::string_view::npos;
  if (text[i] == '"') return SkipString(text, i);
  if (text[i] == '{' || text[i] == '[') {
    const size_t close = JsonMatchingClose(text, i);
    return close == std::string_view::npos ? close : close + 1;
  }
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
  return i;
}

// The raw text of member key's value in the object at json's first "{".
std::string_view MemberValue(std::string_view json, std::string_view key) {
  size_t i = json.find('{');
  if (i == std::string_view::npos) return {};
  ++i;
  for (;;) {
    i = SkipBlanks(json, i);
    if (i >= json.size() || json[i] != '"') return {};
    const size_t nameEnd = SkipString(json, i);
    if (nameEnd == std::string_view::npos) return {};
    const std::string_view name = json.substr(i + 1, nameEnd - i - 2);
    i = SkipBlanks(json, nameEnd);
    if (i >= json.size() || json[i] != ':') return {};
    const size_t valueStart = SkipBlanks(json, i + 1);
    const size_t valueEnd = SkipValue(json, valueStart);
    if (name == key) return json.substr(valueStart, valueEnd == std::string_view::npos ? valueEnd : valueEnd - valueStart);
    if (valueEnd == std::string_view::npos) return {};
    i = SkipBlanks(json, valueEnd);
    if (i >= json.size() || json[i] != ',') return {};
    ++i;
  }
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// "sha256:" and 64 hex digits, as lower-case hex; empty otherwise.
std::string DigestOf(std::string_view field) {
  constexpr std::string_view kPrefix = "sha256:";
  if (field.size() != kPrefix.size() + 64 || Lower(field.substr(0, kPrefix.size())) != kPrefix) return {};
  std::string hex = Lower(field.substr(kPrefix.size()));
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

size_t JsonMatchingClose(std::string_view text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // Braces in release notes are text, not structure.
      const size_t end = SkipString(text, i);
      if (end == std::string_view::npos) return end;
      i = end - 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i;
    }
  }
  return std::string_view::npos;
}

std::string JsonGetRawString(std::string_view json, std::string_view key) {
  const std::string_view value = MemberValue(json, key);
  if (value.empty() || value.front() != '"') return {};
  // A string cut by the end of the text runs to the end.
  if (value.size() >= 2 && value.back() == '"') return std::string(value.substr(1, value.size() - 2));
  return std::string(value.substr(1));
}

ReleaseAssets SelectReleaseAssets(std::string_view release, std::string_view arch) {
  ReleaseAssets assets;
  const std::string_view list = MemberValue(release, "assets");
  if (list.empty() || list.front() != '[') return assets;
  const std::string wanted = Lower(arch);
  size_t i = 1;
  while (!wanted.empty()) {
    i = list.find_first_of("{\"", i);
    if (i == std::string_view::npos) break;
    if (list[i] == '"') {  // a stray string in the list
      i = SkipString(list, i);
      if (i == std::string_view::npos) break;
      continue;
    }
    const size_t close = JsonMatchingClose(list, i);
    const std::string_view asset = list.substr(i, close == std::string_view::npos ? close : close - i + 1);
    const std::string name = Lower(JsonGetRawString(asset, "name"));
    // Only a package of this machine can run here: no source archive, no
    // other system's or other processor's build.
    if (EndsWith(name, ".tar.gz") && name.find("linux") != std::string::npos &&
        name.find(wanted) != std::string::npos) {
      assets.zipUrl = JsonGetRawString(asset, "browser_download_url");
      assets.digest = DigestOf(JsonGetRawString(asset, "digest"));
    }
    if (close == std::string_view::npos) break;
    i = close + 1;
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
  const size_t list = body.find('[');
  const size_t open = list == std::string::npos ? list : body.find('{', list);
  if (open == std::string::npos) return Failed("No releases found.");
  const size_t close = JsonMatchingClose(body, open);
  const std::string_view release = body.substr(open, close == std::string::npos ? close : close - open + 1);

  UpdateInfo info;
  const std::string notes = JsonGetRawString(release, "body");
  info.commit = FirstRunAfter(notes, "commit ", &IsLowerHex);
  info.version = FirstRunAfter(notes, "**Version:** ", &IsVersionChar);
  if (info.version.empty()) info.version = JsonGetRawString(release, "tag_name");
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
