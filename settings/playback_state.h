// Picking up where the user left off: the last playlist and position (sections
// State and Playlist of the settings file); per-file resume positions are
// player/resume_positions.h. User-interface thread only.
#pragma once

#include <string>

#include "platform/desktop/messages.h"

// Writes [Playlist] and [State] (shutdown).
void SavePlaybackState();
// Reads them back and opens the remembered item.
void RestorePlaybackState();
// The same at start, when the command line left the playlist empty: the
// small keys are read now, the entries on a worker, so the window answers
// keys meanwhile; they come back as MSG_PLAYBACK_STATE_READ, whose handler
// applies them unless the playlist was filled in between. False when
// nothing is remembered (RememberState off).
bool StartRestoringPlaybackState();
void OnPlaybackStateRead(LPARAM lParam);
// Runs on the worker before it posts (tests hold the read with it).
void SetPlaybackStateReadHookForTesting(void (*hook)());

// Command 6000 + i: plays recent file i as a one-entry playlist.
void RecentFileCommand(int offset, LPARAM lParam);

// Counts read from the file are capped: a damaged TrackCount must not make
// start-up loop for ages.
constexpr int kMaxRestoredTracks = 100000;
