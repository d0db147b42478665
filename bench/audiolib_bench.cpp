// Audio library figures, each against its goal:
// - decoding a 60 s MP3 and a 60 s FLAC through a decoding stream to memory,
//   against `ffmpeg -i F -f f32le -` measured in the same run (goal: within 1.3x);
// - the playing chain (decode, tempo +50 %, volume, rate 1.25) on the unpaced
//   no-sound device (goal: over 300x real time);
// - resident memory of one open MP3 stream (goal: under 15 MB).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audiolib/bass.h"

namespace {

std::string Dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/tb-audiobench-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

std::string Media(const std::string& ext, const std::string& codec) {
  const std::string path = Dir() + "/sixty." + ext;
  if (access(path.c_str(), R_OK) != 0) {
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=60' "
                            "-f lavfi -i 'anoisesrc=d=60:a=0.1:r=44100' -filter_complex amix=inputs=2 -ac 2 " +
                            codec + " '" + path + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not make %s\n", path.c_str());
  }
  return path;
}

void Init() {
  static bool done = [] {
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    return true;
  }();
  (void)done;
}

void DecodeStream(benchmark::State& state, const std::string& path) {
  Init();
  std::vector<float> buf(2 * 8192);
  double frames = 0;
  for (auto _ : state) {
    const HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!s) {
      state.SkipWithError("open failed");
      return;
    }
    while (true) {
      const DWORD got = BASS_ChannelGetData(s, buf.data(), static_cast<DWORD>(buf.size() * 4) | BASS_DATA_FLOAT);
      if (got == static_cast<DWORD>(-1) || got == 0) break;
      frames += got / 8.0;
    }
    BASS_StreamFree(s);
  }
  state.counters["x_realtime"] = benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate);
}

void DecodeCli(benchmark::State& state, const std::string& path) {
  const std::string cmd = "ffmpeg -nostdin -loglevel error -threads 1 -i '" + path + "' -f f32le - > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  }
  state.counters["x_realtime"] = benchmark::Counter(60.0 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_DecodeMp3(benchmark::State& s) { DecodeStream(s, Media("mp3", "-c:a libmp3lame -b:a 192k")); }
void BM_DecodeMp3_FfmpegCli(benchmark::State& s) { DecodeCli(s, Media("mp3", "-c:a libmp3lame -b:a 192k")); }
void BM_DecodeFlac(benchmark::State& s) { DecodeStream(s, Media("flac", "-c:a flac")); }
void BM_DecodeFlac_FfmpegCli(benchmark::State& s) { DecodeCli(s, Media("flac", "-c:a flac")); }

std::atomic<int> g_end{0};
void OnEnd(HSYNC, DWORD, DWORD, void*) { g_end.fetch_add(1); }

void BM_PlayingChain(benchmark::State& state) {
  Init();
  BASS_SetConfig(BASS_CONFIG_SRC, static_cast<DWORD>(state.range(0)));  // 0 linear, 1 sinc
  const std::string path = Media("mp3", "-c:a libmp3lame -b:a 192k");
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 1);
  double seconds = 0;
  for (auto _ : state) {
    const HSTREAM src = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    const HSTREAM t = BASS_FX_TempoCreate(src, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
    BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 50.0f);
    BASS_ChannelSetAttribute(t, BASS_ATTRIB_VOL, 0.8f);
    BASS_ChannelSetAttribute(t, BASS_ATTRIB_FREQ, 44100.0f * 1.25f);
    const int before = g_end.load();
    BASS_ChannelSetSync(t, BASS_SYNC_END, 0, OnEnd, nullptr);
    BASS_ChannelPlay(t, FALSE);
    while (g_end.load() == before) std::this_thread::sleep_for(std::chrono::microseconds(200));
    BASS_StreamFree(t);
    seconds += 60.0;  // of the item
  }
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 0);
  BASS_SetConfig(BASS_CONFIG_SRC, 1);
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

long ResidentKb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_OpenMp3StreamMemory(benchmark::State& state) {
  Init();
  const std::string path = Media("mp3", "-c:a libmp3lame -b:a 192k");
  long grown = 0;
  for (auto _ : state) {
    const long before = ResidentKb();
    const HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    const HSTREAM t = BASS_FX_TempoCreate(s, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
    BASS_ChannelPlay(t, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    grown = std::max(grown, ResidentKb() - before);
    BASS_StreamFree(t);
  }
  state.counters["resident_kb"] = static_cast<double>(grown);
}

BENCHMARK(BM_OpenMp3StreamMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecodeMp3_FfmpegCli)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecodeFlac)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecodeFlac_FfmpegCli)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlayingChain)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
