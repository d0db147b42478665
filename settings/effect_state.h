// The effect state in the settings file: [DSPEffects] (the group flags and the
// convolution impulse-response path) and [DSPParams] (parameters 4 to 37).
#pragma once

#include <string>

// The impulse-response file of the convolution reverb (the Options dialog
// replaces it when the user picks a file).
extern std::wstring ConvolutionIRPath;

// Reads both sections (after InitEffectParameterDefaults), then the recent
// files; from then on SaveSettings writes them back. Called once at start.
// The stored impulse response is not loaded here: the audio layer that
// decodes it is not up yet.
void LoadEffectsAndRecentFiles();
// Loads the stored impulse response, when there is one, through the loader;
// called once the audio layer has started.
void LoadStoredImpulseResponse();
// Writes [DSPEffects], [DSPParams] and the recent files (the save hook).
void SaveEffectsAndRecentFiles();

// Loads an impulse response into the convolution engine; installed by that
// engine when it exists (without it the path is only kept).
using ImpulseResponseLoader = void (*)(const std::wstring& path);
void SetImpulseResponseLoader(ImpulseResponseLoader loader);
