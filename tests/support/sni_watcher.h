// A StatusNotifier watcher of the tests' own on a private bus: it owns
// org.kde.StatusNotifierWatcher, keeps the items that register, says whether
// a host is registered, and can refuse items or leave the bus. It and the
// calls below run on the default GLib main context, which Turn() iterates.
#pragma once

#include <gio/gio.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/wait.h"

namespace testsni {

// Iterates the default main context until `done` holds.
inline bool Turn(const std::function<bool()>& done) {
  return testenv::WaitUntil([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return done();
  });
}

inline GDBusConnection* Connect(const char* address) {
  return g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// A method call whose answer comes while the context turns (the callee may
// live on this very context). The reply, or null with `error` set.
inline GVariant* Call(GDBusConnection* c, const std::string& dest, const char* path, const char* iface,
                      const char* method, GVariant* args, std::string* error = nullptr) {
  struct Reply {
    bool done = false;
    GVariant* value = nullptr;
    std::string error;
  } reply;
  g_dbus_connection_call(
      c, dest.c_str(), path, iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Reply*>(data);
        GError* e = nullptr;
        r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e);
        if (e) {
          r->error = e->message;
          g_error_free(e);
        }
        r->done = true;
      },
      &reply);
  Turn([&] { return reply.done; });
  if (error) *error = reply.error;
  return reply.value;
}

// A property of `iface` at dest/path, unboxed; null when it could not be read.
inline GVariant* GetProperty(GDBusConnection* c, const std::string& dest, const char* path, const char* iface,
                             const char* name) {
  GVariant* reply = Call(c, dest, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, name));
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

class Watcher {
 public:
  Watcher(const char* address, bool host) : host_(host) {
    bus_ = Connect(address);
    static const char kXml[] =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        " <method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
        " <method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>"
        " <property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
        " <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
        " <property name='ProtocolVersion' type='i' access='read'/>"
        " <signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
        " <signal name='StatusNotifierHostRegistered'/><signal name='StatusNotifierHostUnregistered'/>"
        "</interface></node>";
    node_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable kVTable = {&OnMethod, &OnProperty, nullptr, {nullptr}};
    if (bus_) {
      object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node_->interfaces[0], &kVTable, this,
                                                  nullptr, nullptr);
    }
    Appear();
  }
  ~Watcher() {
    Vanish();
    if (bus_ && object_) g_dbus_connection_unregister_object(bus_, object_);
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_dbus_node_info_unref(node_);
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  bool Connected() const { return bus_ != nullptr; }
  GDBusConnection* Bus() const { return bus_; }
  bool Owned() const { return owned_; }

  // Takes the name (again); Turn until Owned().
  void Appear() {
    if (!bus_ || owner_) return;
    owner_ = g_bus_own_name_on_connection(
        bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<Watcher*>(self)->owned_ = true; },
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<Watcher*>(self)->owned_ = false; }, this,
        nullptr);
  }
  // Leaves the bus as a panel that quits does; its items are forgotten.
  void Vanish() {
    if (owner_) g_bus_unown_name(owner_);
    owner_ = 0;
    owned_ = false;
    items.clear();
  }
  void SetHost(bool host) {
    host_ = host;
    g_dbus_connection_emit_signal(bus_, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  host ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr,
                                  nullptr);
  }

  // What the program did, as this watcher saw it.
  std::vector<std::string> items;  // registered services
  int hostQueries = 0;             // reads of IsStatusNotifierHostRegistered
  bool refuse = false;             // answer RegisterStatusNotifierItem with an error

 private:
  static void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* args,
                       GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    if (std::strcmp(method, "RegisterStatusNotifierItem") == 0 && self->refuse) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "refused by the test");
      return;
    }
    if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* service = nullptr;
      g_variant_get(args, "(&s)", &service);
      self->items.emplace_back(service);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                              gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) {
      ++self->hostQueries;
      return g_variant_new_boolean(self->host_);
    }
    if (std::strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    std::vector<const char*> list;
    for (const std::string& s : self->items) list.push_back(s.c_str());
    return g_variant_new_strv(list.data(), static_cast<gssize>(list.size()));
  }

  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint object_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
  bool host_ = false;
};

// The menu's entries under the root, as "label" or "-" for a separator,
// with their ids beside them.
struct MenuEntry {
  int id = 0;
  std::string text;
};
inline std::vector<MenuEntry> MenuLayout(GDBusConnection* c, const std::string& service, const char* path,
                                         std::string* error = nullptr) {
  std::vector<MenuEntry> out;
  const gchar* none[] = {nullptr};
  GVariant* reply = Call(c, service, path, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, -1, none),
                         error);
  if (!reply) return out;
  guint32 revision = 0;
  GVariant* root = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry e;
    GVariant* props = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &e.id, &props, nullptr);
    const gchar* s = nullptr;
    if (g_variant_lookup(props, "type", "&s", &s) && std::strcmp(s, "separator") == 0) {
      e.text = "-";
    } else if (g_variant_lookup(props, "label", "&s", &s)) {
      e.text = s;
    }
    out.push_back(e);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return out;
}

}  // namespace testsni
