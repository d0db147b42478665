// The convolution reverb with impulse responses written to real files and
// decoded by the audio layer: exact delays and sums, the bounds of what it
// accepts, and loading off the caller's thread.
#include "audio/convolution_reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/audiolib/bass.h"
#include "tests/audio/fx_signals.h"
#include "tests/audio/wav_file.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

using namespace fxtest;

namespace {

class Convolution : public ::testing::Test {
 protected:
  // BASS device 0 runs the library without a sound card, so impulse responses can be decoded and
  // processed with no audio output.
  static void SetUpTestSuite() { BASS_Init(0, kRate, 0, nullptr, nullptr); }
  static void TearDownTestSuite() { BASS_Free(); }
  // Each test gets its own temporary directory, so the same file name can be used again by later
  // tests without clashing.
  void SetUp() override { dir_ = testenv::MakeTempDir("ir"); }

  // Writes the interleaved samples as a float WAV in the test's directory and returns the path in
  // the wide form that LoadImpulseResponse takes; a failed write is recorded but the path is still
  // returned.
  std::wstring Ir(const std::string& name, const std::vector<float>& samples, int channels, int rate = kRate) {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(WriteFloatWav(path, samples, channels, rate));
    return Utf8ToWide(path);
  }
  // Takes the signal by value and processes the copy in place, in chunks of at most `block`
  // frames; 6000 frames at 777 give seven full chunks and a last one of 561, so uneven chunk sizes
  // are covered too.
  static std::vector<float> Run(ConvolutionReverb& c, std::vector<float> s, float mix, float gain, int block = 1000) {
    c.SetMix(mix);
    c.SetGainDb(gain);
    // The signal is always interleaved stereo, so the frame count is half the sample count and
    // chunk starts advance by two samples per frame.
    const int frames = static_cast<int>(s.size() / 2);
    for (int at = 0; at < frames; at += block) EXPECT_TRUE(c.Process(s.data() + 2 * at, std::min(block, frames - at), kRate));
    return s;
  }
  std::string dir_;
};

TEST_F(Convolution, AUnitImpulseGivesTheInputBackOneBlockLate) {
  ConvolutionReverb c;
  std::vector<float> unit(2, 0.0f);
  unit[0] = unit[1] = 1.0f;
  ASSERT_TRUE(c.LoadImpulseResponse(Ir("unit.wav", unit, 2)));
  // A one-frame response fits in one partition.
  EXPECT_EQ(c.PartitionCount(), 1);
  const std::vector<float> in = Noise(5000, 2, 0.5f);
  // Prepare before each pass clears what the previous mix left in the reverb, so both passes start
  // from silence.
  for (float mix : {100.0f, 50.0f}) {
    c.Prepare(kRate);
    const std::vector<float> out = Run(c, in, mix, 0.0f);
    // The expected output mixes the wet and dry signals linearly: at 50 the output is half the
    // delayed input plus half the current input.
    const float m = mix / 100.0f;
    for (size_t i = 0; i < in.size(); ++i) {
      const size_t f = i / 2;
      // Before the first kLatencyFrames frames nothing has come out of the reverb yet, so the wet
      // part is zero there.
      const float late = f >= ConvolutionReverb::kLatencyFrames ? in[i - 2 * ConvolutionReverb::kLatencyFrames] : 0.0f;
      ASSERT_NEAR(out[i], m * late + (1 - m) * in[i], 1e-5f) << mix << " " << i;
    }
  }
}

TEST_F(Convolution, AKnownResponseGivesTheDirectConvolutionWithItsGain) {
  // Three partitions, different on each side.
  constexpr int kIrFrames = 2500;
  // Different seeds for the response (42) and the input (8) keep the two signals unrelated.
  const std::vector<float> ir = Noise(kIrFrames, 2, 0.2f, 42);
  ConvolutionReverb c;
  ASSERT_TRUE(c.LoadImpulseResponse(Ir("known.wav", ir, 2)));
  // 2500 frames take three partitions, which puts the response across two partition borders.
  EXPECT_EQ(c.PartitionCount(), 3);
  const std::vector<float> in = Noise(6000, 2, 0.5f, 8);
  for (float gain_db : {0.0f, 20.0f, -20.0f}) {
    c.Prepare(kRate);
    const std::vector<float> out = Run(c, in, 100.0f, gain_db, 777);
    // The decibel gain becomes a linear factor: 20 dB gives 10, and -20 dB gives 0.1.
    const double g = std::pow(10.0, gain_db / 20.0);
    double worst = 0, peak = 0;
    // Only frames after the latency are checked; they are compared with the input's convolution
    // shifted by kLatencyFrames.
    for (int f = ConvolutionReverb::kLatencyFrames; f < 6000; ++f) {
      for (int ch = 0; ch < 2; ++ch) {
        double y = 0;
        const int n = f - ConvolutionReverb::kLatencyFrames;
        // The reference is the direct sum in double precision, cut off at the start of the input
        // (k <= n) and at the end of the response.
        for (int k = 0; k < kIrFrames && k <= n; ++k) y += static_cast<double>(ir[2 * k + ch]) * in[2 * (n - k) + ch];
        y *= g;
        worst = std::max(worst, std::fabs(y - out[2 * f + ch]));
        peak = std::max(peak, std::fabs(y));
      }
    }
    // The error bound is relative to the largest expected value, so it scales with the gain under
    // test.
    EXPECT_LT(worst, 1e-5 * peak) << gain_db;
  }
}

TEST_F(Convolution, ALongResponseGivesTheDirectConvolutionAcrossTheHeadAndTheTail) {
  // Taps at the start, across the head's end, across the first tail blocks'
  // border and at the very end; silence between keeps the direct sum short.
  // The lengths take tail blocks of two sizes.
  for (const int irFrames : {40000, 150000}) {
    // The tail block size depends on the response length; TailStart gives the frame where the tail
    // begins for that block size.
    const int block = ConvolutionReverb::TailBlockFor(irFrames), tail = ConvolutionReverb::TailStart(block);
    // Each pair is a half-open range of frames holding taps; the second and third ranges straddle
    // the end of the head and the border between the first two tail blocks.
    const std::pair<int, int> runs[] = {
        {0, 300}, {tail - 150, tail + 150}, {tail + block - 100, tail + block + 200}, {irFrames - 120, irFrames}};
    // The response is silent outside the ranges above, so the reference sum only needs to visit
    // the listed taps.
    std::vector<float> ir(2 * static_cast<size_t>(irFrames), 0.0f);
    const std::vector<float> noise = Noise(irFrames, 2, 0.3f, 5);
    std::vector<int> taps;
    for (const auto& [from, to] : runs)
      for (int k = from; k < to; ++k) {
        ir[2 * k] = noise[2 * k];
        ir[2 * k + 1] = noise[2 * k + 1];
        taps.push_back(k);
      }
    ConvolutionReverb c;
    ASSERT_TRUE(c.LoadImpulseResponse(Ir("long" + std::to_string(irFrames) + ".wav", ir, 2)));
    constexpr int kFrames = 60000;
    const std::vector<float> in = Noise(kFrames, 2, 0.5f, 9);
    // The same loaded response is run twice, with host blocks smaller than a partition and larger
    // than one.
    for (int blockFrames : {777, 4096}) {
      c.Prepare(kRate);
      const std::vector<float> out = Run(c, in, 100.0f, 0.0f, blockFrames);
      double worst = 0, peak = 0;
      for (int f = ConvolutionReverb::kLatencyFrames; f < kFrames; ++f) {
        const int n = f - ConvolutionReverb::kLatencyFrames;
        for (int ch = 0; ch < 2; ++ch) {
          double y = 0;
          for (int k : taps)
            if (k <= n) y += static_cast<double>(ir[2 * k + ch]) * in[2 * (n - k) + ch];
          worst = std::max(worst, std::fabs(y - out[2 * f + ch]));
          peak = std::max(peak, std::fabs(y));
        }
      }
      EXPECT_LT(worst, 1e-5 * peak) << irFrames << " " << blockFrames << " tail block " << block;
    }
  }
}

TEST_F(Convolution, ChannelsAndPartitionsOfTheFile) {
  struct Case {
    const char* name;
    int channels, frames, partitions;
    float left_gain, right_gain;  // the value at frame 0 of the channels used
  };
  // Mono takes exactly one partition of 1024 frames; the 4-channel file has one frame more and so
  // needs a second partition.
  const Case cases[] = {{"mono.wav", 1, 1024, 1, 0.5f, 0.5f}, {"quad.wav", 4, 1025, 2, 0.25f, 0.75f}};
  for (const Case& k : cases) {
    std::vector<float> ir(static_cast<size_t>(k.frames) * k.channels, 0.0f);
    // Frame 0 holds the only non-zero samples: 0.5 for mono, 0.25 on channel 0 for quad.
    ir[0] = k.channels == 1 ? 0.5f : 0.25f;
    if (k.channels == 4) {
      ir[1] = 0.75f;
      // Large values on the unused channels would show up in the output if either of them were
      // mixed in.
      ir[2] = 9.0f;  // channels 2 and 3 are not used
      ir[3] = 9.0f;
    }
    ConvolutionReverb c;
    ASSERT_TRUE(c.LoadImpulseResponse(Ir(k.name, ir, k.channels))) << k.name;
    EXPECT_EQ(c.PartitionCount(), k.partitions) << k.name;
    c.Prepare(kRate);
    std::vector<float> in(2 * 3000, 0.0f);
    in[0] = 1.0f;
    in[1] = 1.0f;
    const std::vector<float> out = Run(c, in, 100.0f, 0.0f);
    // With a unit impulse as input, frame 1024 is where the test expects the response's frame 0 to
    // come out: mono on both sides, and channels 0 and 1 of the quad file on left and right.
    EXPECT_NEAR(out[2 * 1024], k.left_gain, 1e-6f) << k.name;
    EXPECT_NEAR(out[2 * 1024 + 1], k.right_gain, 1e-6f) << k.name;
  }
}

TEST_F(Convolution, RefusedFilesLeaveThePreviousResponse) {
  ConvolutionReverb c;
  std::vector<float> unit(2, 0.0f);
  unit[0] = unit[1] = 1.0f;
  const std::wstring good = Ir("unit.wav", unit, 2);
  ASSERT_TRUE(c.LoadImpulseResponse(good));
  // 31 s at 8 kHz: past the real-time bound, though small in bytes.
  const std::string long_ir = dir_ + "/long.wav", bound_ir = dir_ + "/bound.wav", text = dir_ + "/text.wav";
  // Silence from ffmpeg's null source gives a valid file whose length alone is what makes it too
  // long.
  ASSERT_EQ(testenv::Run("ffmpeg -v error -y -f lavfi -i anullsrc=r=8000:cl=mono -t 31 " + long_ir), 0);
  ASSERT_TRUE(testenv::WriteFile(text, "not audio at all"));
  // Four refusals: a file over the length bound, a WAV with no frames, a file that is not audio,
  // and a path that does not exist.
  for (const std::wstring& refused : {Utf8ToWide(long_ir), Ir("empty.wav", {}, 2), Utf8ToWide(text),
                                      Utf8ToWide(dir_ + "/missing.wav")}) {
    EXPECT_FALSE(c.LoadImpulseResponse(refused)) << WideToUtf8(refused);
    // After each refusal both the path and the partition count still describe the unit response.
    EXPECT_EQ(c.ImpulseResponsePath(), good);
    EXPECT_EQ(c.PartitionCount(), 1);
  }
  // Exactly 30 s is still taken.
  ASSERT_EQ(testenv::Run("ffmpeg -v error -y -f lavfi -i anullsrc=r=8000:cl=mono -t 30 " + bound_ir), 0);
  EXPECT_TRUE(c.LoadImpulseResponse(Utf8ToWide(bound_ir)));
  // 30 s at 8000 Hz is 240000 frames, which rounds up to 235 partitions of 1024 frames.
  EXPECT_EQ(c.PartitionCount(), (30 * 8000 + 1023) / 1024);
}

TEST_F(Convolution, ResetForgetsTheTailAndNoResponsePassesTheSoundUnchanged) {
  ConvolutionReverb empty;
  const std::vector<float> in = Noise(3000, 2, 0.5f);
  // With no response loaded, the output must match the input exactly, bit for bit, not just within
  // a tolerance.
  EXPECT_EQ(Run(empty, in, 100.0f, 0.0f), in);

  ConvolutionReverb c;
  ASSERT_TRUE(c.LoadImpulseResponse(Ir("tail.wav", Noise(4000, 2, 0.3f), 2)));
  // Fills the reverb with a tail that would keep sounding over the following silence.
  Run(c, Noise(4096, 2, 0.5f), 100.0f, 0.0f);
  c.RequestReset();
  const std::vector<float> after = Run(c, std::vector<float>(2 * 6000, 0.0f), 100.0f, 0.0f);
  // Exact zeros show that none of the earlier tail is left after the reset.
  for (float v : after) ASSERT_EQ(v, 0.0f);
}

TEST_F(Convolution, TheBackgroundLoaderInstallsTheProcessWideResponse) {
  std::vector<float> unit(2, 0.0f);
  unit[0] = unit[1] = 1.0f;
  const std::wstring first = Ir("first.wav", unit, 2), second = Ir("second.wav", Noise(3000, 2, 0.1f), 2);
  // Both requests are made before waiting, so the first may be replaced before it is ever
  // installed.
  LoadImpulseResponseInBackground(first);
  LoadImpulseResponseInBackground(second);  // the later request wins
  ConvolutionReverb* c = GetConvolutionReverb();
  // Polls until the process-wide instance reports the second path; a timeout fails the test.
  ASSERT_TRUE(testenv::WaitUntil([&] { return c->ImpulseResponsePath() == second; }));
  // 3000 frames take three 1024-frame partitions, so the count belongs to the second file and not
  // to the one-frame first file.
  EXPECT_EQ(c->PartitionCount(), 3);
}

}  // namespace
