/*
 * Keeps the stored volume within 0 and the upper bound and applies it to what plays. SetVolume may
 * speak the new value and always tells the status. ApplyVolume first syncs the effect mixer's
 * values and then sets the output's attribute. The attribute carries the squared gain only with
 * legacy volume; otherwise it stays at 1.
 */
#include "audio/volume.h"

#include <fmt/printf.h>

#include <algorithm>

#include "audio/effect_values.h"
#include "base/text.h"
#include "core/playback_events.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "core/video_engine_ops.h"
#include "platform/audiolib/bass.h"

float VolumeUpperBound() { return Settings.Playback.AllowAmplify ? 4.0f : 1.0f; }

void ApplyVolume() {
  SyncEffectMixerValues();
  const HSTREAM out = PlayerState.output_stream;
  if (!out) return;
  // With legacy volume, a volume of 0.5 gives an attribute of 0.25; muted gives 0.
  const float attribute =
      Settings.Advanced.LegacyVolume ? VolumeGain(Settings.Playback.Volume, PlayerState.muted) : 1.0f;
  BASS_ChannelSetAttribute(out, BASS_ATTRIB_VOL, attribute);
}

void SetVolume(float factor, VolumeSpeech speech) {
  const float volume = std::clamp(factor, 0.0f, VolumeUpperBound());
  Settings.Playback.Volume = volume;
  // The audio engine's table applies it as ApplyVolume does; that table is
  // the player's, a floor above, so only the video's is asked here.
  if (PlayerState.mode == kModeVideo) GetVideoEngineOps().playback.setVolume(volume);
  else ApplyVolume();
  if (speech == VolumeSpeech::Spoken && Settings.Speech.Volume) {
    // Rounded to the nearest percent: 0.756 gives 76, and the 4.0 bound gives 400.
    const int percent = static_cast<int>(volume * 100.0f + 0.5f);
    // The spoken text is cut to at most 63 bytes of UTF-8.
    SpeakString(TruncateUtf8(fmt::sprintf(TranslateUtf8("Volume %d%%"), percent), 63), true);
  }
  NotifyPlaybackEvent(PlaybackEvent::StatusChanged);
}
