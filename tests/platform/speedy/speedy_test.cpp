// The Speedy kit on generated signals: the mean speed is the one asked for,
// and with the nonlinear factor changing sounds keep more of their length
// than steady ones.
#include "platform/speedy/speedy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kRate = 44100;

struct Piece {
  bool noise;
  double seconds;
};

// Mono: 440 Hz tone for steady pieces, white noise for transients.
std::vector<float> Signal(const std::vector<Piece>& pieces, int repeat) {
  std::vector<float> out;
  uint32_t seed = 12345;
  double phase = 0;
  for (int r = 0; r < repeat; ++r) {
    for (const Piece& p : pieces) {
      const int n = static_cast<int>(p.seconds * kRate);
      for (int i = 0; i < n; ++i) {
        if (p.noise) {
          seed = seed * 1664525u + 1013904223u;
          out.push_back(0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f));
        } else {
          out.push_back(0.5f * static_cast<float>(std::sin(phase)));
          phase += 2 * M_PI * 440.0 / kRate;
        }
      }
    }
  }
  return out;
}

// `in` holds `channels` interleaved channels.
std::vector<float> Process(const std::vector<float>& in, float speed, float factor, float pitch = 1.0f,
                           int channels = 1) {
  SpeedyStream* s = SpeedyCreateStream(kRate, channels);
  EXPECT_NE(s, nullptr);
  if (!s) return {};
  SpeedySetNonlinearFactor(s, factor);
  SpeedySetSpeed(s, speed);
  SpeedySetPitch(s, pitch);
  std::vector<float> out;
  std::vector<float> buf(4096 * static_cast<size_t>(channels));
  auto drain = [&] {
    int n;
    while ((n = SpeedyReadFloat(s, buf.data(), 4096)) > 0) out.insert(out.end(), buf.begin(), buf.begin() + n * channels);
  };
  const size_t frames = in.size() / channels;
  for (size_t at = 0; at < frames; at += 2048) {
    const int n = static_cast<int>(std::min<size_t>(2048, frames - at));
    EXPECT_TRUE(SpeedyWriteFloat(s, in.data() + at * channels, n));
    drain();
  }
  EXPECT_TRUE(SpeedyFlush(s));
  drain();
  EXPECT_EQ(SpeedyPendingFrames(s), 0);
  SpeedyDestroyStream(s);
  return out;
}

// Seconds of output that sound like noise (many zero crossings per 5 ms).
double NoiseSeconds(const std::vector<float>& x) {
  const int win = kRate / 200;
  int noisy = 0;
  for (size_t at = 0; at + win <= x.size(); at += win) {
    int crossings = 0;
    for (int i = 1; i < win; ++i) crossings += (x[at + i - 1] < 0) != (x[at + i] < 0);
    if (crossings > win / 8) ++noisy;
  }
  return noisy * static_cast<double>(win) / kRate;
}

TEST(SpeedyKit, TheMeanSpeedIsTheOneAskedForWithOrWithoutTheNonlinearFactor) {
  // Ten seconds of speech-like sound: tones as vowels, noise bursts as consonants.
  const std::vector<float> speech = Signal({{false, 0.18}, {true, 0.07}}, 40);
  const double seconds = speech.size() / static_cast<double>(kRate);
  ASSERT_NEAR(seconds, 10.0, 0.01);
  struct Case {
    float speed, factor;
  };
  for (const Case c : {Case{2.0f, 1.0f}, Case{2.0f, 0.0f}, Case{3.0f, 1.0f}, Case{1.5f, 1.0f}, Case{0.5f, 1.0f},
                       Case{1.0f, 1.0f}}) {
    const std::vector<float> out = Process(speech, c.speed, c.factor);
    EXPECT_NEAR(out.size() / static_cast<double>(kRate), seconds / c.speed, 0.03 * seconds / c.speed)
        << c.speed << " " << c.factor;
  }
}

TEST(SpeedyKit, TransientsKeepMoreOfTheirLengthThanSteadyTones) {
  const std::vector<float> in = Signal({{false, 0.4}, {true, 0.04}}, 20);
  const double inNoise = NoiseSeconds(in);
  const double inTone = in.size() / static_cast<double>(kRate) - inNoise;
  const std::vector<float> uniform = Process(in, 2.0f, 0.0f);
  const std::vector<float> nonlinear = Process(in, 2.0f, 1.0f);
  const double uNoise = NoiseSeconds(uniform), nNoise = NoiseSeconds(nonlinear);
  const double nTone = nonlinear.size() / static_cast<double>(kRate) - nNoise;
  // Uniformly both halve; nonlinearly the transients keep clearly more than
  // half, the tones give up more than half, and the whole is still halved.
  EXPECT_NEAR(uNoise / inNoise, 0.5, 0.12);
  EXPECT_GT(nNoise / inNoise, 0.7);
  EXPECT_LT(nTone / inTone, 0.5);
  EXPECT_GT(nNoise / inNoise, nTone / inTone + 0.2);
}

