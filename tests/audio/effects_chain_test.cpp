// The effects chain on a real decoding stream of the audio layer: what is
// attached, what the stages do to a generated signal, and live changes.
#include "audio/effects_chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/effect_params.h"
#include "audio/fx_factory.h"
#include "audio/spatial_audio.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "platform/audiolib/bass.h"
#include "platform/spatial/binaural.h"
#include "tests/audio/fx_signals.h"

using namespace fxtest;

namespace {

// Announcements recorded without the interrupt flag; the tests here only look at the text.
std::vector<std::string> g_spoken;
// Records only the text; the interrupt flag is ignored.
void Record(const std::string& text, bool) { g_spoken.push_back(text); }

// A generated stereo source: a sine on the left and a quieter one of another
// frequency on the right, so mid and side differ.
struct Source {
  double left_freq = 1001.4;
  float left_amp = 0.3f;
  double right_freq = 0;
  float right_amp = 0.0f;
  int chans = 2;
  // Frames produced so far; it keeps growing across callbacks, so the sine phase carries on from
  // one buffer to the next.
  long long pos = 0;
};

// Stream callback: fills the requested bytes with float frames and returns the number of bytes
// written, so the stream never ends.
DWORD SourceProc(HSTREAM, void* buffer, DWORD length, void* user) {
  auto* s = static_cast<Source*>(user);
  float* out = static_cast<float*>(buffer);
  // A byte count that is not a whole number of frames is rounded down; the return value reports
  // only the bytes actually written.
  const DWORD frames = length / (sizeof(float) * s->chans);
  for (DWORD f = 0; f < frames; ++f, ++s->pos) {
    const double t = static_cast<double>(s->pos) / kRate;
    out[f * s->chans] = s->left_amp * static_cast<float>(std::sin(2 * kPi * s->left_freq * t));
    // Mono sources write only the first sample of each frame.
    if (s->chans == 2) out[f * 2 + 1] = s->right_amp * static_cast<float>(std::sin(2 * kPi * s->right_freq * t));
  }
  return frames * sizeof(float) * s->chans;
}

class EffectsChain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Device 0 lets BASS run with no sound output; everything is pulled from decoding streams.
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    fx::InstallEffectProcessors();
  }
  // The layer's threads end before the process tears its statics down.
  static void TearDownTestSuite() { BASS_Free(); }
  void SetUp() override {
    ResetSettingsToDefaults();
    PlayerState = PlayerStateRecord{};
    InitEffectParameterDefaults();
    for (auto& g : EffectState.groupEnabled) g = false;
    SetEffectSpeechForTesting(&Record);
    g_spoken.clear();
  }
  // Removes the effects before freeing the stream, so none of the later handles point to a freed
  // channel.
  void TearDown() override {
    RemoveAllEffects();
    if (PlayerState.output_stream) BASS_StreamFree(PlayerState.output_stream);
    PlayerState.output_stream = 0;
    SetEffectSpeechForTesting(nullptr);
  }
  void Open(Source& src) {
    // A decoding float stream is not played; its processed data is read with BASS_ChannelGetData,
    // so the effects run on the test's thread when data is pulled.
    const DWORD flags = BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE;
    PlayerState.output_stream = BASS_StreamCreate(kRate, src.chans, flags, &SourceProc, &src);
    ASSERT_NE(PlayerState.output_stream, 0u);
    PlayerState.source_rate = kRate;
  }
  std::vector<float> Pull(int frames, int chans = 2) {
    std::vector<float> out(static_cast<size_t>(frames) * chans);
    const DWORD bytes = static_cast<DWORD>(out.size() * sizeof(float));
    DWORD got = 0;
    while (got < bytes) {
      const DWORD r = BASS_ChannelGetData(PlayerState.output_stream, reinterpret_cast<char*>(out.data()) + got,
                                          (bytes - got) | BASS_DATA_FLOAT);
      // 0xFFFFFFFF is the library's error return and 0 means no data; either one ends the loop,
      // and the byte check below reports the short read.
      if (r == 0xFFFFFFFFu || r == 0) break;
      got += r;
    }
    EXPECT_EQ(got, bytes);
    return out;
  }
};

