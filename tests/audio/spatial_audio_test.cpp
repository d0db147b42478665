// The 3D renderer on the binaural layer: where its sources stand, what the
// blend mixes, its FIFOs, its start-up and its errors.
#include "audio/spatial_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/effect_params.h"
#include "audio/effect_values.h"
#include "base/text.h"
#include "core/settings.h"
#include "tests/audio/fx_signals.h"

using namespace fxtest;

namespace {

class Spatial : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings and effect parameters go back to defaults, so the width or rotation set by one test
    // never reaches the next one.
    ResetSettingsToDefaults();
    InitEffectParameterDefaults();
  }
  // An empty path clears the HRTF file override.
  void TearDown() override { spatial::SetHrtfFileForTesting(""); }
  // The signal through the engine in blocks of `block` frames.
  static std::vector<float> Run(SpatialAudioEngine& e, std::vector<float> s, float blend, int block = 1000) {
    // The input is interleaved stereo and is taken by value, processed in place and returned. 8000
    // frames in blocks of 333 run as 24 blocks of 333 and one of 8.
    const int frames = static_cast<int>(s.size() / 2);
    for (int at = 0; at < frames; at += block) e.Process(s.data() + 2 * at, std::min(block, frames - at), blend);
    return s;
  }
};

double Db(const std::vector<float>& s, int channel, int from) {
  double e = 0;
  // Sums the squares of one channel from frame `from` onward. A silent channel gives log10(0),
  // which is minus infinity.
  for (size_t i = 2 * static_cast<size_t>(from) + channel; i < s.size(); i += 2) e += static_cast<double>(s[i]) * s[i];
  return 10 * std::log10(e);
}

TEST_F(Spatial, SourcesStandWhereWidthRotationAndListenerPutThem) {
  EXPECT_EQ(BinauralSourceAzimuths(45, 0), (std::array<float, 2>{-45, 45}));
  // Rotation is subtracted from both binaural azimuths: -45 - 10 = -55 and 45 - 10 = 35.
  EXPECT_EQ(BinauralSourceAzimuths(45, 10), (std::array<float, 2>{-55, 35}));

  const SurroundLayout turned = ComputeSurroundLayout(45, 10, true);
  // In the surround layout the same rotation is added instead: -45 + 10 = -35, 45 + 10 = 55, and
  // the centre speaker sits at 10.
  EXPECT_FLOAT_EQ(turned.speakers[0].azimuth, -35);
  EXPECT_FLOAT_EQ(turned.speakers[1].azimuth, 55);
  EXPECT_FLOAT_EQ(turned.speakers[2].azimuth, 10);
  struct Case {
    bool rear;
    float sl, sr, scale;
    int count;
  };
  // Rear speakers put the sides at ±157.5 with 6 speakers and scale 0.33. Without them the sides
  // are at ±104.85 with 5 speakers and scale 0.38.
  for (const Case& c : {Case{true, -157.5f, 157.5f, 0.33f, 6}, Case{false, -104.85f, 104.85f, 0.38f, 5}}) {
    const SurroundLayout l = ComputeSurroundLayout(45, 0, c.rear);
    EXPECT_FLOAT_EQ(l.speakers[3].azimuth, c.sl) << c.rear;
    EXPECT_FLOAT_EQ(l.speakers[4].azimuth, c.sr) << c.rear;
    EXPECT_FLOAT_EQ(l.scale, c.scale) << c.rear;
    EXPECT_EQ(l.count, c.count) << c.rear;
  }

  struct Dir {
    float azimuth, x, y, z;
    spatial::Vector3 want;
  };
  // Azimuth 0 points down -z (ahead) and 90 points along +x (right). A listener standing on the
  // source still gets the straight-ahead direction, and so do the two listener offsets after it.
  const Dir dirs[] = {{0, 0, 0, 0, {0, 0, -1}},   {90, 0, 0, 0, {1, 0, 0}},   {-90, 0, 0, 0, {-1, 0, 0}},
                      {0, 0, 0, -1, {0, 0, -1}},  // the listener on the source
                      {0, 0, 0, 1, {0, 0, -1}},   {90, 1, 0, 1, {0, 0, -1}}};
  for (const Dir& d : dirs) {
    const spatial::Vector3 v = ComputeSourceDirection(d.azimuth, d.x, d.y, d.z);
    EXPECT_NEAR(v.x, d.want.x, 1e-5f) << d.azimuth;
    EXPECT_NEAR(v.y, d.want.y, 1e-5f) << d.azimuth;
    EXPECT_NEAR(v.z, d.want.z, 1e-5f) << d.azimuth;
  }
}

