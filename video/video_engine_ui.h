// The video engine's side of the main window: the operations playback calls
// through its table, the host window, fullscreen and the subtitle dialog.
#pragma once

// Called once the main window exists.
void InstallVideoEngine();

// Enters or leaves fullscreen and says which.
void ToggleVideoFullscreen();

