// The volume's entry points side by side on a real playing tone: the volume
// keys, the effect cycle and Options reach the one writer, so each leaves the
// same stored value, the same gain at the output (the chain's stage or the
// legacy attribute), the same spoken text and the same status bar.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "audio/effect_params.h"
#include "audio/effects_chain.h"
#include "audio/volume.h"
#include "core/command_ids.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "platform/audiolib/bass.h"
#include "player/info_commands.h"
#include "player/status_bar.h"
#include "player/transport.h"
#include "settings/options.h"
#include "tests/player/playback_fixture.h"

namespace {

// The chain's gain, block by block: the peak a probe after every stage sees
// over the peak one before every stage saw in the same block.
struct GainProbe {
  float inPeak = 0.0f;  // mixer thread only
  std::atomic<float> ratio{-1.0f};
  std::atomic<int> blocks{0};
};
GainProbe g_probe;

float Peak(const void* buffer, DWORD length) {
  const float* s = static_cast<const float*>(buffer);
  float peak = 0.0f;
  for (DWORD i = 0; i < length / sizeof(float); ++i) peak = std::max(peak, std::fabs(s[i]));
  return peak;
}
void BeforeEveryStage(HDSP, DWORD, void* buffer, DWORD length, void*) { g_probe.inPeak = Peak(buffer, length); }
// Silent blocks (the engine filling up after a seek) say nothing about the gain.
void AfterEveryStage(HDSP, DWORD, void* buffer, DWORD length, void*) {
  if (g_probe.inPeak <= 0.0f) return;
  g_probe.ratio.store(Peak(buffer, length) / g_probe.inPeak);
  g_probe.blocks.fetch_add(1);
}

std::wstring g_volume_part;
void CaptureStatus(int part, const std::wstring& text) {
  if (part == 1) g_volume_part = text;
}

// What one entry point left behind.
struct Outcome {
  float stored;
  float gain;
  std::string spoken;
  std::wstring status;
};

enum class Entry { Keys, EffectCycle, Options };
const char* Name(Entry e) { return e == Entry::Keys ? "keys" : e == Entry::EffectCycle ? "effect cycle" : "Options"; }

class VolumeRoads : public playtest::PlaybackTest {
 protected:
  void SetUp() override {
    playtest::PlaybackTest::SetUp();
    InstallEffectsChain();
    InitEffectParameterDefaults();
    // Handles left by an earlier test's shutdown would keep the volume stage off.
    RemoveAllEffects();
    for (auto& g : EffectState.groupEnabled) g = false;
    ShellOps ops = GetShellOps();
    ops.setStatusText = &CaptureStatus;
    SetShellOps(ops);
    SubscribeTitleAndStatusBar();
    SetOptionsOpsForTesting(DefaultOptionsOps());
    const std::string tone = playtest::Tone("volume.wav", 20.0);
    Playlist = {std::wstring(tone.begin(), tone.end())};
    PlayTrack(0, true);
    ASSERT_NE(PlayerState.output_stream, 0u);
    ASSERT_NE(BASS_ChannelSetDSP(PlayerState.output_stream, &BeforeEveryStage, nullptr, INT_MAX), 0u);
    ASSERT_NE(BASS_ChannelSetDSP(PlayerState.output_stream, &AfterEveryStage, nullptr, INT_MIN), 0u);
  }

  // Volume and mute as the row starts, applied and shown before the entry acts.
  void Start(bool legacy, bool amplify, float volume, bool muted) {
    SeekTo(0.0);  // the tone never runs out however long the table takes
    Settings.Advanced.LegacyVolume = legacy;
    Settings.Playback.AllowAmplify = amplify;
    Settings.Playback.Volume = volume;
    PlayerState.muted = muted;
    ApplyEffects();  // attaches the chain's volume stage when it is the road
    UpdateStatusBar();
    Pump();
    ClearSpoken();
  }

  // The output's gain once the stage has settled on what was asked (it glides
  // within one block): the attribute times what the chain did to a block.
  float SettledGain() {
    const int from = g_probe.blocks.load();
    EXPECT_TRUE(PumpUntil([from] { return g_probe.blocks.load() >= from + 3; }));
    float attribute = -1.0f;
    BASS_ChannelGetAttribute(PlayerState.output_stream, BASS_ATTRIB_VOL, &attribute);
    return attribute * g_probe.ratio.load();
  }

