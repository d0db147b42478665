#include "settings/tray.h"

#include "core/command_ids.h"
#include "core/settings.h"
#include "platform/desktop/messages.h"

namespace {

TrayShell g_shell;
bool g_icon_added = false;

bool WindowShown() { return g_shell.windowShown && g_shell.windowShown(); }
bool WindowMinimized() { return g_shell.windowMinimized && g_shell.windowMinimized(); }

}  // namespace

const TrayMenuItem kTrayMenu[] = {
    {IDM_TRAY_RESTORE, "&Restore"},  {0, nullptr},
    {IDM_PLAYBACK_PLAY_PAUSE, "&Play/Pause"}, {IDM_PLAYBACK_STOP, "&Stop"},
    {IDM_PLAYBACK_PREVIOUS, "P&revious"},     {IDM_PLAYBACK_NEXT, "&Next"},
    {0, nullptr},                             {IDM_TRAY_EXIT, "E&xit"},
};
const std::size_t kTrayMenuCount = sizeof(kTrayMenu) / sizeof(kTrayMenu[0]);

void SetTrayShell(const TrayShell& shell) {
  g_shell = shell;
  g_icon_added = false;
}

void HideToTray() {
  if (!g_shell.trayAvailable || !g_shell.trayAvailable()) {
    // No tray to come back from: a hidden window would be out of reach.
    if (!WindowMinimized() && g_shell.minimizeWindow) g_shell.minimizeWindow(true);
    return;
  }
  if (!g_icon_added && g_shell.addIcon) g_icon_added = g_shell.addIcon();
  if (!g_icon_added) {
    if (!WindowMinimized() && g_shell.minimizeWindow) g_shell.minimizeWindow(true);
    return;
  }
  if (g_shell.hideWindow) g_shell.hideWindow();
}

void RestoreWindow() {
  // Un-minimised before it is shown, so it comes back at its size.
  if (WindowMinimized() && g_shell.minimizeWindow) g_shell.minimizeWindow(false);
  if (!WindowShown() && g_shell.showWindow) g_shell.showWindow();
  if (g_shell.raiseWindow) g_shell.raiseWindow();
}

void ToggleWindowVisibility() {
  // A minimised window counts as away, so the toggle brings it back.
  if (WindowShown() && !WindowMinimized()) {
    HideToTray();
  } else {
    RestoreWindow();
  }
}

void ShowTrayMenu() {
  if (g_shell.popupMenu) g_shell.popupMenu();
}

void RemoveTrayIcon() {
  if (!g_icon_added) return;
  if (g_shell.removeIcon) g_shell.removeIcon();
  g_icon_added = false;
}

bool TrayIconAdded() { return g_icon_added; }

void OnWindowMinimized() {
  if (!Settings.Playback.MinimizeToTray) return;
  // Without a tray the window simply stays minimised.
  if (!g_shell.trayAvailable || !g_shell.trayAvailable()) return;
  HideToTray();
}

void OnTrayNotify(std::intptr_t lParam) {
  if (lParam == static_cast<std::intptr_t>(WM_LBUTTONDBLCLK)) RestoreWindow();
  if (lParam == static_cast<std::intptr_t>(WM_RBUTTONUP)) ShowTrayMenu();
}
