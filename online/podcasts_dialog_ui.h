// The Podcasts dialog's window; the rules it shows are in online/podcasts_dialog.h.
#pragma once

// Installs the real window into its seam; called once at start.
void InstallPodcastsDialog();
