/*
 * Gives each Service an upper-case key and a base URL, and decides which base a request uses. An
 * override set in the process wins, then an environment variable named from the key, then the
 * built-in row. ServiceUrl adds a path to that base. The override array is shared between threads
 * and guarded by one mutex. The environment is read outside that lock.
 */
#include "platform/net/hosts.h"

#include <array>
#include <cstdlib>
#include <mutex>

namespace net {
namespace {

struct HostRow {
  Service service;
  const char* key;
  const char* base;
};

// IndexOf uses the enum value itself as the index and never looks at the service field. Row i must
// therefore hold the Service whose value is i, in enumerator order.
constexpr std::array<HostRow, static_cast<size_t>(Service::kCount)> kHosts = {{
    {Service::RadioBrowser, "RADIOBROWSER", "https://all.api.radio-browser.info"},
    {Service::TuneIn, "TUNEIN", "http://opml.radiotime.com"},
    {Service::IHeartRadio, "IHEARTRADIO", "https://api.iheart.com"},
    {Service::ITunesSearch, "ITUNES", "https://itunes.apple.com"},
    {Service::YouTubeDataApi, "YOUTUBEAPI", "https://www.googleapis.com"},
    {Service::ReleaseApi, "RELEASEAPI", "https://api.github.com"},
    {Service::ReleaseDownload, "RELEASEDOWNLOAD", "https://github.com"},
    {Service::YouTubeSite, "YOUTUBE", "https://www.youtube.com"},
    {Service::YouTubeShortLink, "YOUTUBESHORT", "https://youtu.be"},
}};

std::mutex g_mutex;
// Indexed like kHosts. An empty string means no override for that service.
std::array<std::string, static_cast<size_t>(Service::kCount)> g_overrides;

size_t IndexOf(Service service) {
  const size_t i = static_cast<size_t>(service);
  // kCount, or any integer cast to Service past the table, falls back to row 0 instead of reading
  // past the end.
  return i < kHosts.size() ? i : 0;
}

std::string WithoutTrailingSlash(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

const char* ServiceKey(Service service) { return kHosts[IndexOf(service)].key; }

std::string ServiceBase(Service service) {
  const size_t i = IndexOf(service);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The copy is made while the lock is held, so a concurrent SetServiceBase cannot change the
    // string mid-read.
    if (!g_overrides[i].empty()) return g_overrides[i];
  }
  const std::string var = std::string("TALLOWBRINE_SERVICE_") + kHosts[i].key;
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv(var.c_str()); env && *env) return WithoutTrailingSlash(env);
  return kHosts[i].base;
}

std::string ServiceUrl(Service service, std::string_view pathAndQuery) {
  std::string url = ServiceBase(service);
  // An empty path, or one without a leading slash, gets a slash: "v1" gives base + "/v1", and ""
  // gives base + "/".
  if (pathAndQuery.empty() || pathAndQuery.front() != '/') url += '/';
  url += pathAndQuery;
  return url;
}

void SetServiceBase(Service service, std::string base) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // An empty base, or one made only of slashes, stores "", which ServiceBase treats as no
  // override.
  g_overrides[IndexOf(service)] = WithoutTrailingSlash(std::move(base));
}

}  // namespace net
