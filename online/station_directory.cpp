#include "online/station_directory.h"

#include "base/text.h"
#include "online/http_fetch.h"
#include "online/text_decode.h"
#include "platform/net/hosts.h"

namespace {

constexpr wchar_t kJsonAccept[] = L"Accept: application/json\r\n";

std::wstring Url(net::Service service, const std::wstring& pathAndQuery) {
  return Utf8ToWide(net::ServiceUrl(service, WideToUtf8(pathAndQuery)));
}

std::wstring QuotedKey(std::wstring_view key) {
  std::wstring k = L"\"";
  k += key;
  k += L'"';
  return k;
}

// A quote at pos ends a string unless an odd run of backslashes stands
// before it ("a\\" ends at its quote; "a\"" does not).
bool EscapedAt(std::wstring_view s, size_t pos) {
  size_t run = 0;
  while (pos > run && s[pos - run - 1] == L'\\') ++run;
  return (run % 2) == 1;
}

// Position of the quote that closes the string whose contents start at from;
// npos when it is cut.
size_t StringEnd(std::wstring_view s, size_t from) {
  for (size_t q = s.find(L'"', from); q != std::wstring_view::npos; q = s.find(L'"', q + 1))
    if (!EscapedAt(s, q)) return q;
  return std::wstring_view::npos;
}

// Just after `"key":`, or npos.
size_t AfterKeyColon(std::wstring_view json, std::wstring_view key) {
  std::wstring marker = QuotedKey(key);
  marker += L':';
  const size_t at = json.find(marker);
  return at == std::wstring_view::npos ? at : at + marker.size();
}

size_t SkipBlanks(std::wstring_view s, size_t i) {
  while (i < s.size() && (s[i] == L' ' || s[i] == L'\t')) ++i;
  return i;
}

// A JSON value the program keeps: decoded.
std::wstring Kept(std::wstring_view json, std::wstring_view key) { return DecodeJsonString(JsonFindString(json, key)); }

// From the "[" at open, the array through its matching "]" (strings
// skipped), or to the end of the text when it is cut.
std::wstring_view CutArray(std::wstring_view s, size_t open) {
  int depth = 0;
  bool inString = false;
  for (size_t i = open; i < s.size(); ++i) {
    const wchar_t c = s[i];
    if (c == L'"' && !EscapedAt(s, i)) {
      inString = !inString;
    } else if (!inString) {
      if (c == L'[') {
        ++depth;
      } else if (c == L']' && --depth == 0) {
        return s.substr(open, i - open + 1);
      }
    }
  }
  return s.substr(open);
}

// TuneIn's three references, in one pass: "&amp;quot;" gives "&quot;".
std::wstring DecodeTuneInText(std::wstring_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 5, L"&amp;") == 0) {
      out += L'&';
      i += 5;
    } else if (s.compare(i, 6, L"&apos;") == 0) {
      out += L'\'';
      i += 6;
    } else if (s.compare(i, 6, L"&quot;") == 0) {
      out += L'"';
      i += 6;
    } else {
      out += s[i++];
    }
  }
  return out;
}

}  // namespace

int32_t JsonFindInt(std::wstring_view json, std::wstring_view key) {
  const size_t at = AfterKeyColon(json, key);
  if (at == std::wstring_view::npos) return 0;
  return ParseClampedInt(json.substr(at));
}

std::wstring JsonFindString(std::wstring_view json, std::wstring_view key) {
  std::wstring marker = QuotedKey(key);
  marker += L":\"";
  const size_t at = json.find(marker);
  if (at == std::wstring_view::npos) return {};
  const size_t start = at + marker.size();
  const size_t end = StringEnd(json, start);
  return std::wstring(json.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start));
}

std::wstring JsonFindValue(std::wstring_view json, std::wstring_view key) {
  size_t at = AfterKeyColon(json, key);
  if (at == std::wstring_view::npos) return {};
  at = SkipBlanks(json, at);
  if (at >= json.size()) return {};
  if (json[at] == L'"') {
    const size_t end = StringEnd(json, at + 1);
    return std::wstring(json.substr(at + 1, end == std::wstring_view::npos ? std::wstring_view::npos : end - at - 1));
  }
  size_t end = json.find_first_of(L",}]", at);
  if (end == std::wstring_view::npos) end = json.size();
  // A bare token holds no blanks: those before the next "," are layout
  // (pretty-printed answers) and would otherwise enter a request path.
  while (end > at && (json[end - 1] == L' ' || json[end - 1] == L'\t' || json[end - 1] == L'\r' || json[end - 1] == L'\n'))
    --end;
  return std::wstring(json.substr(at, end - at));
}

