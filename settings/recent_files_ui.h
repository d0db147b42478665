#pragma once

class wxMenuBar;

// Fills the File menu's "Recent &Files" submenu from RecentFiles; called each
// time a menu opens.
void UpdateRecentFilesMenu(wxMenuBar* bar);
