// The Playlist Manager's window; the rules it shows are in library/playlist_manager.h.
#pragma once

// Installs the real window into its seam; called once at start.
void InstallPlaylistManager();
