// Transport and playlist navigation: the one door through which a playlist
// entry becomes the current item, next and previous with shuffle and repeat,
// play, pause, stop, seeking, volume and mute. User-interface thread only.
// The engine's part of each goes through the table of the engine holding
// the item (player/playback_engines.h).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/desktop/messages.h"

// Makes entry `index` current: saves the position of the entry it leaves,
// tries up to ten entries when one fails in a playlist of two or more,
// announces the title. Nothing while a track change runs or for an index
// outside the playlist.
void PlayTrack(int index, bool autoplay);
// Runs `then` once the track change under way has ended (its entry open, or
// given up), at once when none is: an entry can open after PlayTrack
// returned. A newer track change or Stop drops it.
void AfterTrackChange(std::function<void()> then);
// The next entry by repeat and shuffle; beyond the last without repeat all,
// Stop. autoplay false leaves the entry opened but paused.
void NextTrack(bool autoplay);
// Restarts the item past 3 seconds, else the previous entry (or the first again).
void PreviousTrack();
// Moves n entries (clamped to the playlist) and plays there.
void SkipTracks(int n);

void Play();
void Pause();
void PlayPause();
void Stop();

// Relative seek in seconds, clamped to [0, length]; nothing on a live stream.
void SeekRelative(double seconds);
// Absolute seek, clamped to [0, length].
void SeekTo(double seconds);
// Position of the current item in seconds; 0 without one.
double GetPlaybackPosition();
// Length of the current item in seconds; 0 without one or for a live stream.
double GetPlaybackLength();

void ToggleMute();
// Repeat off -> track -> all -> off, spoken and saved.
void CycleRepeatMode();
// One repeat mode (0 off, 1 track, 2 all) or shuffle on or off, spoken as
// the keys that reach it speak, and saved.
void SetRepeatMode(int mode);
void SetShuffle(bool on);

// Counts the seeks whose new position can be read at once (audio seeks, and
// Previous starting the item again), so a watcher can tell a jump from the
// position's course; a video seek is seen later, as a jump.
std::uint64_t SeekCount();

// Shuffle's random source (tests install a fixed sequence); null restores the
// seeded default. Returns a non-negative number.
using RandomSource = std::function<std::uint32_t()>;
void SetShuffleRandomForTesting(RandomSource source);

// Handlers of the main window's transport commands (offset, lParam as posted).
void PlayPauseCommand(int offset, LPARAM lParam);
void StopCommand(int offset, LPARAM lParam);
void PreviousCommand(int offset, LPARAM lParam);
// lParam 1: the audio end of an item with neither auto-advance nor repeat:
// the next entry is opened and left paused.
void NextCommand(int offset, LPARAM lParam);
void PlayCommand(int offset, LPARAM lParam);
void PauseCommand(int offset, LPARAM lParam);
void VolumeUpCommand(int offset, LPARAM lParam);
void VolumeDownCommand(int offset, LPARAM lParam);
void MuteCommand(int offset, LPARAM lParam);
void RepeatCommand(int offset, LPARAM lParam);
void BeginningCommand(int offset, LPARAM lParam);
