/*
 * The audio engine's transport operations, built over the output stream and the tempo processor
 * and gathered into one table that CurrentPlaybackEngine hands out unless the player is in video
 * mode. Position, length and seeking go through the tempo processor only while it is active on an
 * open output stream, so with none they read 0 and a seek is refused. The held-at-start flag sits
 * beside the player's state: SetHeldAtStart sets it from outside, Play and Stop clear it, and
 * Readings reports a stopped stream as paused while it is set.
 */
#include "player/playback_engines.h"

#include <algorithm>
#include <cmath>

#include "audio/tempo_processor.h"
#include "audio/volume.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "core/video_engine_ops.h"
#include "platform/audiolib/bass.h"
#include "player/audio_engine.h"
#include "player/open_items.h"

namespace {

// Beside the player's state: only this table's play and stop end it.
bool g_held_at_start = false;

// A stalled or paused stream counts as not playing; only the audio library's playing state does.
bool OutputPlaying() {
  return PlayerState.output_stream && BASS_ChannelIsActive(PlayerState.output_stream) == BASS_ACTIVE_PLAYING;
}

TempoProcessor* ActiveEngine() {
  if (!PlayerState.output_stream) return nullptr;
  TempoProcessor* engine = GetTempoProcessor();
  return engine && engine->IsActive() ? engine : nullptr;
}

// A relative seek is refused during a track change or an open, and first checks that the output
// handle is still valid; an absolute seek skips both checks. The target is clamped to the length:
// from 5 s, a seek of -10 lands on 0, and one past the end lands on the length itself.
bool Seek(double seconds, bool relative) {
  if (relative) {
    if (!PlayerState.output_stream || PlayerState.track_change_busy || PlayerState.opening) return false;
    if (BASS_ChannelIsActive(PlayerState.output_stream) == BASS_ACTIVE_STOPPED &&
        BASS_ErrorGetCode() == BASS_ERROR_HANDLE) {
      // The output stream has died under us: forget it quietly.
      PlayerState.output_stream = 0;
      PlayerState.source_stream = 0;
      return false;
    }
  }
  TempoProcessor* engine = ActiveEngine();
  if (!engine) return false;
  const double length = engine->GetLengthSeconds();
  // A live stream has no length and cannot be positioned.
  if (length <= 0.0) return false;
  const double target = relative ? engine->GetPositionSeconds() + seconds : seconds;
  engine->SetPositionSeconds(std::clamp(target, 0.0, length));
  return true;
}

bool Play() {
  if (!PlayerState.output_stream) return false;
  // Play while playing starts the item again.
  if (OutputPlaying()) {
    if (TempoProcessor* engine = ActiveEngine()) engine->SetPositionSeconds(0.0);
  }
  // FALSE asks the library to go on from the current position, so the restart of a playing item
  // comes only from the processor's seek to 0 above.
  BASS_ChannelPlay(PlayerState.output_stream, FALSE);
  g_held_at_start = false;
  return true;
}

bool Pause() {
  if (!PlayerState.output_stream) return false;
  if (PlayerState.live) {
    SpeakWString(Translate("Cannot pause live stream"), true);
    return false;
  }
  BASS_ChannelPause(PlayerState.output_stream);
  // Steps back after pausing: with 2000 ms, a pause at 30 s leaves the item at 28 s. The relative
  // seek refuses during an open or a track change, so then no rewind happens.
  if (Settings.Playback.RewindOnPauseMs > 0) Seek(-Settings.Playback.RewindOnPauseMs / 1000.0, true);
  return true;
}

void Stop() {
  g_held_at_start = false;
  if (PlayerState.output_stream && PlayerState.live) {
    // A live stream cannot start again from its beginning: it is released, and Play reopens it.
    FreeCurrentStreams();
    PlayerState.live = false;
    PlayerState.open_bitrate_kbps = 0;
    ReleaseTempoProcessor();
  } else if (PlayerState.output_stream) {
    // A non-live item is stopped and put back at 0, so the next Play starts it from its beginning.
    BASS_ChannelStop(PlayerState.output_stream);
    if (TempoProcessor* engine = ActiveEngine()) engine->SetPositionSeconds(0.0);
  }
}

double Position() {
  TempoProcessor* engine = ActiveEngine();
  return engine ? engine->GetPositionSeconds() : 0.0;
}

double Length() {
  TempoProcessor* engine = ActiveEngine();
  return engine ? engine->GetLengthSeconds() : 0.0;
}

// An item counts as open with a tag channel alone. The VBR flag is set only when the attribute can
// be read, is finite and is above zero.
PlaybackReadings Readings() {
  PlaybackReadings r;
  const PlayerStateRecord& ps = PlayerState;
  r.open = ps.output_stream != 0 || ps.tag_channel != 0;
  r.position = Position();
  r.duration = Length();
  if (ps.output_stream) {
    const DWORD active = BASS_ChannelIsActive(ps.output_stream);
    r.playing = active == BASS_ACTIVE_PLAYING;
    r.waiting = active == BASS_ACTIVE_STALLED;
    r.paused = active == BASS_ACTIVE_PAUSED || (active == BASS_ACTIVE_STOPPED && g_held_at_start);
  }
  if (r.open) {
    r.bitrate_kbps = GetCurrentBitrate();
    float vbr = 0;
    r.vbr = ps.tag_channel && BASS_ChannelGetAttribute(ps.tag_channel, BASS_ATTRIB_VBR, &vbr) && std::isfinite(vbr) &&
            vbr > 0;
  }
  r.live = ps.live;
  r.recording = ps.recording;
  return r;
}

// The stored volume and mute both reach the output through its one gain.
constexpr PlaybackEngineOps kAudio = [] {
  PlaybackEngineOps ops;
  ops.play = &Play;
  ops.pause = &Pause;
  ops.playing = &OutputPlaying;
  ops.stop = &Stop;
  ops.seek = &Seek;
  ops.position = &Position;
  ops.length = &Length;
  ops.setVolume = [](float) { ApplyVolume(); };
  ops.setMute = [](bool) { ApplyVolume(); };
  ops.readings = &Readings;
  ops.restartsOnPrevious = true;
  return ops;
}();

}  // namespace

const PlaybackEngineOps& AudioPlaybackEngine() { return kAudio; }

void SetHeldAtStart(bool held) { g_held_at_start = held; }
bool HeldAtStart() { return g_held_at_start; }

// The video table only in video mode; any other mode, nothing open included, answers with the
// audio table.
const PlaybackEngineOps& CurrentPlaybackEngine() {
  return PlayerState.mode == kModeVideo ? GetVideoEngineOps().playback : kAudio;
}
