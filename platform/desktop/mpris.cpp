/*
 * Publishes the player on the session bus through the two MPRIS interfaces and forwards what
 * clients ask back to the program's handlers. StartMprisPlayer keeps the identity and handlers and
 * asks for the bus name; OnBus registers both objects once a connection comes, and if the name is
 * taken an idle callback owns a per-process name instead. Property reads answer from the snapshot
 * last given to PublishMprisProperties, which also signals only the properties that differ from
 * the previous one; Position alone is read live from a handler. While the published status is
 * "Playing", a one-second timer calls the refresh handler, and StopMprisPlayer removes everything
 * and clears handlers and snapshot.
 */
#include "platform/desktop/mpris.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "base/log.h"
#include "platform/desktop/session_bus.h"

namespace {

// The plain name asked for first; a further instance falls back to InstanceName().
constexpr char kBusName[] = "org.mpris.MediaPlayer2.tallowbrine";
constexpr char kObjectPath[] = "/org/mpris/MediaPlayer2";
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";

// OnBus registers interfaces[0] and interfaces[1] of the parsed node, so the root interface must
// stay first and the player interface second. The four readwrite properties are exactly the ones
// OnSetProperty accepts.
const char kIntrospection[] =
    "<node>"
    " <interface name='org.mpris.MediaPlayer2'>"
    "  <method name='Raise'/><method name='Quit'/>"
    "  <property name='CanQuit' type='b' access='read'/>"
    "  <property name='CanRaise' type='b' access='read'/>"
    "  <property name='HasTrackList' type='b' access='read'/>"
    "  <property name='Identity' type='s' access='read'/>"
    "  <property name='DesktopEntry' type='s' access='read'/>"
    "  <property name='SupportedUriSchemes' type='as' access='read'/>"
    "  <property name='SupportedMimeTypes' type='as' access='read'/>"
    " </interface>"
    " <interface name='org.mpris.MediaPlayer2.Player'>"
    "  <method name='Next'/><method name='Previous'/><method name='Pause'/><method name='PlayPause'/>"
    "  <method name='Stop'/><method name='Play'/>"
    "  <method name='Seek'><arg direction='in' name='Offset' type='x'/></method>"
    "  <method name='SetPosition'><arg direction='in' name='TrackId' type='o'/>"
    "   <arg direction='in' name='Position' type='x'/></method>"
    "  <method name='OpenUri'><arg direction='in' name='Uri' type='s'/></method>"
    "  <signal name='Seeked'><arg name='Position' type='x'/></signal>"
    "  <property name='PlaybackStatus' type='s' access='read'/>"
    "  <property name='LoopStatus' type='s' access='readwrite'/>"
    "  <property name='Rate' type='d' access='readwrite'/>"
    "  <property name='Shuffle' type='b' access='readwrite'/>"
    "  <property name='Metadata' type='a{sv}' access='read'/>"
    "  <property name='Volume' type='d' access='readwrite'/>"
    "  <property name='Position' type='x' access='read'/>"
    "  <property name='MinimumRate' type='d' access='read'/>"
    "  <property name='MaximumRate' type='d' access='read'/>"
    "  <property name='CanGoNext' type='b' access='read'/>"
    "  <property name='CanGoPrevious' type='b' access='read'/>"
    "  <property name='CanPlay' type='b' access='read'/>"
    "  <property name='CanPause' type='b' access='read'/>"
    "  <property name='CanSeek' type='b' access='read'/>"
    "  <property name='CanControl' type='b' access='read'/>"
    " </interface>"
    "</node>";

// Parsed once on the first start and kept across stop and start.
GDBusNodeInfo* g_node = nullptr;
// Ownership id; nonzero means started, and most functions below do nothing while it is 0.
// OnRenameIdle replaces it with the id of the instance name.
guint g_owner = 0;
// Registration ids of the two objects on g_connection; 0 when not registered.
guint g_objects[2] = {0, 0};
// Held with a reference from the first OnBus until StopMprisPlayer; null means nothing can be
// emitted yet.
GDBusConnection* g_connection = nullptr;
// True only between OnNameAcquired and OnNameLost or a stop.
bool g_owned = false;
MprisIdentity g_identity;
MprisHandlers g_handlers;
// The last published snapshot: property reads and the change diff both use it.
MprisProperties g_props;
guint g_refresh_idle = 0;
guint g_rename_idle = 0;
// Once on the instance name, losing a name again is only logged, not retried.
bool g_on_instance_name = false;
guint g_playing_timer = 0;

GVariant* Strings(const std::vector<std::string>& list) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
  for (const std::string& s : list) g_variant_builder_add(&b, "s", s.c_str());
  return g_variant_builder_end(&b);
}

