// The binaural layer against the HRTF file itself: the rendered ears are the
// file's impulse responses convolved with the input, for the measured
// direction nearest the source, with SOFA's axes mapped from ours.
#include "platform/spatial/binaural.h"

#include <gtest/gtest.h>
#include <mysofa.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kFrame = 128;

std::vector<float> Noise(int n, uint32_t seed) {
  std::vector<float> s(static_cast<size_t>(n));
  for (float& v : s) {
    seed = seed * 1664525u + 1013904223u;
    v = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
  }
  return s;
}

// The file's own pair for a SOFA direction (+x ahead, +y left, +z up).
void FilePair(float x, float y, float z, std::vector<float>* left, std::vector<float>* right) {
  int taps = 0, err = 0;
  MYSOFA_EASY* easy = mysofa_open_no_norm(spatial::kDefaultHrtfFile, kRate, &taps, &err);
  ASSERT_NE(easy, nullptr) << err;
  left->assign(static_cast<size_t>(taps), 0.0f);
  right->assign(static_cast<size_t>(taps), 0.0f);
  float dl = 0, dr = 0;
  mysofa_getfilter_float_nointerp(easy, x, y, z, left->data(), right->data(), &dl, &dr);
  mysofa_close(easy);
}

struct Rendered {
  std::vector<float> left, right;
};

class Binaural : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(spatial::iplContextCreate(nullptr, &context_), spatial::kSpatialOk);
    ASSERT_EQ(spatial::iplHRTFCreate(context_, kRate, kFrame, &hrtf_), spatial::kSpatialOk);
    ASSERT_EQ(spatial::iplBinauralEffectCreate(context_, kRate, kFrame, hrtf_, &effect_), spatial::kSpatialOk);
  }
  void TearDown() override {
    spatial::iplBinauralEffectRelease(&effect_);
    spatial::iplHRTFRelease(&hrtf_);
    spatial::iplContextRelease(&context_);
    spatial::SetHrtfFileForTesting("");
  }
  Rendered Render(spatial::BinauralEffect* effect, const std::vector<float>& in, spatial::Vector3 direction) {
    Rendered r;
    r.left.resize(in.size());
    r.right.resize(in.size());
    for (size_t at = 0; at + kFrame <= in.size(); at += kFrame)
      spatial::iplBinauralEffectApply(effect, direction, in.data() + at, r.left.data() + at, r.right.data() + at);
    return r;
  }
  spatial::Context* context_ = nullptr;
  spatial::Hrtf* hrtf_ = nullptr;
  spatial::BinauralEffect* effect_ = nullptr;
};

double Energy(const std::vector<float>& s, size_t from) {
  double e = 0;
  for (size_t i = from; i < s.size(); ++i) e += static_cast<double>(s[i]) * s[i];
  return e;
}

TEST_F(Binaural, EachEarIsTheDirectConvolutionWithTheNearestMeasuredPair) {
  struct Case {
    spatial::Vector3 ours;
    float sofa_x, sofa_y, sofa_z;
  };
  // Ahead, left (SOFA azimuth +90), right, above: our -z ahead, +x right, +y up.
  const Case cases[] = {{{0, 0, -1}, 1, 0, 0}, {{-1, 0, 0}, 0, 1, 0}, {{1, 0, 0}, 0, -1, 0}, {{0, 1, 0}, 0, 0, 1}};
  const std::vector<float> in = Noise(kFrame * 12, 7);
  for (const Case& c : cases) {
    spatial::iplBinauralEffectReset(effect_);
    const Rendered r = Render(effect_, in, c.ours);
    std::vector<float> hl, hr;
    FilePair(c.sofa_x, c.sofa_y, c.sofa_z, &hl, &hr);
    double worst = 0, peak = 0;
    for (size_t n = 0; n < in.size(); ++n) {
      double yl = 0, yr = 0;
      for (size_t k = 0; k < hl.size() && k <= n; ++k) {
        yl += static_cast<double>(hl[k]) * in[n - k];
        yr += static_cast<double>(hr[k]) * in[n - k];
      }
      worst = std::max({worst, std::fabs(yl - r.left[n]), std::fabs(yr - r.right[n])});
      peak = std::max({peak, std::fabs(yl), std::fabs(yr)});
    }
    EXPECT_LT(worst, 1e-4 * std::max(peak, 1.0)) << c.sofa_x << " " << c.sofa_y << " " << c.sofa_z;
  }
}

