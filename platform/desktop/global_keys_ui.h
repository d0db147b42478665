// Connects the global hotkeys (platform/desktop/global_keys.h) to GDK's X11
// display: key presses of our grabs come through a GDK event filter and a
// keyboard-mapping change renews the grabs.
#pragma once

// After the toolkit started. False, with one log line, when the display is not X11.
bool InstallGlobalKeys();
// Releases every grab and removes the filter.
void RemoveGlobalKeys();
