// The notification-area icon and hiding the main window to it. Where the
// desktop shows no tray (stock GNOME), hiding would leave the window with no
// way back, so it is minimised instead. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// What the toolkit lends: the icon and the main window. Any member may be
// null; a call through it does nothing (and a query answers false).
struct TrayShell {
  bool (*addIcon)() = nullptr;  // false when it could not be added
  void (*removeIcon)() = nullptr;
  bool (*trayAvailable)() = nullptr;  // a tray host is there to show the icon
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

// Adds the icon once, then hides the window; without a tray, minimises it.
void HideToTray();
// Shows the window, restores it when minimised and raises it; the icon stays.
void RestoreWindow();
void ToggleWindowVisibility();
void ShowTrayMenu();
void RemoveTrayIcon();
bool TrayIconAdded();

// The hub's minimise (WM_SIZE with SIZE_MINIMIZED): hides to the tray while
// MinimizeToTray is on.
void OnWindowMinimized();
// MSG_TRAY_NOTIFY: lParam WM_LBUTTONDBLCLK restores, WM_RBUTTONUP opens the menu.
void OnTrayNotify(std::intptr_t lParam);
