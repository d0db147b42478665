#include "base/json.h"
#include "base/text.h"
#include "online/podcast_formats.h"
#include "online/text_decode.h"
#include "platform/net/hosts.h"

bool ReadPodcastSearchResults(std::wstring_view answer, std::vector<PodcastSearchResult>& results) {
  results.clear();
  // Each hit's fields are read inside its own object of "results": a hit
  // without a feed URL must not take its neighbour's.
  const json::Document doc = json::Parse(answer);
  for (const json::Value hit : doc.root()["results"].items()) {
    PodcastSearchResult r;
    r.name = JsonText(hit["collectionName"]);
    r.feed_url = TakeHttpUrl(JsonText(hit["feedUrl"]));
    if (r.name.empty() || r.feed_url.empty()) continue;
    r.artist = JsonText(hit["artistName"]);
    results.push_back(std::move(r));
  }
  return !results.empty();
}

bool SearchPodcastDirectory(const std::wstring& text, std::vector<PodcastSearchResult>& results) {
  results.clear();
  const std::string path = "/search?term=" + WideToUtf8(UrlEncodeQuery(text)) + "&media=podcast&limit=25";
  const std::wstring answer = HttpGetWithStatus(Utf8ToWide(net::ServiceUrl(net::Service::ITunesSearch, path)));
  if (answer.empty()) return false;
  return ReadPodcastSearchResults(answer, results);
}
