// A bound on the whole way out. Each step of the shutdown has its own bound
// where it waits on something outside (the player, a tool, a download); this
// is the one behind them all: a step that hangs anyway (a library waiting on
// a desktop service, a disk that does not answer) does not keep the process.
#pragma once

// Quit and SIGTERM end within 3 s: what is saved by then is saved.
inline constexpr int kExitDeadlineMs = 2500;

// From now on the process ends by itself after ms, its children killed
// first, with a log line naming the step it was at. Armed once; any thread.
void ArmExitDeadline(int ms = kExitDeadlineMs);
// The shutdown step now running (a literal), for that line.
void NoteExitStep(const char* name);
