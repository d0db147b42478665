// Each effect processor on generated signals: what it does to the sound,
// that value changes glide, that it stays stable at the ends of its ranges
// and that its tails settle to exact zero instead of subnormal numbers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "audio/fx_compressor.h"
#include "audio/fx_dx8_reverb.h"
#include "audio/fx_echo.h"
#include "audio/fx_factory.h"
#include "audio/fx_freeverb.h"
#include "audio/fx_gain.h"
#include "audio/fx_i3dl2_reverb.h"
#include "audio/fx_peakeq.h"
#include "tests/audio/fx_signals.h"

using namespace fxtest;

namespace {

// The peak EQ struct with band 0, bandwidth 2.5, Q 0 and the all-channels value; only the centre
// and the gain vary between callers.
BASS_BFX_PEAKEQ Band(float centre, float gain) { return {0, 2.5f, 0.0f, centre, gain, BASS_BFX_CHANALL}; }

// Gain of the processor at one FFT-bin frequency, measured after it settled.
double MeasuredGainDb(fx::PeakEq& eq, int bin) {
  // Example: bin 186 gives 186·44100/8192 ≈ 1001.4 Hz, an exact bin frequency. The sine runs for
  // 3n frames, and both dry and wet take the left channel's last n frames. The first 2n frames,
  // about 0.37 s, are left for the filter to settle. The result is the ratio of the two bin
  // magnitudes in dB.
  constexpr int n = 8192;
  const double freq = static_cast<double>(bin) * kRate / n;
  std::vector<float> s = Sine(freq, 0.1f, 3 * n);
  const std::vector<float> dry = Channel(s, 2, 0, 2 * n, n);
  RunBlocks(eq, s, 2);
  const std::vector<float> wet = Channel(s, 2, 0, 2 * n, n);
  return Db(BinMagnitude(wet, bin) / BinMagnitude(dry, bin));
}

TEST(PeakEq, RaisesAndLowersItsBandByTheSetGain) {
  // n is unused in this test; the cast to void further down only silences the warning.
  constexpr int n = 8192;
  // Bin 186 at 8192 points is 1001.4 Hz.
  for (float gain : {9.0f, -12.0f, 15.0f}) {
    fx::PeakEq eq;
    eq.SetParams(Band(1001.4f, gain));
    EXPECT_NEAR(MeasuredGainDb(eq, 186), gain, 0.2) << gain;
  }
  // Far from the band, a 50 Hz bass band leaves 5 kHz alone.
  fx::PeakEq bass;
  bass.SetParams(Band(50.0f, 12.0f));
  EXPECT_NEAR(MeasuredGainDb(bass, 929), 0.0, 0.3);  // 5001 Hz
  (void)n;
}

TEST(PeakEq, CentreAboveTheUsableRangeIsClampedAndStable) {
  fx::PeakEq eq;
  // 30000 Hz lies above the Nyquist frequency of 22050 Hz. The coefficient checks below show it is
  // clamped to 0.45·44100 = 19845 Hz.
  eq.SetParams(Band(30000.0f, 15.0f));  // above 0.45 of 44.1 kHz
  std::vector<float> s = Noise(kRate, 2, 0.5f);
  RunBlocks(eq, s, 2);
  EXPECT_TRUE(AllFinite(s));
  EXPECT_LT(Peak(s), 10.0);
  // The arguments are centre, bandwidth, Q, gain and rate; equal a1 and b0 at 30000 and at 19845
  // Hz show the clamp happens inside the coefficient calculation.
  const auto k = fx::PeakingCoefficients(30000.0f, 2.5f, 0.0f, 15.0f, kRate);
  const auto at_limit = fx::PeakingCoefficients(0.45f * kRate, 2.5f, 0.0f, 15.0f, kRate);
  EXPECT_FLOAT_EQ(k.a1, at_limit.a1);
  EXPECT_FLOAT_EQ(k.b0, at_limit.b0);
}

TEST(Compressor, LowersALoudToneByTheRatioAboveThreshold) {
  struct Case {
    float threshold, ratio, amplitude;
  };
  // Example for the first case: 0.5 is −6.02 dB, so expected = −20 + (−6.02 + 20)/4 ≈ −16.5 dB.
  // 441 Hz is exactly 100 samples per period, so a sample lands on each crest.
  for (const Case c : {Case{-20, 4, 0.5f}, Case{-30, 2, 0.8f}, Case{-12, 20, 0.9f}}) {
    fx::Compressor comp;
    // Compressor fields in order: make-up gain, threshold, ratio, attack of 5 ms, release of 200
    // ms, channel.
    comp.SetParams({0.0f, c.threshold, c.ratio, 5.0f, 200.0f, BASS_BFX_CHANALL});
    std::vector<float> s = Sine(441.0, c.amplitude, kRate * 2);
    RunBlocks(comp, s, 2);
    const double in_db = Db(c.amplitude);
    const double expected = c.threshold + (in_db - c.threshold) / c.ratio;
    // Measured on the left channel over the second second only, after the attack has settled.
    const double out_db = Db(Peak(Channel(s, 2, 0, kRate, kRate)));
    EXPECT_NEAR(out_db, expected, 0.6) << c.threshold << " " << c.ratio;
  }
  // Below the threshold only the make-up gain acts.
  fx::Compressor quiet;
  // 0.05 is about −26 dB, under the −20 dB threshold, so the output should be 6 dB above the
  // input; the right channel is measured over its first half second.
  quiet.SetParams({6.0f, -20.0f, 4.0f, 5.0f, 200.0f, BASS_BFX_CHANALL});
  std::vector<float> s = Sine(441.0, 0.05f, kRate);
  RunBlocks(quiet, s, 2);
  EXPECT_NEAR(Db(Peak(Channel(s, 2, 1, kRate / 2)) / 0.05), 6.0, 0.1);
}

TEST(Echo, RepeatsAfterTheSetDelayAndCrossesChannelsInStereo) {
  fx::Echo echo;
  // Echo fields: dry 0.5, wet 0.5, feedback 0.4, delay 0.3 s, stereo on, all channels.
  echo.SetParams({0.5f, 0.5f, 0.4f, 0.3f, TRUE, BASS_BFX_CHANALL});
  std::vector<float> s(static_cast<size_t>(kRate) * 2, 0.0f);
  s[0] = 1.0f;  // an impulse on the left
  RunBlocks(echo, s, 2);
  // d = 0.3·44100 = 13230 frames.
  const int d = static_cast<int>(0.3 * kRate);
  EXPECT_FLOAT_EQ(s[0], 0.5f);
  EXPECT_NEAR(s[static_cast<size_t>(d) * 2], 0.5f, 1e-6);           // first echo, left
  // 0.5 wet × 0.4 feedback = 0.2, and it arrives on the right, not the left, at twice the delay.
  EXPECT_NEAR(s[static_cast<size_t>(2 * d) * 2 + 1], 0.2f, 1e-6);   // fed back into the right
  EXPECT_NEAR(s[static_cast<size_t>(2 * d) * 2], 0.0f, 1e-6);
  double elsewhere = 0;
  for (int f = 1; f < kRate; ++f)
    if (f != d && f != 2 * d && f != 3 * d) elsewhere = std::max(elsewhere, (double)std::fabs(s[f * 2]));
  EXPECT_LT(elsewhere, 1e-6);
}

// A decaying tail: energy falls window by window and ends far below the start.
template <typename Dsp>
void ExpectDecayingTail(Dsp& dsp, double seconds, double min_drop_db) {
  // A 64-frame burst of 0.5 in both channels, then silence. The windows are 4410 frames (0.1 s)
  // and start half a window late, so the burst itself is never measured. For 3 s the windows run w
  // = 1…28, and at least 26 of them must fall, which allows two rises. The last window against the
  // first, in energy dB, must drop by more than min_drop_db.
  const int frames = static_cast<int>(seconds * kRate);
  std::vector<float> s(static_cast<size_t>(frames) * 2, 0.0f);
  for (int f = 0; f < 64; ++f) s[f * 2] = s[f * 2 + 1] = 0.5f;  // a short burst
  RunBlocks(dsp, s, 2);
  ASSERT_TRUE(AllFinite(s));
  const int win = kRate / 10;
  const double first = Energy(s, 2, win / 2, win);
  EXPECT_GT(first, 1e-4);
  double prev = first;
  int falling = 0;
  for (int w = 1; w + 1 < frames / win; ++w) {
    const double e = Energy(s, 2, w * win + win / 2, win);
    if (e < prev) ++falling;
    prev = e;
  }
  EXPECT_GE(falling, frames / win - 4);
  EXPECT_LT(10.0 * std::log10(prev / first), -min_drop_db);
}

TEST(Reverbs, EachGivesADecayingTail) {
  {
    fx::Freeverb fv;
    // Freeverb with dry 0 and wet 1, so the output is tail only; room size 0.5, damping 0.5, width
    // 1, mode 0.
    fv.SetParams({0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0, BASS_BFX_CHANALL});
    ExpectDecayingTail(fv, 3.0, 40.0);
  }
  {
    fx::Dx8Reverb dx;
    // DX8 fields: input gain 0 dB, reverb mix 0 dB, reverb time 1000 ms, high-frequency ratio 0.5;
    // 2 s covers two reverb times.
    dx.SetParams({0.0f, 0.0f, 1000.0f, 0.5f});
    ExpectDecayingTail(dx, 2.0, 55.0);  // about 60 dB per reverb time
  }
  {
    fx::I3dl2Reverb i3;
    // The I3DL2 fields in struct order; room and room HF are at 0 mB, so the early and late levels
    // are unattenuated.
    i3.SetParams({0, 0, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f});
    ExpectDecayingTail(i3, 3.0, 50.0);
  }
}

TEST(Reverbs, DecayTimeSetsTheLengthOfTheTail) {
  // An impulse of 1.0 in 2 s of stereo. The result is the energy of a 0.1 s window at 0.5 s
  // against one at 0.05 s, in dB.
  auto tail_db = [](float ms) {
    fx::Dx8Reverb dx;
    dx.SetParams({0.0f, 0.0f, ms, 0.5f});
    std::vector<float> s(static_cast<size_t>(kRate) * 2 * 2, 0.0f);
    s[0] = s[1] = 1.0f;
    RunBlocks(dx, s, 2);
    return 10.0 * std::log10(Energy(s, 2, kRate / 2, kRate / 10) / Energy(s, 2, kRate / 20, kRate / 10));
  };
  // A 300 ms reverb must sit at least 20 dB lower by half a second than a 2500 ms one.
  EXPECT_LT(tail_db(300.0f), tail_db(2500.0f) - 20.0);
}

// The wet level on noise, relative to the input, in dB.
template <typename Dsp>
double WetLevelDb(Dsp& dsp) {
  // The wet part is output minus input, so only what the processor adds counts; sums cover the
  // last two seconds to skip the build-up.
  std::vector<float> s = Noise(kRate * 4, 2, 0.3f);
  const std::vector<float> dry = s;
  RunBlocks(dsp, s, 2);
  double wet = 0, in = 0;
  for (size_t i = s.size() / 2; i < s.size(); ++i) {
    wet += (s[i] - dry[i]) * (s[i] - dry[i]);
    in += dry[i] * dry[i];
  }
  return 10.0 * std::log10(wet / in);
}

TEST(Reverbs, MixLevelsInDecibelsHold) {
  for (float mix : {0.0f, -10.0f, -30.0f}) {
    fx::Dx8Reverb dx;
    dx.SetParams({0.0f, mix, 1000.0f, 0.5f});
    EXPECT_NEAR(WetLevelDb(dx), mix, 2.0) << mix;
  }
  // I3DL2's late part sits near lRoom + lReverb (-10 dB + 2 dB here).
  fx::I3dl2Reverb i3;
  i3.SetParams({-1000, 0, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f});
  EXPECT_NEAR(WetLevelDb(i3), -8.0, 2.0);
}

// A processor, a parameter change and a signal: the change must glide.
struct Transition {
  // make builds a fresh processor for each case; before is applied before the first block and
  // after exactly at a block boundary.
  std::string name;
  std::function<std::unique_ptr<audiolib::EffectProcessor>()> make;
  std::function<void(audiolib::EffectProcessor&)> before;
  std::function<void(audiolib::EffectProcessor&)> after;
};

// The parameter struct is captured by value, so the pointer passed to SetParameters refers to the
// lambda's own copy.
template <typename P>
std::function<void(audiolib::EffectProcessor&)> Set(P p) {
  return [p](audiolib::EffectProcessor& e) { e.SetParameters(&p); };
}

// -1 as the channel field in the cases below is the all-channels value BASS_BFX_CHANALL used
// elsewhere in this file.
std::function<std::unique_ptr<audiolib::EffectProcessor>()> Make(DWORD type) {
  return [type] { return fx::MakeEffectProcessor(type); };
}

TEST(Processors, ValueChangesWhilePlayingHaveNoStep) {
  const std::vector<Transition> cases = {
      {"gain down", Make(BASS_FX_BFX_VOLUME), Set(BASS_BFX_VOLUME{-1, 1.0f}), Set(BASS_BFX_VOLUME{-1, 0.05f})},
      {"gain up", Make(BASS_FX_BFX_VOLUME), Set(BASS_BFX_VOLUME{-1, 0.05f}), Set(BASS_BFX_VOLUME{-1, 1.0f})},
      {"eq gain", Make(BASS_FX_BFX_PEAKEQ), Set(Band(100.0f, -15.0f)), Set(Band(100.0f, 15.0f))},
      {"eq centre", Make(BASS_FX_BFX_PEAKEQ), Set(Band(5000.0f, 15.0f)), Set(Band(100.0f, 15.0f))},
      {"compressor", Make(BASS_FX_BFX_COMPRESSOR2), Set(BASS_BFX_COMPRESSOR2{0, 0, 1, 20, 200, -1}),
       Set(BASS_BFX_COMPRESSOR2{12, -40, 20, 0.01f, 200, -1})},
      {"echo mix", Make(BASS_FX_BFX_ECHO4), Set(BASS_BFX_ECHO4{1, 0, 0.4f, 0.3f, TRUE, -1}),
       Set(BASS_BFX_ECHO4{0, 1, 0.4f, 0.3f, TRUE, -1})},
      {"echo delay", Make(BASS_FX_BFX_ECHO4), Set(BASS_BFX_ECHO4{0.5f, 0.5f, 0.4f, 0.3f, TRUE, -1}),
       Set(BASS_BFX_ECHO4{0.5f, 0.5f, 0.4f, 1.2f, TRUE, -1})},
      {"freeverb mix", Make(BASS_FX_BFX_FREEVERB), Set(BASS_BFX_FREEVERB{1, 0, 0.5f, 0.5f, 1, 0, -1}),
       Set(BASS_BFX_FREEVERB{0, 3, 0.5f, 0.5f, 1, 0, -1})},
      {"dx8 mix", Make(BASS_FX_DX8_REVERB), Set(BASS_DX8_REVERB{0, -96, 1000, 0.5f}),
       Set(BASS_DX8_REVERB{-20, 0, 3000, 0.999f})},
      {"i3dl2 room", Make(BASS_FX_DX8_I3DL2REVERB),
       Set(BASS_DX8_I3DL2REVERB{-10000, 0, 0, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100, 100, 5000}),
       Set(BASS_DX8_I3DL2REVERB{0, 0, 0, 1.49f, 0.83f, -2602, 0.3f, 200, 0.1f, 0, 0, 5000})},
  };
  for (const Transition& t : cases) {
    auto p = t.make();
    ASSERT_TRUE(p) << t.name;
    t.before(*p);
    // 100 Hz: a sample-to-sample step of a gain jump stands far above the
    // slope of the tone itself.
    std::vector<float> s = Sine(100.0, 0.25f, kRate * 3);
    // 512·86 = 44032 frames is a multiple of the 512-frame block, so the change lands between two
    // Process calls.
    const int change = 512 * 86;  // a block boundary about one second in
    for (int done = 0; done < kRate * 3; done += 512) {
      if (done == change) t.after(*p);
      p->Process(s.data() + static_cast<size_t>(done) * 2, std::min(512, kRate * 3 - done), 2, kRate);
    }
    ASSERT_TRUE(AllFinite(s)) << t.name;
    // Reference curvature: the half second before the change and the second that starts one second
    // after it. For the bare tone it is about 0.25·(2π·100/44100)² ≈ 5e-5, so even the 1e-3 slack
    // is about twenty times that.
    const double settled = std::max(MaxCurvature(s, 2, 0, change - kRate / 2, kRate / 2),
                                    MaxCurvature(s, 2, 0, change + kRate, kRate));
    // 4096 frames from just before the change, long enough to catch a glide that ends in a jump.
    const double around = MaxCurvature(s, 2, 0, change - 16, 4096);
    EXPECT_LE(around, settled * 3.0 + 1e-3) << t.name << " settled " << settled;
  }
}

// Every end of every range (and values beyond them, and NaN) on loud noise:
// outputs stay finite and bounded.
TEST(Processors, StableAtTheEndsOfTheirRanges) {
  // NaN fields check that invalid values cannot leak into a filter state.
  const float nan = std::nanf("");
  std::vector<std::pair<DWORD, std::vector<std::function<void(audiolib::EffectProcessor&)>>>> cases = {
      {BASS_FX_BFX_FREEVERB,
       {Set(BASS_BFX_FREEVERB{1, 3, 1, 0, 1, 0, -1}), Set(BASS_BFX_FREEVERB{0, 3, 1, 1, 0, 1, -1}),
        Set(BASS_BFX_FREEVERB{nan, nan, nan, nan, nan, 0, -1}), Set(BASS_BFX_FREEVERB{5, 50, 9, -3, 4, 0, -1})}},
      {BASS_FX_BFX_ECHO4,
       {Set(BASS_BFX_ECHO4{1, 1, 1.0f, 0.01f, TRUE, -1}), Set(BASS_BFX_ECHO4{1, 1, -1.0f, 2.0f, FALSE, -1}),
        Set(BASS_BFX_ECHO4{nan, nan, nan, nan, TRUE, -1}), Set(BASS_BFX_ECHO4{1, 1, 0.9f, 99.0f, TRUE, -1})}},
      {BASS_FX_BFX_PEAKEQ,
       {Set(Band(10.0f, 15.0f)), Set(Band(19845.0f, -15.0f)), Set(BASS_BFX_PEAKEQ{0, 0, 0, 0, 0, -1}),
        Set(BASS_BFX_PEAKEQ{0, nan, nan, nan, nan, -1}), Set(BASS_BFX_PEAKEQ{0, 10, 0, 1e9f, 60, -1})}},
      {BASS_FX_BFX_COMPRESSOR2,
       {Set(BASS_BFX_COMPRESSOR2{20, -60, 20, 0.01f, 10, -1}), Set(BASS_BFX_COMPRESSOR2{-20, 0, 1, 500, 2000, -1}),
        Set(BASS_BFX_COMPRESSOR2{nan, nan, nan, nan, nan, -1}), Set(BASS_BFX_COMPRESSOR2{0, -20, 0, 0, 0, -1})}},
      {BASS_FX_DX8_REVERB,
       {Set(BASS_DX8_REVERB{0, 0, 1, 0.001f}), Set(BASS_DX8_REVERB{0, 0, 3000, 0.999f}),
        Set(BASS_DX8_REVERB{nan, nan, nan, nan}), Set(BASS_DX8_REVERB{50, 50, 1e9f, 5})}},
      {BASS_FX_DX8_I3DL2REVERB,
       {Set(BASS_DX8_I3DL2REVERB{0, 0, 10, 20, 2, 1000, 0.3f, 2000, 0.1f, 100, 100, 20}),
        Set(BASS_DX8_I3DL2REVERB{-10000, -10000, 0, 0.1f, 0.1f, -10000, 0, -10000, 0, 0, 0, 20000}),
        Set(BASS_DX8_I3DL2REVERB{0, 0, nan, nan, nan, 0, nan, 0, nan, nan, nan, nan})}},
  };
  // Each setting gets a fresh processor and its own noise seed (i + 7); 4 s of noise at 0.9 run in
  // 4096-frame blocks.
  for (auto& [type, settings] : cases)
    for (size_t i = 0; i < settings.size(); ++i) {
      auto p = fx::MakeEffectProcessor(type);
      settings[i](*p);
      std::vector<float> s = Noise(kRate * 4, 2, 0.9f, static_cast<uint32_t>(i + 7));
      for (int done = 0; done < kRate * 4; done += 4096)
        p->Process(s.data() + static_cast<size_t>(done) * 2, std::min(4096, kRate * 4 - done), 2, kRate);
      EXPECT_TRUE(AllFinite(s)) << type << " case " << i;
      // 60 dB of boost on the equaliser gives 900; anything unstable runs off to infinity.
      EXPECT_LT(Peak(Channel(s, 2, 0, kRate * 3)), 1000.0) << type << " case " << i;
    }
}

// The compressor is not in this list. Each setting gives a short tail, and 40 s of silence follow
// an impulse.
TEST(Processors, TailsEndInExactZeroNotSubnormals) {
  for (DWORD type : {BASS_FX_BFX_FREEVERB, BASS_FX_BFX_ECHO4, BASS_FX_BFX_PEAKEQ, BASS_FX_DX8_REVERB,
                     BASS_FX_DX8_I3DL2REVERB}) {
    auto p = fx::MakeEffectProcessor(type);
    if (type == BASS_FX_BFX_FREEVERB) Set(BASS_BFX_FREEVERB{0, 3, 0.2f, 0.5f, 1, 0, -1})(*p);
    if (type == BASS_FX_BFX_ECHO4) Set(BASS_BFX_ECHO4{0, 1, 0.2f, 0.05f, TRUE, -1})(*p);
    if (type == BASS_FX_BFX_PEAKEQ) Set(Band(1000.0f, 15.0f))(*p);
    if (type == BASS_FX_DX8_REVERB) Set(BASS_DX8_REVERB{0, 0, 300, 0.5f})(*p);
    if (type == BASS_FX_DX8_I3DL2REVERB)
      Set(BASS_DX8_I3DL2REVERB{0, 0, 0, 0.3f, 0.83f, -2602, 0.007f, 200, 0.011f, 100, 100, 5000})(*p);
    // 40·44100 stereo frames are 3,528,000 floats.
    std::vector<float> s(static_cast<size_t>(kRate) * 2 * 40, 0.0f);
    s[0] = s[1] = 1.0f;
    for (int done = 0; done < kRate * 40; done += 4096)
      p->Process(s.data() + static_cast<size_t>(done) * 2, std::min(4096, kRate * 40 - done), 2, kRate);
    int subnormal = 0;
    // Counted over the whole signal, not just the end, so a subnormal anywhere in the tail fails.
    for (float v : s) subnormal += std::fpclassify(v) == FP_SUBNORMAL;
    EXPECT_EQ(subnormal, 0) << type;
    // The last second, from 39 s on, must be exactly zero on the left.
    EXPECT_EQ(Peak(Channel(s, 2, 0, kRate * 39)), 0.0) << type;
  }
}

TEST(Processors, MonoAndGainChannelSelection) {
  // A mono channel goes through every processor without touching memory
  // beyond its frames.
  for (DWORD type : {BASS_FX_BFX_FREEVERB, BASS_FX_BFX_ECHO4, BASS_FX_BFX_PEAKEQ, BASS_FX_BFX_COMPRESSOR2,
                     BASS_FX_DX8_REVERB, BASS_FX_DX8_I3DL2REVERB, BASS_FX_BFX_VOLUME}) {
    auto p = fx::MakeEffectProcessor(type);
    // 4097 mono frames of which 4096 are processed; each processor keeps its default parameters.
    std::vector<float> s = Sine(440.0, 0.5f, 4096 + 1, 1);
    // Any write past the processed frames changes this value.
    s.back() = 42.0f;  // guard sample
    p->Process(s.data(), 4096, 1, kRate);
    EXPECT_EQ(s.back(), 42.0f) << type;
    EXPECT_TRUE(AllFinite(s)) << type;
  }
  // The gain applies only to the channel it names, and channel 2 here is the right.
  fx::Gain g;
  g.SetParams({2, 0.5f});  // channel 2 only (the right)
  std::vector<float> s = Sine(440.0, 0.5f, kRate);
  RunBlocks(g, s, 2);
  // The left channel keeps its peak of 0.5 and the right is halved to 0.25, both measured over the
  // first half second.
  EXPECT_NEAR(Peak(Channel(s, 2, 0, kRate / 2)), 0.5, 1e-3);
  EXPECT_NEAR(Peak(Channel(s, 2, 1, kRate / 2)), 0.25, 1e-3);
}

}  // namespace
