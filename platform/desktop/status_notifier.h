// The notification-area icon today's panels show: a StatusNotifierItem with a
// com.canonical.dbusmenu menu on the session bus (KDE Plasma, GNOME's
// AppIndicator extension, the Wayland panels). They no longer embed XEmbed
// icons, so the XEmbed tray is kept only for desktops without a host.
//
// Everything runs on the default GLib main context, which the toolkit's loop
// turns: no call here waits on the bus. Activating the item posts
// MSG_TRAY_NOTIFY with WM_LBUTTONDBLCLK, and a menu entry posts WM_COMMAND
// with its command and lParam 0, as the XEmbed icon does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StatusNotifierMenuEntry {
  int command = 0;    // 0: a separator
  std::string label;  // UTF-8, "&" before the mnemonic
};

struct StatusNotifierPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;  // ARGB32 in network byte order, rows top down
};

struct StatusNotifierItemSpec {
  std::string id;     // stable, for the host's settings ("tallowbrine")
  std::string title;  // the tooltip and the item's name
  std::vector<StatusNotifierPixmap> icons;
  // The icon's name in the desktop's theme; empty for a copy whose icon is
  // not there (the pixmaps carry it then).
  std::string iconName;
  std::vector<StatusNotifierMenuEntry> menu;
};

// Connects to the session bus and follows org.kde.StatusNotifierWatcher and
// whether a host is registered with it. Returns at once.
void StartStatusNotifier();
void StopStatusNotifier();

// The watcher is there and says a host is registered: an item would be shown.
bool StatusNotifierHostPresent();
// The watcher's answer has come (present or not) since the start.
bool StatusNotifierProbed();

// Exports the item and registers it with the watcher; false when no host is
// present. Calling it again replaces what the item shows.
bool ShowStatusNotifierItem(const StatusNotifierItemSpec& spec);
void RemoveStatusNotifierItem();
// The watcher accepted the item.
bool StatusNotifierItemRegistered();

// Called on the user-interface thread when a shown item stops being seen:
// the watcher went away, said no host is left, or refused the item.
void SetStatusNotifierLostHandler(void (*handler)());

// The dbusmenu label for a "&" mnemonic label: "_" marks the mnemonic, a
// literal "_" is doubled and "&&" is a literal "&".
std::string DbusMenuLabel(const std::string& label);
