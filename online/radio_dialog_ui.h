// The Internet Radio dialog's window; the rules it shows are in online/radio_dialog.h.
#pragma once

// Installs the real window into its seam; called once at start.
void InstallRadioDialog();