// Texts reach the bus as valid UTF-8 whatever a tag held, or GLib refuses
// the whole reply.
GVariant* Text(const std::string& s) {
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return g_variant_new_string(s.c_str());
  gchar* valid = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  GVariant* v = g_variant_new_string(valid);
  g_free(valid);
  return v;
}

// mpris:trackid is always written, falling back to kMprisNoTrack when trackId is not a valid
// object path; the other keys are left out when empty, and mpris:length when negative.
GVariant* Metadata(const MprisMetadata& m) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  const char* track = g_variant_is_object_path(m.trackId.c_str()) ? m.trackId.c_str() : kMprisNoTrack;
  g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(track));
  if (!m.title.empty()) g_variant_builder_add(&b, "{sv}", "xesam:title", Text(m.title));
  if (!m.artists.empty()) {
    GVariantBuilder artists;
    g_variant_builder_init(&artists, G_VARIANT_TYPE("as"));
    // The builder takes the floating value Text returns, so nothing is freed here.
    for (const std::string& a : m.artists) g_variant_builder_add_value(&artists, Text(a));
    g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_builder_end(&artists));
  }
  if (!m.album.empty()) g_variant_builder_add(&b, "{sv}", "xesam:album", Text(m.album));
  if (m.lengthUs >= 0) g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(m.lengthUs));
  if (!m.url.empty()) g_variant_builder_add(&b, "{sv}", "xesam:url", Text(m.url));
  return g_variant_builder_end(&b);
}

// A property of the player interface as it was last published; null for a
// name that is none of them.
GVariant* PlayerProperty(const char* name) {
  // Position is not taken from the snapshot: it is asked of the position handler on each read, and
  // is 0 without one.
  const MprisProperties& p = g_props;
  if (std::strcmp(name, "PlaybackStatus") == 0) return g_variant_new_string(p.playbackStatus.c_str());
  if (std::strcmp(name, "LoopStatus") == 0) return g_variant_new_string(p.loopStatus.c_str());
  if (std::strcmp(name, "Rate") == 0) return g_variant_new_double(p.rate);
  if (std::strcmp(name, "Shuffle") == 0) return g_variant_new_boolean(p.shuffle);
  if (std::strcmp(name, "Metadata") == 0) return Metadata(p.metadata);
  if (std::strcmp(name, "Volume") == 0) return g_variant_new_double(p.volume);
  if (std::strcmp(name, "Position") == 0) {
    return g_variant_new_int64(g_handlers.position ? g_handlers.position() : 0);
  }
  if (std::strcmp(name, "MinimumRate") == 0) return g_variant_new_double(p.minimumRate);
  if (std::strcmp(name, "MaximumRate") == 0) return g_variant_new_double(p.maximumRate);
  if (std::strcmp(name, "CanGoNext") == 0) return g_variant_new_boolean(p.canGoNext);
  if (std::strcmp(name, "CanGoPrevious") == 0) return g_variant_new_boolean(p.canGoPrevious);
  if (std::strcmp(name, "CanPlay") == 0) return g_variant_new_boolean(p.canPlay);
  if (std::strcmp(name, "CanPause") == 0) return g_variant_new_boolean(p.canPause);
  if (std::strcmp(name, "CanSeek") == 0) return g_variant_new_boolean(p.canSeek);
  // Always true, whatever was published.
  if (std::strcmp(name, "CanControl") == 0) return g_variant_new_boolean(TRUE);
  return nullptr;
}

GVariant* RootProperty(const char* name) {
  // CanQuit is false to match OnMethod, which answers Quit without acting.
  if (std::strcmp(name, "CanQuit") == 0 || std::strcmp(name, "HasTrackList") == 0) return g_variant_new_boolean(FALSE);
  // True only when a raise handler was given.
  if (std::strcmp(name, "CanRaise") == 0) return g_variant_new_boolean(g_handlers.raise != nullptr);
  if (std::strcmp(name, "Identity") == 0) return Text(g_identity.identity);
  if (std::strcmp(name, "DesktopEntry") == 0) return Text(g_identity.desktopEntry);
  if (std::strcmp(name, "SupportedUriSchemes") == 0) return Strings(g_identity.uriSchemes);
  if (std::strcmp(name, "SupportedMimeTypes") == 0) return Strings(g_identity.mimeTypes);
  return nullptr;
}

