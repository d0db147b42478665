/*
 * Loads and saves the effect settings: the group on/off flags and the impulse-response path under
 * [DSPEffects], the numeric parameters under [DSPParams], then the recent files. Two key tables
 * drive both load and save, so each key is read and written under the same name. Loading runs
 * inside one profile batch and installs the save hook only afterwards. Loading the stored impulse
 * response waits for LoadStoredImpulseResponse and a loader set through SetImpulseResponseLoader.
 */
#include "settings/effect_state.h"

#include <cmath>

#include "audio/effect_params.h"
#include "base/numbers.h"
#include "base/text.h"
#include "core/recent_files.h"
#include "core/settings.h"
#include "platform/desktop/profile.h"

// Filled from the settings file at load; an empty path means there is no impulse response to load.
std::wstring ConvolutionIRPath;

namespace {

// Stays null until SetImpulseResponseLoader is called; while null, the stored path is kept but
// never loaded.
ImpulseResponseLoader g_ir_loader = nullptr;

struct GroupKey {
  const char* key;
  int group;
};
// Each key's number goes to SetEffectGroupEnabled on load and to IsEffectGroupActive on save.
constexpr GroupKey kGroupKeys[] = {{"Reverb", 0},       {"Echo", 1},         {"EQ", 2},
                                   {"Compressor", 3},   {"StereoWidth", 4},  {"CenterCancel", 5},
                                   {"Convolution", 6},  {"SpatialAudio", 7}};

struct ParamKey {
  const char* key;
  int id;
};
// Parameter ids 4 to 37, one key each.
constexpr ParamKey kParamKeys[] = {
    {"ReverbMix", 4},        {"ReverbRoom", 5},       {"ReverbDamp", 6},        {"DX8ReverbTime", 7},
    {"DX8ReverbHFRatio", 8}, {"DX8ReverbMix", 9},     {"I3DL2Room", 10},        {"I3DL2DecayTime", 11},
    {"I3DL2Diffusion", 12},  {"I3DL2Density", 13},    {"EchoDelay", 14},        {"EchoFeedback", 15},
    {"EchoMix", 16},         {"EQPreamp", 17},        {"EQBass", 18},           {"EQMid", 19},
    {"EQTreble", 20},        {"CompThreshold", 21},   {"CompRatio", 22},        {"CompAttack", 23},
    {"CompRelease", 24},     {"CompGain", 25},        {"StereoWidth", 26},      {"CenterCancel", 27},
    {"ConvolutionMix", 28},  {"ConvolutionGain", 29}, {"SpatialBlend", 30},     {"SpatialWidth", 31},
    {"SpatialRotation", 32}, {"SpatialMode", 33},     {"SpatialRearCenter", 34}, {"SpatialX", 35},
    {"SpatialY", 36},        {"SpatialZ", 37},
};

// C's decimal conversion: text that is no number reads 0. A value that is not
// finite reads as absent (the default), so it never reaches a filter.
float ReadValue(const std::string& text, float def) {
  // An absent key reads as empty text, so it takes the default without being parsed.
  if (text.empty()) return def;
  return ParseStoredFloat(text, def);
}

}  // namespace

void SetImpulseResponseLoader(ImpulseResponseLoader loader) { g_ir_loader = loader; }

void LoadEffectsAndRecentFiles() {
  const std::string& ini = GetIniPath();
  {
    profile::Batch batch(ini);
    for (const GroupKey& g : kGroupKeys)
      SetEffectGroupEnabled(g.group, profile::ReadInt(ini, "DSPEffects", g.key, 0) != 0);
    ConvolutionIRPath = Utf8ToWide(profile::ReadString(ini, "DSPEffects", "ConvolutionIR", "", 4096));
    for (const ParamKey& p : kParamKeys) {
      const std::string text = profile::ReadString(ini, "DSPParams", p.key, "", 32);
      // The default comes from the parameter's range, which is dereferenced unchecked, so every id
      // in the table needs one.
      SetParameterValue(p.id, ReadValue(text, GetParameterRange(p.id)->defaultValue));
    }
    LoadRecentFiles();
  }
  // Saving starts only now, so a save before this point can never write the
  // defaults over a stored state.
  SetEffectsSaveHook(&SaveEffectsAndRecentFiles);
}

void LoadStoredImpulseResponse() {
  // Nothing happens without both a stored path and an installed loader.
  if (!ConvolutionIRPath.empty() && g_ir_loader) g_ir_loader(ConvolutionIRPath);
}

void SaveEffectsAndRecentFiles() {
  const std::string& ini = GetIniPath();
  profile::Batch batch(ini);
  for (const GroupKey& g : kGroupKeys) {
    profile::WriteString(ini, "DSPEffects", g.key, IsEffectGroupActive(g.group) ? "1" : "0");
    if (g.group == kGroupConvolution) {
      const std::string path = WideToUtf8(ConvolutionIRPath);
      // A path that IsWritableText rejects is not written, so the value already stored stays as it
      // was.
      if (profile::IsWritableText(path)) profile::WriteString(ini, "DSPEffects", "ConvolutionIR", path);
    }
  }
  for (const ParamKey& p : kParamKeys)
    profile::WriteString(ini, "DSPParams", p.key, FormatFixed(GetParameterValue(p.id), p.id == 8 ? 3 : 2));
  SaveRecentFiles();
}
