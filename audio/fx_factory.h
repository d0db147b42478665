// Our processors behind the audio layer's effect slots.
#pragma once

#include <memory>

#include "platform/audiolib/effect_slot.h"

namespace fx {

// The processor for an effect type (nullptr for a type we do not make).
std::unique_ptr<audiolib::EffectProcessor> MakeEffectProcessor(DWORD type);
// Installs MakeEffectProcessor as the audio layer's effect factory.
void InstallEffectProcessors();

}  // namespace fx