TEST_F(EffectsChain, AttachesWhatIsOnOnceAndRemovesEverything) {
  Source src;
  Open(src);
  Settings.Effects.ReverbAlgorithm = kReverbFreeverb;
  for (int g : {kGroupEcho, kGroupEQ, kGroupCompressor, kGroupStereoWidth}) EffectState.groupEnabled[g] = true;
  ApplyEffects();
  EffectStateRecord& e = EffectState;
  // Nine handles: reverb, echo, the four EQ bands, the compressor, and the width and volume DSPs.
  const std::vector<std::uint32_t> first = {e.reverbFx, e.echoFx,       e.eqPreampFx, e.eqBassFx, e.eqMidFx,
                                            e.eqTrebleFx, e.compressorFx, e.widthDsp,   e.volumeDsp};
  for (std::uint32_t h : first) EXPECT_NE(h, 0u);
  ApplyEffects();
  const std::vector<std::uint32_t> second = {e.reverbFx, e.echoFx,       e.eqPreampFx, e.eqBassFx, e.eqMidFx,
                                             e.eqTrebleFx, e.compressorFx, e.widthDsp,   e.volumeDsp};
  // Applying again with the same settings must keep the same handles rather than attach a second
  // copy.
  EXPECT_EQ(first, second);
  EXPECT_TRUE(AllFinite(Pull(8192)));

  // Switching one group off takes only its elements off.
  SetEffectGroupEnabled(kGroupEQ, false);
  // All four EQ handles are cleared when the EQ group is turned off.
  EXPECT_EQ(e.eqPreampFx + e.eqBassFx + e.eqMidFx + e.eqTrebleFx, 0u);
  EXPECT_NE(e.echoFx, 0u);
  BASS_BFX_VOLUME gone{};
  // The old preamp handle no longer accepts queries, which shows that the effect was removed from
  // the channel.
  EXPECT_FALSE(BASS_FXGetParameters(first[2], &gone));

  // Another reverb algorithm replaces the attached one.
  SetReverbAlgorithm(kReverbI3DL2);
  EXPECT_NE(e.reverbFx, 0u);
  EXPECT_NE(e.reverbFx, first[0]);
  BASS_DX8_I3DL2REVERB i3{};
  EXPECT_TRUE(BASS_FXGetParameters(e.reverbFx, &i3));
  // The values read back are those set by the chain for a new I3DL2 reverb.
  EXPECT_EQ(i3.lRoom, -1000);
  EXPECT_EQ(i3.lReflections, -2602);
  EXPECT_FLOAT_EQ(i3.flDecayHFRatio, 0.83f);

  // An algorithm set directly (the Options dialog) is rebuilt by the next apply.
  const std::uint32_t i3fx = e.reverbFx;
  Settings.Effects.ReverbAlgorithm = kReverbDX8;
  ApplyEffects();
  BASS_DX8_REVERB dx{};
  EXPECT_TRUE(BASS_FXGetParameters(e.reverbFx, &dx));
  EXPECT_FLOAT_EQ(dx.fReverbTime, 1000.0f);
  // The earlier I3DL2 handle is gone once the DX8 reverb has replaced it.
  EXPECT_FALSE(BASS_FXGetParameters(i3fx, &i3));

  RemoveAllEffects();
  for (std::uint32_t h : {e.reverbFx, e.echoFx, e.compressorFx, e.widthDsp, e.volumeDsp}) EXPECT_EQ(h, 0u);
  BASS_BFX_ECHO4 echo_gone{};
  EXPECT_FALSE(BASS_FXGetParameters(first[1], &echo_gone));
}

TEST_F(EffectsChain, StereoWidthAndVolumeStages) {
  Source src;
  src.right_freq = 441.0;
  src.right_amp = 0.2f;
  Open(src);
  EffectState.groupEnabled[kGroupStereoWidth] = true;
  SetParameterValue(kParamStereoWidth, 0.0f);
  ApplyEffects();
  std::vector<float> s = Pull(4096);
  // Width 0 removes the side signal, so left and right become the same sample for sample.
  for (int f = 0; f < 4096; ++f) ASSERT_FLOAT_EQ(s[f * 2], s[f * 2 + 1]) << f;

  // Volume 0.5 gives a quarter of the amplitude; muted gives silence.
  SetParameterValue(kParamStereoWidth, 100.0f);
  SetParameterValue(kParamVolume, 0.5f);
  // New values take effect gradually, so this pull is thrown away and only the next one is
  // measured.
  Pull(4096);  // the glide to the new values
  s = Pull(kRate / 2);
  // The volume gain is the square of the setting: 0.5 gives 0.25, so the left peak becomes 0.3 ×
  // 0.25.
  EXPECT_NEAR(Peak(Channel(s, 2, 0)), 0.3 * 0.25, 1e-3);
  EXPECT_NEAR(Peak(Channel(s, 2, 1)), 0.2 * 0.25, 1e-3);
  PlayerState.muted = true;
  SyncEffectMixerValues();
  Pull(4096);
  // Muting also glides, so the first pull is thrown away; the second must be exact silence.
  EXPECT_EQ(Peak(Pull(4096)), 0.0);
}

