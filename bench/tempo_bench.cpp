// The tempo engines at tempo +50 % (1.5 times), with the output resampler at
// linear (0) and sinc (1): a 60 s item played through the engine's stream on
// the unpaced no-sound device, on the one mixer thread. Counter x_realtime =
// seconds of item per CPU second (of this process for the engines, of the
// child for a command line), x_realtime_wall per second of wall time.
// Goals, each a ratio to a tool run in turns with the engine on the same
// item at the same tempo: SoundTouch beside soundstretch, Speedy beside
// sonic, Signalsmith (Rubber Band's finer engine) beside the rubberband
// command line; the engine's CPU time over the tool's at most 1. The engines
// also decode the item and run the output's rate stage, which the tools do
// not (they read and write WAV files).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "audio/signalsmith_engine.h"
#include "audio/soundtouch_engine.h"
#include "audio/speedy_engine.h"
#include "bench/bench_folder.h"
#include "bench/ratio_report.h"
#include "core/settings.h"
#include "platform/audiolib/bass.h"

namespace {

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

void Report(benchmark::State& state, double seconds, double cpu) {
  state.counters["x_realtime"] = cpu > 0 ? seconds / cpu : 0.0;
  state.counters["x_realtime_wall"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

// The end is waited for on a condition variable: a polling wait would count
// its own wake-ups as the engine's time.
std::atomic<int> g_end{0};
std::mutex g_end_mu;
std::condition_variable g_end_cv;
void OnEnd(HSYNC, DWORD, DWORD, void*) {
  {
    std::lock_guard<std::mutex> lock(g_end_mu);
    g_end.fetch_add(1);
  }
  g_end_cv.notify_all();
}

// One play of the item through the engine's stream; false when it would not start.
bool PlayOnce(int type) {
  const HSTREAM src = BASS_StreamCreateFile(FALSE, Media().c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  std::unique_ptr<TempoProcessor> engine = CreateTempoProcessor(type);
  engine->SetTempo(50.0f);
  const HSTREAM out = engine->Create(src, 44100.0f);
  if (!out) return false;
  // The rate effect as a player applies it, so the resampler runs.
  BASS_ChannelSetAttribute(out, BASS_ATTRIB_FREQ, 44100.0f * 1.01f);
  const int before = g_end.load();
  BASS_ChannelSetSync(out, BASS_SYNC_END, 0, OnEnd, nullptr);
  BASS_ChannelPlay(out, FALSE);
  {
    std::unique_lock<std::mutex> lock(g_end_mu);
    g_end_cv.wait(lock, [&] { return g_end.load() != before; });
  }
  engine->Free();
  if (type != kTempoEngineSoundTouch) BASS_StreamFree(src);
  return true;
}

void StartPlaying(int converter) {
  static bool init = BASS_Init(0, 44100, 0, nullptr, nullptr);
  (void)init;
  ResetSettingsToDefaults();
  BASS_SetConfig(BASS_CONFIG_SRC, static_cast<DWORD>(converter));
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 1);
}

void StopPlaying() {
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 0);
  BASS_SetConfig(BASS_CONFIG_SRC, 1);
}

void PlayThrough(benchmark::State& state, int type) {
  StartPlaying(static_cast<int>(state.range(0)));
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    const double cpu_before = ProcessCpuSeconds();
    if (!PlayOnce(type)) {
      state.SkipWithError("no stream");
      break;
    }
    cpu += ProcessCpuSeconds() - cpu_before;
    seconds += 60.0;
  }
  StopPlaying();
  Report(state, seconds, cpu);
}

void BM_SoundTouch(benchmark::State& s) { PlayThrough(s, kTempoEngineSoundTouch); }
void BM_Speedy(benchmark::State& s) { PlayThrough(s, kTempoEngineSpeedy); }
void BM_Signalsmith(benchmark::State& s) { PlayThrough(s, kTempoEngineSignalsmith); }

// The peer: Rubber Band's own command line, finer engine, 1.5 times faster;
// by default it stretches each channel apart, with `together` the two as one
// (--centre-focus), as the engine does.
std::string CliCommand(bool together = false) {
  return std::string("rubberband --fine --quiet ") + (together ? "--centre-focus " : "") + "-T 1.5 '" + Media() +
         "' '" + Media() + ".rb.wav' >/dev/null 2>&1";
}

// The command line's CPU seconds for one run, or a negative value when it did not run.
double RunCli(const std::string& cmd) {
  const double before = ChildrenCpuSeconds();
  if (std::system(cmd.c_str()) != 0) return -1.0;
  return ChildrenCpuSeconds() - before;
}

void BM_RubberbandCli(benchmark::State& state) {
  const std::string cmd = CliCommand();
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    const double used = RunCli(cmd);
    if (used < 0) {
      state.SkipWithError("rubberband (package rubberband-cli) did not run");
      break;
    }
    cpu += used;
    seconds += 60.0;
  }
  Report(state, seconds, cpu);
}

