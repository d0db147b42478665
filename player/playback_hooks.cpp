/*
 * Keeps one process-wide hooks table; SetPlaybackHooks replaces all its entries at once.
 */
#include "player/playback_hooks.h"

namespace {
PlaybackHooks g_hooks;
}  // namespace

PlaybackHooks& GetPlaybackHooks() { return g_hooks; }
void SetPlaybackHooks(const PlaybackHooks& hooks) { g_hooks = hooks; }
