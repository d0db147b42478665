// Centre cancel on generated stereo signals: what the cancelling path removes
// and lets through, its latency, the time-domain narrowing and the reset.
#include "audio/center_cancel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "platform/spatial/fft.h"
#include "tests/audio/fx_signals.h"
#include "tests/audio/reference/center_cancel.h"

using namespace fxtest;

namespace {

// Interleaved stereo: left = mid + side, right = mid - side.
std::vector<float> MidSide(const std::vector<float>& mid, const std::vector<float>& side) {
  // Each frame takes two floats, so the result is twice the input length; a zero side gives equal
  // channels (pure centre), and a zero mid gives opposite channels (pure side).
  std::vector<float> s(mid.size() * 2);
  for (size_t i = 0; i < mid.size(); ++i) {
    s[2 * i] = mid[i] + side[i];
    s[2 * i + 1] = mid[i] - side[i];
  }
  return s;
}

// Noise at level 0.3 with one float per frame; the seed picks the signal, so centre and side parts
// can be drawn apart.
std::vector<float> Mono(int frames, uint32_t seed) { return Channel(Noise(frames, 1, 0.3f, seed), 1, 0); }

// The amount is set once, then the input goes through in blocks, the last one short: 3000 frames
// in blocks of 1024 go as 1024, 1024 and 952. Each call must report every frame it was given as
// done.
std::vector<float> Feed(CenterCancelProcessor& p, const std::vector<float>& in, float amount, int block = 1024) {
  p.SetAmount(amount);
  std::vector<float> out(in.size());
  const int frames = static_cast<int>(in.size() / 2);
  for (int at = 0; at < frames; at += block) {
    const int n = std::min(block, frames - at);
    EXPECT_EQ(p.Process(in.data() + 2 * at, n, out.data() + 2 * at), n);
  }
  return out;
}

// Over interleaved sample indices from..to, so both channels count; `to` must exceed `from`, or
// the division is by zero.
double Rms(const std::vector<float>& s, size_t from, size_t to) {
  double e = 0;
  for (size_t i = from; i < to; ++i) e += static_cast<double>(s[i]) * s[i];
  return std::sqrt(e / static_cast<double>(to - from));
}

TEST(ComplexFft, ForwardThenInverseGivesTheInputAndMatchesTheDft) {
  // Noise pairs serve as real and imaginary parts, so the transform gets complex input.
  for (int n : {8, 64, 4096}) {
    spatial::ComplexFft fft(n);
    ASSERT_TRUE(fft.Valid()) << n;
    std::vector<spatial::Bin> x(static_cast<size_t>(n)), y(x.size()), back(x.size());
    const std::vector<float> noise = Noise(n, 2, 1.0f, static_cast<uint32_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] = {noise[2 * i], noise[2 * i + 1]};
    fft.Forward(x.data(), y.data());
    // Bin 3 against the definition.
    std::complex<double> bin3 = 0;
    // The direct sum X[3] = Σ x[i]·e^(−2πi·3i/n); the tolerance grows with √n as float rounding
    // adds up over longer sums.
    for (int i = 0; i < n; ++i) bin3 += std::complex<double>(x[i].re, x[i].im) * std::polar(1.0, -2 * kPi * 3 * i / n);
    EXPECT_NEAR(y[3].re, bin3.real(), 1e-3 * std::sqrt(n)) << n;
    EXPECT_NEAR(y[3].im, bin3.imag(), 1e-3 * std::sqrt(n)) << n;
    // Inverse must undo Forward, scaling included, element by element.
    fft.Inverse(y.data(), back.data());
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(std::hypot(back[i].re - x[i].re, back[i].im - x[i].im), 0.0f, 1e-4f) << n << " " << i;
  }
}

// The cancelling path held to its code before its speed work, on a mix of a
// centred tone, side noise and silence, fed in blocks of uneven sizes with
// the amount changed on the way: the difference at least 90 dB below the
// output.
TEST(CenterCancel, SoundsAsBefore) {
  constexpr int kFrames = kRate * 2;
  std::vector<float> in = MidSide(Mono(kFrames, 21), Mono(kFrames, 22));
  for (int f = 0; f < kFrames; ++f) {
    const float tone = 0.3f * static_cast<float>(std::sin(2.0 * kPi * 440.0 * f / kRate));
    // Full for the first half second, silent for the next, then at 0.6, so the path also meets
    // silence in the middle.
    const float env = f < kRate / 2 ? 1.0f : f < kRate ? 0.0f : 0.6f;
    in[2 * f] = (in[2 * f] + tone) * env;
    in[2 * f + 1] = (in[2 * f + 1] + tone) * env;
  }
  CenterCancelProcessor now;
  fx_reference::CenterCancelProcessor before;
  now.Prepare(kRate, 4096);
  before.Prepare(kRate, 4096);
  std::vector<float> got(in.size()), want(in.size());
  // One cycle of these sizes sums to 9535 frames, so block edges fall at shifting points inside
  // the 4096-frame window, and a single frame must work too.
  const int sizes[] = {4096, 1, 333, 1024, 64, 4000, 17};
  for (int done = 0, i = 0; done < kFrames; ++i) {
    // The amount drops at a third of the way, which may fall inside a block.
    const float amount = done < kFrames / 3 ? 1.0f : 0.6f;
    now.SetAmount(amount);
    before.SetAmount(amount);
    const int n = std::min(sizes[i % 7], kFrames - done);
    now.Process(in.data() + 2 * done, n, got.data() + 2 * done);
    before.Process(in.data() + 2 * done, n, want.data() + 2 * done);
    done += n;
  }
  double err = 0, ref = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    err += (static_cast<double>(got[i]) - want[i]) * (static_cast<double>(got[i]) - want[i]);
    ref += static_cast<double>(want[i]) * want[i];
  }
  EXPECT_GT(ref, 0.0);
  // −90 dB means the error's energy is under one billionth of the reference's.
  EXPECT_LT(10.0 * std::log10(err / ref), -90.0);
}

