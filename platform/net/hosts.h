// The public services the program talks to, in one table, so that tests can
// send every request to a server of their own on 127.0.0.1.
#pragma once

#include <string>
#include <string_view>

namespace net {

enum class Service {
  RadioBrowser,     // station directory, JSON over https
  TuneIn,           // station directory, OPML over plain http
  IHeartRadio,      // station directory and stream lookups, JSON over https
  ITunesSearch,     // podcast directory search
  YouTubeDataApi,   // video search with a user's key
  ReleaseApi,       // release feeds (the program's own and yt-dlp's)
  ReleaseDownload,  // release assets
  YouTubeSite,      // the video site's watch and playlist pages (handed to yt-dlp)
  YouTubeShortLink, // the site's short links
  kCount
};

// Scheme and host (and port when not the default), without a trailing "/":
// "https://itunes.apple.com". A test override wins, then the environment
// variable TALLOWBRINE_SERVICE_<KEY> (KEY as ServiceKey gives it), then the
// built-in value.
std::string ServiceBase(Service service);
// ServiceBase followed by pathAndQuery, which starts with "/".
std::string ServiceUrl(Service service, std::string_view pathAndQuery);
// Short upper-case key of a service ("RADIOBROWSER").
const char* ServiceKey(Service service);
// Tests point a service at their own server ("http://127.0.0.1:41234");
// an empty base removes the override.
void SetServiceBase(Service service, std::string base);

}  // namespace net
