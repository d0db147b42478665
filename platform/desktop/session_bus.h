// Whether this session has a D-Bus session bus, decided without starting
// one: asked of a bus that is absent, GLib and libdbus both autolaunch a
// daemon (with an accessibility bus behind it) that outlives the program.
#pragma once

// True when DBUS_SESSION_BUS_ADDRESS names a bus or $XDG_RUNTIME_DIR/bus is a
// socket. Decided once, at the first call; RefuseBusAutolaunch's own value
// does not count.
bool SessionBusPresent();

// Without a session bus, the libraries that would start one (the toolkit's
// accessibility bridge, the audio layer, GLib) are told it is disabled, so
// they fail at once; the program's children inherit that. Nothing when a
// bus is present. Before the toolkit starts, on the main thread.
void RefuseBusAutolaunch();
