// What reaches the device, captured exactly by SDL's disk driver: the FREQ
// attribute changes the playing speed, volume applies, and the output stage
// clamps to [-1, 1]; the sound is the item's own, scaled, converted and
// clamped. Its own process, so SDL starts with the disk driver.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/audiolib/bass.h"
#include "tests/platform/audiolib/audio_fixtures.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

struct Tone {
  double freq;
  float amplitude;
  long frames_left;
  long n = 0;
};

DWORD ToneProc(HSTREAM, void* buffer, DWORD length, void* user) {
  auto* t = static_cast<Tone*>(user);
  float* out = static_cast<float*>(buffer);
  long frames = std::min<long>(static_cast<long>(length / 8), t->frames_left);
  for (long i = 0; i < frames; ++i, ++t->n) {
    const float v = t->freq > 0 ? t->amplitude * static_cast<float>(std::sin(2 * M_PI * t->freq * t->n / 44100.0))
                                : t->amplitude;
    out[i * 2] = out[i * 2 + 1] = v;
  }
  t->frames_left -= frames;
  return static_cast<DWORD>(frames * 8) | (t->frames_left == 0 ? DWORD{BASS_STREAMPROC_END} : DWORD{0});
}

std::atomic<int> g_ends{0};
void OnEnd(HSYNC, DWORD, DWORD, void*) { g_ends.fetch_add(1); }

void PlayToEnd(HSTREAM s) {
  const int before = g_ends.load();
  BASS_ChannelSetSync(s, BASS_SYNC_END, 0, OnEnd, nullptr);
  ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
  ASSERT_TRUE(testenv::WaitUntil([&] { return g_ends.load() > before; }));
}

std::vector<float> Capture(const std::string& path) {
  const std::string raw = testenv::ReadFile(path);
  std::vector<float> out(raw.size() / 4 / 2 * 2);
  std::memcpy(out.data(), raw.data(), out.size() * 4);
  return out;
}

// The device has written the clamped block and a device buffer (2048
// frames) of what followed it.
bool LoudBlockWritten(const std::string& path) {
  const std::vector<float> out = Capture(path);
  long last_clamped = -1;
  for (long i = 0; i < static_cast<long>(out.size() / 2); ++i)
    if (out[i * 2] >= 0.999f) last_clamped = i;
  return last_clamped >= 0 && static_cast<long>(out.size() / 2) - last_clamped > 2048;
}

TEST(DiskOutput, FreqChangesSpeedAndOutputIsClamped) {
  const std::string capture = testenv::MakeTempDir("disk") + "/out.raw";
  testenv::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  testenv::ScopedEnv file("SDL_DISKAUDIOFILE", capture.c_str());
  ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  BASS_SetConfig(BASS_CONFIG_BUFFER, 300);

  // Half a second of 440 Hz at FREQ x2: a quarter second of 880 Hz.
  Tone tone{440, 0.5f, 22050};
  const HSTREAM a = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, ToneProc, &tone);
  ASSERT_TRUE(BASS_ChannelSetAttribute(a, BASS_ATTRIB_FREQ, 88200.0f));
  PlayToEnd(a);
  BASS_StreamFree(a);
  // A constant 0.8 at volume 4: clamped to full scale.
  Tone loud{0, 0.8f, 4410};
  const HSTREAM b = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, ToneProc, &loud);
  ASSERT_TRUE(BASS_ChannelSetAttribute(b, BASS_ATTRIB_VOL, 4.0f));
  PlayToEnd(b);
  // Heard is not yet written: the disk driver writes each buffer after taking it.
  ASSERT_TRUE(testenv::WaitUntil([&] { return LoudBlockWritten(capture); }));
  BASS_StreamFree(b);
  ASSERT_TRUE(BASS_Free());
  BASS_SetConfig(BASS_CONFIG_BUFFER, 500);

  const std::vector<float> out = Capture(capture);
  // The tone: from its first to its last sample above a small threshold, before the clamped part.
  long first = -1, last = -1, clamp_first = -1;
  for (long i = 0; i < static_cast<long>(out.size() / 2); ++i) {
    const float v = out[i * 2];
    if (v >= 0.999f) {
      if (clamp_first < 0) clamp_first = i;
      continue;
    }
    if (clamp_first < 0 && std::fabs(v) > 0.05f) {
      if (first < 0) first = i;
      last = i;
    }
  }
  ASSERT_GE(first, 0);
  ASSERT_GT(clamp_first, last);
  EXPECT_NEAR(static_cast<double>(last - first), 11025.0, 300.0);
  std::vector<float> span(out.begin() + first * 2, out.begin() + last * 2);
  EXPECT_NEAR(audiotest::DominantFrequency(span, 2, 44100), 880.0, 10.0);
  float peak = 0;
  long clamped = 0;
  for (float v : out) {
    peak = std::max(peak, std::fabs(v));
    if (v == 1.0f) ++clamped;
  }
  EXPECT_EQ(peak, 1.0f);
  EXPECT_NEAR(clamped / 2.0, 4410.0, 50.0);
}

