/*
 * Defines the one effect state record and copies volume, mute and legacy volume into its
 * mixer-read atomics.
 */
#include "audio/effect_values.h"

#include "core/player_state.h"
#include "core/settings.h"

EffectStateRecord EffectState;

void SyncEffectMixerValues() {
  EffectState.volume.store(Settings.Playback.Volume);
  EffectState.muted.store(PlayerState.muted);
  EffectState.legacyVolume.store(Settings.Advanced.LegacyVolume);
}
