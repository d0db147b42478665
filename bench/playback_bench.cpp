// Playback figures, each against its goal:
// - PlayTrack of a local MP3 to the first audio block handed to the output
//   (goal: median under 30 ms);
// - CPU while an MP3 plays in real time at tempo 0 and +50 % (goal: under 1 %
//   of one core; decoding and SoundTouch alone cost about 0.3 %).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/tempo_processor.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "platform/audiolib/bass.h"
#include "player/audio_engine.h"
#include "player/transport.h"

namespace {

const std::string& Mp3() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/tb-playbench-XXXXXX";
    const char* d = mkdtemp(tmpl);
    const std::string p = std::string(d ? d : "/tmp") + "/sixty.mp3";
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=60' "
                            "-ac 2 -b:a 192k '" + p + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not make %s\n", p.c_str());
    return p;
  }();
  return path;
}

void Start() {
  static bool done = [] {
    // A fake device plays in real time like the no-sound device, without hardware.
    BASS_SetConfigPtr(TB_CONFIG_FAKE_DEVICES, "*Bench");
    InitAudio();
    return true;
  }();
  (void)done;
}

std::atomic<bool> g_first_block{false};
std::chrono::steady_clock::time_point g_first_at;

void FirstBlock(HDSP, DWORD, void*, DWORD, void*) {
  if (!g_first_block.exchange(true)) g_first_at = std::chrono::steady_clock::now();
}


void BM_PlayTrackToFirstBlock(benchmark::State& state) {
  Start();
  Playlist = {std::wstring(Mp3().cbegin(), Mp3().cend())};
  std::vector<double> times;
  for (auto _ : state) {
    PlayerState.current_index = -1;
    g_first_block = false;
    const auto begin = std::chrono::steady_clock::now();
    // Opened without starting, so the probe is on before the first block.
    PlayTrack(0, false);
    BASS_ChannelSetDSP(PlayerState.output_stream, &FirstBlock, nullptr, 1000);
    BASS_ChannelPlay(PlayerState.output_stream, FALSE);
    while (!g_first_block.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const double seconds = std::chrono::duration<double>(g_first_at - begin).count();
    state.SetIterationTime(seconds);
    times.push_back(seconds);
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) state.counters["median_ms"] = 1000.0 * times[times.size() / 2];
  Stop();
}
BENCHMARK(BM_PlayTrackToFirstBlock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

void BM_PlayingCpu(benchmark::State& state) {
  Start();
  Settings.Playback.Tempo = static_cast<float>(state.range(0));
  Playlist = {std::wstring(Mp3().cbegin(), Mp3().cend())};
  PlayerState.current_index = -1;
  PlayTrack(0, true);
  double percent = 0;
  for (auto _ : state) {
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    percent = 100.0 * (ProcessCpuSeconds() - cpu0) / wall;
  }
  state.counters["cpu_percent_of_one_core"] = percent;
  Stop();
  Settings.Playback.Tempo = 0;
}
BENCHMARK(BM_PlayingCpu)->Arg(0)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
