// The main window "Tallowbrine" and the toolkit's side of the program's life.
#pragma once

#include <string>

#include "app/main_window.h"
#include "core/shell_ops.h"

class wxFrame;

// Starts the toolkit; false (with a line on standard error) when no display
// can be opened.
bool StartToolkit(int& argc, char** argv);
// Creates the main window and runs its creation steps; false when creation
// was refused (the window is gone again).
bool CreateMainWindow();
// Runs the message loop until the main window is gone; returns the exit code.
int RunMessageLoop();
// Ends the toolkit after the loop.
void StopToolkit();

wxFrame* GetMainFrame();

// Tests: message boxes go here instead of a modal dialog, from the window's
// creation on (a start-up failure box would stop the test).
using MessageBoxFn = int (*)(const std::wstring& text, const std::wstring& caption, MessageIcon icon, bool yesNo);
void SetMessageBoxForTesting(MessageBoxFn fn);
