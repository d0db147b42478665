// The Song History dialog's window; the rules it shows are in library/song_history.h.
#pragma once

// Installs the real window into its seam; called once at start.
void InstallSongHistoryDialog();
