// The Jump to Time prompt's window; the rules it shows are in settings/jump_to_time.h.
#pragma once

// Installs the real window into its seam; called once at start.
void InstallJumpToTimeDialog();
