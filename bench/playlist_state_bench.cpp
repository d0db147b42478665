// Restoring and saving the playlist kept in the settings file, at 1,000,
// 10,000 and 100,000 entries, beside reading the same entries from an M3U
// with a plain line reader. Goals: the time per entry of restore and of save
// stays flat (within 2x from 1,000 to 100,000), and 100,000 entries restore
// and save in under 2 s each. `per_entry` (time per entry) is the figure to compare; the
// M3U reader is the floor a linear restore cannot beat by much.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "settings/playback_state.h"

namespace {

// Paths of the length a music library gives; none exists, so the restore's
// closing open of the current item fails at once and measures nothing.
std::vector<std::wstring> Entries(int count) {
  std::vector<std::wstring> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    out.push_back(L"/nonexistent/Music/Some Artist/Album " + std::to_wstring(i / 12) + L"/" + std::to_wstring(i) +
                  L" - Caf\u00e9 track title.mp3");
  return out;
}

void PrepareState(int count) {
  Settings.Playback.RememberState = true;
  ReplacePlaylist(Entries(count));
  PlayerState.current_index = count / 2;
}

void PerEntry(benchmark::State& state) {
  state.counters["per_entry"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void BM_SavePlaybackState(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  PrepareState(count);
  for (auto _ : state) {
    // A changed entry, so every save really rewrites the file.
    state.PauseTiming();
    Playlist[0] = L"/nonexistent/changed-" + std::to_wstring(state.iterations()) + L".mp3";
    state.ResumeTiming();
    SavePlaybackState();
  }
  PerEntry(state);
}
BENCHMARK(BM_SavePlaybackState)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RestorePlaybackState(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  PrepareState(count);
  SavePlaybackState();
  for (auto _ : state) {
    RestorePlaybackState();
    if (Playlist.size() != static_cast<std::size_t>(count)) state.SkipWithError("wrong entry count");
  }
  PerEntry(state);
}
BENCHMARK(BM_RestorePlaybackState)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A settings save (what a key that changes a setting does) while the file
// keeps the playlist: the whole file is rewritten, so it grows with the list.
void BM_SaveSettingsBesideThePlaylist(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  PrepareState(count);
  SavePlaybackState();
  for (auto _ : state) {
    Settings.Playback.Shuffle = !Settings.Playback.Shuffle;
    SaveSettings();
  }
}
BENCHMARK(BM_SaveSettingsBesideThePlaylist)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same entries read from an M3U line by line into the playlist.
void BM_ReadM3uLines(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string path = GetIniPath() + ".bench.m3u";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "#EXTM3U\n";
    for (const std::wstring& e : Entries(count)) out << WideToUtf8(e) << '\n';
  }
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::wstring> entries;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line.front() == '#') continue;
      entries.push_back(Utf8ToWide(line));
    }
    ReplacePlaylist(std::move(entries));
    if (Playlist.size() != static_cast<std::size_t>(count)) state.SkipWithError("wrong entry count");
  }
  PerEntry(state);
  std::remove(path.c_str());
}
BENCHMARK(BM_ReadM3uLines)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
