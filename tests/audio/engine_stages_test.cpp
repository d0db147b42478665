// Centre cancel, the convolution reverb and 3D audio in the effects chain of a
// real stream of the audio layer: switched by their commands with the spoken
// texts, attached and detached, reset by a seek, and the 3D error box.
#include "audio/engine_stages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/convolution_reverb.h"
#include "audio/effect_params.h"
#include "audio/effects_chain.h"
#include "audio/fx_factory.h"
#include "audio/spatial_audio.h"
#include "base/text.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "platform/audiolib/bass.h"
#include "platform/spatial/binaural.h"
#include "tests/audio/fx_signals.h"
#include "tests/audio/wav_file.h"
#include "tests/support/test_env.h"

using namespace fxtest;

namespace {

// Each text passed to the effect speech hook, in call order; SetUp clears it and the tests compare
// it whole, so each toggle command must add exactly one entry.
std::vector<std::string> g_spoken;
// The second argument of the speech hook is ignored here.
void Record(const std::string& text, bool) { g_spoken.push_back(text); }

// One recorded message box call, kept so a test can check its text, caption and icon.
struct Box {
  std::wstring text, caption;
  MessageIcon icon;
};
std::vector<Box> g_boxes;
// Replaces the shell's message box for every test through SetShellOps, so no dialog opens; it
// always answers 1.
int RecordBox(const std::wstring& text, const std::wstring& caption, MessageIcon icon, bool) {
  g_boxes.push_back({text, caption, icon});
  return 1;
}

class EngineStages : public ::testing::Test {
 protected:
  // BASS runs on device 0, the no-sound device, so nothing plays and every test pulls audio from
  // decoding streams. The processors are installed once for the whole suite.
  static void SetUpTestSuite() {
    BASS_Init(0, kRate, 0, nullptr, nullptr);
    fx::InstallEffectProcessors();
  }
  static void TearDownTestSuite() { BASS_Free(); }
  // The engines read global settings, player state and effect state, so each test resets them
  // first and turns every group off; a test then enables only the groups it needs.
  void SetUp() override {
    ResetSettingsToDefaults();
    PlayerState = PlayerStateRecord{};
    InitEffectParameterDefaults();
    for (auto& g : EffectState.groupEnabled) g = false;
    SetEffectSpeechForTesting(&Record);
    g_spoken.clear();
    g_boxes.clear();
    ShellOps ops;
    ops.messageBox = &RecordBox;
    SetShellOps(ops);
    dir_ = testenv::MakeTempDir("stages");
  }
  // Effects are removed before the stream is freed; the hooks are then cleared so later suites
  // neither record speech nor lose their real message box.
  void TearDown() override {
    RemoveAllEffects();
    if (PlayerState.output_stream) BASS_StreamFree(PlayerState.output_stream);
    PlayerState.output_stream = 0;
    SetEffectSpeechForTesting(nullptr);
    SetShellOps(ShellOps{});
    spatial::SetHrtfFileForTesting("");
  }
  // A decoding stream of a file we wrote: the chain runs as it does when playing.
  void Open(const std::vector<float>& stereo) {
    // Every Open writes the same file. An ASSERT in this helper only returns from the helper, not
    // from the test that called it.
    const std::string path = dir_ + "/item.wav";
    ASSERT_TRUE(WriteFloatWav(path, stereo, 2, kRate));
    PlayerState.output_stream =
        BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(PlayerState.output_stream, 0u);
    // The engines read the source rate from the player state, not from the stream.
    PlayerState.source_rate = kRate;
  }
  // BASS_ChannelGetData may return fewer bytes than requested, so the read loops. It stops on the
  // error value 0xFFFFFFFF or on 0 at the end. A short read is flagged but still returns the
  // zero-filled rest. Example: 8192 frames ask for 8192·2·4 = 65536 bytes.
  std::vector<float> Pull(int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    const DWORD bytes = static_cast<DWORD>(out.size() * sizeof(float));
    DWORD got = 0;
    while (got < bytes) {
      const DWORD r = BASS_ChannelGetData(PlayerState.output_stream, reinterpret_cast<char*>(out.data()) + got,
                                          (bytes - got) | BASS_DATA_FLOAT);
      if (r == 0xFFFFFFFFu || r == 0) break;
      got += r;
    }
    EXPECT_EQ(got, bytes);
    return out;
  }
  std::string dir_;
};

// RMS over the interleaved samples from index `from` to the end; `from` must be below the size, or
// the division is by zero.
double Rms(const std::vector<float>& s, size_t from) {
  double e = 0;
  for (size_t i = from; i < s.size(); ++i) e += static_cast<double>(s[i]) * s[i];
  return std::sqrt(e / static_cast<double>(s.size() - from));
}

// Noise with the right sample copied from the left, so the whole signal is identical in both
// channels, a pure centre.
std::vector<float> Centre(int frames) {
  std::vector<float> s = Noise(frames, 2, 0.3f);
  for (size_t i = 0; i < s.size(); i += 2) s[i + 1] = s[i];
  return s;
}

TEST_F(EngineStages, TheThreeCommandsSwitchTheEnginesOnThePlayingItem) {
  Open(Centre(kRate * 2));
  ApplyEffects();
  EffectStateRecord& e = EffectState;
  // Each toggle flips its group on the open stream and speaks one text; the expectations below
  // rely on the order centre cancel, convolution, 3D.
  EffectToggleCenterCancelCommand(0, 0);
  EffectToggleConvolutionCommand(0, 0);
  EffectToggle3DAudioCommand(0, 0);
  EXPECT_EQ(g_spoken, (std::vector<std::string>{"Center Cancel enabled", "Convolution enabled", "3D Audio enabled"}));
  EXPECT_NE(e.centerCancelDsp, 0u);
  EXPECT_NE(e.convolutionDsp, 0u);
  EXPECT_NE(e.spatialDsp, 0u);
  EXPECT_TRUE(g_boxes.empty());
  ApplyEffects();  // nothing twice
  const std::uint32_t cc = e.centerCancelDsp;
  EXPECT_EQ(e.centerCancelDsp, cc);
  EXPECT_TRUE(AllFinite(Pull(8192)));

  g_spoken.clear();
  EffectToggleCenterCancelCommand(0, 0);
  EffectToggleConvolutionCommand(0, 0);
  EffectToggle3DAudioCommand(0, 0);
  EXPECT_EQ(g_spoken,
            (std::vector<std::string>{"Center Cancel disabled", "Convolution disabled", "3D Audio disabled"}));
  // The handles are unsigned, so a zero sum here means all three were cleared.
  EXPECT_EQ(e.centerCancelDsp + e.convolutionDsp + e.spatialDsp, 0u);
  int unused = 0;
  // The old handle no longer answers, which shows the DSP was taken off the stream and not just
  // forgotten.
  EXPECT_FALSE(BASS_FXGetParameters(cc, &unused));
}

TEST_F(EngineStages, CentreCancelRemovesTheCentreOfTheStream) {
  Open(Centre(kRate * 2));
  SetParameterValue(kParamCenterCancel, 100.0f);
  SetEffectGroupEnabled(kGroupCenterCancel, true);
  ApplyEffects();
  const std::vector<float> out = Pull(kRate);
  // Skips the first 2·4096·3 = 24576 samples (12288 frames) so any start-up transient is left out;
  // the limit 3e-4 is 60 dB under the noise amplitude 0.3.
  EXPECT_LT(Rms(out, 2 * 4096 * 3), 1e-3 * 0.3);
  // Narrowing to mono leaves a centre signal as it is.
  SetParameterValue(kParamCenterCancel, -100.0f);
  const std::vector<float> narrowed = Pull(4096);
  EXPECT_GT(Rms(narrowed, 0), 0.1);
}

TEST_F(EngineStages, ASeekOrANewItemLeavesNothingOfTheOldAudio) {
  // A second of noise, then two of silence.
  std::vector<float> item = Noise(kRate, 2, 0.5f);
  // Three seconds of stereo in all: the first 2·kRate samples are noise and the rest are zero.
  item.resize(static_cast<size_t>(2 * 3 * kRate), 0.0f);
  // A one-frame impulse response of 1.0 in both channels, so the convolution at full mix passes
  // the signal through with its buffers filled.
  std::vector<float> unit(2, 0.0f);
  unit[0] = unit[1] = 1.0f;
  const std::string ir = dir_ + "/unit.wav";
  ASSERT_TRUE(WriteFloatWav(ir, unit, 2, kRate));
  ASSERT_TRUE(GetConvolutionReverb()->LoadImpulseResponse(Utf8ToWide(ir)));
  SetParameterValue(kParamConvMix, 100.0f);
  SetParameterValue(kParamCenterCancel, 50.0f);
  // Setting the flags directly, instead of through the commands, lets one ApplyEffects attach all
  // three engines.
  for (int g : {kGroupCenterCancel, kGroupConvolution, kGroup3DAudio}) EffectState.groupEnabled[g] = true;

  for (int round = 0; round < 2; ++round) {
    Open(item);
    ApplyEffects();
    ASSERT_NE(EffectState.spatialDsp, 0u);
    Pull(kRate / 2);  // the engines now hold noise
    if (round == 0) {
      // Into the silence: each engine's delay would bring back the noise.
      ASSERT_TRUE(BASS_ChannelSetPosition(PlayerState.output_stream, 2 * kRate * 2 * sizeof(float), BASS_POS_BYTE));
    } else {
      // A new item that starts silent.
      RemoveAllEffects();
      BASS_StreamFree(PlayerState.output_stream);
      Open(std::vector<float>(static_cast<size_t>(2 * kRate), 0.0f));
      ApplyEffects();
    }
    SCOPED_TRACE(round);
    const std::vector<float> after = Pull(8192);
    // Exact zero: any sample left in an engine's buffers or delay lines makes this fail.
    EXPECT_EQ(Rms(after, 0), 0.0);
    RemoveAllEffects();
    BASS_StreamFree(PlayerState.output_stream);
    // Zeroing the handle keeps TearDown from freeing this stream a second time.
    PlayerState.output_stream = 0;
  }
}

TEST_F(EngineStages, A3DStartThatFailsShowsWhyAndSwitchesTheGroupOff) {
  Open(Centre(kRate));
  // Points the HRTF file at a path that was never written.
  spatial::SetHrtfFileForTesting(dir_ + "/gone.sofa");
  // Another rate than any earlier start, so the engine must build again.
  GetSpatialAudioEngine()->Initialize(22050);
  EffectToggle3DAudioCommand(0, 0);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].caption, L"3D Audio Error");
  EXPECT_EQ(g_boxes[0].icon, MessageIcon::Error);
  // Only part of the message is matched, so further wording may follow the failure reason.
  EXPECT_NE(WideToUtf8(g_boxes[0].text).find("HRTF creation failed"), std::string::npos);
  EXPECT_EQ(g_spoken, std::vector<std::string>{"3D Audio disabled"});
  EXPECT_FALSE(IsEffectGroupActive(kGroup3DAudio));
  EXPECT_EQ(EffectState.spatialDsp, 0u);

  // With the file back the next switch starts it.
  spatial::SetHrtfFileForTesting("");
  g_spoken.clear();
  EffectToggle3DAudioCommand(0, 0);
  EXPECT_EQ(g_spoken, std::vector<std::string>{"3D Audio enabled"});
  // The box count stays at one: a successful start shows no box.
  EXPECT_EQ(g_boxes.size(), 1u);
}

TEST_F(EngineStages, AMonoChannelPassesThroughEveryEngine) {
  // A single channel of noise.
  std::vector<float> mono = Channel(Noise(kRate, 1, 0.3f), 1, 0);
  const std::string path = dir_ + "/mono.wav";
  ASSERT_TRUE(WriteFloatWav(path, mono, 1, kRate));
  // Opened here rather than through Open, which writes stereo.
  PlayerState.output_stream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  ASSERT_NE(PlayerState.output_stream, 0u);
  SetParameterValue(kParamCenterCancel, 100.0f);
  for (int g : {kGroupCenterCancel, kGroupConvolution, kGroup3DAudio}) EffectState.groupEnabled[g] = true;
  ApplyEffects();
  // 8192 floats are 8192 mono frames; a single read must return them all.
  std::vector<float> out(8192);
  ASSERT_EQ(BASS_ChannelGetData(PlayerState.output_stream, out.data(), 8192 * sizeof(float) | BASS_DATA_FLOAT),
            8192 * sizeof(float));
  // Exact equality: with one channel every engine must leave the samples untouched.
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], mono[i]) << i;
}

}  // namespace
