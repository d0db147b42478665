// The Add and Edit Station dialog's window; the rules it shows are in online/radio_favorites.h.
#pragma once

// Installs the real dialog into its seam; called once at start.
void InstallStationDialog();
