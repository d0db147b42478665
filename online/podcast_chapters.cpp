#include "base/json.h"
#include "online/podcast_formats.h"
#include "online/text_decode.h"

bool ParsePodcastChapters(std::wstring_view text, std::vector<Chapter>& chapters) {
  chapters.clear();
  const json::Document doc = json::Parse(text);
  // Only the objects of the file's own "chapters" list, in file order; a
  // start time that is no number counts as 0, a title that is no string as none.
  for (const json::Value object : doc.root()["chapters"].items()) {
    if (!object.IsObject()) continue;
    Chapter ch;
    ch.start_seconds = object["startTime"].Number();
    ch.title = JsonText(object["title"]);
    chapters.push_back(std::move(ch));
  }
  return !chapters.empty();
}

bool FetchPodcastChapters(const std::wstring& url, std::vector<Chapter>& chapters) {
  chapters.clear();
  if (url.empty()) return false;
  return ParsePodcastChapters(HttpGetWithStatus(url), chapters);
}