TEST_F(EffectsChain, WidthTwoHundredDoublesTheSideAndMonoPassesUntouched) {
  Source src;
  src.right_freq = 1001.4;
  src.right_amp = 0.1f;  // same tone: mid 0.2, side 0.1
  Open(src);
  EffectState.groupEnabled[kGroupStereoWidth] = true;
  SetParameterValue(kParamStereoWidth, 200.0f);
  ApplyEffects();
  const std::vector<float> s = Pull(8192);
  // Doubling the side of 0.1 gives 0.2 side with 0.2 mid: left 0.4, right 0. The first 4096
  // frames, where the change is still taking effect, are skipped.
  EXPECT_NEAR(Peak(Channel(s, 2, 0, 4096)), 0.4, 2e-3);
  EXPECT_NEAR(Peak(Channel(s, 2, 1, 4096)), 0.0, 2e-3);
  RemoveAllEffects();
  BASS_StreamFree(PlayerState.output_stream);

  Source mono;
  mono.chans = 1;
  Open(mono);
  // A mono stream goes through ApplyEffects unchanged, keeping the source peak of 0.3.
  ApplyEffects();
  const std::vector<float> m = Pull(4096, 1);
  // The width stage is not enabled here; the stream still carries the source level of 0.3.
  EXPECT_NEAR(Peak(m), 0.3, 1e-3);
}

TEST_F(EffectsChain, WidthAndVolumeChangesWhilePlayingGlide) {
  Source src;
  src.left_freq = 100.0;
  src.left_amp = 0.4f;
  src.right_freq = 150.0;
  src.right_amp = 0.3f;
  Open(src);
  EffectState.groupEnabled[kGroupStereoWidth] = true;
  ApplyEffects();
  std::vector<float> before = Pull(8192);
  SetParameterValue(kParamStereoWidth, 0.0f);
  SetParameterValue(kParamVolume, 0.2f);
  std::vector<float> after = Pull(8192);
  std::vector<float> s = before;
  s.insert(s.end(), after.begin(), after.end());
  for (int c = 0; c < 2; ++c) {
    // The curvature of the settled signal is measured before the change and again well after it.
    const double settled = std::max(MaxCurvature(s, 2, c, 0, 8192), MaxCurvature(s, 2, c, 12288, 4096));
    // Around the change the curvature may not go above three times the settled curvature; a jump
    // in width or volume would make a spike far bigger than that.
    EXPECT_LE(MaxCurvature(s, 2, c, 8190, 1024), settled * 3.0 + 1e-3) << c;
  }
}

TEST_F(EffectsChain, LegacyVolumeUsesTheChannelAttribute) {
  Source src;
  Open(src);
  Settings.Advanced.LegacyVolume = true;
  Settings.Playback.Volume = 0.5f;
  ApplyEffects();
  // The legacy path attaches no volume DSP.
  EXPECT_EQ(EffectState.volumeDsp, 0u);
  float vol = -1;
  ASSERT_TRUE(BASS_ChannelGetAttribute(PlayerState.output_stream, BASS_ATTRIB_VOL, &vol));
  // The channel attribute is also the square of the setting: 0.5 gives 0.25.
  EXPECT_FLOAT_EQ(vol, 0.25f);
  PlayerState.muted = true;
  ApplyEffects();
  ASSERT_TRUE(BASS_ChannelGetAttribute(PlayerState.output_stream, BASS_ATTRIB_VOL, &vol));
  // Muting sets the attribute to 0 on the next apply.
  EXPECT_FLOAT_EQ(vol, 0.0f);
}

