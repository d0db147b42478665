// The video engine's side of the main window: the host window it draws in,
// fullscreen and the subtitle dialog.
#pragma once

// Lends the engine the window. Called once the main window exists, before
// InstallVideoEngineOps hands playback the engine's table.
void InstallVideoEngine();

// Enters or leaves fullscreen and says which.
void ToggleVideoFullscreen();

