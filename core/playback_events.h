// What playback tells the features above it: the item changed (opened, left
// or its tags and title moved on), the status changed (position, volume,
// pause, a mode), the playlist changed. Features subscribe when they start;
// playback never calls up into them directly. User-interface thread only.
#pragma once

enum class PlaybackEvent { ItemChanged, StatusChanged, PlaylistChanged };

using PlaybackListener = void (*)(PlaybackEvent event);

// A listener is kept once however often it subscribes; listeners run in the
// order they first subscribed.
void SubscribePlaybackEvents(PlaybackListener listener);
void UnsubscribePlaybackEvents(PlaybackListener listener);
void NotifyPlaybackEvent(PlaybackEvent event);
