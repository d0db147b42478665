#include "platform/desktop/mpris.h"

#include <gio/gio.h>

#include <cstring>

#include "base/log.h"
#include "platform/desktop/messages.h"

namespace {

// The command ids of the hub (core/command_ids.h sits above this floor).
constexpr WPARAM kPlayPause = 201;
constexpr WPARAM kStop = 202;
constexpr WPARAM kPrevious = 203;
constexpr WPARAM kNext = 204;
constexpr WPARAM kPlay = 212;
constexpr WPARAM kPause = 213;

const char kIntrospection[] =
    "<node>"
    " <interface name='org.mpris.MediaPlayer2'>"
    "  <method name='Raise'/><method name='Quit'/>"
    "  <property name='CanQuit' type='b' access='read'/>"
    "  <property name='CanRaise' type='b' access='read'/>"
    "  <property name='HasTrackList' type='b' access='read'/>"
    "  <property name='Identity' type='s' access='read'/>"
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
    "  <property name='Rate' type='d' access='read'/>"
    "  <property name='Metadata' type='a{sv}' access='read'/>"
    "  <property name='Volume' type='d' access='read'/>"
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

GDBusNodeInfo* g_node = nullptr;
guint g_owner = 0;
guint g_objects[2] = {0, 0};
bool g_owned = false;

void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
              GDBusMethodInvocation* invocation, gpointer) {
  static const struct {
    const char* name;
    WPARAM command;
  } kMethods[] = {{"PlayPause", kPlayPause}, {"Play", kPlay},   {"Pause", kPause},
                  {"Stop", kStop},           {"Previous", kPrevious}, {"Next", kNext}};
  for (const auto& m : kMethods) {
    if (std::strcmp(method, m.name) == 0) PostMainMessage(0x0111 /* WM_COMMAND */, m.command, 0);
  }
  // Raise, Quit, Seek, SetPosition and OpenUri are accepted and do nothing:
  // CanRaise, CanQuit and CanSeek say so.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                        gpointer) {
  const char* const falseProps[] = {"CanQuit", "CanRaise", "HasTrackList", "CanSeek"};
  for (const char* p : falseProps) {
    if (std::strcmp(name, p) == 0) return g_variant_new_boolean(FALSE);
  }
  const char* const trueProps[] = {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanControl"};
  for (const char* p : trueProps) {
    if (std::strcmp(name, p) == 0) return g_variant_new_boolean(TRUE);
  }
  if (std::strcmp(name, "Identity") == 0) return g_variant_new_string("Tallowbrine");
  if (std::strcmp(name, "SupportedUriSchemes") == 0 || std::strcmp(name, "SupportedMimeTypes") == 0) {
    return g_variant_new_strv(nullptr, 0);
  }
  // The player's state stays with the hub; the bus only carries the keys.
  if (std::strcmp(name, "PlaybackStatus") == 0) return g_variant_new_string("Stopped");
  if (std::strcmp(name, "Rate") == 0 || std::strcmp(name, "MinimumRate") == 0 ||
      std::strcmp(name, "MaximumRate") == 0 || std::strcmp(name, "Volume") == 0) {
    return g_variant_new_double(1.0);
  }
  if (std::strcmp(name, "Position") == 0) return g_variant_new_int64(0);
  if (std::strcmp(name, "Metadata") == 0) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    return g_variant_builder_end(&b);
  }
  return nullptr;
}

const GDBusInterfaceVTable kVTable = {&OnMethod, &OnGetProperty, nullptr, {nullptr}};

void OnBus(GDBusConnection* connection, const gchar*, gpointer) {
  for (int i = 0; i < 2; ++i) {
    GError* error = nullptr;
    g_objects[i] = g_dbus_connection_register_object(connection, "/org/mpris/MediaPlayer2", g_node->interfaces[i],
                                                     &kVTable, nullptr, nullptr, &error);
    if (error) {
      LogLine("INIT", std::string("MPRIS: ") + error->message);
      g_error_free(error);
    }
  }
}

void OnNameAcquired(GDBusConnection*, const gchar*, gpointer) { g_owned = true; }
void OnNameLost(GDBusConnection* connection, const gchar*, gpointer) {
  if (!connection) LogLine("INIT", "MPRIS: no session bus, the media keys come through X11 only");
  g_owned = false;
}

}  // namespace

bool StartMprisPlayer() {
  if (g_owner) return true;
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    if (error) g_error_free(error);
    LogLine("INIT", "MPRIS: no session bus, the media keys come through X11 only");
    return false;
  }
  g_free(address);
  if (!g_node) g_node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  g_owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.mpris.MediaPlayer2.tallowbrine", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                           &OnBus, &OnNameAcquired, &OnNameLost, nullptr, nullptr);
  return true;
}

void StopMprisPlayer() {
  if (!g_owner) return;
  g_bus_unown_name(g_owner);
  g_owner = 0;
  g_owned = false;
}

bool MprisNameOwned() { return g_owned; }
