// The MIDI default font: opened from the settings when the audio layer
// starts, given to every MIDI stream opened after, freed when the layer stops.
// User-interface thread only.
#pragma once

#include <cstdint>

// Sets the layer's MIDI voices and (re)opens the font the settings name; a
// font that does not open is not reported, MIDI then plays on the system's.
void LoadSoundFont();
void FreeSoundFont();
// The font LoadSoundFont opened; 0 for none.
std::uint32_t GetDefaultSoundFont();