std::wstring GetXmlAttributeValue(std::wstring_view element, std::wstring_view name) {
  std::wstring marker(name);
  marker += L"=\"";
  const size_t at = element.find(marker);
  if (at == std::wstring_view::npos) return {};
  const size_t start = at + marker.size();
  const size_t end = element.find(L'"', start);
  if (end == std::wstring_view::npos) return {};
  return std::wstring(element.substr(start, end - start));
}

std::vector<std::wstring_view> JsonTopObjects(std::wstring_view json) {
  std::vector<std::wstring_view> objects;
  size_t pos = 0;
  while (true) {
    const size_t open = json.find(L'{', pos);
    if (open == std::wstring_view::npos) break;
    int depth = 1;
    bool inString = false;
    size_t i = open + 1;
    for (; i < json.size(); ++i) {
      const wchar_t c = json[i];
      if (c == L'"' && !EscapedAt(json, i)) {
        inString = !inString;
      } else if (!inString) {
        if (c == L'{') {
          ++depth;
        } else if (c == L'}' && --depth == 0) {
          break;
        }
      }
    }
    if (i >= json.size()) break;  // cut: the walk ends
    objects.push_back(json.substr(open, i - open + 1));
    pos = i + 1;
  }
  return objects;
}

std::wstring_view JsonArrayAfterKey(std::wstring_view json, std::wstring_view key) {
  const size_t at = json.find(QuotedKey(key));
  if (at == std::wstring_view::npos) return {};
  const size_t open = json.find(L'[', at);
  if (open == std::wstring_view::npos) return {};
  return CutArray(json, open);
}

