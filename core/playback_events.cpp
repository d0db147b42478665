#include "core/playback_events.h"

#include <algorithm>
#include <vector>

#include "core/speech_queue.h"

namespace {
std::vector<PlaybackListener> g_listeners;
}  // namespace

void SubscribePlaybackEvents(PlaybackListener listener) {
  if (!listener || std::find(g_listeners.begin(), g_listeners.end(), listener) != g_listeners.end()) return;
  g_listeners.push_back(listener);
}

void UnsubscribePlaybackEvents(PlaybackListener listener) {
  g_listeners.erase(std::remove(g_listeners.begin(), g_listeners.end(), listener), g_listeners.end());
}

void NotifyPlaybackEvent(PlaybackEvent event) {
  // What the command said is spoken before what it changed is shown: the
  // status bar, the title and the desktop's signals come after the words
  // the user waits for.
  SpeakQueuedNow();
  // A copy: a listener may subscribe or leave while the event goes round.
  const std::vector<PlaybackListener> listeners = g_listeners;
  for (PlaybackListener listener : listeners) listener(event);
}
