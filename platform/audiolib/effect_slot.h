// The effect slot: what an effect type plugs into. BASS_ChannelSetFX puts a
// slot into a channel's DSP chain; the processor made for its type runs there
// on the mixer thread. Parameters set from another thread are handed over as
// a whole structure: the mixer takes the newest copy before a block when it
// can do so without waiting, otherwise it keeps the last one for that block.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/audiolib/bass.h"

namespace audiolib {

class EffectProcessor {
 public:
  virtual ~EffectProcessor() = default;
  // Newest parameter structure of the slot's type (mixer thread).
  virtual void SetParameters(const void* params) = 0;
  // In place on interleaved float frames (mixer thread; frames <= 4096).
  virtual void Process(float* samples, int frames, int channels, int sample_rate) = 0;
  // The channel was repositioned: drop tails and delay lines.
  virtual void Reset() {}
};

// Size of the parameter structure of an effect type; 0 for an unknown type.
size_t EffectParameterSize(DWORD type);

// Makes the processor of a type. The default leaves audio unchanged; the
// effects engine installs its own factory (nullptr restores the default).
using EffectFactory = std::unique_ptr<EffectProcessor> (*)(DWORD type);
void SetEffectFactory(EffectFactory factory);
std::unique_ptr<EffectProcessor> CreateEffectProcessor(DWORD type);

}  // namespace audiolib