TEST_F(Binaural, ASourceOnOneSideIsLouderInThatEarByTheFilesLevelDifference) {
  std::vector<float> hl, hr;
  FilePair(0, 1, 0, &hl, &hr);  // SOFA azimuth +90: the left
  const double expected_db = 10 * std::log10(Energy(hl, 0) / Energy(hr, 0));
  ASSERT_GT(expected_db, 6.0);
  const std::vector<float> in = Noise(kFrame * 400, 3);
  const Rendered left = Render(effect_, in, {-1, 0, 0});
  const double left_db = 10 * std::log10(Energy(left.left, 4096) / Energy(left.right, 4096));
  EXPECT_NEAR(left_db, expected_db, 1.0);
  spatial::iplBinauralEffectReset(effect_);
  const Rendered right = Render(effect_, in, {1, 0, 0});
  const double right_db = 10 * std::log10(Energy(right.right, 4096) / Energy(right.left, 4096));
  EXPECT_NEAR(right_db, expected_db, 1.5);  // the dummy head is nearly, not exactly, symmetric
}

TEST_F(Binaural, AnotherOutputRateKeepsTheFiltersGain) {
  spatial::Hrtf* hrtf48 = nullptr;
  spatial::BinauralEffect* effect48 = nullptr;
  ASSERT_EQ(spatial::iplHRTFCreate(context_, 48000, kFrame, &hrtf48), spatial::kSpatialOk);
  ASSERT_EQ(spatial::iplBinauralEffectCreate(context_, 48000, kFrame, hrtf48, &effect48), spatial::kSpatialOk);
  spatial::iplHRTFRelease(&hrtf48);  // the effect keeps what it needs
  const std::vector<float> in = Noise(kFrame * 400, 5);
  const Rendered a = Render(effect_, in, {-1, 0, 0});
  const Rendered b = Render(effect48, in, {-1, 0, 0});
  EXPECT_NEAR(10 * std::log10(Energy(b.left, 4096) / Energy(a.left, 4096)), 0.0, 0.5);
  EXPECT_NEAR(10 * std::log10(Energy(b.right, 4096) / Energy(a.right, 4096)), 0.0, 0.5);
  spatial::iplBinauralEffectRelease(&effect48);
}

TEST_F(Binaural, ResetForgetsTheInputAndATurnFadesWithoutAJump) {
  const std::vector<float> loud = Noise(kFrame * 8, 9);
  Render(effect_, loud, {0, 0, -1});
  spatial::iplBinauralEffectReset(effect_);
  const Rendered quiet = Render(effect_, std::vector<float>(kFrame * 8, 0.0f), {0, 0, -1});
  EXPECT_EQ(Energy(quiet.left, 0) + Energy(quiet.right, 0), 0.0);

  // A steady tone turned from the left to the right within one block: the
  // first block after the turn starts where the old pair left off.
  std::vector<float> tone(kFrame * 40);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 300.0 * i / kRate));
  std::vector<float> first(tone.begin(), tone.begin() + kFrame * 20), second(tone.begin() + kFrame * 20, tone.end());
  spatial::iplBinauralEffectReset(effect_);
  const Rendered before = Render(effect_, first, {-1, 0, 0});
  const Rendered after = Render(effect_, second, {1, 0, 0});
  const float step = std::fabs(after.left[0] - before.left.back());
  float typical = 0;
  for (size_t i = 1; i < before.left.size(); ++i) typical = std::max(typical, std::fabs(before.left[i] - before.left[i - 1]));
  EXPECT_LE(step, 1.5f * typical);
}

TEST(BinauralFile, AMissingFileFailsWithAMessageNamingIt) {
  static std::string logged;
  spatial::Context* context = nullptr;
  ASSERT_EQ(spatial::iplContextCreate([](int level, const char* text) { logged = std::to_string(level) + text; },
                                      &context),
            spatial::kSpatialOk);
  spatial::SetHrtfFileForTesting("/nonexistent/hrtf.sofa");
  spatial::Hrtf* hrtf = nullptr;
  EXPECT_EQ(spatial::iplHRTFCreate(context, kRate, kFrame, &hrtf), spatial::kSpatialInitialization);
  EXPECT_EQ(hrtf, nullptr);
  EXPECT_NE(logged.find("2Cannot read the HRTF file /nonexistent/hrtf.sofa"), std::string::npos) << logged;
  spatial::SetHrtfFileForTesting("");
  spatial::iplContextRelease(&context);
}

}  // namespace
