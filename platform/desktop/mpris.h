// A minimal MPRIS player on the session bus: GNOME and KDE take the media
// keys themselves and hand them only to players that offer this interface.
// PlayPause, Play, Pause, Stop, Previous and Next post their commands to the
// main window with lParam 0. Runs on the default GLib main context, which
// the toolkit's loop turns.
#pragma once

// Owns "org.mpris.MediaPlayer2.tallowbrine" once the session bus answers;
// false when there is no session bus (nothing else happens then).
bool StartMprisPlayer();
void StopMprisPlayer();
// True once the name is ours (tests wait for it).
bool MprisNameOwned();