  Outcome Run(Entry entry, int direction, const std::function<void(OptionsForm&)>& options) {
    switch (entry) {
      case Entry::Keys:
        Command(direction > 0 ? IDM_PLAYBACK_VOLUME_UP : IDM_PLAYBACK_VOLUME_DOWN);
        break;
      case Entry::EffectCycle:
        EffectState.currentParameter = kParamVolume;
        Command(direction > 0 ? IDM_EFFECT_INCREASE : IDM_EFFECT_DECREASE);
        break;
      case Entry::Options: {
        OptionsForm f = FillOptionsForm();
        options(f);
        ApplyOptionsForm(f);
        Pump();
        break;
      }
    }
    Outcome out{Settings.Playback.Volume, SettledGain(), Spoken(), g_volume_part};
    return out;
  }
};

TEST_F(VolumeRoads, KeysEffectCycleAndOptionsLeaveTheSameVolume) {
  struct Row {
    const char* name;
    bool amplify;
    float start;
    bool muted;
    int direction;
    float stored;
    const char* spoken;
    const wchar_t* status;
    // Options moves the volume only by switching amplification off above
    // full; the row then starts amplified and Options switches it off.
    std::function<void(OptionsForm&)> options;
  } rows[] = {
      {"a step up", false, 0.5f, false, +1, 0.52f, "! Volume 52%\n", L"Vol: 52%", nullptr},
      {"a step down", false, 0.5f, false, -1, 0.48f, "! Volume 48%\n", L"Vol: 48%", nullptr},
      {"held at full", false, 1.0f, false, +1, 1.0f, "! Volume 100%\n", L"Vol: 100%", nullptr},
      {"amplified", true, 1.3f, false, +1, 1.32f, "! Volume 132%\n", L"Vol: 132%", nullptr},
      {"held at 400 %", true, 4.0f, false, +1, 4.0f, "! Volume 400%\n", L"Vol: 400%", nullptr},
      {"held at silence", false, 0.0f, false, -1, 0.0f, "! Volume 0%\n", L"Vol: 0%", nullptr},
      {"muted: stored, not heard", false, 0.3f, true, +1, 0.32f, "! Volume 32%\n", L"Vol: 32%", nullptr},
      {"amplification off above full", false, 1.5f, false, +1, 1.0f, "! Volume 100%\n", L"Vol: 100%",
       [](OptionsForm& f) { f.allowAmplify = false; }},
  };
  for (const bool legacy : {false, true}) {
    for (const Row& row : rows) {
      const float gain = row.muted ? 0.0f : row.stored * row.stored;
      for (const Entry entry : {Entry::Keys, Entry::EffectCycle, Entry::Options}) {
        if (entry == Entry::Options && !row.options) continue;
        SCOPED_TRACE(std::string(row.name) + " by " + Name(entry) + (legacy ? ", legacy volume" : ""));
        Start(legacy, row.amplify || entry == Entry::Options, row.start, row.muted);
        const Outcome out = Run(entry, row.direction, row.options);
        EXPECT_FLOAT_EQ(out.stored, row.stored);
        EXPECT_NEAR(out.gain, gain, 1e-3f + gain * 1e-3f);
        EXPECT_EQ(out.spoken, row.spoken);
        EXPECT_EQ(out.status, row.status);
      }
    }
  }
}

TEST_F(VolumeRoads, OptionsMovesTheGainBetweenTheChainAndTheAttributeUnheard) {
  for (const bool muted : {false, true}) {
    SCOPED_TRACE(muted ? "muted" : "not muted");
    Start(false, false, 0.5f, muted);
    const float gain = muted ? 0.0f : 0.25f;
    EXPECT_NEAR(SettledGain(), gain, 1e-3f);
    for (const bool legacy : {true, false, true, false}) {
      SCOPED_TRACE(legacy ? "to the attribute" : "to the chain");
      const Outcome out = Run(Entry::Options, 0, [legacy](OptionsForm& f) { f.legacyVolume = legacy; });
      EXPECT_FLOAT_EQ(out.stored, 0.5f);
      EXPECT_NEAR(out.gain, gain, 1e-3f);
      float attribute = -1.0f;
      BASS_ChannelGetAttribute(PlayerState.output_stream, BASS_ATTRIB_VOL, &attribute);
      EXPECT_FLOAT_EQ(attribute, legacy ? gain : 1.0f);
      EXPECT_EQ(out.spoken, "");
    }
  }
}

}  // namespace
