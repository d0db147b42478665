// The status bar read from the player; apart from the text builder because
// it reads the engine that holds the item; and what keeps the bar and the
// window title following playback.
#include "core/playback_events.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "player/playback_engines.h"
#include "player/status_bar.h"
#include "player/window_title.h"

namespace {

StatusBarTexts g_shown;

void OnPlaybackEvent(PlaybackEvent event) {
  if (event == PlaybackEvent::ItemChanged) UpdateWindowTitle();
  if (event == PlaybackEvent::ItemChanged || event == PlaybackEvent::StatusChanged) UpdateStatusBar();
}

}  // namespace

StatusBarInputs ReadStatusBarInputs() {
  StatusBarInputs in;
  in.item = CurrentPlaybackEngine().readings();
  in.video_mode = PlayerState.mode == kModeVideo;
  in.video_shown = PlayerState.video_shown;
  in.volume = Settings.Playback.Volume;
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

void SubscribeTitleAndStatusBar() { SubscribePlaybackEvents(&OnPlaybackEvent); }
