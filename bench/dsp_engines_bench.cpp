// Centre cancel, the convolution reverb (3 s stereo response) and 3D audio
// at 44.1 kHz stereo float: "x_realtime" is seconds of audio per second of
// work (CPU time of the process: the benchmark's thread runs them, and the
// convolution's tail worker its share). The goals are ratios to peers run in
// turns with them: the reverb against FFmpeg's afir at the same latency
// (BM_ConvolutionAgainstAfir, at least 1.2 times its speed at every length),
// and the three engines in the real chain against the same engines each
// alone (BM_ThreeEnginesChain). Each engine alone is there to see where the
// time goes.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <filesystem>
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
#include "bench/bench_folder.h"
#include "bench/ratio_report.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "platform/audiolib/bass.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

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

const std::string& BenchDir() {
  static const std::string dir = benchfolder::MakeRemovedAtExit("tb-bench");
  return dir;
}

// Interleaved stereo float samples as a WAV file.
void WriteWav(const std::string& p, const std::vector<float>& ir) {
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
}

// A stereo response of `ms` milliseconds decaying by 60 dB over its length.
std::string ResponseFile(int ms) {
  const std::string p = BenchDir() + "/ir" + std::to_string(ms) + ".wav";
  std::ifstream have(p);
  if (have) return p;
  const size_t frames = static_cast<size_t>(static_cast<long long>(ms) * kRate / 1000);
  std::vector<float> ir = Noise(frames * 2, 5);
  for (size_t i = 0; i < ir.size(); ++i)
    ir[i] *= std::exp(-6.9f * static_cast<float>(i / 2) / static_cast<float>(frames));
  WriteWav(p, ir);
  return p;
}

std::wstring ThreeSecondResponse() { return Utf8ToWide(ResponseFile(3000)); }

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

// The reverb on the given response, ready at the bench's rate with half
// wet; false (the bench skipped) when the response does not load.
bool ReadyReverb(benchmark::State& state, const std::wstring& response, ConvolutionReverb* c) {
  if (!c->LoadImpulseResponse(response)) {
    state.SkipWithError("impulse response not loaded");
    return false;
  }
  c->Prepare(kRate);
  c->SetMix(50.0f);
  return true;
}

