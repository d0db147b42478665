// The main window's hub: every command id, timer, hand-off record and private
// message of the main window arrives in MainWndProc on the user-interface
// thread. The window itself (app/main_window_ui.cpp) forwards to it and
// lends it its operations (core/shell_ops.h).
#pragma once

#include <string>

#include "platform/desktop/messages.h"

// Private message of the shell: a document could not be opened (wParam 0 the
// readme, 1 the manual).
constexpr unsigned MSG_DOCUMENT_OPEN_FAILED = WM_USER + 7;
// Posted once the window exists: opens the first item of the command line
// (wParam 0) or, with wParam 1, restores the last session's playback.
constexpr unsigned MSG_START_FIRST_ITEM = WM_USER + 8;
// wParam 1, posted at creation: the media libraries start loading on a thread
// of their own; wParam 0, posted by that thread once they are in: the audio
// engine starts.
constexpr unsigned MSG_AUDIO_LIBRARIES_LOADED = WM_USER + 9;

// WM_KEYDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONUP and WM_MOUSEMOVE return
// kDefaultHandling when the event should go on to the toolkit.
constexpr LRESULT kDefaultHandling = 1;

LRESULT MainWndProc(unsigned msg, WPARAM wParam, LPARAM lParam);

// True once when a WM_CLOSE arrived during WM_CREATE; the window closes
// itself right after it is shown.
bool TakePendingClose();

// Test seam: sees every WM_COMMAND id the hub dispatches, before its
// handler; returning true keeps the handler from running (a key test must
// not open the dialogs its keys name).
using CommandObserver = bool (*)(int command, LPARAM lParam);
void SetCommandObserverForTesting(CommandObserver observer);

// The shutdown sequence run by WM_DESTROY, as named steps; tests replace it
// with recording fakes.
struct ShutdownStep {
  const char* name;
  void (*run)();
};
void SetShutdownStepsForTesting(const ShutdownStep* steps, std::size_t count);
// Called as WM_DESTROY begins, before its steps: the program arms its exit
// deadline there (tests, which destroy windows, leave it unset). Each step's
// name goes to NoteExitStep as it starts.
void SetShutdownStartHook(void (*hook)());
// The steps WM_DESTROY runs, in order.
std::size_t GetShutdownSteps(const ShutdownStep** steps);
