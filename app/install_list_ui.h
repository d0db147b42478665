// What the main window installs once it exists, in one list: the tray, the
// global keys, the media-player bus name and the windows every feature opens
// from the hub. A new feature window adds its Install… call there.
#pragma once

class wxFrame;

// Runs the installs in their order; before WM_CREATE, which grabs the media
// keys and the bindings.
void InstallFeatures(wxFrame* frame);
