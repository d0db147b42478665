/*
 * Queries three station directories over HTTP and turns their answers into StationSearchResult
 * lists or stream choices. Each Search function builds a request path, fetches text with
 * HttpGetText and passes the answer to a Read function, which can also be called on plain text.
 * The JSON readers walk the answer's objects through ForEachObject or IHeartHitList and keep a hit
 * only when it has a name plus an http(s) URL (RadioBrowser) or an id (iHeartRadio). TuneIn's XML
 * goes through the TuneInReader handler instead. The iHeartRadio stream lookups fetch one
 * station's answer and take stream URLs from kStreamKinds in table order.
 */
#include "online/station_directory.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "base/json.h"
#include "base/text.h"
#include "base/xml.h"
#include "online/http_fetch.h"
#include "online/text_decode.h"
#include "platform/net/hosts.h"

namespace {

// Sent with every iHeartRadio request, for both the searches and the station lookup.
constexpr wchar_t kJsonAccept[] = L"Accept: application/json\r\n";

// The path is passed to net::ServiceUrl as UTF-8, and the joined URL is turned back into wide
// text.
std::wstring Url(net::Service service, const std::wstring& pathAndQuery) {
  return Utf8ToWide(net::ServiceUrl(service, WideToUtf8(pathAndQuery)));
}

// A string member the program keeps, decoded.
std::wstring Kept(const json::Value& object, std::string_view key) { return JsonText(object[key]); }

// A number read as a whole number of 32 bits (the fraction dropped, out of
// range clamped); 0 for anything else, a quoted number included.
int32_t WholeNumber(const json::Value& v) {
  // When Int64 gives no value, the double is clamped and then cast, which drops the fraction
  // toward zero: 128.9 gives 128 and 1e12 gives 2147483647.
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  if (const std::optional<int64_t> i = v.Int64()) return static_cast<int32_t>(std::clamp(*i, kMin, kMax));
  if (!v.IsNumber()) return 0;
  return static_cast<int32_t>(std::clamp(v.Number(), static_cast<double>(kMin), static_cast<double>(kMax)));
}

// The objects of a directory answer: the elements of its list, or the
// answer itself when it is one object.
template <typename Fn>
void ForEachObject(const json::Value& answer, Fn&& fn) {
  if (answer.IsObject()) {
    fn(answer);
    return;
  }
  // Elements that are not objects, such as strings or nested lists, are skipped.
  for (const json::Value item : answer.items())
    if (item.IsObject()) fn(item);
}

}  // namespace

// Names keep the answer's order; duplicates are kept, and empty names are dropped.
std::vector<std::wstring> ReadCountryNames(std::wstring_view answer) {
  std::vector<std::wstring> names;
  const json::Document doc = json::Parse(answer);
  ForEachObject(doc.root(), [&names](const json::Value& object) {
    std::wstring name = Kept(object, "name");
    if (!name.empty()) names.push_back(std::move(name));
  });
  return names;
}

// url_resolved is preferred. url is used only when url_resolved is missing or not http(s).
// Returning from the lambda skips just that object, and a bitrate that is not a number becomes 0.
std::vector<StationSearchResult> ReadRadioBrowserStations(std::wstring_view answer) {
  std::vector<StationSearchResult> results;
  const json::Document doc = json::Parse(answer);
  ForEachObject(doc.root(), [&results](const json::Value& object) {
    StationSearchResult r;
    r.name = Kept(object, "name");
    r.url = TakeHttpUrl(Kept(object, "url_resolved"));
    if (r.url.empty()) r.url = TakeHttpUrl(Kept(object, "url"));
    if (r.name.empty() || r.url.empty()) return;
    r.location = Kept(object, "country");
    r.bitrate_kbps = WholeNumber(object["bitrate"]);
    r.source_kind = kSourceDirectUrl;
    results.push_back(std::move(r));
  });
  return results;
}

// With an empty name and the country "France", the path ends
// "&country=France&order=clickcount&reverse=true". When both are empty, only limit and hidebroken
// are sent. False means an empty answer or no usable hits, and results is empty in both cases.
bool SearchRadioBrowser(const std::wstring& name, const std::wstring& country, std::vector<StationSearchResult>& results) {
  results.clear();
  std::wstring path = L"/json/stations/search?limit=100&hidebroken=true";
  if (!name.empty()) path += L"&name=" + UrlEncodeForm(name);
  if (!country.empty()) {
    path += L"&country=" + UrlEncodeForm(country);
    // A country alone lists the most clicked stations first.
    if (name.empty()) path += L"&order=clickcount&reverse=true";
  }
  const std::wstring answer = HttpGetText(Url(net::Service::RadioBrowser, path));
  if (answer.empty()) return false;
  results = ReadRadioBrowserStations(answer);
  return !results.empty();
}

