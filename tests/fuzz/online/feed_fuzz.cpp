// Fuzzes the RSS feed reader: episodes have a title and an http(s)
// enclosure, the counts agree with the list, no text holds a lone surrogate.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "online/podcast_formats.h"
#include "online/text_decode.h"
#include "tests/fuzz/online/fuzz_props.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring text = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  std::wstring title = L"caller";
  std::vector<PodcastEpisode> episodes;
  FeedFetchDiagnostics d;
  const bool any = ParseFeedText(text, title, episodes, &d);
  FUZZ_CHECK(any == !episodes.empty());
  FUZZ_CHECK(text.empty() || d.episodes_extracted == static_cast<int32_t>(episodes.size()));
  FUZZ_CHECK(d.item_tags >= d.episodes_extracted);
  CheckText(title);
  for (const PodcastEpisode& e : episodes) {
    FUZZ_CHECK(!e.title.empty());
    CheckUrl(e.enclosure_url, false);
    CheckUrl(e.chapters_url);
    for (const std::wstring* t : {&e.title, &e.description, &e.pub_date, &e.guid}) CheckText(*t);
  }
  CheckText(DecodeXmlEntities(text));
  CheckText(FormatFeedDiagnostics(text.substr(0, 64), d));
  return 0;
}