std::vector<std::wstring> ReadCountryNames(std::wstring_view answer) {
  std::vector<std::wstring> names;
  for (std::wstring_view object : JsonTopObjects(answer)) {
    std::wstring name = Kept(object, L"name");
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

std::vector<StationSearchResult> ReadRadioBrowserStations(std::wstring_view answer) {
  std::vector<StationSearchResult> results;
  for (std::wstring_view object : JsonTopObjects(answer)) {
    StationSearchResult r;
    r.name = Kept(object, L"name");
    r.url = TakeHttpUrl(Kept(object, L"url_resolved"));
    if (r.url.empty()) r.url = TakeHttpUrl(Kept(object, L"url"));
    if (r.name.empty() || r.url.empty()) continue;
    r.location = Kept(object, L"country");
    r.bitrate_kbps = JsonFindInt(object, L"bitrate");
    r.source_kind = kSourceDirectUrl;
    results.push_back(std::move(r));
  }
  return results;
}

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

std::vector<StationSearchResult> ReadTuneInOutlines(std::wstring_view answer) {
  std::vector<StationSearchResult> results;
  size_t pos = 0;
  while (true) {
    const size_t start = answer.find(L"<outline", pos);
    if (start == std::wstring_view::npos) break;
    size_t end = answer.find(L"/>", start);
    if (end == std::wstring_view::npos) end = answer.find(L"</outline>", start);
    if (end == std::wstring_view::npos) break;
    const std::wstring_view element = answer.substr(start, end + 2 - start);
    pos = end + 1;
    if (element.find(L"type=\"audio\"") == std::wstring_view::npos) continue;
    StationSearchResult r;
    r.name = DecodeTuneInText(GetXmlAttributeValue(element, L"text"));
    r.url = TakeHttpUrl(DecodeTuneInText(GetXmlAttributeValue(element, L"URL")));
    if (r.name.empty() || r.url.empty()) continue;
    r.location = DecodeTuneInText(GetXmlAttributeValue(element, L"subtext"));
    r.bitrate_kbps = ParseClampedInt(GetXmlAttributeValue(element, L"bitrate"));
    r.source_kind = kSourceTuneInLink;
    results.push_back(std::move(r));
  }
  return results;
}

bool SearchTuneIn(const std::wstring& query, std::vector<StationSearchResult>& results) {
  results.clear();
  const std::wstring answer = HttpGetText(Url(net::Service::TuneIn, L"/Search.ashx?query=" + UrlEncodeForm(query)));
  if (answer.empty()) return false;
  results = ReadTuneInOutlines(answer);
  return !results.empty();
}

std::vector<StationSearchResult> ReadIHeartHits(std::wstring_view answer) {
  std::vector<StationSearchResult> results;
  size_t open = std::wstring_view::npos;
  const size_t hits = answer.find(L"\"hits\"");
  if (hits != std::wstring_view::npos) open = answer.find(L'[', hits);
  const size_t stations = answer.find(L"\"stations\"");
  if (open == std::wstring_view::npos && stations != std::wstring_view::npos) {
    const size_t inner = answer.find(L"\"results\"", stations);
    if (inner != std::wstring_view::npos) open = answer.find(L'[', inner);
    if (open == std::wstring_view::npos) open = answer.find(L'[', stations);
  }
  if (open == std::wstring_view::npos) return results;
  for (std::wstring_view object : JsonTopObjects(CutArray(answer, open))) {
    StationSearchResult r;
    r.name = Kept(object, L"name");
    if (r.name.empty()) r.name = Kept(object, L"description");
    r.station_id = DecodeJsonString(JsonFindValue(object, L"id"));
    if (r.name.empty() || r.station_id.empty()) continue;
    const std::wstring city = Kept(object, L"city");
    const std::wstring state = Kept(object, L"state");
    r.location = city;
    if (!state.empty()) r.location += (city.empty() ? L"" : L", ") + state;
    const std::wstring callLetters = Kept(object, L"callLetters");
    if (!callLetters.empty() && r.name.find(callLetters) == std::wstring::npos) r.name = callLetters + L" - " + r.name;
    r.bitrate_kbps = 0;
    r.source_kind = kSourceIHeartStation;
    results.push_back(std::move(r));
  }
  return results;
}

bool SearchIHeartRadio(const std::wstring& query, std::vector<StationSearchResult>& results) {
  results.clear();
  const std::wstring encoded = UrlEncodeForm(query);
  std::wstring answer =
      HttpGetText(Url(net::Service::IHeartRadio, L"/api/v2/content/liveStations?countryCode=US&limit=20&q=" + encoded),
                  kJsonAccept);
  if (answer.empty() || answer.find(L"\"hits\"") == std::wstring::npos) {
    answer = HttpGetText(
        Url(net::Service::IHeartRadio, L"/api/v3/search/all?keywords=" + encoded + L"&startIndex=0&maxRows=20"),
        kJsonAccept);
  }
  if (answer.empty()) return false;
  results = ReadIHeartHits(answer);
  return !results.empty();
}

namespace {

struct StreamKind {
  const wchar_t* key;
  const wchar_t* label;
};
constexpr StreamKind kStreamKinds[] = {
    {L"shoutcast_stream", L"Shoutcast"}, {L"secure_shoutcast_stream", L"Shoutcast (Secure)"},
    {L"pls_stream", L"PLS"},             {L"hls_stream", L"HLS"},
    {L"stw_stream", L"STW"},             {L"flv_stream", L"FLV"},
    {L"secure_pls_stream", L"PLS (Secure)"}, {L"secure_hls_stream", L"HLS (Secure)"},
};

// The answer from the quoted key "streams" on; empty when it has none.
std::wstring_view StreamsPart(std::wstring_view answer) {
  const size_t at = answer.find(L"\"streams\"");
  return at == std::wstring_view::npos ? std::wstring_view() : answer.substr(at);
}

std::wstring StationAnswer(const std::wstring& stationId) {
  if (stationId.empty()) return {};
  // The id comes from an answer: encoded, so "/", "?" or "#" cannot change the request.
  return HttpGetText(Url(net::Service::IHeartRadio, L"/api/v2/content/liveStations/" + UrlEncodeForm(stationId)),
                     kJsonAccept);
}

}  // namespace

std::wstring ReadIHeartFirstStream(std::wstring_view answer) {
  const std::wstring_view streams = StreamsPart(answer);
  if (streams.empty()) return {};
  for (int k = 0; k < 4; ++k) {
    std::wstring url = TakeHttpUrl(Kept(streams, kStreamKinds[k].key));
    if (!url.empty()) return url;
  }
  return {};
}

std::vector<StreamChoice> ReadIHeartStreams(std::wstring_view answer) {
  std::vector<StreamChoice> list;
  const std::wstring_view streams = StreamsPart(answer);
  if (streams.empty()) return list;
  for (const StreamKind& kind : kStreamKinds) {
    std::wstring url = TakeHttpUrl(Kept(streams, kind.key));
    if (url.empty()) continue;
    bool seen = false;
    for (const StreamChoice& c : list) seen = seen || c.url == url;
    if (!seen) list.push_back({std::move(url), kind.label});
  }
  return list;
}

std::wstring GetIHeartStreamUrl(const std::wstring& stationId) { return ReadIHeartFirstStream(StationAnswer(stationId)); }

std::vector<StreamChoice> GetIHeartStreamList(const std::wstring& stationId) {
  return ReadIHeartStreams(StationAnswer(stationId));
}