namespace {

// Audio outlines are stations; the others (categories, links) are not.
class TuneInReader : public xml::Handler {
 public:
  std::vector<StationSearchResult> results;

  // An outline becomes a hit only with type="audio", a non-empty text and an http(s) URL.
  // Attribute names are matched exactly and only without a namespace, so the key must be "URL" in
  // capitals.
  bool Open(int, const xml::Name& name, const std::vector<xml::Attribute>& attributes) override {
    if (name.local != "outline") return false;
    auto attribute = [&](std::string_view key) -> const std::string_view* {
      for (const xml::Attribute& a : attributes)
        if (a.name.ns.empty() && a.name.local == key) return &a.value;
      return nullptr;
    };
    const std::string_view* type = attribute("type");
    if (!type || *type != "audio") return false;
    auto text = [&](std::string_view key) {
      const std::string_view* v = attribute(key);
      return v ? Utf8ToWide(*v) : std::wstring();
    };
    StationSearchResult r;
    r.name = text("text");
    r.url = TakeHttpUrl(text("URL"));
    if (r.name.empty() || r.url.empty()) return false;
    r.location = text("subtext");
    // ParseClampedInt reads leading digits, so "128k" gives 128 and a missing bitrate gives 0.
    r.bitrate_kbps = ParseClampedInt(text("bitrate"));
    r.source_kind = kSourceTuneInLink;
    results.push_back(std::move(r));
    return false;
  }
};

}  // namespace

std::vector<StationSearchResult> ReadTuneInOutlines(std::wstring_view answer) {
  TuneInReader reader;
  // The wide answer is converted back to UTF-8 for the XML reader, and the collected hits are
  // moved out of the reader.
  xml::Read(WideToUtf8(answer), reader);
  return std::move(reader.results);
}

bool SearchTuneIn(const std::wstring& query, std::vector<StationSearchResult>& results) {
  results.clear();
  // The whole query goes into one form-encoded parameter. False means an empty answer or no usable
  // audio outlines.
  const std::wstring answer = HttpGetText(Url(net::Service::TuneIn, L"/Search.ashx?query=" + UrlEncodeForm(query)));
  if (answer.empty()) return false;
  results = ReadTuneInOutlines(answer);
  return !results.empty();
}

namespace {

// The hit list of either search path: "hits"; else "stations", of the
// answer or of its "results", a list itself or holding one as "results".
json::Value IHeartHitList(const json::Value& answer) {
  // For {"hits":[…]} the hits are returned. For {"results":{"stations":{"results":[…]}}} the
  // innermost list is returned. A "stations" key at the top takes precedence over "results".
  if (const json::Value hits = answer["hits"]; hits.IsArray()) return hits;
  json::Value stations = answer["stations"];
  if (!stations.Exists()) stations = answer["results"]["stations"];
  return stations.IsArray() ? stations : stations["results"];
}

// A station id is a number or a string; anything else is no id.
std::wstring IdText(const json::Value& id) {
  if (const std::optional<int64_t> n = id.Int64()) return std::to_wstring(*n);
  return JsonText(id);
}

std::vector<StationSearchResult> IHeartHits(const json::Value& answer) {
  std::vector<StationSearchResult> results;
  for (const json::Value object : IHeartHitList(answer).items()) {
    StationSearchResult r;
    r.name = Kept(object, "name");
    // description stands in for a missing name. A hit that still has no name, or has no id, is
    // skipped.
    if (r.name.empty()) r.name = Kept(object, "description");
    r.station_id = IdText(object["id"]);
    if (r.name.empty() || r.station_id.empty()) continue;
    const std::wstring city = Kept(object, "city");
    const std::wstring state = Kept(object, "state");
    r.location = city;
    // A city of "Austin" and a state of "TX" give "Austin, TX"; with only one of them, that part
    // stands alone without a comma.
    if (!state.empty()) r.location += (city.empty() ? L"" : L", ") + state;
    const std::wstring callLetters = Kept(object, "callLetters");
    // Call letters are prefixed unless the name already contains them: "KXYZ" and "Rock 101" give
    // "KXYZ - Rock 101".
    if (!callLetters.empty() && r.name.find(callLetters) == std::wstring::npos) r.name = callLetters + L" - " + r.name;
    // These answers give no bitrate, so it is always 0.
    r.bitrate_kbps = 0;
    r.source_kind = kSourceIHeartStation;
    results.push_back(std::move(r));
  }
  return results;
}

}  // namespace

