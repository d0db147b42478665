// Picking up where the user left off: the last playlist and position (sections
// State and Playlist of the settings file) and per-file resume positions of
// long items (the database). User-interface thread only.
#pragma once

#include <string>

#include "platform/desktop/messages.h"

// Where to start the item just opened: the remembered position of a long
// item, 0 for the beginning.
double GetResumePosition(const std::wstring& path);
// Remembers the current position of a long item; an item that played to its
// end is remembered at 0, so opening it again does not end at once.
void SaveResumePosition(const std::wstring& path);
// Writes [Playlist] and [State] (shutdown).
void SavePlaybackState();
// Reads them back and opens the remembered item (start-up, when the command
// line left the playlist empty).
void RestorePlaybackState();

// Saves the resume position of the entry that plays, before a command
// replaces the playlist under it.
void SaveCurrentResumePosition();

// Lets opening and transport use the resume positions.
void InstallPlaybackStateHooks();

// Command 6000 + i: plays recent file i as a one-entry playlist.
void RecentFileCommand(int offset, LPARAM lParam);

// Counts read from the file are capped: a damaged TrackCount must not make
// start-up loop for ages.
constexpr int kMaxRestoredTracks = 100000;
