// The status bar read from the player; apart from the text builder because
// it reads the engines.
#include <cmath>

#include "audio/tempo_processor.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "platform/audiolib/bass.h"
#include "player/audio_engine.h"
#include "player/playback_engines.h"
#include "player/status_bar.h"

namespace {

StatusBarTexts g_shown;

float Attribute(std::uint32_t channel, DWORD attribute) {
  float value = 0;
  if (!channel || !BASS_ChannelGetAttribute(channel, attribute, &value) || !std::isfinite(value)) return 0;
  return value;
}

}  // namespace

StatusBarInputs ReadStatusBarInputs() {
  StatusBarInputs in;
  const PlayerStateRecord& ps = PlayerState;
  in.volume = Settings.Playback.Volume;
  in.video_mode = ps.mode == kModeVideo;
  in.video_shown = ps.video_shown;
  if (in.video_mode) {
    in.video = CurrentPlaybackEngine().readings();
    return in;
  }
  in.has_output = ps.output_stream != 0;
  if (!in.has_output) return in;
  TempoProcessor* engine = GetTempoProcessor();
  in.engine_active = engine && engine->IsActive();
  if (in.engine_active) {
    in.length = engine->GetLengthSeconds();
    in.position = engine->GetPositionSeconds();
  }
  in.active = BASS_ChannelIsActive(ps.output_stream);
  if (in.active == BASS_ACTIVE_STOPPED && HeldAtStart()) in.active = BASS_ACTIVE_PAUSED;
  in.bitrate_kbps = GetCurrentBitrate();
  in.vbr = Attribute(ps.tag_channel, BASS_ATTRIB_VBR) > 0;
  in.recording = ps.recording;
  return in;
}

void UpdateStatusBar() {
  if (!GetShellOps().setStatusText) return;
  if (PlayerState.opening || PlayerState.track_change_busy) return;
  const StatusBarTexts next = BuildStatusBarTexts(ReadStatusBarInputs());
  // Only changed parts are rewritten, so the screen reader hears no churn.
  if (next.time != g_shown.time) SetStatusBarText(0, next.time);
  if (next.volume != g_shown.volume) SetStatusBarText(1, next.volume);
  if (next.state != g_shown.state) SetStatusBarText(2, next.state);
  g_shown = next;
}

const StatusBarTexts& CurrentStatusBarTexts() { return g_shown; }
