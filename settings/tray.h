// The notification-area icon and hiding the main window to it. The icon is a
// StatusNotifierItem where a host shows those (today's panels), else an
// XEmbed one where a tray is. Where the desktop shows neither (stock GNOME),
// hiding would leave the window with no way back, so it is minimised instead
// and the user is told. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the toolkit lends: the icon and the main window. Any member may be
// null; a call through it does nothing (and a query answers false).
struct TrayShell {
  // The XEmbed icon.
  bool (*addIcon)() = nullptr;  // false when it could not be added
  void (*removeIcon)() = nullptr;
  bool (*trayAvailable)() = nullptr;  // an XEmbed tray is there to show the icon
  // The StatusNotifierItem.
  bool (*addStatusNotifier)() = nullptr;  // false when it could not be shown
  void (*removeStatusNotifier)() = nullptr;
  bool (*statusNotifierHost)() = nullptr;  // a host is there to show it
  void (*popupMenu)() = nullptr;      // ShowTrayMenu's menu from kTrayMenu at the pointer
  void (*hideWindow)() = nullptr;
  void (*showWindow)() = nullptr;
  bool (*windowShown)() = nullptr;
  bool (*windowMinimized)() = nullptr;
  void (*minimizeWindow)(bool minimize) = nullptr;
  void (*raiseWindow)() = nullptr;
};
void SetTrayShell(const TrayShell& shell);

// The tray menu: command 0 is a separator; labels go through Translate.
struct TrayMenuItem {
  int command;
  const char* label;
};
extern const TrayMenuItem kTrayMenu[];
extern const std::size_t kTrayMenuCount;

// Adds the icon once, then hides the window; without a tray of either kind,
// says so and minimises it.
void HideToTray();
// Shows the window, restores it when minimised and raises it; the icon stays.
void RestoreWindow();
// Brings the window back from wherever it is (hidden to the tray, minimised
// or behind others) and gives it the keyboard focus: the one road for every
// request to show the player from outside it.
void ShowAndFocusWindow();
void ToggleWindowVisibility();
void ShowTrayMenu();
void RemoveTrayIcon();
bool TrayIconAdded();

// The StatusNotifier host of a shown item went away: a window hidden to it
// moves to the XEmbed tray, or comes back minimised where there is none.
void OnStatusNotifierLost();

// The hub's minimise (WM_SIZE with SIZE_MINIMIZED): hides to the tray while
// MinimizeToTray is on.
void OnWindowMinimized();
// MSG_TRAY_NOTIFY: lParam WM_LBUTTONDBLCLK (a click on either icon) shows and
// focuses the window, WM_RBUTTONUP opens the menu.
void OnTrayNotify(std::intptr_t lParam);

// "tallowbrine" when the program's icon lies in the hicolor theme of the
// user's or the system's data folders (an installed copy's, or the one the
// file types put there), so a StatusNotifier host can draw it by name; empty
// otherwise.
std::string ProgramIconThemeName();