// Runs from the idle queue and frees the string OpenUri allocated for it.
gboolean RunOpen(gpointer data) {
  auto* uri = static_cast<std::string*>(data);
  if (g_handlers.openUri) g_handlers.openUri(*uri);
  delete uri;
  return G_SOURCE_REMOVE;
}

void OpenUri(const std::string& uri, GDBusMethodInvocation* invocation) {
  const MprisUriCheck check = g_handlers.checkUri ? g_handlers.checkUri(uri) : MprisUriCheck{};
  // Kept only if the refusal matches no case below.
  GDBusError code = G_DBUS_ERROR_INVALID_ARGS;
  switch (check.refusal) {
    case MprisUriRefusal::None:
      g_dbus_method_invocation_return_value(invocation, nullptr);
      // After the answer is on its way: the open may show a box with its own loop.
      g_idle_add(&RunOpen, new std::string(uri));
      return;
    case MprisUriRefusal::NotFound:
      code = G_DBUS_ERROR_FILE_NOT_FOUND;
      break;
    case MprisUriRefusal::UnsupportedScheme:
    case MprisUriRefusal::UnsupportedType:
      code = G_DBUS_ERROR_NOT_SUPPORTED;
      break;
    case MprisUriRefusal::Malformed:
      code = G_DBUS_ERROR_INVALID_ARGS;
      break;
  }
  // A check without a message gets a generic text.
  g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, code,
                                                check.message.empty() ? "Cannot open this URI" : check.message.c_str());
}

void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
              GDBusMethodInvocation* invocation, gpointer) {
  // The six parameterless actions share one path: the action handler, then an empty reply.
  static const struct {
    const char* name;
    MprisAction action;
  } kActions[] = {{"PlayPause", MprisAction::PlayPause}, {"Play", MprisAction::Play},
                  {"Pause", MprisAction::Pause},         {"Stop", MprisAction::Stop},
                  {"Next", MprisAction::Next},           {"Previous", MprisAction::Previous}};
  for (const auto& a : kActions) {
    if (std::strcmp(method, a.name) == 0) {
      if (g_handlers.action) g_handlers.action(a.action);
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
  }
  if (std::strcmp(method, "Seek") == 0) {
    gint64 offset = 0;
    // A relative offset in microseconds, as MPRIS defines it.
    g_variant_get(parameters, "(x)", &offset);
    if (g_handlers.seek) g_handlers.seek(offset);
  } else if (std::strcmp(method, "SetPosition") == 0) {
    const gchar* track = nullptr;
    gint64 position = 0;
    // The "&" forms borrow strings from parameters, valid only during this call.
    g_variant_get(parameters, "(&ox)", &track, &position);
    if (g_handlers.setPosition) g_handlers.setPosition(track ? track : "", position);
  } else if (std::strcmp(method, "OpenUri") == 0) {
    const gchar* uri = nullptr;
    g_variant_get(parameters, "(&s)", &uri);
    // OpenUri sends its own reply or error, so this returns before the shared empty reply.
    OpenUri(uri ? uri : "", invocation);
    return;
  } else if (std::strcmp(method, "Raise") == 0) {
    if (g_handlers.raise) g_handlers.raise();
  }
  // Quit: CanQuit says the player does not end on a client's word.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name,
                        GError** error, gpointer) {
  // Any interface other than the player's is answered as the root interface.
  GVariant* v = std::strcmp(interface, kPlayerInterface) == 0 ? PlayerProperty(name) : RootProperty(name);
  // A null value becomes GDBus's unknown-property error for the client.
  if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  return v;
}

gboolean OnSetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* value,
                       GError** error, gpointer) {
  // Any double is passed on; the handler judges its range.
  if (std::strcmp(name, "Volume") == 0) {
    const double volume = g_variant_get_double(value);
    if (g_handlers.setVolume) g_handlers.setVolume(volume);
    return TRUE;
  }
  if (std::strcmp(name, "Rate") == 0) {
    const double rate = g_variant_get_double(value);
    // NaN, infinities and negatives are refused; 0 is passed on.
    if (!std::isfinite(rate) || rate < 0) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "Rate is a positive number");
      return FALSE;
    }
    if (g_handlers.setRate) g_handlers.setRate(rate);
    return TRUE;
  }
  if (std::strcmp(name, "Shuffle") == 0) {
    if (g_handlers.setShuffle) g_handlers.setShuffle(g_variant_get_boolean(value));
    return TRUE;
  }
  if (std::strcmp(name, "LoopStatus") == 0) {
    const char* status = g_variant_get_string(value, nullptr);
    // Only the three MPRIS loop values reach the handler.
    if (std::strcmp(status, "None") != 0 && std::strcmp(status, "Track") != 0 && std::strcmp(status, "Playlist") != 0) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "LoopStatus is None, Track or Playlist");
      return FALSE;
    }
    if (g_handlers.setLoopStatus) g_handlers.setLoopStatus(status);
    return TRUE;
  }
  // Every other name is read-only in the introspection.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s cannot be set", name);
  return FALSE;
}

