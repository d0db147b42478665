// All effects on at 44.1 kHz stereo float: the goal is 400 times real time
// or more for the chain with each reverb, in CPU time on one core.
// "x_realtime" is seconds of audio per CPU second of work, "of_goal" that
// figure over the goal (1 or more meets it); each processor alone is there
// to see where the time goes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/effect_params.h"
#include "audio/effects_chain.h"
#include "audio/fx_factory.h"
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

constexpr double kGoal = 400.0;

void Report(benchmark::State& state, int64_t frames, bool goal = false) {
  state.SetItemsProcessed(frames);
  const double seconds = static_cast<double>(frames) / kRate;
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  if (goal) {
    state.counters["goal_x"] = kGoal;
    state.counters["of_goal"] = benchmark::Counter(seconds / kGoal, benchmark::Counter::kIsRate);
  }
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
  int64_t frames = 0;
  for (auto _ : state) {
    BASS_ChannelGetData(PlayerState.output_stream, buf.data(),
                        static_cast<DWORD>(buf.size() * sizeof(float)) | BASS_DATA_FLOAT);
    benchmark::DoNotOptimize(buf.data());
    frames += kBlock;
  }
  RemoveAllEffects();
  BASS_StreamFree(PlayerState.output_stream);
  PlayerState.output_stream = 0;
  Report(state, frames, true);
}
BENCHMARK(BM_AllEffectsChain)->Arg(1)->Arg(2)->Arg(3)->ArgName("reverb");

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