// The engine and the command line (both ways) in turn, each iteration one of
// each, so all meet the same load: time_to_tool is the engine's CPU time over
// the command line's, time_to_tool_together the same against the command
// line stretching the channels together as the engine does; with the
// default converter.
void BM_SignalsmithBesideCli(benchmark::State& state) {
  const std::string apart = CliCommand(false), together = CliCommand(true);
  StartPlaying(1);
  double engine = 0, cli = 0, cli_together = 0, seconds = 0;
  for (auto _ : state) {
    const double a = RunCli(apart), t = RunCli(together);
    if (a < 0 || t < 0) {
      state.SkipWithError("rubberband (package rubberband-cli) did not run");
      break;
    }
    cli += a;
    cli_together += t;
    const double before = ProcessCpuSeconds();
    if (!PlayOnce(kTempoEngineSignalsmith)) {
      state.SkipWithError("no stream");
      break;
    }
    engine += ProcessCpuSeconds() - before;
    seconds += 60.0;
  }
  StopPlaying();
  state.counters["x_realtime"] = engine > 0 ? seconds / engine : 0.0;
  state.counters["cli_x_realtime"] = cli > 0 ? seconds / cli : 0.0;
  benchratio::ReportRatio(state, "SignalsmithBesideCli", "time_to_tool", cli > 0 ? engine / cli : 0.0, 1.0,
                          benchratio::Goal::AtMost);
  benchratio::ReportRatio(state, "SignalsmithBesideCli", "time_to_tool_together",
                          cli_together > 0 ? engine / cli_together : 0.0, 1.0, benchratio::Goal::AtMost);
}

// The engine and its tool in turn, each iteration one of each, with the
// default converter: the engine's CPU time over the tool's.
void EngineBesideTool(benchmark::State& state, int type, const std::string& tool, const std::string& output,
                      const std::string& name) {
  StartPlaying(1);
  double engine = 0, peer = 0, seconds = 0;
  for (auto _ : state) {
    std::error_code error;
    std::filesystem::remove(output, error);
    const double used = RunCli(tool);
    // A tool that refused the file may still end with 0: its output must hold the item.
    if (used < 0 || std::filesystem::file_size(output, error) < 1000000) {
      state.SkipWithError(("the tool did not run: " + tool).c_str());
      break;
    }
    peer += used;
    const double before = ProcessCpuSeconds();
    if (!PlayOnce(type)) {
      state.SkipWithError("no stream");
      break;
    }
    engine += ProcessCpuSeconds() - before;
    seconds += 60.0;
  }
  StopPlaying();
  state.counters["x_realtime"] = engine > 0 ? seconds / engine : 0.0;
  state.counters["tool_x_realtime"] = peer > 0 ? seconds / peer : 0.0;
  benchratio::ReportRatio(state, name, "time_to_tool", peer > 0 ? engine / peer : 0.0, 1.0, benchratio::Goal::AtMost);
}

void BM_SoundTouchBesideSoundstretch(benchmark::State& state) {
  EngineBesideTool(state, kTempoEngineSoundTouch,
                   "soundstretch '" + Media() + "' '" + Media() + ".st.wav' -tempo=50 >/dev/null 2>&1",
                   Media() + ".st.wav", "SoundTouchBesideSoundstretch");
}
void BM_SpeedyBesideSonic(benchmark::State& state) {
  EngineBesideTool(state, kTempoEngineSpeedy, "sonic -s 1.5 '" + Media() + "' '" + Media() + ".sonic.wav' >/dev/null 2>&1",
                   Media() + ".sonic.wav", "SpeedyBesideSonic");
}

BENCHMARK(BM_SoundTouchBesideSoundstretch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SpeedyBesideSonic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RubberbandCli)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SoundTouch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Speedy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Signalsmith)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SignalsmithBesideCli)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
