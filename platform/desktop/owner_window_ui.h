// The parent of a dialog or message box: the program's active top-level
// window (a dialog that opens another keeps the user inside it), else the
// main window.
#pragma once

class wxWindow;

// The main window registers itself when it is created and null when it goes.
void SetMainWindow(wxWindow* window);
// The main window itself: popup menus whose commands the hub handles open there.
wxWindow* GetMainWindow();
wxWindow* GetOwnerWindow();
