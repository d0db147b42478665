// Each tempo engine's stretch beside the command-line tool that runs the same
// kind of stretch, on equal terms: the same 60 s stereo 44.1 kHz WAV, made
// once with ffmpeg; the engine gets its samples from memory (already decoded)
// and is pulled by the mixer on the unpaced no-sound device in the player's
// own blocks, with no rate stage after it (the output runs at the item's
// rate); the tool reads the WAV and writes one, a few milliseconds of its
// run. Tempo 1.5 times everywhere.
//
// Each iteration is one paired round: the tool, then the engine, under the
// same load (pin the whole program to one core: the tool inherits it). The
// figure is the median over the rounds of the engine's CPU time over the
// tool's (the process's CPU for the engine, the child's user and system time
// for the tool); goal at most 1.
//
// SoundTouch beside soundstretch (one library): at the engine's default
// settings, and with the sequence and seek window left automatic as the tool
// leaves them. Speedy beside sonic (Sonic's uniform speed-up): uniform, and
// with the nonlinear analysis the engine does by default and the tool never
// does. Signalsmith beside the rubberband command line's finer engine,
// stretching the two channels together as the engine does, and apart (the
// tool's default).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/signalsmith_engine.h"
#include "audio/soundtouch_engine.h"
#include "audio/speedy_engine.h"
#include "bench/bench_folder.h"
#include "bench/ratio_report.h"
#include "core/settings.h"
#include "platform/audiolib/bass.h"