TEST(SpeedyKit, SpeedOneKeepsEveryFrameAndPitchMovesTheTone) {
  const std::vector<float> tone = Signal({{false, 2.0}}, 1);
  EXPECT_EQ(Process(tone, 1.0f, 1.0f).size(), tone.size());
  const std::vector<float> up = Process(tone, 1.0f, 0.0f, 2.0f);
  int crossings = 0;
  for (size_t i = 1; i < up.size(); ++i) crossings += up[i - 1] < 0 && up[i] >= 0;
  EXPECT_NEAR(crossings / (up.size() / static_cast<double>(kRate)), 880.0, 15.0);
}

// FNV-1a over the samples' bits.
uint64_t Digest(const std::vector<float>& x) {
  uint64_t h = 1469598103934665603ull;
  for (float f : x) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    for (int b = 0; b < 4; ++b) h = (h ^ ((bits >> (8 * b)) & 0xFFu)) * 1099511628211ull;
  }
  return h;
}

// The kit's output on a fixed stereo input, sample for sample: work that only
// makes the kit cheaper (its conversions, its analysis) must not change one.
// The digests belong to the Sonic, KISS FFT and libsamplerate builds the
// program links; a new build of one of them may need them taken again.
TEST(SpeedyKit, AFixedInputGivesTheSameSamplesAsBefore) {
  const std::vector<float> left = Signal({{false, 0.18}, {true, 0.07}}, 12);
  std::vector<float> stereo(left.size() * 2);
  for (size_t i = 0; i < left.size(); ++i) {
    stereo[2 * i] = left[i];
    stereo[2 * i + 1] = 0.7f * left[left.size() - 1 - i];
  }
  struct Case {
    float speed, factor, pitch;
    size_t samples;
    uint64_t digest;
  };
  for (const Case c : {Case{1.5f, 0.0f, 1.0f, 176400, 0xfc86b4f97a14d03aull},
                       Case{1.5f, 1.0f, 1.0f, 180440, 0x930034dee142aacbull},
                       Case{2.5f, 1.0f, 1.25f, 106508, 0x4431a9e59cfe1fe2ull}}) {
    const std::vector<float> out = Process(stereo, c.speed, c.factor, c.pitch, 2);
    EXPECT_EQ(out.size(), c.samples) << c.speed << " " << c.factor << " " << c.pitch;
    EXPECT_EQ(Digest(out), c.digest) << c.speed << " " << c.factor << " " << c.pitch;
  }
}

TEST(SpeedyKit, ASamplePastFullScaleStaysOnItsSide) {
  // At speed 1 the samples pass as they are, held to full scale: none wraps
  // round to the other sign (a loud click), and a NaN becomes a sample.
  std::vector<float> in(4410);
  for (size_t i = 0; i < in.size(); ++i) in[i] = i % 3 == 0 ? 1.5f : i % 3 == 1 ? -1.25f : 0.25f;
  in[7] = std::nanf("");
  const std::vector<float> out = Process(in, 1.0f, 0.0f);
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const float want = i == 7 ? -1.0f : std::clamp(in[i], -1.0f, 1.0f);
    ASSERT_NEAR(out[i], want, 1e-4) << i;
  }
}

TEST(SpeedyKit, RefusesWhatItCannotServe) {
  EXPECT_EQ(SpeedyCreateStream(0, 2), nullptr);
  EXPECT_EQ(SpeedyCreateStream(44100, 0), nullptr);
  EXPECT_EQ(SpeedyCreateStream(44100, 64), nullptr);
  SpeedyStream* s = SpeedyCreateStream(48000, 2);
  ASSERT_NE(s, nullptr);
  SpeedySetPitch(s, 100.0f);
  EXPECT_FLOAT_EQ(SpeedyGetPitch(s), 20.0f);
  SpeedySetPitch(s, 0.0f);
  EXPECT_FLOAT_EQ(SpeedyGetPitch(s), 0.05f);
  SpeedySetSpeed(s, -1.0f);  // ignored
  EXPECT_FLOAT_EQ(SpeedyGetSpeed(s), 1.0f);
  EXPECT_FALSE(SpeedyWriteFloat(s, nullptr, 10));
  EXPECT_EQ(SpeedyReadFloat(s, nullptr, 10), 0);
  SpeedyDestroyStream(s);
  SpeedyDestroyStream(nullptr);
}

}  // namespace