TEST_F(EffectsChain, EqualiserBandRaisesItsToneAndFollowsLiveChanges) {
  Source src;  // 1001.4 Hz: bin 186 of 8192
  Open(src);
  Settings.Advanced.EQMidFreq = 1001.4f;
  EffectState.groupEnabled[kGroupEQ] = true;
  SetParameterValue(kParamEQMid, 9.0f);
  ApplyEffects();
  // The first 8192 frames, while the band is still settling, are discarded.
  Pull(8192);
  std::vector<float> s = Pull(8192);
  // The dry source at that point in time, for the reference.
  std::vector<float> ref(8192);
  for (int f = 0; f < 8192; ++f)
    ref[f] = 0.3f * static_cast<float>(std::sin(2 * kPi * 1001.4 * (8192 + f) / kRate));
  // The ratio at the tone's bin between processed and dry signal is the band's gain in dB.
  EXPECT_NEAR(Db(BinMagnitude(Channel(s, 2, 0), 186) / BinMagnitude(ref, 186)), 9.0, 0.3);

  SetParameterValue(kParamEQMid, -6.0f);
  SetParameterValue(kParamEQPreamp, -3.0f);
  BASS_BFX_PEAKEQ band{};
  ASSERT_TRUE(BASS_FXGetParameters(EffectState.eqMidFx, &band));
  EXPECT_FLOAT_EQ(band.fGain, -6.0f);
  // Bandwidth 2.5 is the value the chain uses; the centre follows EQMidFreq.
  EXPECT_FLOAT_EQ(band.fBandwidth, 2.5f);
  EXPECT_FLOAT_EQ(band.fCenter, 1001.4f);
  Pull(16384);
  s = Pull(8192);
  for (int f = 0; f < 8192; ++f)
    ref[f] = 0.3f * static_cast<float>(std::sin(2 * kPi * 1001.4 * (8192 * 4 + f) / kRate));
  // Band and preamp add up: -6 dB - 3 dB gives -9 dB at the tone.
  EXPECT_NEAR(Db(BinMagnitude(Channel(s, 2, 0), 186) / BinMagnitude(ref, 186)), -9.0, 0.3);
}

TEST_F(EffectsChain, LiveParametersReachTheAttachedEffects) {
  Source src;
  Open(src);
  Settings.Effects.ReverbAlgorithm = kReverbFreeverb;
  EffectState.groupEnabled[kGroupEcho] = true;
  EffectState.groupEnabled[kGroupCompressor] = true;
  ApplyEffects();
  SetParameterValue(kParamReverbMix, 50.0f);
  SetParameterValue(kParamEchoDelay, 500.0f);
  SetParameterValue(kParamCompRatio, 8.0f);
  BASS_BFX_FREEVERB fv{};
  ASSERT_TRUE(BASS_FXGetParameters(EffectState.reverbFx, &fv));
  EXPECT_FLOAT_EQ(fv.fDryMix, 0.5f);
  // At 50% mix the Freeverb shows dry 0.5 and wet 1.5.
  EXPECT_FLOAT_EQ(fv.fWetMix, 1.5f);
  EXPECT_FLOAT_EQ(fv.fWidth, 1.0f);
  BASS_BFX_ECHO4 echo{};
  ASSERT_TRUE(BASS_FXGetParameters(EffectState.echoFx, &echo));
  // The delay is set in milliseconds and stored in seconds: 500 ms becomes 0.5.
  EXPECT_FLOAT_EQ(echo.fDelay, 0.5f);
  // Feedback keeps its default of 40%, stored as 0.4.
  EXPECT_FLOAT_EQ(echo.fFeedback, 0.4f);
  EXPECT_TRUE(echo.bStereo);
  BASS_BFX_COMPRESSOR2 comp{};
  ASSERT_TRUE(BASS_FXGetParameters(EffectState.compressorFx, &comp));
  EXPECT_FLOAT_EQ(comp.fRatio, 8.0f);
  // The threshold keeps its default of -20 dB.
  EXPECT_FLOAT_EQ(comp.fThreshold, -20.0f);
  // DX8 values do not touch a Freeverb.
  SetParameterValue(kParamDX8ReverbTime, 200.0f);
  ASSERT_TRUE(BASS_FXGetParameters(EffectState.reverbFx, &fv));
  // The room size remains at 0.5, so the DX8 value did not reach the Freeverb.
  EXPECT_FLOAT_EQ(fv.fRoomSize, 0.5f);
  // One second of processing with all three effects must produce no NaN or infinity.
  EXPECT_TRUE(AllFinite(Pull(kRate)));
}

TEST_F(EffectsChain, ThreeDAudioThatCannotStartSaysSo) {
  Source src;
  Open(src);
  // Without its HRTF file the renderer cannot start (a start at another rate
  // first undoes one that an earlier test may have left running).
  spatial::SetHrtfFileForTesting("/nonexistent/hrtf.sofa");
  GetSpatialAudioEngine()->Initialize(22050);
  EffectToggle3DAudioCommand(0, 0);
  // The HRTF path is cleared again right after the toggle, so later tests are not affected by it.
  spatial::SetHrtfFileForTesting("");
  EXPECT_FALSE(IsEffectGroupActive(kGroup3DAudio));
  // The failed start is announced as disabled, and the group stays inactive.
  EXPECT_EQ(g_spoken.back(), "3D Audio disabled");
}

}  // namespace