// One table serves both objects; OnGetProperty tells them apart by interface.
const GDBusInterfaceVTable kVTable = {&OnMethod, &OnGetProperty, &OnSetProperty, {nullptr}};

// Returning G_SOURCE_CONTINUE keeps the tick until SyncPlayingTimer removes it.
gboolean OnPlayingTick(gpointer) {
  if (g_handlers.refresh) g_handlers.refresh();
  return G_SOURCE_CONTINUE;
}

// The position moves only while playing; an idle player wakes for nothing.
void SyncPlayingTimer() {
  // Testing g_owner means a stopped player never keeps a timer, whatever the snapshot says.
  const bool playing = g_owner && g_props.playbackStatus == "Playing";
  if (playing && !g_playing_timer) {
    g_playing_timer = g_timeout_add_seconds(1, &OnPlayingTick, nullptr);
  } else if (!playing && g_playing_timer) {
    g_source_remove(g_playing_timer);
    g_playing_timer = 0;
  }
}

// A set g_connection means the objects are already registered, so the bus callback of the instance
// name, on the same connection, returns here.
void OnBus(GDBusConnection* connection, const gchar*, gpointer) {
  // An instance name comes on the connection the objects are on already.
  if (g_connection) return;
  g_connection = G_DBUS_CONNECTION(g_object_ref(connection));
  for (int i = 0; i < 2; ++i) {
    GError* error = nullptr;
    g_objects[i] = g_dbus_connection_register_object(connection, kObjectPath, g_node->interfaces[i], &kVTable, nullptr,
                                                     nullptr, &error);
    if (error) {
      LogLine("INIT", std::string("MPRIS: ") + error->message);
      g_error_free(error);
    }
  }
  // Clients can read the objects now, so the owner is asked to publish its state.
  RequestMprisRefresh();
}

void OnNameAcquired(GDBusConnection*, const gchar*, gpointer) { g_owned = true; }
void OnNameLost(GDBusConnection*, const gchar*, gpointer);

void OwnName(const std::string& name) {
  // With DO_NOT_QUEUE a taken name calls OnNameLost at once instead of waiting in the queue.
  g_owner = g_bus_own_name(G_BUS_TYPE_SESSION, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, &OnBus,
                           &OnNameAcquired, &OnNameLost, nullptr, nullptr);
}

// For process 4242 this is kBusName followed by ".instance4242".
std::string InstanceName() { return std::string(kBusName) + ".instance" + std::to_string(getpid()); }

// The objects stay registered on the connection; only the owned name changes.
gboolean OnRenameIdle(gpointer) {
  g_rename_idle = 0;
  // A stop may have come after the idle was scheduled.
  if (!g_owner) return G_SOURCE_REMOVE;
  g_bus_unown_name(g_owner);
  g_on_instance_name = true;
  OwnName(InstanceName());
  return G_SOURCE_REMOVE;
}

void OnNameLost(GDBusConnection* connection, const gchar*, gpointer) {
  g_owned = false;
  // A null connection means no bus connection could be made at all.
  if (!connection) {
    LogLine("INIT", "MPRIS: no session bus, the media keys come through X11 only");
  } else if (!g_on_instance_name && !g_rename_idle) {
    // Another instance holds the plain name: each further one takes a name
    // of its own, as the interface's naming rule asks (not from inside the
    // callback of the name it gives up).
    LogLine("INIT", "MPRIS: the player's name is taken; this instance is " + InstanceName());
    // Checking g_rename_idle keeps a second loss before the idle runs from scheduling another
    // rename.
    g_rename_idle = g_idle_add(&OnRenameIdle, nullptr);
  } else {
    LogLine("INIT", "MPRIS: no name of the player could be had on the session bus");
  }
}

// Clearing the id first lets the refresh handler request another refresh.
gboolean OnRefreshIdle(gpointer) {
  g_refresh_idle = 0;
  if (g_handlers.refresh) g_handlers.refresh();
  return G_SOURCE_REMOVE;
}

