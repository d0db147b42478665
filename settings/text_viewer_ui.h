// The text viewer's window; the rules it shows are in settings/text_viewer.h.
#pragma once

// Installs the real window into its seam; called once at start.
void InstallTextViewer();
