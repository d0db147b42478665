// The tempo engines at tempo +50 % (1.5 times), each beside SoundTouch in the
// same run, with the output resampler at linear (0) and sinc (1): a 60 s
// item played through the engine's stream on the unpaced no-sound device,
// on the one mixer thread. Counter x_realtime = seconds of item per second.
// Goal: each engine well above real time (measured against SoundTouch here).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "audio/signalsmith_engine.h"
#include "audio/soundtouch_engine.h"
#include "audio/speedy_engine.h"
#include "core/settings.h"
#include "platform/audiolib/bass.h"

namespace {

const std::string& Media() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/tb-tempobench-XXXXXX";
    const char* d = mkdtemp(tmpl);
    const std::string p = std::string(d ? d : "/tmp") + "/sixty.wav";
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=220:sample_rate=44100:duration=60' "
        "-f lavfi -i 'anoisesrc=d=60:a=0.05:r=44100' -filter_complex amix=inputs=2 -ac 2 '" + p + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not make %s\n", p.c_str());
    return p;
  }();
  return path;
}

std::atomic<int> g_end{0};
void OnEnd(HSYNC, DWORD, DWORD, void*) { g_end.fetch_add(1); }

void PlayThrough(benchmark::State& state, int type) {
  static bool init = BASS_Init(0, 44100, 0, nullptr, nullptr);
  (void)init;
  ResetSettingsToDefaults();
  BASS_SetConfig(BASS_CONFIG_SRC, static_cast<DWORD>(state.range(0)));
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 1);
  double seconds = 0;
  for (auto _ : state) {
    const HSTREAM src = BASS_StreamCreateFile(FALSE, Media().c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    std::unique_ptr<TempoProcessor> engine = CreateTempoProcessor(type);
    engine->SetTempo(50.0f);
    const HSTREAM out = engine->Create(src, 44100.0f);
    if (!out) {
      state.SkipWithError("no stream");
      break;
    }
    // The rate effect as a player applies it, so the resampler runs.
    BASS_ChannelSetAttribute(out, BASS_ATTRIB_FREQ, 44100.0f * 1.01f);
    const int before = g_end.load();
    BASS_ChannelSetSync(out, BASS_SYNC_END, 0, OnEnd, nullptr);
    BASS_ChannelPlay(out, FALSE);
    while (g_end.load() == before) std::this_thread::sleep_for(std::chrono::microseconds(200));
    engine->Free();
    if (type != kTempoEngineSoundTouch) BASS_StreamFree(src);
    seconds += 60.0;
  }
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 0);
  BASS_SetConfig(BASS_CONFIG_SRC, 1);
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void BM_SoundTouch(benchmark::State& s) { PlayThrough(s, kTempoEngineSoundTouch); }
void BM_Speedy(benchmark::State& s) { PlayThrough(s, kTempoEngineSpeedy); }
void BM_Signalsmith(benchmark::State& s) { PlayThrough(s, kTempoEngineSignalsmith); }

BENCHMARK(BM_SoundTouch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Speedy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Signalsmith)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