TEST(CenterCancel, ZeroAndNegativeAmountsWorkInTheTimeDomain) {
  CenterCancelProcessor p;
  p.Prepare(kRate, 4096);
  const std::vector<float> noise = Noise(3000, 2, 0.5f);
  // Amount 0 gives back the input bit for bit, with no latency.
  EXPECT_EQ(Feed(p, noise, 0.0f), noise);  // exactly
  struct Case {
    float amount, left, right;
  };
  // With left 1 and right 0, −1 gives 0.5 on both sides, a full mix to mono, and −0.5 goes
  // halfway, 0.75 and 0.25; out[0] is already the first frame, so there is no delay.
  for (const Case& c : {Case{-1.0f, 0.5f, 0.5f}, Case{-0.5f, 0.75f, 0.25f}}) {
    const std::vector<float> out = Feed(p, std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}, c.amount);
    EXPECT_FLOAT_EQ(out[0], c.left) << c.amount;
    EXPECT_FLOAT_EQ(out[1], c.right) << c.amount;
    EXPECT_FLOAT_EQ(out[2], c.left) << c.amount;
  }
}

TEST(CenterCancel, TheCentreGoesByTheAmountAndTheSidesPassAtTheOverlapAddLevel) {
  // Past the latency and the first overlapping frames, the level is steady.
  constexpr int kFrames = 4096 * 12;
  // Skips the first three frames of 4096 (in interleaved samples), past the latency and the
  // start-up overlap.
  const size_t from = 2 * 4096 * 3, to = 2 * static_cast<size_t>(kFrames);
  const std::vector<float> mid = Mono(kFrames, 11), none(static_cast<size_t>(kFrames), 0.0f);
  const std::vector<float> centre = MidSide(mid, none), side = MidSide(none, mid);
  // The input window is shifted back by the 4095-frame latency, so it covers the samples the
  // output window was made from.
  const double in_rms = Rms(centre, from - 2 * 4095, to - 2 * 4095);
  // Hann frames at 75 % overlap sum to 1.5, times the synthesis factor 0.5.
  constexpr double kOverlapAdd = 0.75;
  struct Case {
    const std::vector<float>* signal;
    float amount;
    double level;  // of the input
  };
  // Full amount removes the centre, half leaves half of it, and the side passes at the overlap-add
  // level whatever the amount.
  const Case cases[] = {{&centre, 1.0f, 0.0}, {&centre, 0.5f, 0.5 * kOverlapAdd}, {&side, 1.0f, kOverlapAdd},
                        {&side, 0.3f, kOverlapAdd}};
  for (const Case& c : cases) {
    CenterCancelProcessor p;
    p.Prepare(kRate, 4096);
    const std::vector<float> out = Feed(p, *c.signal, c.amount, 1000);
    EXPECT_NEAR(Rms(out, from, to) / in_rms, c.level, 0.01) << c.amount << (c.signal == &side ? " side" : " centre");
  }
}

TEST(CenterCancel, ThePathLagsByTheFrameAndResetForgetsWhatItHolds) {
  CenterCancelProcessor p;
  p.Prepare(kRate, 4096);
  // The frame size minus one.
  EXPECT_EQ(p.LatencyFrames(), 4095);
  constexpr int kFrames = 4096 * 6;
  const std::vector<float> side_only = MidSide(std::vector<float>(kFrames, 0.0f), Mono(kFrames, 5));
  const std::vector<float> out = Feed(p, side_only, 1.0f, 512);
  // The whole first frame of output is exactly silent while the window fills.
  for (int f = 0; f < 4096; ++f) ASSERT_EQ(out[2 * f], 0.0f) << f;
  // A pure side signal comes out as itself, scaled, one frame late.
  double err = 0, ref = 0;
  for (int f = 4096 * 3; f < kFrames; ++f) {
    // Left output should be 0.75 times the left input 4095 frames earlier; the relative error must
    // stay under 2 %.
    const double want = 0.75 * side_only[2 * (f - 4095)];
    err += (out[2 * f] - want) * (out[2 * f] - want);
    ref += want * want;
  }
  EXPECT_LT(std::sqrt(err / ref), 0.02);

  p.RequestReset();
  // Silence fed after the reset must come out as exact zeros, so nothing held from the noise leaks
  // out.
  const std::vector<float> after = Feed(p, std::vector<float>(2 * 8192, 0.0f), 1.0f);
  EXPECT_EQ(Rms(after, 0, after.size()), 0.0);
}

}  // namespace
