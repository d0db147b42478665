// The feed reader beside Python's xml.etree on the same generated file of
// 5 000 items (about 5 MB), in one run: each reads the file, parses it and
// takes every episode's fields; the best of several rounds counts. Goal:
// faster than Python (a ratio below 1).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/text.h"
#include "online/podcast_formats.h"

namespace {

// The figures print only when both readers return exactly this many episodes, so every generated
// item carries the title and enclosure URL that the Python script requires before it keeps an
// item.
constexpr int kItems = 5000;
// Passed to the script as its round count, so both sides take the best of the same number of
// rounds.
constexpr int kRounds = 7;

// About 1 KB an item: the fields the reader takes, an HTML description and
// tags it skips, as a real show's feed has.
std::string GeneratedFeed() {
  // The namespace URIs declared here must match the NS table in the script, or its prefixed
  // lookups find nothing.
  std::string feed =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
      "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
      "xmlns:podcast=\"https://podcastindex.org/namespace/1.0\">\n<channel>\n<title>Generated Show</title>\n"
      "<description>A show</description>\n";
  // The 560-byte description body plus the rest of an item's markup gives about 1 KB an item, so 5
  // 000 items make roughly 5 MB.
  const std::string body(560, 'x');
  for (int i = 0; i < kItems; ++i) {
    const std::string n = std::to_string(i);
    // The item number goes into the title, guid, enclosure and chapters URLs so no two items are
    // alike; the entities and the CDATA section make both parsers decode escapes and pass over
    // markup inside a description.
    feed += "<item>\n<title>Episode " + n + ": caf\xC3\xA9 &amp; talk</title>\n<description><![CDATA[<p>" + body +
            "</p>]]></description>\n<pubDate>Mon, 02 Jan 2006 15:04:05 GMT</pubDate>\n<guid isPermaLink=\"false\">"
            "guid-" + n + "</guid>\n<itunes:duration>1:02:03</itunes:duration>\n<itunes:explicit>no</itunes:explicit>\n"
            "<enclosure url=\"https://cdn.example.org/show/episode-" + n +
            ".mp3?src=feed&amp;n=1\" length=\"12345678\" type=\"audio/mpeg\"/>\n"
            "<podcast:chapters url=\"https://cdn.example.org/show/" + n +
            ".json\" type=\"application/json+chapters\"/>\n</item>\n";
  }
  return feed + "</channel>\n</rss>\n";
}

// Each round times opening, reading, decoding and parsing the file, as ours does. The script
// prints the best time in milliseconds and the last round's episode count on one line, which main
// reads with fscanf.
const char kPython[] = R"(
import sys, time, xml.etree.ElementTree as ET
NS = {'itunes': 'http://www.itunes.com/dtds/podcast-1.0.dtd', 'podcast': 'https://podcastindex.org/namespace/1.0'}
best, count = 1e9, 0
for _ in range(int(sys.argv[2])):
    t = time.perf_counter()
    with open(sys.argv[1], encoding='utf-8') as f:
        root = ET.fromstring(f.read())
    episodes = []
    for item in root.iter('item'):
        title = item.findtext('title')
        enclosure = item.find('enclosure')
        url = enclosure.get('url') if enclosure is not None else None
        if not title or not url:
            continue
        chapters = item.find('podcast:chapters', NS)
        episodes.append((title, url, item.findtext('description'), item.findtext('pubDate'), item.findtext('guid'),
                         item.findtext('itunes:duration', namespaces=NS),
                         chapters.get('url') if chapters is not None else None))
    best = min(best, time.perf_counter() - t)
    count = len(episodes)
print(best * 1000, count)
)";

}  // namespace

int main() {
  // mkdtemp fills in the X's; if it fails, the program exits with 1 before writing anything.
  char dir[] = "/tmp/tb-feed-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string path = std::string(dir) + "/feed.xml";
  const std::string script = std::string(dir) + "/etree.py";
  // The temporary stream flushes and closes at the end of the statement, so the file is complete
  // before the first round reads it.
  std::ofstream(path, std::ios::binary) << GeneratedFeed();
  std::ofstream(script, std::ios::binary) << kPython;

  double ours = 1e9;
  size_t count = 0;
  // ours starts at 1e9, so the first round always sets it. Each round times reading the bytes, the
  // UTF-8 to wide conversion and the parse.
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::wstring title;
    // A new vector each round, so count reflects one parse and not an accumulation over rounds.
    std::vector<PodcastEpisode> episodes;
    ParseFeedText(Utf8ToWide(bytes.str()), title, episodes, nullptr);
    ours = std::min(ours, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    count = episodes.size();
  }

  double python = -1;
  int pythonCount = -1;
  const std::string command = "python3 " + script + " " + path + " " + std::to_string(kRounds);
  if (FILE* p = popen(command.c_str(), "r")) {
    // Anything other than two parsed numbers leaves python at -1, which the check below reports as
    // no figure; pclose waits for the script to exit.
    if (std::fscanf(p, "%lf %d", &python, &pythonCount) != 2) python = -1;
    pclose(p);
  }
  // The files go before the result is printed, so the failure path below removes them too.
  unlink(path.c_str());
  unlink(script.c_str());
  rmdir(dir);

  std::printf("feed of %d items, best of %d rounds\n", kItems, kRounds);
  std::printf("  ours (ParseFeedText):      %8.2f ms, %zu episodes\n", ours, count);
  // A missing Python time or an episode count other than kItems on either side makes the exit
  // status 1.
  if (python <= 0 || pythonCount != kItems || count != static_cast<size_t>(kItems)) {
    std::printf("  Python xml.etree: no figure (%d episodes)\n", pythonCount);
    return 1;
  }
  std::printf("  Python xml.etree:          %8.2f ms, %d episodes\n", python, pythonCount);
  // For example, 40 ms here against 80 ms for Python prints 0.50 and "met".
  std::printf("  ratio ours/Python:         %8.2f   goal: below 1 (faster than Python) -> %s\n", ours / python,
              ours < python ? "met" : "NOT met");
  return 0;
}
