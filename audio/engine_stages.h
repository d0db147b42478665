// The stages of our own engines in the effects chain: centre cancel, the
// convolution reverb and 3D audio. Each sits in an effect slot of the output
// stream, so the audio layer's seek reset reaches it; a slot also resets its
// engine before its first block, so nothing of an earlier item is heard.
#pragma once

#include <memory>

#include "platform/audiolib/effect_slot.h"

// One block of the playing channel, interleaved float, in place (mixer
// thread). Anything but stereo passes unchanged, as does a block whose engine
// is not there or not ready.
void ProcessCenterCancelDsp(float* samples, int frames, int channels, int sampleRate);
void ProcessConvolutionDsp(float* samples, int frames, int channels, int sampleRate);
void ProcessSpatialAudioDsp(float* samples, int frames, int channels, int sampleRate);

// The slot processor for BASS_FX_TB_CENTERCANCEL, _CONVOLUTION and _SPATIAL;
// null for any other type.
std::unique_ptr<audiolib::EffectProcessor> MakeEngineStage(DWORD type);
