// Restoring and saving the playlist kept in the settings file, at 1,000,
// 10,000 and 100,000 entries, beside reading the same entries from an M3U
// with a plain line reader. Goals: the time per entry of restore and of save
// stays flat (within 2x from 1,000 to 100,000), and 100,000 entries restore
// and save in under 2 s each. `per_entry` (time per entry) is the figure to compare; the
// M3U reader is the floor a linear restore cannot beat by much.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "settings/playback_state.h"

extern char** environ;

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
  // Untimed: the file then holds this many entries, as at every timed save.
  // Without it the first save also reads whatever the size before left, and
  // at 100 000 entries that one save was the only iteration measured.
  SavePlaybackState();
  for (auto _ : state) {
    // A changed entry, so every save really rewrites the file.
    state.PauseTiming();
    Playlist[0] = L"/nonexistent/changed-" + std::to_wstring(state.iterations()) + L".mp3";
    state.ResumeTiming();
    SavePlaybackState();
  }
  PerEntry(state);
}
BENCHMARK(BM_SavePlaybackState)->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(1.0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The save the program makes at exit, paired at 10 000 and 100 000 entries:
// each in a process of its own, started for it (this benchmark with
// --save-once), whose playlist was just made and whose file holds as many
// entries, so both sizes meet the allocator as an exit does. In one process
// the two would not: the short list's save runs in memory the long one's
// left, while the long one's must be fetched from the system again, a cost
// per page the short list never pays. The ratio is the median over the rounds of the
// per-entry cost at 100 000 over that at 10 000 (goal: <= 2), on the saving
// thread's CPU time: the file's sync waits for the disk, a cost per save
// that would make the short list's figure per entry the larger one on a
// busy disk. The wall-clock figures are beside it.
constexpr const char* kSaveOnce = "--save-once";

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// In the started process: `count` entries, and with `prepare` the file
// written to hold them; else one save timed, its seconds per entry printed.
int SaveOnce(int count, bool prepare) {
  PrepareState(count);
  if (prepare) {
    SavePlaybackState();
    return 0;
  }
  Playlist[0] = L"/nonexistent/changed-" + std::to_wstring(getpid()) + L".mp3";
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = ThreadCpuSeconds();
  SavePlaybackState();
  const double cpu = ThreadCpuSeconds() - cpu_start;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.9f %.9f\n", cpu / count, wall / count);
  return 0;
}

// Runs this program with --save-once; false when it could not.
bool RunSaveOnce(int count, bool prepare, double* cpu, double* wall) {
  const std::string n = std::to_string(count);
  std::vector<const char*> argv = {"/proc/self/exe", kSaveOnce, n.c_str()};
  if (prepare) argv.push_back("prepare");
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t got; spawned == 0 && (got = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(got));
  close(out[0]);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  return prepare || std::sscanf(text.c_str(), "%lf %lf", cpu, wall) == 2;
}

void BM_SavePerEntryRatio(benchmark::State& state) {
  std::vector<double> cpu_small, cpu_large, wall_small, wall_large, ratios;
  for (auto _ : state) {
    double cpu[2] = {0, 0}, wall[2] = {0, 0};
    for (const int i : {0, 1}) {
      const int count = i == 0 ? 10000 : 100000;
      if (!RunSaveOnce(count, true, nullptr, nullptr) || !RunSaveOnce(count, false, &cpu[i], &wall[i])) {
        state.SkipWithError("the save in a process of its own did not run");
        return;
      }
    }
    cpu_small.push_back(cpu[0]);
    cpu_large.push_back(cpu[1]);
    wall_small.push_back(wall[0]);
    wall_large.push_back(wall[1]);
    if (cpu[0] > 0) ratios.push_back(cpu[1] / cpu[0]);
  }
  state.counters["cpu_us_per_entry_10k"] = Median(cpu_small) * 1e6;
  state.counters["cpu_us_per_entry_100k"] = Median(cpu_large) * 1e6;
  state.counters["us_per_entry_10k"] = Median(wall_small) * 1e6;
  state.counters["us_per_entry_100k"] = Median(wall_large) * 1e6;
  state.counters["ratio"] = Median(ratios);
  state.counters["goal_ratio_max"] = 2;
}
BENCHMARK(BM_SavePerEntryRatio)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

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

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == kSaveOnce) return SaveOnce(std::atoi(argv[2]), argc >= 4);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
