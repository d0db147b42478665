// The toolkit's file, folder and URL dialogs for the open commands; the rules it shows are in settings/open_commands.h.
#pragma once

// Installs the toolkit's dialogs into their seam; called once at start.
void InstallOpenDialogs();
