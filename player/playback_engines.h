// The audio engine's transport table, and the choice between it and the
// video engine's: the table of whichever engine the last open gave the item
// to (the audio engine's also answers while nothing is open).
// User-interface thread.
#pragma once

#include "core/playback_engine.h"

const PlaybackEngineOps& AudioPlaybackEngine();
const PlaybackEngineOps& CurrentPlaybackEngine();
