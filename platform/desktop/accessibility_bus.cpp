#include "platform/desktop/accessibility_bus.h"

#include <gio/gio.h>

#include <string>

bool NameChangesAreListenedTo() {
  static GDBusConnection* a11y = nullptr;
  GError* error = nullptr;
  if (!a11y) {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
      g_clear_error(&error);
      return false;
    }
    GVariant* address = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                     "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                     G_DBUS_CALL_FLAGS_NONE, 200, nullptr, &error);
    g_object_unref(session);
    if (!address) {
      g_clear_error(&error);
      return false;
    }
    const gchar* text = nullptr;
    g_variant_get(address, "(&s)", &text);
    a11y = g_dbus_connection_new_for_address_sync(
        text, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_variant_unref(address);
    if (!a11y) {
      g_clear_error(&error);
      return false;
    }
  }
  GVariant* reply = g_dbus_connection_call_sync(a11y, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                                "org.a11y.atspi.Registry", "GetRegisteredEvents", nullptr,
                                                G_VARIANT_TYPE("(a(ss))"), G_DBUS_CALL_FLAGS_NONE, 200, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    g_object_unref(a11y);
    a11y = nullptr;
    return false;
  }
  bool listened = false;
  GVariantIter* events = nullptr;
  g_variant_get(reply, "(a(ss))", &events);
  const gchar* listener = nullptr;
  const gchar* event = nullptr;
  while (!listened && g_variant_iter_next(events, "(&s&s)", &listener, &event)) {
    const std::string name = event;
    listened = name == "Object:PropertyChange:AccessibleName" || name == "Object:PropertyChange:" || name == "Object::";
  }
  g_variant_iter_free(events);
  g_variant_unref(reply);
  return listened;
}
