// The main window "Tallowbrine" and the toolkit's side of the program's life.
#pragma once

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
