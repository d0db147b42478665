// The audio engine's transport table, and the choice between it and the
// video engine's: the table of whichever engine the last open gave the item
// to (the audio engine's also answers while nothing is open).
// User-interface thread.
#pragma once

#include "core/playback_engine.h"

const PlaybackEngineOps& AudioPlaybackEngine();
const PlaybackEngineOps& CurrentPlaybackEngine();

// An audio item opened without playing (the item before ended with
// auto-advance off) is stopped at its start, yet shown and reported as
// paused. Every open sets it; Play and Stop end it.
void SetHeldAtStart(bool held);
bool HeldAtStart();
