// The effects chain on the playing channel: the effects and DSP stages the
// user has switched on are attached to the output stream of the item that
// plays and taken off before that stream is freed. User-interface thread,
// except the DSP callbacks, which run on the mixer thread.
#pragma once

#include <cstdint>

#include "platform/audiolib/bass.h"

// Installs our effect processors in the audio layer. Called once at start.
void InstallEffectsChain();

// Attaches every element that should be on and is not attached yet; nothing
// without an output stream.
void ApplyEffects();
// Detaches everything and zeroes every handle.
void RemoveAllEffects();
// Detaches the elements of one group (0 reverb ... 7 3D audio).
void DetachEffectGroup(int group);
void DetachReverb();

// Live application of one effect parameter (4..37) to the attached element.
void ApplyLiveParameter(int id);
// Playback rate as the channel's sample rate: factor x the item's own rate.
void ApplyRateAttribute(float factor);

// The two DSP stages of our own (mixer thread). Float samples only: the
// audio layer carries nothing else.
void ProcessStereoWidthDsp(std::uint32_t handle, std::uint32_t channel, void* buffer, std::uint32_t length,
                           void* user);
void ProcessVolumeDsp(std::uint32_t handle, std::uint32_t channel, void* buffer, std::uint32_t length, void* user);

// The priority of the volume stage: below every other element, so it runs
// last, and below the encoders' tap, so volume and mute never reach a
// recording while the effects above it do.
constexpr int kVolumeDspPriority = -2000000000;
static_assert(kVolumeDspPriority < TB_ENCODE_TAP_PRIORITY, "the volume stage runs after the encoders' tap");