void BM_Convolution3s(benchmark::State& state) {
  Started();
  ConvolutionReverb c;
  if (!ReadyReverb(state, ThreeSecondResponse(), &c)) return;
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
BENCHMARK(BM_Convolution3s)->MeasureProcessCPUTime();

// The convolution reverb against FFmpeg's afir filter (BM_FfmpegAfir) on the
// same input and response, by length of the response in ms, both in CPU time
// of every thread they use (the reverb's tail worker, afir's threads), block
// by block in this process: x_realtime is seconds of input per CPU second.
void BM_ConvolutionLength(benchmark::State& state) {
  Started();
  const int ms = static_cast<int>(state.range(0));
  ConvolutionReverb c;
  if (!ReadyReverb(state, Utf8ToWide(ResponseFile(ms)), &c)) return;
  std::vector<float> buf = Noise(kBlock * 2, 2);
  int64_t frames = 0;
  for (auto _ : state) {
    c.Process(buf.data(), kBlock, kRate);
    benchmark::DoNotOptimize(buf.data());
    frames += kBlock;
  }
  Report(state, frames);
}
BENCHMARK(BM_ConvolutionLength)->Arg(500)->Arg(1000)->Arg(3000)->Arg(10000)->ArgName("ms")->MeasureProcessCPUTime();

// FFmpeg's afir on the same response in this process: its graph gets the
// response and some input before the clock starts (afir transforms the
// response at its first input), then each iteration pushes a block of input
// and takes what comes out. Process CPU time counts afir's own threads. afir
// by default uses 8192-frame partitions; with same_latency 1 its first ones
// are as long as the reverb's head blocks (minp), so its latency is the
// reverb's.
class Afir {
 public:
  Afir(const std::vector<float>& ir, int min_partition) {
    graph_ = avfilter_graph_alloc();
    const std::string args = "sample_rate=" + std::to_string(kRate) + ":sample_fmt=fltp:channel_layout=stereo";
    ok_ = graph_ && avfilter_graph_create_filter(&in_, avfilter_get_by_name("abuffer"), "in", args.c_str(), nullptr,
                                                 graph_) >= 0 &&
          avfilter_graph_create_filter(&ir_, avfilter_get_by_name("abuffer"), "ir", args.c_str(), nullptr, graph_) >=
              0 &&
          avfilter_graph_create_filter(&fir_, avfilter_get_by_name("afir"), "afir",
                                       min_partition ? ("minp=" + std::to_string(min_partition)).c_str() : nullptr,
                                       nullptr, graph_) >= 0 &&
          avfilter_graph_create_filter(&out_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph_) >=
              0 &&
          avfilter_link(in_, 0, fir_, 0) >= 0 && avfilter_link(ir_, 0, fir_, 1) >= 0 &&
          avfilter_link(fir_, 0, out_, 0) >= 0 && avfilter_graph_config(graph_, nullptr) >= 0;
    if (!ok_) return;
    const int frames = static_cast<int>(ir.size() / 2);
    for (int done = 0; done < frames && ok_; done += kBlock) ok_ = Push(ir_, ir.data() + 2 * done, std::min(kBlock, frames - done));
    ok_ = ok_ && av_buffersrc_add_frame(ir_, nullptr) >= 0;
  }
  ~Afir() { avfilter_graph_free(&graph_); }
  bool ok() const { return ok_; }
  // A block of interleaved stereo in; the frames that came out.
  int Run(const float* block, int frames) {
    if (!Push(in_, block, frames)) return -1;
    int got = 0;
    AVFrame* f = av_frame_alloc();
    while (av_buffersink_get_frame(out_, f) >= 0) {
      got += f->nb_samples;
      av_frame_unref(f);
    }
    av_frame_free(&f);
    return got;
  }

 private:
  bool Push(AVFilterContext* src, const float* interleaved, int frames) {
    AVFrame* f = av_frame_alloc();
    f->format = AV_SAMPLE_FMT_FLTP;
    f->sample_rate = kRate;
    av_channel_layout_default(&f->ch_layout, 2);
    f->nb_samples = frames;
    f->pts = pts_[src == ir_];
    pts_[src == ir_] += frames;
    if (av_frame_get_buffer(f, 0) < 0) {
      av_frame_free(&f);
      return false;
    }
    for (int c = 0; c < 2; ++c) {
      float* plane = reinterpret_cast<float*>(f->extended_data[c]);
      for (int i = 0; i < frames; ++i) plane[i] = interleaved[2 * i + c];
    }
    const bool pushed = av_buffersrc_add_frame(src, f) >= 0;
    av_frame_free(&f);
    return pushed;
  }
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext *in_ = nullptr, *ir_ = nullptr, *fir_ = nullptr, *out_ = nullptr;
  int64_t pts_[2] = {0, 0};
  bool ok_ = false;
};

// The samples of a response file made by ResponseFile.
std::vector<float> ResponseSamples(int ms) {
  std::ifstream in(ResponseFile(ms), std::ios::binary);
  in.seekg(44);
  const size_t frames = static_cast<size_t>(static_cast<long long>(ms) * kRate / 1000);
  std::vector<float> s(frames * 2);
  in.read(reinterpret_cast<char*>(s.data()), static_cast<std::streamsize>(s.size() * sizeof(float)));
  return s;
}

void BM_FfmpegAfir(benchmark::State& state) {
  av_log_set_level(AV_LOG_ERROR);
  Afir afir(ResponseSamples(static_cast<int>(state.range(0))),
            state.range(1) ? ConvolutionReverb::kLatencyFrames : 0);
  if (!afir.ok()) {
    state.SkipWithError("FFmpeg's afir did not start");
    return;
  }
  std::vector<float> buf = Noise(kBlock * 2, 2);
  for (int i = 0; i < 40; ++i) afir.Run(buf.data(), kBlock);
  int64_t frames = 0;
  for (auto _ : state) {
    if (afir.Run(buf.data(), kBlock) < 0) {
      state.SkipWithError("afir refused a block");
      break;
    }
    frames += kBlock;
  }
  Report(state, frames);
}
BENCHMARK(BM_FfmpegAfir)
    ->ArgsProduct({{500, 1000, 3000, 10000}, {0, 1}})
    ->ArgNames({"ms", "same_latency"})
    ->MeasureProcessCPUTime();

double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The reverb and afir at the reverb's latency on the same blocks, in turns
// of 16 blocks each, by length of the response: afir's CPU time over the
// reverb's (goal: at least 1.2 at every length). Both count their own
// threads; the reverb's tail worker may finish a turn's work in afir's, so
// only the sum over many turns is the figure.
void BM_ConvolutionAgainstAfir(benchmark::State& state) {
  Started();
  av_log_set_level(AV_LOG_ERROR);
  const int ms = static_cast<int>(state.range(0));
  ConvolutionReverb c;
  if (!ReadyReverb(state, Utf8ToWide(ResponseFile(ms)), &c)) return;
  Afir afir(ResponseSamples(ms), ConvolutionReverb::kLatencyFrames);
  if (!afir.ok()) {
    state.SkipWithError("FFmpeg's afir did not start");
    return;
  }
  const std::vector<float> input = Noise(kBlock * 2, 2);
  std::vector<float> buf = input;
  for (int i = 0; i < 40; ++i) {
    buf = input;
    c.Process(buf.data(), kBlock, kRate);
    afir.Run(input.data(), kBlock);
  }
  double ours = 0, peer = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const double t0 = CpuNow();
    for (int i = 0; i < 16; ++i) {
      buf = input;
      c.Process(buf.data(), kBlock, kRate);
    }
    const double t1 = CpuNow();
    for (int i = 0; i < 16; ++i) afir.Run(input.data(), kBlock);
    const double t2 = CpuNow();
    ours += t1 - t0;
    peer += t2 - t1;
    frames += 16 * kBlock;
  }
  state.counters["x_realtime"] = ours > 0 ? static_cast<double>(frames) / kRate / ours : 0;
  state.counters["afir_x_realtime"] = peer > 0 ? static_cast<double>(frames) / kRate / peer : 0;
  benchratio::ReportRatio(state, "ConvolutionAgainstAfir/ms:" + std::to_string(ms), "speed_to_afir",
                          ours > 0 ? peer / ours : 0, 1.2, benchratio::Goal::AtLeast);
}
BENCHMARK(BM_ConvolutionAgainstAfir)->Arg(500)->Arg(1000)->Arg(3000)->Arg(10000)->ArgName("ms")->Iterations(60);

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

