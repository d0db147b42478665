/*
 * Holds the single default MIDI font handle. LoadSoundFont frees any previous font, applies the
 * voice limit, opens the configured file and installs it as the default for stream handle 0, and
 * FreeSoundFont releases it.
 */
#include "player/sound_font.h"

#include "core/settings.h"
#include "platform/audiolib/bass.h"

namespace {

HSOUNDFONT g_sound_font = 0;

}  // namespace

void LoadSoundFont() {
  FreeSoundFont();
  BASS_SetConfig(BASS_CONFIG_MIDI_VOICES, static_cast<DWORD>(Settings.MIDI.MaxVoices));
  if (Settings.MIDI.SoundFont.empty()) return;
  g_sound_font = BASS_MIDI_FontInit(Settings.MIDI.SoundFont.c_str(), BASS_UNICODE);
  if (g_sound_font) {
    const BASS_MIDI_FONT entry{g_sound_font, -1, 0};
    BASS_MIDI_StreamSetFonts(0, &entry, 1);
  }
}

void FreeSoundFont() {
  if (g_sound_font) BASS_MIDI_FontFree(g_sound_font);
  g_sound_font = 0;
}

std::uint32_t GetDefaultSoundFont() { return g_sound_font; }
