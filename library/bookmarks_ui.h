// The Bookmarks dialog's window; the rules it shows are in library/bookmarks.h.
#pragma once

// Installs the real window into its seam; called once at start.
void InstallBookmarksDialog();
