/*
 * Hooks the X11 hotkey grabs into GDK's default display. InstallGlobalKeys hands the Xlib display
 * to the grab code, adds a root-window filter that passes each event to HandleHotkeyEvent, and
 * follows keymap changes. RemoveGlobalKeys releases the grabs before removing the filter and the
 * signal handler. g_installed makes repeated calls to either one do nothing.
 */
#include "platform/desktop/global_keys_ui.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include "base/log.h"
#include "platform/desktop/global_keys.h"

namespace {

bool g_installed = false;
gulong g_keys_changed = 0;

GdkFilterReturn FilterHotkeys(GdkXEvent* xevent, GdkEvent*, gpointer) {
  // GDK_FILTER_REMOVE keeps a press that matched a binding away from GDK's own handling; every
  // other event goes on as usual.
  return desktop::HandleHotkeyEvent(static_cast<XEvent*>(xevent)) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

void OnKeysChanged(GdkKeymap*, gpointer) {
  // XKeysymToKeycode answers from Xlib's copy of the mapping.
  if (Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default())) {
    // A MappingNotify covering every keycode the server reports has Xlib reload its whole keyboard
    // mapping, so the regrab below looks up symbols on the new keys.
    XMappingEvent e{};
    e.type = MappingNotify;
    e.display = display;
    e.request = MappingKeyboard;
    int min = 8, max = 255;
    XDisplayKeycodes(display, &min, &max);
    e.first_keycode = min;
    e.count = max - min + 1;
    XRefreshKeyboardMapping(&e);
  }
  desktop::RegrabAllHotkeys();
}

}  // namespace

bool InstallGlobalKeys() {
  if (g_installed) return true;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) {
    LogLine("INIT", "Global hotkeys: the display is not X11, nothing is grabbed");
    return false;
  }
  desktop::SetHotkeyDisplay(GDK_DISPLAY_XDISPLAY(display));
  // Presses under a passive grab are reported to the root window.
  gdk_window_add_filter(gdk_get_default_root_window(), &FilterHotkeys, nullptr);
  // The handler id is kept so RemoveGlobalKeys can disconnect exactly this handler.
  g_keys_changed = g_signal_connect(gdk_keymap_get_for_display(display), "keys-changed", G_CALLBACK(&OnKeysChanged), nullptr);
  g_installed = true;
  return true;
}

void RemoveGlobalKeys() {
  if (!g_installed) return;
  desktop::SetHotkeyDisplay(nullptr);
  gdk_window_remove_filter(gdk_get_default_root_window(), &FilterHotkeys, nullptr);
  GdkDisplay* display = gdk_display_get_default();
  if (display && g_keys_changed) g_signal_handler_disconnect(gdk_keymap_get_for_display(display), g_keys_changed);
  g_keys_changed = 0;
  g_installed = false;
}