// Lists the names whose values differ between two snapshots. Position is never listed, being read
// live, and neither is CanControl, which is constant.
std::vector<const char*> ChangedMprisProperties(const MprisProperties& a, const MprisProperties& b) {
  std::vector<const char*> names;
  if (a.playbackStatus != b.playbackStatus) names.push_back("PlaybackStatus");
  if (a.loopStatus != b.loopStatus) names.push_back("LoopStatus");
  if (a.rate != b.rate) names.push_back("Rate");
  if (a.shuffle != b.shuffle) names.push_back("Shuffle");
  if (!(a.metadata == b.metadata)) names.push_back("Metadata");
  if (a.volume != b.volume) names.push_back("Volume");
  if (a.minimumRate != b.minimumRate) names.push_back("MinimumRate");
  if (a.maximumRate != b.maximumRate) names.push_back("MaximumRate");
  if (a.canGoNext != b.canGoNext) names.push_back("CanGoNext");
  if (a.canGoPrevious != b.canGoPrevious) names.push_back("CanGoPrevious");
  if (a.canPlay != b.canPlay) names.push_back("CanPlay");
  if (a.canPause != b.canPause) names.push_back("CanPause");
  if (a.canSeek != b.canSeek) names.push_back("CanSeek");
  return names;
}

}  // namespace

bool StartMprisPlayer(const MprisIdentity& identity, const MprisHandlers& handlers) {
  // A second start while started keeps the first handlers and identity.
  if (g_owner) return true;
  // Without a session bus nothing is owned and false is returned.
  if (!SessionBusPresent()) {
    LogLine("INIT", "MPRIS: no session bus, the media keys come through X11 only");
    return false;
  }
  g_identity = identity;
  g_handlers = handlers;
  if (!g_node) g_node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Reset so that losing the plain name again falls back to the instance name.
  g_on_instance_name = false;
  OwnName(kBusName);
  // Starts the tick at once if the snapshot already says Playing.
  SyncPlayingTimer();
  return true;
}

void StopMprisPlayer() {
  if (!g_owner) return;
  // g_owner goes to 0 before SyncPlayingTimer below, so that call removes the timer.
  g_bus_unown_name(g_owner);
  g_owner = 0;
  g_owned = false;
  if (g_connection) {
    // Objects are unregistered before the connection's reference is dropped.
    for (guint& id : g_objects) {
      if (id) g_dbus_connection_unregister_object(g_connection, id);
      id = 0;
    }
    g_object_unref(g_connection);
    g_connection = nullptr;
  }
  if (g_refresh_idle) g_source_remove(g_refresh_idle);
  g_refresh_idle = 0;
  if (g_rename_idle) g_source_remove(g_rename_idle);
  g_rename_idle = 0;
  SyncPlayingTimer();
  g_handlers = MprisHandlers{};
  // After a restart, the first publish is diffed against default values.
  g_props = MprisProperties{};
}

bool MprisNameOwned() { return g_owned; }

void PublishMprisProperties(const MprisProperties& properties) {
  // The diff must run before the snapshot is overwritten.
  const std::vector<const char*> changed = ChangedMprisProperties(g_props, properties);
  g_props = properties;
  // The timer follows the status even when nothing is signalled.
  SyncPlayingTimer();
  // No signal when nothing changed or before OnBus has given a connection; the snapshot is still
  // stored for later reads.
  if (changed.empty() || !g_connection) return;
  GVariantBuilder values;
  g_variant_builder_init(&values, G_VARIANT_TYPE("a{sv}"));
  // Values are read back from the new snapshot through PlayerProperty, so signal and later reads
  // agree.
  for (const char* name : changed) g_variant_builder_add(&values, "{sv}", name, PlayerProperty(name));
  // A null destination broadcasts; the null builder gives an empty list of invalidated names.
  g_dbus_connection_emit_signal(g_connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged", g_variant_new("(sa{sv}as)", kPlayerInterface, &values, nullptr),
                                nullptr);
}

// Tells clients of a jump in position, since Position is never in PropertiesChanged; nothing is
// sent before OnBus.
void EmitMprisSeeked(std::int64_t positionUs) {
  if (!g_connection) return;
  g_dbus_connection_emit_signal(g_connection, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                g_variant_new("(x)", static_cast<gint64>(positionUs)), nullptr);
}

// At most one refresh is pending at a time, and none is scheduled when stopped or without a
// refresh handler.
void RequestMprisRefresh() {
  if (!g_owner || g_refresh_idle || !g_handlers.refresh) return;
  g_refresh_idle = g_idle_add(&OnRefreshIdle, nullptr);
}