// The runs of sound in a capture (frames where a channel is not zero), as [first, end) frames.
std::vector<std::pair<long, long>> SoundRuns(const std::vector<float>& out) {
  std::vector<std::pair<long, long>> runs;
  const long frames = static_cast<long>(out.size() / 2);
  for (long i = 0; i < frames; ++i) {
    if (out[i * 2] == 0.0f && out[i * 2 + 1] == 0.0f) continue;
    if (runs.empty() || runs.back().second != i) runs.push_back({i, i});
    runs.back().second = i + 1;
  }
  return runs;
}

// The item's frames times the volume, through the default converter (soxr,
// 20 bits) from `in_rate` when it is not 44100, then clamped.
std::vector<float> Expected(const std::vector<float>& item, float volume, int in_rate) {
  std::vector<float> scaled(item.size());
  for (size_t i = 0; i < item.size(); ++i) scaled[i] = item[i] * volume;
  std::vector<float> out;
  if (in_rate == 44100) {
    out = scaled;
  } else {
    SwrContext* s = nullptr;
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, 2);
    swr_alloc_set_opts2(&s, &stereo, AV_SAMPLE_FMT_FLT, 44100, &stereo, AV_SAMPLE_FMT_FLT, in_rate, 0, nullptr);
    av_opt_set_int(s, "resampler", SWR_ENGINE_SOXR, 0);
    av_opt_set_double(s, "precision", 20, 0);
    EXPECT_GE(swr_init(s), 0);
    std::vector<float> block(2 * 8192);
    uint8_t* o = reinterpret_cast<uint8_t*>(block.data());
    for (size_t at = 0; at < scaled.size(); at += 2 * 1024) {
      const int take = static_cast<int>(std::min<size_t>(1024, (scaled.size() - at) / 2));
      const uint8_t* in = reinterpret_cast<const uint8_t*>(scaled.data() + at);
      const int n = swr_convert(s, &o, 8192, &in, take);
      out.insert(out.end(), block.begin(), block.begin() + std::max(0, n) * 2);
    }
    // Drained to its last frame.
    for (int n; (n = swr_convert(s, &o, 8192, nullptr, 0)) > 0;) out.insert(out.end(), block.begin(), block.begin() + n * 2);
    swr_free(&s);
  }
  for (float& v : out) v = std::clamp(v, -1.0f, 1.0f);
  return out;
}

// A float item of the given tones at 44.1 kHz, decoded whole, and the layer
// started on the disk driver, which writes what the device plays to a file.
struct CapturedItem {
  std::string item;
  std::string capture;
  std::vector<float> frames;
  std::unique_ptr<testenv::ScopedEnv> driver;
  std::unique_ptr<testenv::ScopedEnv> file;
};

