// Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown and Ctrl+PageUp turn the pages of
// a dialog's notebook wherever the focus is in the dialog (GTK turns them
// only while the focus is inside a page, and wx takes Ctrl+Tab for Tab); the
// focus goes to the new page's first control, so the screen reader says the
// page and that control. Installed once, after the toolkit has started.
#pragma once

void InstallNotebookPageKeys();
