/*
 * Helpers shared by the audio library tests. They start the library on device 0, make tone files
 * and count decoded frames with the ffmpeg command line, and read a decoding stream out as float
 * samples. They also estimate a tone's pitch from zero crossings and wait until the mixer has run
 * a full cycle. EnsureInit has to run before any stream call.
 */
#include "tests/platform/audiolib/audio_fixtures.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/numbers.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace audiotest {

void EnsureInit() {
  // BASS_GetDevice gives -1 while nothing is started, so a device a test started itself is kept.
  if (BASS_GetDevice() != static_cast<DWORD>(-1)) return;
  if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) ADD_FAILURE() << "BASS_Init(0) failed: " << BASS_ErrorGetCode();
}

bool Ffmpeg(const std::string& args, const std::string& path) {
  // The output path is wrapped in single quotes for the shell, so a path containing a quote would
  // break the command.
  return testenv::Run("ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " '" + path + "'") == 0;
}

std::string MakeToneWav(double seconds, double freq, const std::string& name) {
  const std::string path = testenv::MakeTempDir("tone") + "/" + name;
  // Locale-free numbers: the suite also runs under a comma-decimal locale.
  Ffmpeg("-f lavfi -i 'sine=frequency=" + FormatFixed(freq, 3) + ":sample_rate=44100:duration=" +
             FormatFixed(seconds, 3) + "' -ac 2 -c:a pcm_s16le",
         path);
  return path;
}

std::vector<float> DecodeAll(HSTREAM stream, int chans) {
  std::vector<float> out;
  std::vector<float> buf(4096 * chans);
  while (true) {
    // The length is in bytes, 4 per float. The call returns -1 on error or end and 0 when no data
    // came, and either one ends the loop.
    const DWORD got = BASS_ChannelGetData(stream, buf.data(), static_cast<DWORD>(buf.size() * 4) | BASS_DATA_FLOAT);
    if (got == static_cast<DWORD>(-1) || got == 0) break;
    // Divides by 4 to turn the returned byte count into a sample count.
    out.insert(out.end(), buf.begin(), buf.begin() + got / 4);
  }
  return out;
}

long long FfmpegFrames(const std::string& path) {
  const std::string raw = path + ".f32";
  // Decodes to raw mono 32-bit float, so the file size divided by 4 is the frame count.
  if (testenv::Run("ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + path + "' -f f32le -ac 1 '" + raw + "'") != 0)
    return -1;
  const std::string bytes = testenv::ReadFile(raw);
  std::remove(raw.c_str());
  return static_cast<long long>(bytes.size() / 4);
}

double DominantFrequency(const std::vector<float>& x, int chans, int rate) {
  // Count upward zero crossings of the first channel, skipping the edges.
  const size_t frames = x.size() / chans;
  // With fewer frames than a fifth of a second (8820 at 44100 Hz), the result is 0.
  if (frames < static_cast<size_t>(rate) / 5) return 0;
  const size_t from = frames / 10, to = frames - frames / 10;
  long crossings = 0;
  size_t first = 0, last = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (x[(i - 1) * chans] < 0 && x[i * chans] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  // crossings-1 whole periods span last-first frames. For example, 441 crossings that are 44000
  // frames apart at 44100 Hz give 440*44100/44000 = 441 Hz.
  return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

namespace {

DWORD CountingSilence(HSTREAM, void* buffer, DWORD length, void* user) {
  // Writes silence and counts each pull through the atomic passed in as user data.
  std::memset(buffer, 0, length);
  static_cast<std::atomic<int>*>(user)->fetch_add(1);
  return length;
}

}  // namespace

void LetTheMixerGoRound() {
  std::atomic<int> calls{0};
  const HSTREAM s = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, CountingSilence, &calls);
  ASSERT_NE(s, 0u);
  ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
  ASSERT_TRUE(testenv::WaitUntil([&] { return calls.load() >= 3; }));
  // The stream is freed before returning, because its procedure writes to the local counter.
  BASS_StreamFree(s);
}

}  // namespace audiotest