// The three engines in the real chain of a decoding stream (with the volume
// stage), in turns with the same three engines each alone on the same
// number of blocks: the engines alone over the chain, in CPU time of the
// process (goal: at least 0.9, the chain costing no more than its engines
// and a tenth for the stream and the volume stage).
void BM_ThreeEnginesChain(benchmark::State& state) {
  Started();
  if (!GetConvolutionReverb()->LoadImpulseResponse(ThreeSecondResponse())) {
    state.SkipWithError("impulse response not loaded");
    return;
  }
  const int mode = static_cast<int>(state.range(0));
  uint32_t seed = 1;
  PlayerState.output_stream = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, &NoiseProc, &seed);
  SetParameterValue(kParamCenterCancel, 100.0f);
  SetParameterValue(kParam3DMode, static_cast<float>(mode));
  for (int g : {kGroupCenterCancel, kGroupConvolution, kGroup3DAudio}) EffectState.groupEnabled[g] = true;
  ApplyEffects();
  if (!EffectState.spatialDsp || !EffectState.convolutionDsp || !EffectState.centerCancelDsp) {
    state.SkipWithError("an engine did not attach");
    return;
  }
  // The peers: each engine on its own.
  CenterCancelProcessor center;
  center.Prepare(kRate, kBlock);
  center.SetAmount(1.0f);
  ConvolutionReverb reverb;
  reverb.LoadImpulseResponse(ThreeSecondResponse());
  reverb.Prepare(kRate);
  reverb.SetMix(50.0f);
  SpatialAudioEngine spatial;
  spatial.SetMode(mode);
  if (!spatial.Initialize(kRate)) {
    state.SkipWithError("3D engine did not start");
    return;
  }
  std::vector<float> buf(static_cast<size_t>(kBlock) * 2);
  const std::vector<float> input = Noise(kBlock * 2, 4);
  std::vector<float> alone = input;
  double chain = 0, engines = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const double t0 = CpuNow();
    for (int i = 0; i < 8; ++i) {
      BASS_ChannelGetData(PlayerState.output_stream, buf.data(),
                          static_cast<DWORD>(buf.size() * sizeof(float)) | BASS_DATA_FLOAT);
      benchmark::DoNotOptimize(buf.data());
    }
    const double t1 = CpuNow();
    for (int i = 0; i < 8; ++i) {
      alone = input;
      center.Process(alone.data(), kBlock, alone.data());
      reverb.Process(alone.data(), kBlock, kRate);
      spatial.Process(alone.data(), kBlock, 1.0f);
      benchmark::DoNotOptimize(alone.data());
    }
    const double t2 = CpuNow();
    chain += t1 - t0;
    engines += t2 - t1;
    frames += 8 * kBlock;
  }
  RemoveAllEffects();
  BASS_StreamFree(PlayerState.output_stream);
  PlayerState.output_stream = 0;
  state.counters["x_realtime"] = chain > 0 ? static_cast<double>(frames) / kRate / chain : 0;
  state.counters["engines_alone_x_realtime"] = engines > 0 ? static_cast<double>(frames) / kRate / engines : 0;
  benchratio::ReportRatio(state, "ThreeEnginesChain/mode:" + std::to_string(mode), "engines_alone_to_chain",
                          chain > 0 ? engines / chain : 0, 0.9, benchratio::Goal::AtLeast);
}
BENCHMARK(BM_ThreeEnginesChain)->Arg(kSpatialBinaural)->Arg(kSpatialSurround)->ArgName("mode")->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