namespace {

constexpr double kSeconds = 60.0;

const std::string& Media() {
  static const std::string path = [] {
    const std::string p = benchfolder::MakeRemovedAtExit("tb-tempobench") + "/sixty.wav";
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=220:sample_rate=44100:duration=60' "
        "-f lavfi -i 'anoisesrc=d=60:a=0.05:r=44100' -filter_complex amix=inputs=2 -ac 2 "
        // A bare RIFF header: sonic reads no other.
        "-fflags +bitexact -flags:a +bitexact '" + p + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not make %s\n", p.c_str());
    return p;
  }();
  return path;
}

// The WAV's 16-bit samples as the decoder would give them: floats, x / 32768.
struct Decoded {
  std::vector<float> samples;
  int rate = 0;
  int channels = 0;
};

std::uint32_t Le(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

const Decoded& Input() {
  static const Decoded decoded = [] {
    Decoded d;
    std::ifstream in(Media(), std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 12;
    while (at + 8 <= file.size()) {
      const std::string id(reinterpret_cast<const char*>(&file[at]), 4);
      const size_t size = Le(&file[at + 4], 4);
      if (id == "fmt " && size >= 16) {
        d.channels = static_cast<int>(Le(&file[at + 10], 2));
        d.rate = static_cast<int>(Le(&file[at + 12], 4));
      } else if (id == "data") {
        const size_t n = std::min(size, file.size() - at - 8) / 2;
        d.samples.resize(n);
        for (size_t i = 0; i < n; ++i)
          d.samples[i] = static_cast<float>(static_cast<std::int16_t>(Le(&file[at + 8 + 2 * i], 2))) / 32768.0f;
        break;
      }
      at += 8 + size + (size & 1);
    }
    return d;
  }();
  return decoded;
}

// A decoding stream that hands out the samples in memory.
struct MemoryCursor {
  const Decoded* input = nullptr;
  size_t at = 0;
};

DWORD MemoryProc(HSTREAM, void* buffer, DWORD length, void* user) {
  auto* c = static_cast<MemoryCursor*>(user);
  const size_t n = std::min<size_t>(length / sizeof(float), c->input->samples.size() - c->at);
  std::memcpy(buffer, c->input->samples.data() + c->at, n * sizeof(float));
  c->at += n;
  return static_cast<DWORD>(n * sizeof(float)) | (c->at >= c->input->samples.size() ? BASS_STREAMPROC_END : 0u);
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

double ChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

// The end is waited for on a condition variable: a polling wait would count
// its own wake-ups as the engine's time.
int g_end = 0;
std::mutex g_end_mu;
std::condition_variable g_end_cv;
void OnEnd(HSYNC, DWORD, DWORD, void*) {
  {
    std::lock_guard<std::mutex> lock(g_end_mu);
    ++g_end;
  }
  g_end_cv.notify_all();
}

void StartDevice() {
  static bool init = BASS_Init(0, 44100, 0, nullptr, nullptr);
  (void)init;
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 1);
}

// The engine's CPU seconds for the whole input played through it, or a
// negative value when it would not start.
double PlayFromMemory(int type) {
  const Decoded& input = Input();
  MemoryCursor cursor{&input, 0};
  const double before = ProcessCpuSeconds();
  const HSTREAM src = BASS_StreamCreate(static_cast<DWORD>(input.rate), static_cast<DWORD>(input.channels),
                                        BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, MemoryProc, &cursor);
  std::unique_ptr<TempoProcessor> engine = CreateTempoProcessor(type);
  engine->SetTempo(50.0f);
  const HSTREAM out = engine->Create(src, static_cast<float>(input.rate));
  if (!out) {
    BASS_StreamFree(src);
    return -1.0;
  }
  int before_end = 0;
  {
    std::lock_guard<std::mutex> lock(g_end_mu);
    before_end = g_end;
  }
  BASS_ChannelSetSync(out, BASS_SYNC_END, 0, OnEnd, nullptr);
  BASS_ChannelPlay(out, FALSE);
  {
    std::unique_lock<std::mutex> lock(g_end_mu);
    g_end_cv.wait(lock, [&] { return g_end != before_end; });
  }
  engine->Free();
  if (type != kTempoEngineSoundTouch) BASS_StreamFree(src);
  return ProcessCpuSeconds() - before;
}

// The command line's CPU seconds for one run, or a negative value when it did
// not run or wrote no output holding the item (a tool that refused the file
// may still end with 0).
double RunTool(const std::string& cmd, const std::string& output) {
  std::error_code error;
  std::filesystem::remove(output, error);
  const double before = ChildrenCpuSeconds();
  if (std::system(cmd.c_str()) != 0) return -1.0;
  const double used = ChildrenCpuSeconds() - before;
  return std::filesystem::file_size(output, error) < 1000000 || error ? -1.0 : used;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

struct Tool {
  std::string command;  // with the input and output in place
  std::string output;
};

Tool MakeTool(const std::string& program, const std::string& options_before, const std::string& options_after,
              const char* suffix) {
  const std::string out = Media() + suffix;
  return {program + " " + options_before + "'" + Media() + "' '" + out + "'" + options_after + " >/dev/null 2>&1", out};
}

// Paired rounds of the tool and the engine; `setup` puts the engine's
// settings in place before each engine run.
void EngineBesideTool(benchmark::State& state, int type, const Tool& tool, const std::string& name,
                      void (*setup)()) {
  StartDevice();
  std::vector<double> ratios, engine_times, tool_times;
  for (auto _ : state) {
    const double peer = RunTool(tool.command, tool.output);
    if (peer <= 0) {
      state.SkipWithError(("the tool did not run: " + tool.command).c_str());
      break;
    }
    ResetSettingsToDefaults();
    setup();
    const double ours = PlayFromMemory(type);
    if (ours < 0) {
      state.SkipWithError("the engine made no stream");
      break;
    }
    ratios.push_back(ours / peer);
    engine_times.push_back(ours);
    tool_times.push_back(peer);
  }
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 0);
  ResetSettingsToDefaults();
  const double engine = Median(engine_times), peer = Median(tool_times);
  state.counters["x_realtime"] = engine > 0 ? kSeconds / engine : 0.0;
  state.counters["tool_x_realtime"] = peer > 0 ? kSeconds / peer : 0.0;
  benchratio::ReportRatio(state, name, "time_to_tool", Median(ratios), 1.0, benchratio::Goal::AtMost);
}

void Defaults() {}
void AutomaticSequence() {
  Settings.SoundTouch.SequenceMs = 0;
  Settings.SoundTouch.SeekWindowMs = 0;
}
void Uniform() { Settings.Speedy.NonlinearSpeedup = false; }

const Tool& Soundstretch() {
  static const Tool t = MakeTool("soundstretch", "", " -tempo=50", ".st.wav");
  return t;
}
const Tool& Sonic() {
  static const Tool t = MakeTool("sonic", "-s 1.5 ", "", ".sonic.wav");
  return t;
}
const Tool& Rubberband(bool together) {
  static const Tool apart = MakeTool("rubberband", "--fine --quiet -T 1.5 ", "", ".rb.wav");
  static const Tool joined = MakeTool("rubberband", "--fine --quiet --centre-focus -T 1.5 ", "", ".rb.wav");
  return together ? joined : apart;
}

void BM_SoundTouchBesideSoundstretch(benchmark::State& state) {
  EngineBesideTool(state, kTempoEngineSoundTouch, Soundstretch(), "SoundTouchBesideSoundstretch", Defaults);
}
void BM_SoundTouchAutomaticBesideSoundstretch(benchmark::State& state) {
  EngineBesideTool(state, kTempoEngineSoundTouch, Soundstretch(), "SoundTouchAutomaticBesideSoundstretch",
                   AutomaticSequence);
}
void BM_SpeedyUniformBesideSonic(benchmark::State& state) {
  EngineBesideTool(state, kTempoEngineSpeedy, Sonic(), "SpeedyUniformBesideSonic", Uniform);
}
void BM_SpeedyNonlinearBesideSonic(benchmark::State& state) {
  EngineBesideTool(state, kTempoEngineSpeedy, Sonic(), "SpeedyNonlinearBesideSonic", Defaults);
}
void BM_SignalsmithBesideRubberbandTogether(benchmark::State& state) {
  EngineBesideTool(state, kTempoEngineSignalsmith, Rubberband(true), "SignalsmithBesideRubberbandTogether",
                   Defaults);
}
void BM_SignalsmithBesideRubberbandApart(benchmark::State& state) {
  EngineBesideTool(state, kTempoEngineSignalsmith, Rubberband(false), "SignalsmithBesideRubberbandApart", Defaults);
}

BENCHMARK(BM_SoundTouchBesideSoundstretch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
BENCHMARK(BM_SoundTouchAutomaticBesideSoundstretch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
BENCHMARK(BM_SpeedyUniformBesideSonic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
BENCHMARK(BM_SpeedyNonlinearBesideSonic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);
BENCHMARK(BM_SignalsmithBesideRubberbandTogether)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SignalsmithBesideRubberbandApart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
