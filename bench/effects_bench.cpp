// All effects on at 44.1 kHz stereo float against sox running a comparable
// chain (reverb, echo, bass and treble, a compressor, volume) on the same
// length of noise, in turns: sox's CPU time over ours (goal: at least 2.5
// times its speed, for the chain with each reverb). "x_realtime" is seconds
// of audio per CPU second of work; each processor alone is there to see
// where the time goes.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/effect_params.h"
#include "audio/effects_chain.h"
#include "audio/fx_factory.h"
#include "bench/bench_folder.h"
#include "bench/ratio_report.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "platform/audiolib/bass.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 4096;

DWORD NoiseProc(HSTREAM, void* buffer, DWORD length, void* user) {
  auto* seed = static_cast<uint32_t*>(user);
  float* out = static_cast<float*>(buffer);
  for (DWORD i = 0; i < length / sizeof(float); ++i) {
    *seed = *seed * 1664525u + 1013904223u;
    out[i] = 0.3f * (static_cast<float>(*seed >> 8) / 8388608.0f - 1.0f);
  }
  return length;
}

void Report(benchmark::State& state, int64_t frames) {
  state.SetItemsProcessed(frames);
  const double seconds = static_cast<double>(frames) / kRate;
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

extern "C" char** environ;

double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

constexpr int kPeerSeconds = 20;

// The noise sox reads: as long as one turn of ours, float WAV.
std::string PeerInput() {
  static const std::string path = [] {
    const std::string p = benchfolder::MakeRemovedAtExit("tb-effectsbench") + "/noise.wav";
    const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'anoisesrc=d=" + std::to_string(kPeerSeconds) +
                             ":a=0.3:r=44100' -ac 2 -c:a pcm_f32le '" + p + "'";
    return std::system(make.c_str()) == 0 ? p : std::string();
  }();
  return path;
}

// sox's CPU seconds (user and system) for the comparable chain; -1 when it cannot run.
double SoxSeconds(const std::string& input) {
  std::vector<std::string> args = {"sox", "-q", "-V1", input, "-n", "reverb", "50", "echo", "0.8", "0.9", "60", "0.4",
                                   "bass", "+6", "treble", "-4", "compand", "0.01,0.2", "-60,-60,-30,-15,0,-6",
                                   "vol", "0.8"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (input.empty() || posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The real chain on a decoding stream: reverb, echo, equaliser (pre-amplifier
// and three bands), compressor, stereo width and the volume stage.
void BM_AllEffectsChain(benchmark::State& state) {
  static bool started = [] {
    BASS_Init(0, kRate, 0, nullptr, nullptr);
    fx::InstallEffectProcessors();
    return true;
  }();
  (void)started;
  ResetSettingsToDefaults();
  InitEffectParameterDefaults();
  uint32_t seed = 1;
  PlayerState.output_stream = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, &NoiseProc, &seed);
  Settings.Effects.ReverbAlgorithm = static_cast<int>(state.range(0));
  for (int g : {kGroupEcho, kGroupEQ, kGroupCompressor, kGroupStereoWidth}) EffectState.groupEnabled[g] = true;
  SetParameterValue(kParamStereoWidth, 150.0f);
  SetParameterValue(kParamEQBass, 6.0f);
  SetParameterValue(kParamEQTreble, -4.0f);
  Settings.Playback.Volume = 0.8f;
  SyncEffectMixerValues();
  ApplyEffects();
  std::vector<float> buf(static_cast<size_t>(kBlock) * 2);
  const std::string input = PeerInput();
  const int64_t turn = static_cast<int64_t>(kPeerSeconds) * kRate;
  int64_t frames = 0;
  double ours = 0, sox = 0;
  bool peer = true;
  for (auto _ : state) {
    const double t0 = CpuNow();
    for (int64_t done = 0; done < turn; done += kBlock) {
      BASS_ChannelGetData(PlayerState.output_stream, buf.data(),
                          static_cast<DWORD>(buf.size() * sizeof(float)) | BASS_DATA_FLOAT);
      benchmark::DoNotOptimize(buf.data());
    }
    ours += CpuNow() - t0;
    frames += turn;
    const double other = peer ? SoxSeconds(input) : -1;
    if (other < 0) peer = false;
    else sox += other;
  }
  RemoveAllEffects();
  BASS_StreamFree(PlayerState.output_stream);
  PlayerState.output_stream = 0;
  state.SetItemsProcessed(frames);
  state.counters["x_realtime"] = ours > 0 ? static_cast<double>(frames) / kRate / ours : 0;
  if (peer) state.counters["sox_x_realtime"] = sox > 0 ? static_cast<double>(frames) / kRate / sox : 0;
  benchratio::ReportRatio(state, "AllEffectsChain/reverb:" + std::to_string(state.range(0)), "speed_to_sox",
                          peer && ours > 0 ? sox / ours : 0, 2.5, benchratio::Goal::AtLeast);
}
BENCHMARK(BM_AllEffectsChain)->Arg(1)->Arg(2)->Arg(3)->ArgName("reverb")->Iterations(5)->Unit(benchmark::kMillisecond);

// Each processor alone on one block, to see where the time goes.
void BM_Processor(benchmark::State& state) {
  auto p = fx::MakeEffectProcessor(static_cast<DWORD>(state.range(0)));
  switch (state.range(0)) {
    case BASS_FX_BFX_FREEVERB: {
      BASS_BFX_FREEVERB v{0.7f, 0.9f, 0.5f, 0.5f, 1.0f, 0, -1};
      p->SetParameters(&v);
      break;
    }
    case BASS_FX_BFX_ECHO4: {
      BASS_BFX_ECHO4 v{0.7f, 0.3f, 0.4f, 0.3f, TRUE, -1};
      p->SetParameters(&v);
      break;
    }
    case BASS_FX_BFX_PEAKEQ: {
      BASS_BFX_PEAKEQ v{0, 2.5f, 0, 1000, 6, -1};
      p->SetParameters(&v);
      break;
    }
    case BASS_FX_BFX_COMPRESSOR2: {
      BASS_BFX_COMPRESSOR2 v{0, -20, 4, 20, 200, -1};
      p->SetParameters(&v);
      break;
    }
    case BASS_FX_DX8_REVERB: {
      BASS_DX8_REVERB v{0, -10, 1000, 0.5f};
      p->SetParameters(&v);
      break;
    }
    case BASS_FX_DX8_I3DL2REVERB: {
      BASS_DX8_I3DL2REVERB v{-1000, 0, 0, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100, 100, 5000};
      p->SetParameters(&v);
      break;
    }
    default: break;
  }
  std::vector<float> buf(static_cast<size_t>(kBlock) * 2);
  uint32_t seed = 7;
  NoiseProc(0, buf.data(), static_cast<DWORD>(buf.size() * sizeof(float)), &seed);
  int64_t frames = 0;
  for (auto _ : state) {
    p->Process(buf.data(), kBlock, 2, kRate);
    benchmark::DoNotOptimize(buf.data());
    frames += kBlock;
  }
  Report(state, frames);
}
BENCHMARK(BM_Processor)
    ->Arg(BASS_FX_BFX_FREEVERB)
    ->Arg(BASS_FX_DX8_REVERB)
    ->Arg(BASS_FX_DX8_I3DL2REVERB)
    ->Arg(BASS_FX_BFX_ECHO4)
    ->Arg(BASS_FX_BFX_PEAKEQ)
    ->Arg(BASS_FX_BFX_COMPRESSOR2)
    ->ArgName("type");

}  // namespace

BENCHMARK_MAIN();
