/*
 * Defines the player's global state and playlist. ReplacePlaylist swaps the list, clears the
 * current index, advances a generation counter and announces PlaylistChanged.
 */
#include "core/player_state.h"

#include "core/playback_events.h"

PlayerStateRecord PlayerState;
std::vector<std::wstring> Playlist;

namespace {
std::uint64_t g_playlist_generation = 0;
}  // namespace

void ReplacePlaylist(std::vector<std::wstring> entries) {
  Playlist = std::move(entries);
  PlayerState.current_index = -1;
  ++g_playlist_generation;
  NotifyPlaybackEvent(PlaybackEvent::PlaylistChanged);
}

std::uint64_t PlaylistGeneration() { return g_playlist_generation; }