TEST_F(Spatial, ARightSourceIsLouderInTheRightEarAndRotationMovesIt) {
  SpatialAudioEngine e;
  ASSERT_TRUE(e.Initialize(kRate));
  SetParameterValue(kParam3DWidth, 90.0f);
  // Only the right input sounds: its source stands at +90, the right.
  std::vector<float> in = Noise(30000, 2, 0.4f);
  // The even indices are the left channel; zeroing them leaves only the right input sounding.
  for (size_t i = 0; i < in.size(); i += 2) in[i] = 0.0f;
  std::vector<float> out = Run(e, in, 1.0f);
  // Measuring starts at frame 4096, past the start-up. The right ear must be at least 8 dB louder
  // than the left.
  EXPECT_GT(Db(out, 1, 4096) - Db(out, 0, 4096), 8.0);
  // Turned by 90 degrees the pair's right source stands straight ahead.
  SetParameterValue(kParam3DRotation, 90.0f);
  e.RequestReset();
  // With width 90 and rotation 90 the right source's azimuth is 90 - 90 = 0, so both ears should
  // be within 2 dB.
  out = Run(e, in, 1.0f);
  EXPECT_LT(std::fabs(Db(out, 1, 4096) - Db(out, 0, 4096)), 2.0);
}

TEST_F(Spatial, TheBlendMixesRenderedAndDryFramesOfTheSameMoment) {
  SpatialAudioEngine e;
  ASSERT_TRUE(e.Initialize(kRate));
  const std::vector<float> in = Noise(8000, 2, 0.4f);
  const std::vector<float> rendered = Run(e, in, 1.0f);
  e.RequestReset();
  // The odd block size of 333 checks that the dry and rendered parts stay aligned across block
  // boundaries.
  const std::vector<float> half = Run(e, in, 0.5f, 333);
  for (size_t i = 0; i < in.size(); ++i) {
    const size_t f = i / 2;
    // The dry signal is delayed 128 frames (256 interleaved samples) to match the rendered
    // latency.
    const float dry = f >= 128 ? in[i - 2 * 128] : 0.0f;  // the dry part waits with the rendered one
    ASSERT_NEAR(half[i], 0.5f * rendered[i] + 0.5f * dry, 1e-5f) << i;
  }
  for (size_t i = 0; i < 2 * 128; ++i) ASSERT_EQ(rendered[i], 0.0f);  // 128 frames behind from the start
}

TEST_F(Spatial, AShortFirstBlockPlaysTheSilentStartAndEveryFrameIsRenderedOnce) {
  SpatialAudioEngine e;
  ASSERT_TRUE(e.Initialize(kRate));
  std::vector<float> first = Noise(64, 2, 0.5f);
  e.Process(first.data(), 64, 1.0f);
  // A 64-frame first block is shorter than the 128-frame delay, so all of it comes out silent.
  for (float v : first) ASSERT_EQ(v, 0.0f);
  // The same input in any block sizes (up to the layer's 4096) gives the same output.
  const std::vector<float> in = Noise(20000, 2, 0.4f, 3);
  e.RequestReset();
  const std::vector<float> a = Run(e, in, 1.0f, 4096);
  e.RequestReset();
  const std::vector<float> b = Run(e, in, 1.0f, 77);
  // Blocks of 4096 and of 77 frames must agree to within 1e-6 on every sample.
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6f) << i;
}

TEST_F(Spatial, InitializeKeepsARunningRateRebuildsForAnotherAndModesSwitchLive) {
  SpatialAudioEngine e;
  ASSERT_TRUE(e.Initialize(44100));
  ASSERT_TRUE(e.Initialize(44100));
  // A second Initialize at the same rate creates no new context. A different rate creates a second
  // one.
  EXPECT_EQ(e.ContextsCreated(), 1);
  ASSERT_TRUE(e.Initialize(48000));
  EXPECT_EQ(e.ContextsCreated(), 2);
  EXPECT_EQ(e.SampleRate(), 48000);

  e.SetMode(kSpatialSurround);
  EXPECT_TRUE(e.IsInitialized());
  for (bool rear : {true, false}) {
    e.SetRearSpeaker(rear);
    const std::vector<float> out = Run(e, Noise(6000, 2, 0.4f), 1.0f);
    // From frame 1024 on, each speaker setting must keep the left channel within 20 dB of the
    // input.
    EXPECT_GT(Db(out, 0, 1024), Db(Noise(6000, 2, 0.4f), 0, 1024) - 20) << rear;
  }
  e.SetMode(kSpatialBinaural);
  EXPECT_TRUE(e.IsInitialized());
  EXPECT_EQ(e.Mode(), kSpatialBinaural);
}

TEST_F(Spatial, AnHrtfThatCannotBeReadLeavesAnErrorTextAndTheSoundDry) {
  spatial::SetHrtfFileForTesting("/nonexistent/kemar.sofa");
  SpatialAudioEngine e;
  EXPECT_FALSE(e.Initialize(kRate));
  EXPECT_FALSE(e.IsInitialized());
  const std::string text = WideToUtf8(e.ErrorText());
  // rfind(..., 0) == 0 tests that the text starts with this prefix. The extra text after the
  // prefix is not checked.
  EXPECT_EQ(text.rfind("HRTF creation failed (error 3): Cannot read the HRTF file /nonexistent/kemar.sofa", 0), 0u)
      << text;
  const std::vector<float> in = Noise(2000, 2, 0.4f);
  // A failed start leaves the engine passing the input through unchanged.
  EXPECT_EQ(Run(e, in, 1.0f), in);
  // Once the file is back, the next start works and the text is gone.
  spatial::SetHrtfFileForTesting("");
  EXPECT_TRUE(e.Initialize(kRate));
  EXPECT_TRUE(e.ErrorText().empty());
}

}  // namespace
