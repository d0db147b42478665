// The toolkit's start, tuned so the main window shows soon: the steps before
// wx starts, those right after, and the fonts loaded on a thread of their own
// while the frame is made. The shell calls them in this order:
//   PrepareToolkit, (wx starts), SettleStartedToolkit, InstallDialogNaming,
//   StartLoadingFonts, (the shell's ops), TellFontSettings, (the frame
//   starts) AdoptLoadedFonts before its first text is measured.
#pragma once

// Before wx starts: the X11 backend and the program's language `code` for
// GTK's own texts.
void PrepareToolkit(const char* code);
// Right after wx started: its log level, numbers in the C locale again, and
// the program ends with its last frame.
void SettleStartedToolkit();
// Every dialog and box is announced by its caption as a dialog.
void InstallDialogNaming();
// GTK's file chooser puts its caret in the file list, from the folder's
// loading, before the window becomes active: Orca then takes the list for the
// focus and never says the window's name. When that happened as the window
// becomes active, `say` gets the title (UTF-8), once a window.
void InstallChooserTitleNotice(void (*say)(const char* title));

// The fonts the first window needs, loaded on a thread. Starts once the
// toolkit is up: its start changes the environment, which fontconfig reads
// on that thread.
void StartLoadingFonts();
// Tells the loader the labels' font from the toolkit's settings; making them
// loads the theme, which the frame would otherwise do.
void TellFontSettings();
// Makes the loaded font map the toolkit's, waiting for the thread; before the
// first text is measured. Nothing when the loader never started.
void AdoptLoadedFonts();
