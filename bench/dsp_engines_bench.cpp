// Centre cancel, the convolution reverb (3 s stereo response) and 3D audio
// at 44.1 kHz stereo float: "x_realtime" is seconds of audio per second of
// work on one core. The goal is over 50 times real time for all three
// together in the real chain (BM_ThreeEnginesChain), whose peer in the same
// run is each engine alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "audio/center_cancel.h"
#include "audio/convolution_reverb.h"
#include "audio/effect_params.h"
#include "audio/effects_chain.h"
#include "audio/fx_factory.h"
#include "audio/spatial_audio.h"
#include "base/text.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "platform/audiolib/bass.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 4096;

std::vector<float> Noise(size_t n, uint32_t seed) {
  std::vector<float> s(n);
  for (float& v : s) {
    seed = seed * 1664525u + 1013904223u;
    v = 0.3f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
  }
  return s;
}

void Report(benchmark::State& state, int64_t frames) {
  state.SetItemsProcessed(frames);
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

bool Started() {
  static bool started = [] {
    BASS_Init(0, kRate, 0, nullptr, nullptr);
    fx::InstallEffectProcessors();
    ResetSettingsToDefaults();
    InitEffectParameterDefaults();
    return true;
  }();
  return started;
}

// A decaying 3 s stereo response written as a float WAV.
std::wstring ThreeSecondResponse() {
  static std::string path = [] {
    char dir[] = "/tmp/tb-bench-XXXXXX";
    const std::string p = std::string(mkdtemp(dir)) + "/ir.wav";
    std::vector<float> ir = Noise(static_cast<size_t>(3 * kRate) * 2, 5);
    for (size_t i = 0; i < ir.size(); ++i) ir[i] *= std::exp(-3.0f * static_cast<float>(i / 2) / (3.0f * kRate));
    std::ofstream out(p, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t data = static_cast<uint32_t>(ir.size() * 4);
    out.write("RIFF", 4);
    u32(36 + data);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3);
    u16(2);
    u32(kRate);
    u32(kRate * 8);
    u16(8);
    u16(32);
    out.write("data", 4);
    u32(data);
    out.write(reinterpret_cast<const char*>(ir.data()), data);
    return p;
  }();
  return Utf8ToWide(path);
}

void BM_CenterCancel(benchmark::State& state) {
  CenterCancelProcessor p;
  p.Prepare(kRate, 4096);
  p.SetAmount(1.0f);
  std::vector<float> buf = Noise(kBlock * 2, 1);
  int64_t frames = 0;
  for (auto _ : state) {
    p.Process(buf.data(), kBlock, buf.data());
    benchmark::DoNotOptimize(buf.data());
    frames += kBlock;
  }
  Report(state, frames);
}
BENCHMARK(BM_CenterCancel);

void BM_Convolution3s(benchmark::State& state) {
  Started();
  ConvolutionReverb c;
  if (!c.LoadImpulseResponse(ThreeSecondResponse())) {
    state.SkipWithError("impulse response not loaded");
    return;
  }
  c.Prepare(kRate);
  c.SetMix(50.0f);
  std::vector<float> buf = Noise(kBlock * 2, 2);
  // Past the first blocks, so every partition is in use.
  for (int i = 0; i < 40; ++i) c.Process(buf.data(), kBlock, kRate);
  int64_t frames = 0;
  for (auto _ : state) {
    c.Process(buf.data(), kBlock, kRate);
    benchmark::DoNotOptimize(buf.data());
    frames += kBlock;
  }
  Report(state, frames);
}
BENCHMARK(BM_Convolution3s);

void BM_Spatial(benchmark::State& state) {
  Started();
  SpatialAudioEngine e;
  e.SetMode(static_cast<int>(state.range(0)));
  if (!e.Initialize(kRate)) {
    state.SkipWithError("3D engine did not start");
    return;
  }
  std::vector<float> buf = Noise(kBlock * 2, 3);
  int64_t frames = 0;
  for (auto _ : state) {
    e.Process(buf.data(), kBlock, 1.0f);
    benchmark::DoNotOptimize(buf.data());
    frames += kBlock;
  }
  Report(state, frames);
}
BENCHMARK(BM_Spatial)->Arg(kSpatialBinaural)->Arg(kSpatialSurround)->ArgName("mode");

DWORD NoiseProc(HSTREAM, void* buffer, DWORD length, void* user) {
  auto* seed = static_cast<uint32_t*>(user);
  float* out = static_cast<float*>(buffer);
  for (DWORD i = 0; i < length / sizeof(float); ++i) {
    *seed = *seed * 1664525u + 1013904223u;
    out[i] = 0.3f * (static_cast<float>(*seed >> 8) / 8388608.0f - 1.0f);
  }
  return length;
}

// The three engines in the real chain of a decoding stream (with the volume stage).
void BM_ThreeEnginesChain(benchmark::State& state) {
  Started();
  if (!GetConvolutionReverb()->LoadImpulseResponse(ThreeSecondResponse())) {
    state.SkipWithError("impulse response not loaded");
    return;
  }
  uint32_t seed = 1;
  PlayerState.output_stream = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, &NoiseProc, &seed);
  SetParameterValue(kParamCenterCancel, 100.0f);
  SetParameterValue(kParam3DMode, static_cast<float>(state.range(0)));
  for (int g : {kGroupCenterCancel, kGroupConvolution, kGroup3DAudio}) EffectState.groupEnabled[g] = true;
  ApplyEffects();
  if (!EffectState.spatialDsp || !EffectState.convolutionDsp || !EffectState.centerCancelDsp) {
    state.SkipWithError("an engine did not attach");
    return;
  }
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
  Report(state, frames);
}
BENCHMARK(BM_ThreeEnginesChain)->Arg(kSpatialBinaural)->Arg(kSpatialSurround)->ArgName("mode");

}  // namespace

BENCHMARK_MAIN();
