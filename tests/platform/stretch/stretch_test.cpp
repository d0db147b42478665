// The Signalsmith kit over Rubber Band: exact output counts, the latency it
// reports, the whole item out at the end, and the transposition.
#include "platform/stretch/stretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kRate = 44100;

// Feeds `in` (mono, given to both channels) in blocks of 1024 frames with
// `ratio` input frames per output frame, after priming as a caller does,
// then drains the tail.
std::vector<float> Stretch(const std::vector<float>& in, double ratio, float semitones = 0.0f, bool prime = true) {
  Stretcher* s = StretchCreate();
  EXPECT_TRUE(StretchConfigure(s, kRate, 2, 5292, 1323, false));
  StretchSetTransposeSemitones(s, semitones, 0.0f);
  StretchReset(s);
  std::vector<float> a(16384), b(16384), oa(16384), ob(16384);
  const float* input[2] = {a.data(), b.data()};
  float* output[2] = {oa.data(), ob.data()};
  std::vector<float> out;
  size_t at = 0;
  if (prime) {
    // The latency's worth of output thrown away, made from input at the ratio.
    const int latency = StretchInputLatency(s) + StretchOutputLatency(s);
    const size_t inTotal = static_cast<size_t>(latency * ratio + 0.5);
    int made = 0;
    while (at < inTotal) {
      const int n = static_cast<int>(std::min<size_t>(1024, inTotal - at));
      for (int i = 0; i < n; ++i) a[i] = b[i] = at + i < in.size() ? in[at + i] : 0.0f;
      at += n;
      const int upTo = at >= inTotal ? latency : static_cast<int>(at / ratio + 0.5);
      EXPECT_TRUE(StretchProcess(s, input, n, output, upTo - made));
      made = upTo;
    }
  }
  for (; at < in.size(); at += 1024) {
    const int n = static_cast<int>(std::min<size_t>(1024, in.size() - at));
    for (int i = 0; i < n; ++i) a[i] = b[i] = in[at + i];
    const int want = std::max(1, static_cast<int>(n / ratio + 0.5));
    for (int i = 0; i < want; ++i) oa[i] = NAN;
    EXPECT_TRUE(StretchProcess(s, input, n, output, want));
    int unwritten = 0;
    for (int i = 0; i < want; ++i) unwritten += std::isnan(oa[i]);
    EXPECT_EQ(unwritten, 0) << want;
    out.insert(out.end(), oa.begin(), oa.begin() + want);
  }
  int n;
  while ((n = StretchFlush(s, output, 4096)) > 0) out.insert(out.end(), oa.begin(), oa.begin() + n);
  StretchDestroy(s);
  return out;
}

std::vector<float> Tone(double seconds, double freq, double silenceBefore = 0.0) {
  std::vector<float> x(static_cast<size_t>(silenceBefore * kRate), 0.0f);
  const int n = static_cast<int>(seconds * kRate);
  for (int i = 0; i < n; ++i) x.push_back(0.5f * static_cast<float>(std::sin(2 * M_PI * freq * i / kRate)));
  return x;
}

int FirstLoud(const std::vector<float>& x, float level) {
  for (size_t i = 0; i < x.size(); ++i)
    if (std::fabs(x[i]) > level) return static_cast<int>(i);
  return -1;
}

int LastLoud(const std::vector<float>& x, float level) {
  for (size_t i = x.size(); i-- > 0;)
    if (std::fabs(x[i]) > level) return static_cast<int>(i);
  return -1;
}

// The longest run of near-silence between the first and the last loud frame.
int LongestGap(const std::vector<float>& x) {
  const int from = FirstLoud(x, 0.05f), to = LastLoud(x, 0.05f);
  int longest = 0, run = 0;
  for (int i = from; i <= to; ++i) {
    run = std::fabs(x[i]) < 0.01f ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

TEST(StretchKit, AfterPrimingTheFirstSoundIsWhereTheInputHadIt) {
  // Half a second of silence, then a tone: primed output starts it at the same frame.
  const std::vector<float> out = Stretch(Tone(1.0, 440.0, 0.5), 1.0);
  EXPECT_NEAR(FirstLoud(out, 0.1f), kRate / 2, 0.01 * kRate);
  EXPECT_GT(StretchOutputLatency(nullptr) + StretchInputLatency(nullptr), -1);
}

TEST(StretchKit, EveryRatioWritesExactCountsAndTheWholeItemComesOut) {
  // Tempo +100 %, unchanged, -50 % and -75 %: the tone lasts its length over
  // the ratio, with no hole inside and its end not cut.
  for (const double ratio : {2.0, 1.0, 0.5, 0.25, 1.5}) {
    const std::vector<float> out = Stretch(Tone(4.0, 440.0), ratio);
    const double heard = (LastLoud(out, 0.1f) - FirstLoud(out, 0.1f)) / static_cast<double>(kRate);
    EXPECT_NEAR(heard, 4.0 / ratio, 0.05 + 0.01 * 4.0 / ratio) << ratio;
    EXPECT_LT(LongestGap(out), kRate / 100) << ratio;
  }
}

TEST(StretchKit, TwelveSemitonesDoubleTheFrequency) {
  const std::vector<float> out = Stretch(Tone(2.0, 330.0), 1.0, 12.0f);
  const size_t from = out.size() / 4, to = out.size() * 3 / 4;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) crossings += out[i - 1] < 0 && out[i] >= 0;
  EXPECT_NEAR(crossings / ((to - from) / static_cast<double>(kRate)), 660.0, 10.0);
}

TEST(StretchKit, ConfigurationIsKeptAndBadLayoutsRefused) {
  Stretcher* s = StretchCreate();
  EXPECT_FALSE(StretchConfigure(s, kRate, 0, 4410, 1764, true));
  EXPECT_FALSE(StretchConfigure(s, 1000, 2, 4410, 1764, true));
  float* none[1] = {nullptr};
  EXPECT_FALSE(StretchProcess(s, nullptr, 0, none, 0));  // not configured yet
  ASSERT_TRUE(StretchConfigure(s, 48000, 1, 4800, 1920, true));
  StretchSetTransposeSemitones(s, -3.0f, 0.25f);
  const StretchState st = StretchGetState(s);
  EXPECT_EQ(st.channels, 1);
  EXPECT_EQ(st.blockSamples, 4800);
  EXPECT_EQ(st.intervalSamples, 1920);
  EXPECT_TRUE(st.splitComputation);
  EXPECT_FLOAT_EQ(st.semitones, -3.0f);
  EXPECT_FLOAT_EQ(st.tonalityLimit, 0.25f);
  EXPECT_GT(StretchInputLatency(s) + StretchOutputLatency(s), 0);
  StretchReset(s);
  EXPECT_FLOAT_EQ(StretchGetState(s).semitones, -3.0f);  // a reset keeps it
  StretchDestroy(s);
}

}  // namespace
