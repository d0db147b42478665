// Per-file resume positions of long items, kept in the database: where an
// item starts when it is opened again. User-interface thread only.
#pragma once

#include <string>

// Where to start the item just opened: the remembered position of a long
// item, 0 for the beginning.
double GetResumePosition(const std::wstring& path);
// Remembers the current position of a long item; an item that played to its
// end is remembered at 0, so opening it again does not end at once.
void SaveResumePosition(const std::wstring& path);
// Saves the resume position of the entry that plays, before a command
// replaces the playlist under it.
void SaveCurrentResumePosition();