void StartOnItem(const std::string& name, const std::string& tones, int seconds, CapturedItem* c) {
  const std::string dir = testenv::MakeTempDir(name);
  c->item = dir + "/item.wav";
  ASSERT_TRUE(audiotest::Ffmpeg("-f lavfi -i \"aevalsrc=" + tones + ":s=44100:d=" + std::to_string(seconds) +
                                    "\" -c:a pcm_f32le",
                                c->item));
  c->capture = dir + "/out.raw";
  c->driver = std::make_unique<testenv::ScopedEnv>("SDL_AUDIODRIVER", "disk");
  c->file = std::make_unique<testenv::ScopedEnv>("SDL_DISKAUDIOFILE", c->capture.c_str());
  ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  const HSTREAM decoded = BASS_StreamCreateFile(FALSE, c->item.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  c->frames = audiotest::DecodeAll(decoded, 2);
  BASS_StreamFree(decoded);
  ASSERT_EQ(c->frames.size(), 2u * 44100 * static_cast<size_t>(seconds));
}

// Waits until the capture holds `runs` sounds and a device buffer of the
// silence after the last, stops the layer, and gives the capture and its
// sounds, which must be that many.
void FinishCapture(const CapturedItem& c, size_t runs, std::vector<float>* out,
                   std::vector<std::pair<long, long>>* found) {
  ASSERT_TRUE(testenv::WaitUntil([&] {
    *out = Capture(c.capture);
    *found = SoundRuns(*out);
    return found->size() >= runs && static_cast<long>(out->size() / 2) - found->back().second > 4096;
  }));
  ASSERT_TRUE(BASS_Free());
  *out = Capture(c.capture);
  *found = SoundRuns(*out);
  ASSERT_EQ(found->size(), runs);
}

TEST(DiskOutput, TheSoundIsTheItemsScaledConvertedAndClamped) {
  // Never silent (the right channel has an offset), and loud enough for the volume to leave peaks to clamp.
  CapturedItem c;
  ASSERT_NO_FATAL_FAILURE(StartOnItem("same", "0.9*sin(2*PI*440*t)+0.5*sin(2*PI*1234.5*t)|0.3+0.6*sin(2*PI*220*t)", 1, &c));
  const std::string& item = c.item;
  const std::vector<float>& frames = c.frames;

  // At its own rate, then converted from 55125 Hz.
  const int rates[] = {44100, 55125};
  for (const int rate : rates) {
    const HSTREAM s = BASS_StreamCreateFile(FALSE, item.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_VOL, 1.3f));
    ASSERT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_FREQ, static_cast<float>(rate)));
    PlayToEnd(s);
    BASS_StreamFree(s);
  }
  std::vector<float> out;
  std::vector<std::pair<long, long>> runs;
  ASSERT_NO_FATAL_FAILURE(FinishCapture(c, 2, &out, &runs));
  for (size_t r = 0; r < 2; ++r) {
    SCOPED_TRACE(testing::Message() << "from " << rates[r] << " Hz");
    const std::vector<float> want = Expected(frames, 1.3f, rates[r]);
    const std::vector<float> got(out.begin() + runs[r].first * 2, out.begin() + runs[r].second * 2);
    // The converter's first output may lie at zero: the run starts at the first sound of either.
    size_t lead = 0;
    while (lead < want.size() && want[lead] == 0.0f && want[lead + 1] == 0.0f) lead += 2;
    ASSERT_NEAR(static_cast<double>(got.size()), static_cast<double>(want.size() - lead), rates[r] == 44100 ? 0 : 4);
    float diff = 0;
    for (size_t i = 0; i < std::min(got.size(), want.size() - lead); ++i) diff = std::max(diff, std::fabs(got[i] - want[lead + i]));
    EXPECT_LE(diff, rates[r] == 44100 ? 0.0f : 1e-6f);
  }
}

// A rate change while playing swaps the conversion path: the sound goes on
// without a step, and the frames played straight after the change back are
// the item's own, to its end (none lost or repeated there).
TEST(DiskOutput, RateChangesWhilePlayingAreSmooth) {
  CapturedItem c;
  ASSERT_NO_FATAL_FAILURE(StartOnItem("switch", "0.6*sin(2*PI*1500*t)|0.3+0.5*sin(2*PI*700*t)", 3, &c));
  const std::string& item = c.item;
  const std::vector<float>& frames = c.frames;

  const HSTREAM s = BASS_StreamCreateFile(FALSE, item.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
  const auto heard_past = [&](double seconds) {
    return testenv::WaitUntil([&] { return BASS_ChannelBytes2Seconds(s, BASS_ChannelGetPosition(s, BASS_POS_BYTE)) > seconds; });
  };
  ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
  ASSERT_TRUE(heard_past(0.3));
  ASSERT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_FREQ, 55125.0f));
  ASSERT_TRUE(heard_past(1.3));
  ASSERT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_FREQ, 44100.0f));
  PlayToEnd(s);
  BASS_StreamFree(s);
  std::vector<float> out;
  std::vector<std::pair<long, long>> runs;
  ASSERT_NO_FATAL_FAILURE(FinishCapture(c, 1, &out, &runs));
  const std::vector<float> got(out.begin() + runs[0].first * 2, out.begin() + runs[0].second * 2);
  // Straight from the start, and straight again to the end for a while.
  size_t head = 0;
  while (head < got.size() && head < frames.size() && got[head] == frames[head]) ++head;
  size_t tail = 0;
  while (tail < got.size() && tail < frames.size() && got[got.size() - 1 - tail] == frames[frames.size() - 1 - tail]) ++tail;
  EXPECT_GT(head, 2u * 44100 / 10);
  EXPECT_GT(tail, 2u * 44100 / 2);
  // The steepest step of the tones at 1.25 times their speed, with a margin;
  // a converter starting from silence or frames lost at a swap step far more.
  const float steepest = 0.6f * static_cast<float>(2 * M_PI * 1500 * 1.25 / 44100);
  float step = 0;
  for (size_t i = 2; i < got.size(); ++i) step = std::max(step, std::fabs(got[i] - got[i - 2]));
  EXPECT_LT(step, 1.3f * steepest);
}

