// What the features ask of the main window: message boxes, the status bar,
// the menu and the window itself. The window installs the operations when it
// is created; every member may be null (display-free tests install the ones
// they watch), and a call through a null member does nothing.
#pragma once

#include <string>
#include <vector>

enum class MessageIcon { Information, Warning, Error, Question };

struct ShellOps {
  // Closes the main window the way its close button does: the shutdown
  // sequence runs (WM_DESTROY), then the window goes away.
  void (*close)() = nullptr;
  // Ends the message loop with this exit code.
  void (*quit)(int exitCode) = nullptr;
  void (*checkMenuItem)(int command, bool checked) = nullptr;
  void (*translateMenu)() = nullptr;
  // A modal box over the owner window; returns the button pressed: 1 OK, 6 Yes, 7 No.
  int (*messageBox)(const std::wstring& text, const std::wstring& caption, MessageIcon icon, bool yesNo) = nullptr;
  // The clipboard's file list (as paths) and its text. May throw: the paste
  // command is the one place that catches.
  void (*readClipboard)(std::vector<std::wstring>* files, std::wstring* text) = nullptr;
  void (*showVideoPopup)() = nullptr;
  void (*setCursorHidden)(bool hidden) = nullptr;
  bool (*cursorInWindow)() = nullptr;
  // Shows, un-minimises and raises the window.
  void (*bringToFront)() = nullptr;
  void (*setStatusText)(int part, const std::wstring& text) = nullptr;
  // True when a screen reader will read a change of the window's title
  // aloud (the window is active and a screen reader runs).
  bool (*screenReaderReadsTitle)() = nullptr;
  // True while a modal dialog or a message box runs its own loop over the window.
  bool (*modalOpen)() = nullptr;
};
void SetShellOps(const ShellOps& ops);
const ShellOps& GetShellOps();

// A message box with the program's name as its caption unless one is given;
// returns the button pressed (0 when no window can show it).
int ShowMessage(const std::wstring& text, MessageIcon icon, const std::wstring& caption = L"Tallowbrine");
// A Yes/No box over the owner window: true when the user chose Yes; false for
// No, for closing the box and when no window can show it.
bool AskYesNo(const std::wstring& text, const std::wstring& caption, MessageIcon icon = MessageIcon::Question);

// The status bar's three parts (time, volume, state).
void SetStatusBarText(int part, const std::wstring& text);
