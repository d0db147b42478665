// The JSON reader on a generated 1 MiB RadioBrowser answer, beside Python's
// json module on the same file in the same run. Goal: faster than Python
// (`ratio` = Python's time over ours, above `goal_ratio_min` = 1).
//  - BM_ParseStationAnswer: the reader parses the UTF-8 bytes and visits
//    every value, as json.loads builds every value;
//  - BM_ReadStations: the program's own path, the station reader on the
//    answer as the fetcher hands it over (wide text), the stations built;
//  - BM_PythonJsonLoads: json.loads of the same bytes, timed by Python.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "online/station_directory.h"

namespace {

// Stations with every field RadioBrowser sends, non-ASCII names and
// escapes, until the answer passes 1 MiB.
std::string StationAnswer() {
  std::string out = "[";
  // The size is checked before each station is added, so the answer ends just past 1 MiB, with the
  // closing bracket added after the loop.
  for (int i = 0; out.size() < (1u << 20); ++i) {
    const std::string n = std::to_string(i);
    if (i) out += ',';
    out += "{\"changeuuid\":\"9617a958-0601-11e8-ae97-52543be04c81\",\"stationuuid\":\"96b2d1b1-0601-11e8-ae97-" + n +
           "\",\"serveruuid\":null,\"name\":\"Radio Caf\xC3\xA9 " + n +
           " \\u2013 \\\"Jazz\\\" & Blues\",\"url\":\"http://stream.example.org/" + n +
           ".mp3\",\"url_resolved\":\"https:\\/\\/stream.example.org\\/" + n +
           "_128.mp3\",\"homepage\":\"https://www.example.org/\",\"favicon\":\"https://www.example.org/icon.png\","
           "\"tags\":\"jazz,blues,smooth jazz\",\"country\":\"Belgium\",\"countrycode\":\"BE\",\"iso_3166_2\":null,"
           "\"state\":\"Brussels\",\"language\":\"dutch,french\",\"languagecodes\":\"nl,fr\",\"votes\":" + n +
           ",\"lastchangetime\":\"2023-12-10 21:13:22\",\"lastchangetime_iso8601\":\"2023-12-10T21:13:22Z\","
           "\"codec\":\"MP3\",\"bitrate\":128,\"hls\":0,\"lastcheckok\":1,\"lastchecktime\":\"2023-12-11 06:40:35\","
           "\"lastchecktime_iso8601\":\"2023-12-11T06:40:35Z\",\"lastcheckoktime\":\"2023-12-11 06:40:35\","
           "\"lastcheckoktime_iso8601\":\"2023-12-11T06:40:35Z\",\"lastlocalchecktime\":\"2023-12-11 03:15:48\","
           "\"lastlocalchecktime_iso8601\":\"2023-12-11T03:15:48Z\",\"clicktimestamp\":\"2023-12-11 07:48:23\","
           "\"clicktimestamp_iso8601\":\"2023-12-11T07:48:23Z\",\"clickcount\":42,\"clicktrend\":-1,\"ssl_error\":0,"
           "\"geo_lat\":50.8503,\"geo_long\":4.3517,\"geo_distance\":null,\"has_extended_info\":false}";
  }
  return out + "]";
}

// The same answer is held three ways: UTF-8 bytes for the parser, wide text for the station
// reader, and a file for Python. Members initialise in declaration order, so bytes is filled
// before text converts it.
struct Answer {
  std::string bytes = StationAnswer();
  std::wstring text = Utf8ToWide(bytes);
  std::string path;
  Answer() {
    char name[] = "/tmp/tb-json-bench-XXXXXX";
    // mkstemp creates the file; it is closed and rewritten through ofstream. On failure path stays
    // empty.
    const int fd = mkstemp(name);
    if (fd >= 0) {
      close(fd);
      path = name;
      std::ofstream(path, std::ios::binary) << bytes;
    }
  }
  // Runs at exit because the only Answer is a function-local static.
  ~Answer() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

const Answer& TheAnswer() {
  // Built on first use, so the generation cost falls outside every timed loop.
  static const Answer answer;
  return answer;
}

// Seconds per json.loads of the file, the mean of Python's own timing.
double PythonSeconds(const std::string& path, int runs) {
  // The script runs one untimed load first, then prints the mean of n timed loads in seconds, so
  // interpreter start-up is never counted.
  const std::string command = "python3 -c 'import json, sys, time\n"
                              "data = open(sys.argv[1], \"rb\").read()\n"
                              "json.loads(data)\n"
                              "n = int(sys.argv[2])\n"
                              "t = time.perf_counter()\n"
                              "for _ in range(n): json.loads(data)\n"
                              "print((time.perf_counter() - t) / n)' " +
                              path + " " + std::to_string(runs);
  FILE* pipe = popen(command.c_str(), "r");
  // 0 means no answer: Compare retries later and BM_PythonJsonLoads skips.
  if (!pipe) return 0;
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  return read ? std::atof(line) : 0;
}

// Shared by both of our benchmarks, so Python's 40-run figure is taken once and not again after a
// success.
double g_pythonSeconds = 0;

// Counts each value once and adds every key's and string's length, so the result depends on the
// whole parsed tree and DoNotOptimize keeps the walk.
size_t Visit(const json::Value& v) {
  size_t n = 1;
  for (const json::Value item : v.items()) n += Visit(item);
  for (const json::Member m : v.members()) n += m.key.size() + Visit(m.value);
  return n + v.String().size();
}

// ratio is Python's time over ours: for example, 20 ms against 8 ms gives 2.5, above the goal of
// 1.
void Compare(benchmark::State& state, double oursSeconds) {
  if (g_pythonSeconds <= 0) g_pythonSeconds = PythonSeconds(TheAnswer().path, 40);
  state.counters["MiB"] = static_cast<double>(TheAnswer().bytes.size()) / (1 << 20);
  state.counters["python_ms"] = g_pythonSeconds * 1e3;
  state.counters["ratio"] = oursSeconds > 0 ? g_pythonSeconds / oursSeconds : 0;
  state.counters["goal_ratio_min"] = 1;
}

void BM_PythonJsonLoads(benchmark::State& state) {
  for (auto _ : state) {
    const double seconds = PythonSeconds(TheAnswer().path, 20);
    if (seconds <= 0) state.SkipWithError("python3 did not answer");
    // Manual time reports Python's own mean per load, not the process's wall time.
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_PythonJsonLoads)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ParseStationAnswer(benchmark::State& state) {
  const std::string& bytes = TheAnswer().bytes;
  double total = 0;
  for (auto _ : state) {
    // Only parsing and the walk are inside the timer; total is averaged over the iterations below.
    const auto start = std::chrono::steady_clock::now();
    const json::Document doc = json::Parse(std::string_view(bytes));
    benchmark::DoNotOptimize(Visit(doc.root()));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Checked after the timer stops, so a failed parse marks the run without adding to its time.
    if (!doc.ok()) state.SkipWithError("the answer did not parse");
  }
  Compare(state, total / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ParseStationAnswer)->Unit(benchmark::kMillisecond);

void BM_ReadStations(benchmark::State& state) {
  const std::wstring& text = TheAnswer().text;
  double total = 0;
  size_t count = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Takes wide text as the fetcher hands it over; the UTF-8 conversion was done once in Answer
    // and is not timed.
    const auto stations = ReadRadioBrowserStations(text);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    count = stations.size();
    benchmark::DoNotOptimize(stations.data());
  }
  // Fewer than 500 stations means the reader dropped most of the answer, so its time does not
  // count.
  if (count < 500) state.SkipWithError("too few stations read");
  state.counters["stations"] = static_cast<double>(count);
  Compare(state, total / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ReadStations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