// The disk driver writing into a pipe: every opening of the device is one
// session, all of them kept in order (a file would be cut at each reopening).
class PipeCapture {
 public:
  explicit PipeCapture(const std::string& path) : path_(path) {
    mkfifo(path.c_str(), 0600);
    reader_ = std::thread([this] {
      while (!stop_.load()) {
        const int fd = open(path_.c_str(), O_RDONLY);  // waits for the device to open
        if (fd < 0) break;
        char buf[65536];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
          std::lock_guard<std::mutex> lock(mu_);
          bytes_.append(buf, static_cast<size_t>(n));
        }
        close(fd);
        sessions_.fetch_add(1);
      }
    });
  }
  ~PipeCapture() {
    stop_.store(true);
    const int fd = open(path_.c_str(), O_WRONLY);  // the reader is waiting for a writer
    if (fd >= 0) close(fd);
    reader_.join();
  }
  int Sessions() const { return sessions_.load(); }
  std::vector<float> Frames() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<float> out(bytes_.size() / 8 * 2);
    std::memcpy(out.data(), bytes_.data(), out.size() * 4);
    return out;
  }

 private:
  std::string path_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<int> sessions_{0};
  std::mutex mu_;
  std::string bytes_;
};

// Idle means the device closes; what is heard across pauses, stops and the
// reopened device is the item once, frame for frame: no block lost or played
// twice. The rates match, so the samples are not converted on the way.
TEST(DiskOutput, PauseStopAndResumeAcrossAClosedDeviceLoseAndRepeatNothing) {
  const std::string dir = testenv::MakeTempDir("idle");
  // Never zero, so the silence between the parts can be told from the sound;
  // its period (2 s) is longer than any block.
  const std::string item = dir + "/item.wav";
  ASSERT_TRUE(audiotest::Ffmpeg("-f lavfi -i \"aevalsrc=0.4+0.2*sin(2*PI*440*t)+0.1*sin(2*PI*1234.5*t):s=44100:d=3\" "
                                "-ac 2 -c:a pcm_s16le",
                                item));
  testenv::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  testenv::ScopedEnv file("SDL_DISKAUDIOFILE", (dir + "/pipe").c_str());
  PipeCapture capture(dir + "/pipe");
  ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  BASS_SetConfig(TB_CONFIG_IDLE_CLOSE_MS, 0);  // closed as soon as nothing plays

  const HSTREAM decoded = BASS_StreamCreateFile(FALSE, item.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  const std::vector<float> expected = audiotest::DecodeAll(decoded, 2);
  BASS_StreamFree(decoded);
  ASSERT_EQ(expected.size(), 2u * 3 * 44100);

  const HSTREAM s = BASS_StreamCreateFile(FALSE, item.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
  ASSERT_NE(s, 0u);
  auto heard_past = [&](double seconds) {
    return testenv::WaitUntil([&] { return BASS_ChannelBytes2Seconds(s, BASS_ChannelGetPosition(s, BASS_POS_BYTE)) > seconds; });
  };
  const int opened_at_init = 1;
  ASSERT_TRUE(testenv::WaitUntil([&] { return capture.Sessions() >= opened_at_init; }));  // idle from the start
  ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
  ASSERT_TRUE(heard_past(0.7));
  ASSERT_TRUE(BASS_ChannelPause(s));
  ASSERT_TRUE(testenv::WaitUntil([&] { return capture.Sessions() >= opened_at_init + 1; }));
  ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
  ASSERT_TRUE(heard_past(1.6));
  ASSERT_TRUE(BASS_ChannelStop(s));
  ASSERT_TRUE(testenv::WaitUntil([&] { return capture.Sessions() >= opened_at_init + 2; }));
  PlayToEnd(s);
  ASSERT_TRUE(testenv::WaitUntil([&] { return capture.Sessions() >= opened_at_init + 3; }));
  BASS_StreamFree(s);
  ASSERT_TRUE(BASS_Free());
  BASS_SetConfig(TB_CONFIG_IDLE_CLOSE_MS, 2000);

  std::vector<float> heard;
  const std::vector<float> out = capture.Frames();
  for (size_t i = 0; i + 1 < out.size(); i += 2)
    if (out[i] != 0.0f || out[i + 1] != 0.0f) heard.insert(heard.end(), {out[i], out[i + 1]});
  ASSERT_EQ(heard.size(), expected.size());
  EXPECT_TRUE(heard == expected);
}

}  // namespace
