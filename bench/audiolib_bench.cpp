// Audio library figures, each against its goal:
// - decoding a 60 s MP3 and a 60 s FLAC through a decoding stream to memory,
//   against a bare libav loop (demux, decode, convert to interleaved float) in
//   this same process (goal: within 1.3x its time);
// - the playing chain (decode, tempo +50 %, volume, rate 1.25) on the unpaced
//   no-sound device against the ffmpeg command running the comparable chain
//   (atempo, volume, asetrate and aresample) on the same file in turns with
//   it (goal: at least 1.5 times its speed in CPU time), with the default
//   and the lowest converter quality, and at tempo 0 and the file's own rate
//   (the tempo stream passing through, no conversion; ffmpeg's chain is then
//   the volume alone);
// - resident memory of one open MP3 stream (goal: under 15 MB).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/ratio_report.h"
#include "platform/audiolib/bass.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

std::string Dir() {
  static const std::string dir = benchfolder::MakeRemovedAtExit("tb-audiobench");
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

// The peer: what any player on libav does at least, with nothing of ours.
void DecodeBareLibav(benchmark::State& state, const std::string& path) {
  std::vector<float> out(2 * 16384);
  double frames = 0;
  for (auto _ : state) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0) {
      state.SkipWithError("open failed");
      return;
    }
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar);
    dec->thread_count = 1;
    avcodec_open2(dec, codec, nullptr);
    SwrContext* swr = nullptr;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, dec->ch_layout.nb_channels);
    swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, dec->sample_rate, &dec->ch_layout, dec->sample_fmt,
                        dec->sample_rate, 0, nullptr);
    swr_init(swr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
      while (avcodec_receive_frame(dec, frame) == 0) {
        uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
        const int n = swr_convert(swr, &o, 16384 / 2, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        frames += n;
        av_frame_unref(frame);
      }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == stream) avcodec_send_packet(dec, pkt);
      av_packet_unref(pkt);
      drain();
    }
    avcodec_send_packet(dec, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    swr_free(&swr);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
  }
  state.counters["x_realtime"] = benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate);
}

void BM_DecodeMp3(benchmark::State& s) { DecodeStream(s, Media("mp3", "-c:a libmp3lame -b:a 192k")); }
void BM_DecodeMp3_BareLibav(benchmark::State& s) { DecodeBareLibav(s, Media("mp3", "-c:a libmp3lame -b:a 192k")); }
void BM_DecodeFlac(benchmark::State& s) { DecodeStream(s, Media("flac", "-c:a flac")); }
void BM_DecodeFlac_BareLibav(benchmark::State& s) { DecodeBareLibav(s, Media("flac", "-c:a flac")); }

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

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

extern "C" char** environ;

// The ffmpeg command's CPU seconds (user and system) for the chain; -1 when it cannot run.
double FfmpegChainSeconds(const std::string& path, bool plain) {
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", path, "-af",
                                   plain ? "volume=0.8" : "atempo=1.5,volume=0.8,asetrate=55125,aresample=44100",
                                   "-c:a", "pcm_f32le", "-f", "null", "-"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The item played through the tempo stream on the unpaced no-sound device.
// The work runs on the audio layer's threads while this one sleeps until the
// end, so the figure is seconds of item per CPU second of the whole process
// (x_realtime), beside seconds per wall second; the ffmpeg command plays the
// same file after each run.
void BM_PlayingChain(benchmark::State& state) {
  Init();
  BASS_SetConfig(BASS_CONFIG_SRC, static_cast<DWORD>(state.range(0)));  // 0 lowest, 1 default quality
  const bool plain = state.range(1) != 0;  // tempo 0 at the file's own rate
  const std::string path = Media("mp3", "-c:a libmp3lame -b:a 192k");
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 1);
  double seconds = 0, cpu = 0, peer = 0;
  bool peerRan = true;
  for (auto _ : state) {
    const double cpu_before = ProcessCpuSeconds();
    const HSTREAM src = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    const HSTREAM t = BASS_FX_TempoCreate(src, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
    BASS_ChannelSetAttribute(t, BASS_ATTRIB_VOL, 0.8f);
    if (!plain) {
      BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 50.0f);
      BASS_ChannelSetAttribute(t, BASS_ATTRIB_FREQ, 44100.0f * 1.25f);
    }
    const int before = g_end.load();
    BASS_ChannelSetSync(t, BASS_SYNC_END, 0, OnEnd, nullptr);
    BASS_ChannelPlay(t, FALSE);
    {
      std::unique_lock<std::mutex> lock(g_end_mu);
      g_end_cv.wait(lock, [&] { return g_end.load() != before; });
    }
    BASS_StreamFree(t);
    cpu += ProcessCpuSeconds() - cpu_before;
    seconds += 60.0;  // of the item
    const double other = peerRan ? FfmpegChainSeconds(path, plain) : -1;
    if (other < 0) peerRan = false;
    else peer += other;
  }
  BASS_SetConfig(TB_CONFIG_NOSOUND_UNPACED, 0);
  BASS_SetConfig(BASS_CONFIG_SRC, 1);
  state.counters["x_realtime"] = cpu > 0 ? seconds / cpu : 0.0;
  state.counters["x_realtime_wall"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  if (peerRan) state.counters["ffmpeg_x_realtime"] = peer > 0 ? seconds / peer : 0.0;
  benchratio::ReportRatio(state,
                          "PlayingChain/quality:" + std::to_string(state.range(0)) + "/plain:" + std::to_string(plain),
                          "speed_to_ffmpeg", peerRan && cpu > 0 ? peer / cpu : 0, 1.5, benchratio::Goal::AtLeast);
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
BENCHMARK(BM_DecodeMp3_BareLibav)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecodeFlac)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecodeFlac_BareLibav)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlayingChain)->Args({1, 0})->Args({0, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
