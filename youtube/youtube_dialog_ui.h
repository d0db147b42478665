// The YouTube dialog's window; the rules it shows are in youtube/youtube_dialog.h.
#pragma once

// Installs the real window into its seam; called once at start.
void InstallYouTubeDialog();
