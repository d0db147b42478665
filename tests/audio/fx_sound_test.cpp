// The effects' sound held to the implementations they had before their speed
// work (kept in reference/): the same fixed input, block sizes and parameter
// changes through both, and the difference at least 90 dB below the output.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "audio/fx_compressor.h"
#include "audio/fx_dx8_reverb.h"
#include "audio/fx_echo.h"
#include "audio/fx_freeverb.h"
#include "audio/fx_i3dl2_reverb.h"
#include "audio/fx_peakeq.h"
#include "tests/audio/fx_signals.h"
#include "tests/audio/reference/fx_compressor.h"
#include "tests/audio/reference/fx_dx8_reverb.h"
#include "tests/audio/reference/fx_echo.h"
#include "tests/audio/reference/fx_freeverb.h"
#include "tests/audio/reference/fx_i3dl2_reverb.h"
#include "tests/audio/reference/fx_peakeq.h"

using namespace fxtest;

namespace {

// Noise bursts, a tone and silence: onsets, a steady part and a free tail.
std::vector<float> Input(int channels) {
  constexpr int frames = kRate * 3 / 2;
  std::vector<float> s = Noise(frames, channels, 0.3f, 11);
  for (int f = 0; f < frames; ++f) {
    const float env = f < kRate / 4 ? 1.0f : f < kRate / 2 ? 0.0f : f < kRate ? 0.5f : 0.0f;
    const float tone = 0.2f * static_cast<float>(std::sin(2.0 * kPi * 330.0 * f / kRate));
    for (int c = 0; c < channels; ++c) {
      float& v = s[static_cast<size_t>(f) * channels + c];
      v = f < kRate / 2 ? v * env : (f < kRate ? tone * (c + 1) : 0.0f);
    }
  }
  return s;
}

// Blocks of uneven sizes as a mixer and a seek give them; `change` runs once
// a third of the way in, so the glides are compared too.
template <typename Dsp>
std::vector<float> Run(Dsp& dsp, int channels, const std::function<void(Dsp&)>& change) {
  std::vector<float> s = Input(channels);
  const int frames = static_cast<int>(s.size()) / channels;
  const int sizes[] = {4096, 1, 333, 1024, 64, 4000, 17};
  bool changed = false;
  for (int done = 0, i = 0; done < frames; ++i) {
    if (!changed && done >= frames / 3) {
      change(dsp);
      changed = true;
    }
    const int n = std::min(sizes[i % 7], frames - done);
    dsp.Process(s.data() + static_cast<size_t>(done) * channels, n, channels, kRate);
    done += n;
  }
  return s;
}

// Energy of the difference against the energy of the reference, in dB.
double ErrorDb(const std::vector<float>& got, const std::vector<float>& want) {
  double err = 0, ref = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    const double d = static_cast<double>(got[i]) - want[i];
    err += d * d;
    ref += static_cast<double>(want[i]) * want[i];
  }
  return err == 0 ? -400.0 : 10.0 * std::log10(err / ref);
}

constexpr double kMaxErrorDb = -90.0;

template <typename New, typename Old, typename Params>
void Compare(const std::string& name, int channels, const Params& first, const Params& second) {
  New now;
  Old before;
  now.SetParams(first);
  before.SetParams(first);
  const std::vector<float> got = Run<New>(now, channels, [&](New& d) { d.SetParams(second); });
  const std::vector<float> want = Run<Old>(before, channels, [&](Old& d) { d.SetParams(second); });
  ASSERT_EQ(got.size(), want.size());
  EXPECT_LT(ErrorDb(got, want), kMaxErrorDb) << name << " with " << channels << " channels";
}

TEST(EffectSound, ReverbsSoundAsBefore) {
  for (int ch : {2, 1}) {
    Compare<fx::Freeverb, fx_reference::Freeverb>("freeverb", ch, BASS_BFX_FREEVERB{0.7f, 0.9f, 0.5f, 0.5f, 1.0f, 0, -1},
                                                  BASS_BFX_FREEVERB{0.5f, 1.2f, 0.9f, 0.2f, 0.4f, 0, -1});
    Compare<fx::Dx8Reverb, fx_reference::Dx8Reverb>("dx8", ch, BASS_DX8_REVERB{0, -10, 1000, 0.5f},
                                                    BASS_DX8_REVERB{-3, -4, 2500, 0.2f});
    Compare<fx::I3dl2Reverb, fx_reference::I3dl2Reverb>(
        "i3dl2", ch, BASS_DX8_I3DL2REVERB{-1000, -100, 0, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100, 100, 5000},
        BASS_DX8_I3DL2REVERB{-500, -800, 0, 3.0f, 0.5f, -1000, 0.02f, 600, 0.03f, 60, 40, 3000});
  }
}

TEST(EffectSound, EchoSoundsAsBeforeAlsoWhileItsDelayMoves) {
  for (int ch : {2, 1, 3}) {
    for (BOOL stereo : {TRUE, FALSE})
      Compare<fx::Echo, fx_reference::Echo>("echo", ch, BASS_BFX_ECHO4{0.7f, 0.3f, 0.4f, 0.3f, stereo, -1},
                                            BASS_BFX_ECHO4{0.5f, 0.5f, 0.7f, 0.12f, stereo, -1});
  }
}

TEST(EffectSound, EqualiserBandsSoundAsBefore) {
  for (int ch : {2, 1, 3}) {
    Compare<fx::PeakEq, fx_reference::PeakEq>("bass", ch, BASS_BFX_PEAKEQ{0, 2.5f, 0, 125, 6, -1},
                                              BASS_BFX_PEAKEQ{0, 2.5f, 0, 250, -9, -1});
    Compare<fx::PeakEq, fx_reference::PeakEq>("treble", ch, BASS_BFX_PEAKEQ{0, 2.5f, 0, 8000, -4, -1},
                                              BASS_BFX_PEAKEQ{0, 0, 2.0f, 6000, 12, -1});
  }
}

// Compressing hard and lightly, with an attack slower than the release, and
// a threshold above the input that leaves only the make-up gain.
TEST(EffectSound, CompressorSoundsAsBefore) {
  for (int ch : {2, 1, 3}) {
    Compare<fx::Compressor, fx_reference::Compressor>("compressor", ch, BASS_BFX_COMPRESSOR2{0, -20, 4, 20, 200, -1},
                                                      BASS_BFX_COMPRESSOR2{6, -30, 20, 1, 50, -1});
    Compare<fx::Compressor, fx_reference::Compressor>("light", ch, BASS_BFX_COMPRESSOR2{3, -6, 1.5f, 5, 500, -1},
                                                      BASS_BFX_COMPRESSOR2{-2, 0, 2, 0.5f, 1000, -1});
    Compare<fx::Compressor, fx_reference::Compressor>("slow attack", ch, BASS_BFX_COMPRESSOR2{0, -24, 8, 300, 20, -1},
                                                      BASS_BFX_COMPRESSOR2{2, -12, 3, 100, 10, -1});
  }
}

}  // namespace
