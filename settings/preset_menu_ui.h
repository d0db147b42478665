// The preset name prompt and the preset menu; the rules it shows are in settings/preset_menu.h.
#pragma once

// Installs the real windows into their seam; called once at start.
void InstallPresetWindows();