std::vector<StationSearchResult> ReadIHeartHits(std::wstring_view answer) {
  return IHeartHits(json::Parse(answer).root());
}

bool SearchIHeartRadio(const std::wstring& query, std::vector<StationSearchResult>& results) {
  results.clear();
  const std::wstring encoded = UrlEncodeForm(query);
  json::Document answer = json::Parse(
      HttpGetText(Url(net::Service::IHeartRadio, L"/api/v2/content/liveStations?countryCode=US&limit=20&q=" + encoded),
                  kJsonAccept));
  // Only the first path's answer lists "hits"; without them the second path is asked.
  if (!answer.root()["hits"].Exists()) {
    // A failed first fetch parses to a root without "hits", so it also leads here. This second
    // answer wholly replaces the first one.
    answer = json::Parse(HttpGetText(
        Url(net::Service::IHeartRadio, L"/api/v3/search/all?keywords=" + encoded + L"&startIndex=0&maxRows=20"),
        kJsonAccept));
  }
  results = IHeartHits(answer.root());
  return !results.empty();
}

namespace {

struct StreamKind {
  const char* key;
  const wchar_t* label;
};
// Order matters. The first four kinds are the ones ReadIHeartFirstStream tries, in this order.
// ReadIHeartStreams offers all eight in this order.
constexpr StreamKind kStreamKinds[] = {
    {"shoutcast_stream", L"Shoutcast"}, {"secure_shoutcast_stream", L"Shoutcast (Secure)"},
    {"pls_stream", L"PLS"},             {"hls_stream", L"HLS"},
    {"stw_stream", L"STW"},             {"flv_stream", L"FLV"},
    {"secure_pls_stream", L"PLS (Secure)"}, {"secure_hls_stream", L"HLS (Secure)"},
};

// The station's streams: an object "streams" of the answer or, as the
// station lookup answers, of its first hit that has one.
json::Value StreamsOf(const json::Value& answer) {
  // A top-level "streams" object takes precedence over any hit's streams. If there is none, the
  // first hit that has a "streams" object is used; otherwise an empty value is returned.
  if (const json::Value streams = answer["streams"]; streams.IsObject()) return streams;
  for (const json::Value hit : answer["hits"].items())
    if (const json::Value streams = hit["streams"]; streams.IsObject()) return streams;
  return {};
}

std::wstring StationAnswer(const std::wstring& stationId) {
  // An empty id makes no request and gives an empty answer.
  if (stationId.empty()) return {};
  // The id comes from an answer: encoded, so "/", "?" or "#" cannot change the request.
  return HttpGetText(Url(net::Service::IHeartRadio, L"/api/v2/content/liveStations/" + UrlEncodeForm(stationId)),
                     kJsonAccept);
}

}  // namespace

std::wstring ReadIHeartFirstStream(std::wstring_view answer) {
  const json::Document doc = json::Parse(answer);
  const json::Value streams = StreamsOf(doc.root());
  // Only the first four kinds of kStreamKinds are tried, and the first one holding an http(s) URL
  // wins.
  for (int k = 0; k < 4; ++k) {
    std::wstring url = TakeHttpUrl(Kept(streams, kStreamKinds[k].key));
    if (!url.empty()) return url;
  }
  return {};
}

std::vector<StreamChoice> ReadIHeartStreams(std::wstring_view answer) {
  std::vector<StreamChoice> list;
  const json::Document doc = json::Parse(answer);
  const json::Value streams = StreamsOf(doc.root());
  for (const StreamKind& kind : kStreamKinds) {
    std::wstring url = TakeHttpUrl(Kept(streams, kind.key));
    if (url.empty()) continue;
    bool seen = false;
    // A URL already offered under an earlier kind is not added again, so it keeps the earlier
    // kind's label.
    for (const StreamChoice& c : list) seen = seen || c.url == url;
    if (!seen) list.push_back({std::move(url), kind.label});
  }
  return list;
}

std::wstring GetIHeartStreamUrl(const std::wstring& stationId) { return ReadIHeartFirstStream(StationAnswer(stationId)); }

std::vector<StreamChoice> GetIHeartStreamList(const std::wstring& stationId) {
  return ReadIHeartStreams(StationAnswer(stationId));
}
