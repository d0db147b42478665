#include "platform/desktop/accessibility_bus.h"

#include <gio/gio.h>

#include <string>

// Every step is asynchronous: the answer is wanted at each track change, on
// the user-interface thread, which must not wait on the bus for it. The
// registry announces each listener that comes or goes, and the answer is
// asked again then.
namespace {

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRegistryPath = "/org/a11y/atspi/registry";
constexpr int kCallTimeoutMs = 5000;

bool g_watching = false;
bool g_listened = false;
GDBusConnection* g_a11y = nullptr;

void StopWatching() {
  if (g_a11y) g_object_unref(g_a11y);
  g_a11y = nullptr;
  g_watching = false;
  g_listened = false;
}

bool ListensForNames(GVariant* reply) {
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
  return listened;
}

void OnEvents(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    g_clear_error(&error);
    return;
  }
  if (G_DBUS_CONNECTION(source) == g_a11y) g_listened = ListensForNames(reply);
  g_variant_unref(reply);
}

void AskEvents() {
  if (!g_a11y) return;
  g_dbus_connection_call(g_a11y, kRegistry, kRegistryPath, kRegistry, "GetRegisteredEvents", nullptr,
                         G_VARIANT_TYPE("(a(ss))"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &OnEvents,
                         nullptr);
}

void OnListenersChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                        gpointer) {
  AskEvents();
}

void OnClosed(GDBusConnection* connection, gboolean, GError*, gpointer) {
  if (connection == g_a11y) StopWatching();  // the next question connects again
}

void OnConnected(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GDBusConnection* a11y = g_dbus_connection_new_for_address_finish(result, &error);
  if (!a11y) {
    g_clear_error(&error);
    StopWatching();
    return;
  }
  g_a11y = a11y;
  g_signal_connect(a11y, "closed", G_CALLBACK(&OnClosed), nullptr);
  // EventListenerRegistered and EventListenerDeregistered.
  g_dbus_connection_signal_subscribe(a11y, kRegistry, kRegistry, nullptr, kRegistryPath, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, &OnListenersChanged, nullptr, nullptr);
  AskEvents();
}

void OnAddress(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* address = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  g_object_unref(source);
  if (!address) {
    g_clear_error(&error);
    StopWatching();
    return;
  }
  const gchar* text = nullptr;
  g_variant_get(address, "(&s)", &text);
  g_dbus_connection_new_for_address(text,
                                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, nullptr, &OnConnected, nullptr);
  g_variant_unref(address);
}

void OnSession(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_finish(result, &error);
  if (!session) {
    g_clear_error(&error);
    StopWatching();
    return;
  }
  g_dbus_connection_call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                         G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &OnAddress,
                         nullptr);
}

}  // namespace

void WatchAccessibilityBus() {
  if (g_watching) return;
  g_watching = true;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &OnSession, nullptr);
}

bool NameChangesAreListenedTo() {
  WatchAccessibilityBus();
  return g_listened;
}
