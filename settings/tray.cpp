#include "settings/tray.h"

#include <sys/stat.h>

#include <cstdlib>

#include "core/command_ids.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"

namespace {

TrayShell g_shell;
// Each kind is added once and kept until shutdown; a StatusNotifier host may
// come and go meanwhile (a panel restarted).
bool g_xembed_added = false;
bool g_notifier_added = false;

bool WindowShown() { return g_shell.windowShown && g_shell.windowShown(); }
bool WindowMinimized() { return g_shell.windowMinimized && g_shell.windowMinimized(); }
bool XEmbedTray() { return g_shell.trayAvailable && g_shell.trayAvailable(); }
bool NotifierHost() { return g_shell.statusNotifierHost && g_shell.statusNotifierHost(); }
bool AnyTray() { return NotifierHost() || XEmbedTray(); }

// An added icon is on screen: the window can be found again.
bool IconReachable() { return (g_notifier_added && NotifierHost()) || (g_xembed_added && XEmbedTray()); }

// Adds the icon the desktop shows, preferring the StatusNotifierItem; true
// when one is reachable then.
bool EnsureIcon() {
  if (IconReachable()) return true;
  if (NotifierHost() && !g_notifier_added && g_shell.addStatusNotifier) g_notifier_added = g_shell.addStatusNotifier();
  if (IconReachable()) return true;
  if (XEmbedTray() && !g_xembed_added && g_shell.addIcon) g_xembed_added = g_shell.addIcon();
  return IconReachable();
}

void Minimize() {
  if (!WindowMinimized() && g_shell.minimizeWindow) g_shell.minimizeWindow(true);
}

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
  g_xembed_added = g_notifier_added = false;
}

void HideToTray() {
  if (!EnsureIcon()) {
    // No tray to come back from: a hidden window would be out of reach.
    Say("No system tray: the window is only minimized.");
    Minimize();
    return;
  }
  if (g_shell.hideWindow) g_shell.hideWindow();
}

void OnStatusNotifierLost() {
  if (WindowShown() || EnsureIcon()) return;
  if (g_shell.showWindow) g_shell.showWindow();
  Minimize();
}

void RestoreWindow() {
  // Un-minimised before it is shown, so it comes back at its size.
  if (WindowMinimized() && g_shell.minimizeWindow) g_shell.minimizeWindow(false);
  if (!WindowShown() && g_shell.showWindow) g_shell.showWindow();
  if (g_shell.raiseWindow) g_shell.raiseWindow();
}

void ShowAndFocusWindow() {
  RestoreWindow();
  // The window's own side also puts the focus where the keys are read.
  if (auto front = GetShellOps().bringToFront) front();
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
  if (g_xembed_added && g_shell.removeIcon) g_shell.removeIcon();
  if (g_notifier_added && g_shell.removeStatusNotifier) g_shell.removeStatusNotifier();
  g_xembed_added = g_notifier_added = false;
}

bool TrayIconAdded() { return g_xembed_added || g_notifier_added; }

void OnWindowMinimized() {
  if (!Settings.Playback.MinimizeToTray) return;
  // Without a tray the window simply stays minimised.
  if (!AnyTray()) return;
  HideToTray();
}

void OnTrayNotify(std::intptr_t lParam) {
  if (lParam == static_cast<std::intptr_t>(WM_LBUTTONDBLCLK)) ShowAndFocusWindow();
  if (lParam == static_cast<std::intptr_t>(WM_RBUTTONUP)) ShowTrayMenu();
}

std::string ProgramIconThemeName() {
  std::string dirs = desktop::LocalDataFolder();
  const char* system = std::getenv("XDG_DATA_DIRS");
  dirs += std::string(":") + (system && *system ? system : "/usr/local/share:/usr/share");
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string dir = dirs.substr(start, colon - start);
    start = colon + 1;
    struct stat st;
    if (!dir.empty() && stat((dir + "/icons/hicolor/scalable/apps/tallowbrine.svg").c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
      return "tallowbrine";
    }
  }
  return {};
}
