// The tray icon on wxTaskBarIcon and the main window's operations behind
// settings/tray.h.
#pragma once

class wxFrame;
class wxIcon;

// The program's icon at the given size.
wxIcon ProgramIcon(int size);
// Lends the icon and `frame` to the tray logic; `frame` outlives the tray.
void InstallTray(wxFrame* frame);
