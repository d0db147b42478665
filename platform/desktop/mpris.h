// The MPRIS player on the session bus: desktop media widgets, GNOME's and
// KDE's media keys and clients such as playerctl read and drive the player
// through it. This layer only carries values and calls: the player above
// publishes what stands and answers what is asked through the handlers.
// Everything runs on the default GLib main context, which the toolkit's loop
// turns on the user-interface thread; the bus itself is written by GIO's own
// thread, so nothing here waits for a client.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr char kMprisNoTrack[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

struct MprisMetadata {
  std::string trackId = kMprisNoTrack;  // an object path
  std::string title;
  std::vector<std::string> artists;
  std::string album;
  std::int64_t lengthUs = -1;  // left out when negative (unknown or live)
  std::string url;
  bool operator==(const MprisMetadata&) const = default;
};

// What the player's interface reports; Position is asked live instead.
struct MprisProperties {
  std::string playbackStatus = "Stopped";  // "Playing", "Paused" or "Stopped"
  std::string loopStatus = "None";         // "None", "Track" or "Playlist"
  bool shuffle = false;
  double rate = 1.0;
  double minimumRate = 1.0;
  double maximumRate = 1.0;
  double volume = 1.0;
  MprisMetadata metadata;
  bool canGoNext = false;
  bool canGoPrevious = false;
  bool canPlay = false;
  bool canPause = false;
  bool canSeek = false;
  bool operator==(const MprisProperties&) const = default;
};

enum class MprisAction { PlayPause, Play, Pause, Stop, Next, Previous };

// Why an OpenUri is refused; None: it is accepted and opened.
enum class MprisUriRefusal { None, UnsupportedScheme, NotFound, UnsupportedType, Malformed };
struct MprisUriCheck {
  MprisUriRefusal refusal = MprisUriRefusal::None;
  std::string message;  // for the D-Bus error
};

// The player's side. Any member may be null: the call is then answered and
// does nothing (a setter's value is kept as it was).
struct MprisHandlers {
  void (*action)(MprisAction action) = nullptr;
  void (*seek)(std::int64_t offsetUs) = nullptr;
  void (*setPosition)(const std::string& trackId, std::int64_t positionUs) = nullptr;
  std::int64_t (*position)() = nullptr;  // microseconds into the current item
  void (*setVolume)(double volume) = nullptr;
  // A finite rate >= 0; 0 asks for a pause, as the interface says.
  void (*setRate)(double rate) = nullptr;
  void (*setLoopStatus)(const std::string& status) = nullptr;  // one of the three names
  void (*setShuffle)(bool shuffle) = nullptr;
  // OpenUri: checked while the call waits, opened once it is answered (an
  // open may show a message box, whose loop must not hold the caller).
  MprisUriCheck (*checkUri)(const std::string& uri) = nullptr;
  void (*openUri)(const std::string& uri) = nullptr;
  void (*raise)() = nullptr;
  // Asked for a fresh publication: after RequestMprisRefresh, and every
  // second while the published status is "Playing" (the position moves and a
  // stream's title may change without a word to anyone).
  void (*refresh)() = nullptr;
};

// Identity, DesktopEntry (without ".desktop") and the lists of the root
// interface; they do not change while the player runs.
struct MprisIdentity {
  std::string identity;
  std::string desktopEntry;
  std::vector<std::string> uriSchemes;
  std::vector<std::string> mimeTypes;
};

// Owns "org.mpris.MediaPlayer2.tallowbrine" once the session bus answers,
// or, while another instance holds it, the same name with ".instance<pid>";
// false when there is no session bus (nothing else happens then).
bool StartMprisPlayer(const MprisIdentity& identity, const MprisHandlers& handlers);
void StopMprisPlayer();
// True once the name is ours (tests wait for it).
bool MprisNameOwned();

// Takes the player's values; each one that changed goes out in one
// PropertiesChanged. Nothing goes out before the bus connection exists.
void PublishMprisProperties(const MprisProperties& properties);
// Seeked, with the new position.
void EmitMprisSeeked(std::int64_t positionUs);
// Calls handlers.refresh once the current work of the loop is done; several
// requests before then make one call.
void RequestMprisRefresh();
