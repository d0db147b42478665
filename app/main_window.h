// The main window's hub: every command id, timer, hand-off record and private
// message of the main window arrives in MainWndProc on the user-interface
// thread. The window itself (app/main_window_ui.cpp) forwards to it and
// lends it the few window operations below.
#pragma once

#include <string>

#include "platform/desktop/messages.h"

struct ClipboardContent;

// Private message of the shell: a document could not be opened (wParam 0 the
// readme, 1 the manual).
constexpr unsigned MSG_DOCUMENT_OPEN_FAILED = WM_USER + 7;

// WM_KEYDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONUP and WM_MOUSEMOVE return
// kDefaultHandling when the event should go on to the toolkit.
constexpr LRESULT kDefaultHandling = 1;

LRESULT MainWndProc(unsigned msg, WPARAM wParam, LPARAM lParam);

// True once when a WM_CLOSE arrived during WM_CREATE; the window closes
// itself right after it is shown.
bool TakePendingClose();

enum class MessageIcon { Information, Warning, Error, Question };

// What the hub asks of the window. Every member may be null (display-free
// tests install the ones they watch).
struct MainWindowOps {
  // Closes the main window the way its close button does: the shutdown
  // sequence runs (WM_DESTROY), then the window goes away.
  void (*close)() = nullptr;
  // Ends the message loop with this exit code.
  void (*quit)(int exitCode) = nullptr;
  void (*checkMenuItem)(int command, bool checked) = nullptr;
  void (*translateMenu)() = nullptr;
  // Returns the button pressed: 1 OK, 6 Yes, 7 No.
  int (*messageBox)(const std::wstring& text, const std::wstring& caption, MessageIcon icon, bool yesNo) = nullptr;
  // May throw: the clipboard read is the one place the hub catches.
  void (*readClipboard)(ClipboardContent* content) = nullptr;
  void (*showVideoPopup)() = nullptr;
  void (*setCursorHidden)(bool hidden) = nullptr;
  bool (*cursorInWindow)() = nullptr;
  // Shows, un-minimises and raises the window.
  void (*bringToFront)() = nullptr;
  void (*setStatusText)(int part, const std::wstring& text) = nullptr;
};
void SetMainWindowOps(const MainWindowOps& ops);
const MainWindowOps& GetMainWindowOps();

// The status bar's three parts (time, volume, state).
void SetStatusBarText(int part, const std::wstring& text);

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
// The steps WM_DESTROY runs, in order.
std::size_t GetShutdownSteps(const ShutdownStep** steps);
