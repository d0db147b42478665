/*
 * Publishes the program's tray icon as a StatusNotifier item over the D-Bus session bus, with a
 * menu served through the dbusmenu interface, and tells callers whether such a host exists so they
 * can fall back to an XEmbed icon. StartStatusNotifier fetches the bus asynchronously; OnBus then
 * watches the watcher's name and signals, and the watcher callbacks ask whether a host is
 * registered, with SetHost recording the answer. ShowStatusNotifierItem exports the item and menu
 * objects and claims a bus name; once the name is settled, RegisterItem hands it to the watcher.
 * All state lives in file-scope globals driven from GIO callbacks, and g_generation tags each
 * asynchronous call so answers from a previous watcher are dropped. Refusal by the watcher, or
 * loss of the host while shown, reaches the caller through the lost handler.
 */
#include "platform/desktop/status_notifier.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstring>

#include "base/log.h"
#include "platform/desktop/session_bus.h"
#include "platform/desktop/messages.h"

namespace {

// kWatcherName serves both as the watcher's bus name and as its interface name in the calls and
// the signal subscription below.
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";

// Interface order matters: ExportObjects binds interfaces[0] to the item path and interfaces[1] to
// the menu path.
const char kIntrospection[] =
    "<node>"
    " <interface name='org.kde.StatusNotifierItem'>"
    "  <method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "  <method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "  <method name='SecondaryActivate'><arg name='x' type='i' direction='in'/>"
    "   <arg name='y' type='i' direction='in'/></method>"
    "  <method name='Scroll'><arg name='delta' type='i' direction='in'/>"
    "   <arg name='orientation' type='s' direction='in'/></method>"
    "  <signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewToolTip'/>"
    "  <signal name='NewStatus'><arg name='status' type='s'/></signal>"
    "  <property name='Category' type='s' access='read'/>"
    "  <property name='Id' type='s' access='read'/>"
    "  <property name='Title' type='s' access='read'/>"
    "  <property name='Status' type='s' access='read'/>"
    "  <property name='WindowId' type='i' access='read'/>"
    "  <property name='IconThemePath' type='s' access='read'/>"
    "  <property name='IconName' type='s' access='read'/>"
    "  <property name='IconPixmap' type='a(iiay)' access='read'/>"
    "  <property name='OverlayIconName' type='s' access='read'/>"
    "  <property name='OverlayIconPixmap' type='a(iiay)' access='read'/>"
    "  <property name='AttentionIconName' type='s' access='read'/>"
    "  <property name='AttentionIconPixmap' type='a(iiay)' access='read'/>"
    "  <property name='AttentionMovieName' type='s' access='read'/>"
    "  <property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "  <property name='ItemIsMenu' type='b' access='read'/>"
    "  <property name='Menu' type='o' access='read'/>"
    " </interface>"
    " <interface name='com.canonical.dbusmenu'>"
    "  <method name='GetLayout'><arg type='i' name='parentId' direction='in'/>"
    "   <arg type='i' name='recursionDepth' direction='in'/><arg type='as' name='propertyNames' direction='in'/>"
    "   <arg type='u' name='revision' direction='out'/><arg type='(ia{sv}av)' name='layout' direction='out'/></method>"
    "  <method name='GetGroupProperties'><arg type='ai' name='ids' direction='in'/>"
    "   <arg type='as' name='propertyNames' direction='in'/>"
    "   <arg type='a(ia{sv})' name='properties' direction='out'/></method>"
    "  <method name='GetProperty'><arg type='i' name='id' direction='in'/><arg type='s' name='name' direction='in'/>"
    "   <arg type='v' name='value' direction='out'/></method>"
    "  <method name='Event'><arg type='i' name='id' direction='in'/><arg type='s' name='eventId' direction='in'/>"
    "   <arg type='v' name='data' direction='in'/><arg type='u' name='timestamp' direction='in'/></method>"
    "  <method name='EventGroup'><arg type='a(isvu)' name='events' direction='in'/>"
    "   <arg type='ai' name='idErrors' direction='out'/></method>"
    "  <method name='AboutToShow'><arg type='i' name='id' direction='in'/>"
    "   <arg type='b' name='needUpdate' direction='out'/></method>"
    "  <method name='AboutToShowGroup'><arg type='ai' name='ids' direction='in'/>"
    "   <arg type='ai' name='updatesNeeded' direction='out'/><arg type='ai' name='idErrors' direction='out'/></method>"
    "  <signal name='ItemsPropertiesUpdated'><arg type='a(ia{sv})' name='updatedProps'/>"
    "   <arg type='a(ias)' name='removedProps'/></signal>"
    "  <signal name='LayoutUpdated'><arg type='u' name='revision'/><arg type='i' name='parent'/></signal>"
    "  <signal name='ItemActivationRequested'><arg type='i' name='id'/><arg type='u' name='timestamp'/></signal>"
    "  <property name='Version' type='u' access='read'/>"
    "  <property name='TextDirection' type='s' access='read'/>"
    "  <property name='Status' type='s' access='read'/>"
    "  <property name='IconThemePath' type='as' access='read'/>"
    " </interface>"
    "</node>";

// Parsed once from kIntrospection and kept after StopStatusNotifier.
GDBusNodeInfo* g_node = nullptr;
// Cancels pending bus, watcher and registration calls on stop; their callbacks then see
// G_IO_ERROR_CANCELLED and return without touching state.
GCancellable* g_cancel = nullptr;
GDBusConnection* g_bus = nullptr;
// Name-watch and signal-subscription ids; 0 when not active.
guint g_watch = 0;
guint g_signals = 0;
bool g_started = false;
// True once the outcome is known (a host answer, no watcher, or no bus), so callers can stop
// waiting for it.
bool g_probed = false;
bool g_watcher = false;
bool g_host = false;
// Bumped whenever the watcher comes or goes, so a late answer from the one
// before is not taken for the current one's.
guint g_generation = 0;
// Called through Lost when a shown item can no longer be shown as a StatusNotifier item.
void (*g_lost)() = nullptr;

// Contents served to hosts; property getters read it at the moment they are asked.
StatusNotifierItemSpec g_spec;
bool g_shown = false;
// Set only by a successful RegisterStatusNotifierItem reply for the current generation.
bool g_registered = false;
// Id from g_bus_own_name_on_connection; 0 when no name is being owned.
guint g_owner = 0;
std::string g_service;  // the name the watcher is given
// Export ids of the item and menu objects; 0 when not exported.
guint g_item_object = 0;
guint g_menu_object = 0;
// Menu layout revision, returned by GetLayout and raised by EmitChanged so hosts can tell a newer
// layout.
guint32 g_revision = 1;

// Does nothing when no handler was set.
void Lost() {
  if (g_lost) g_lost();
}

// --- the menu ------------------------------------------------------------------

// Item ids: 0 is the root, entry i is i + 1.
bool KnownId(gint32 id) { return id >= 0 && static_cast<std::size_t>(id) <= g_spec.menu.size(); }

// True when the caller asked for no names, since an empty or missing list means every property;
// otherwise a linear search of the list.
bool Wanted(GVariant* names, const char* name) {
  if (!names || g_variant_n_children(names) == 0) return true;
  // The strings belong to the variant, so only the array itself is freed below.
  const gchar** list = g_variant_get_strv(names, nullptr);
  bool found = false;
  for (const gchar** n = list; *n && !found; ++n) found = std::strcmp(*n, name) == 0;
  g_free(list);
  return found;
}

// Builds the property dictionary of one item, keeping only the wanted names; the caller must pass
// a known id.
GVariant* ItemProperties(gint32 id, GVariant* names) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    if (Wanted(names, "children-display")) g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else {
    // Entries with command 0 are separators and carry no label.
    const StatusNotifierMenuEntry& e = g_spec.menu[static_cast<std::size_t>(id - 1)];
    if (e.command == 0) {
      if (Wanted(names, "type")) g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
    } else if (Wanted(names, "label")) {
      g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(DbusMenuLabel(e.label).c_str()));
    }
  }
  return g_variant_builder_end(&b);
}

// Returns (id, properties, children); only the root has children, and each child is built with one
// less depth.
GVariant* LayoutNode(gint32 id, gint32 depth, GVariant* names) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Depth 0 asks for no children. A negative depth never reaches 0 here, so it yields the whole
  // tree just as a positive one does.
  if (id == 0 && depth != 0) {
    for (std::size_t i = 0; i < g_spec.menu.size(); ++i) {
      g_variant_builder_add(&children, "v", LayoutNode(static_cast<gint32>(i + 1), depth - 1, names));
    }
  }
  return g_variant_new("(i@a{sv}@av)", id, ItemProperties(id, names), g_variant_builder_end(&children));
}

// A click on entry `id`; false for an id the menu does not have.
bool MenuEvent(gint32 id, const gchar* event) {
  if (!KnownId(id)) return false;
  if (id == 0 || std::strcmp(event, "clicked") != 0) return true;
  const int command = g_spec.menu[static_cast<std::size_t>(id - 1)].command;
  // A click on an entry with command 5 posts WM_COMMAND with wParam 5; separators post nothing.
  if (command != 0) PostMainMessage(WM_COMMAND, static_cast<WPARAM>(command), 0);
  return true;
}

void ReturnUnknownId(GDBusMethodInvocation* invocation, gint32 id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "No menu item %d", id);
}

// Answers every dbusmenu call; each branch replies exactly once on the invocation.
void OnMenuMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* args,
                  GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "GetLayout") == 0) {
    gint32 parent = 0, depth = 0;
    GVariant* names = nullptr;
    // "@as" hands back a new reference, which is dropped after the reply is built.
    g_variant_get(args, "(ii@as)", &parent, &depth, &names);
    // Unknown parents get an error rather than an empty layout.
    if (!KnownId(parent)) {
      ReturnUnknownId(invocation, parent);
    } else {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(u@(ia{sv}av))", g_revision, LayoutNode(parent, depth, names)));
    }
    g_variant_unref(names);
  } else if (std::strcmp(method, "GetGroupProperties") == 0) {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(args, "(@ai@as)", &ids, &names);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
    const gsize n = g_variant_n_children(ids);
    // No ids asks for every item.
    const gsize count = n == 0 ? g_spec.menu.size() + 1 : n;
    // With three entries and no ids asked for, ids 0 to 3 are reported: the root and each entry.
    for (gsize i = 0; i < count; ++i) {
      gint32 id = static_cast<gint32>(i);
      // Requested ids the menu does not have are left out of the reply without an error.
      if (n != 0) g_variant_get_child(ids, i, "i", &id);
      if (KnownId(id)) g_variant_builder_add(&b, "(i@a{sv})", id, ItemProperties(id, names));
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&b)));
    g_variant_unref(ids);
    g_variant_unref(names);
  } else if (std::strcmp(method, "GetProperty") == 0) {
    gint32 id = 0;
    const gchar* name = nullptr;
    // "&s" borrows the string from args, so name is valid only while args is.
    g_variant_get(args, "(i&s)", &id, &name);
    GVariant* value = nullptr;
    if (KnownId(id)) {
      // Null names take every property, so any one can be looked up.
      GVariant* props = ItemProperties(id, nullptr);
      value = g_variant_lookup_value(props, name, nullptr);
      // The dictionary comes back floating; sinking and then unreffing frees it, while the
      // looked-up value keeps its own reference.
      g_variant_unref(g_variant_ref_sink(props));
    }
    // Value is null for an unknown id or a property the item lacks, such as a label on a
    // separator.
    if (value) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "No property %s on menu item %d", name, id);
    }
  } else if (std::strcmp(method, "Event") == 0) {
    gint32 id = 0;
    const gchar* event = nullptr;
    // The null targets skip the event data and the timestamp.
    g_variant_get(args, "(i&svu)", &id, &event, nullptr, nullptr);
    if (MenuEvent(id, event)) {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      ReturnUnknownId(invocation, id);
    }
  } else if (std::strcmp(method, "EventGroup") == 0) {
    GVariantIter* events = nullptr;
    g_variant_get(args, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const gchar* event = nullptr;
    // Each event is handled on its own; the ids that failed are returned, and the others still
    // run.
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
      if (!MenuEvent(id, event)) g_variant_builder_add(&errors, "i", id);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
  } else if (std::strcmp(method, "AboutToShow") == 0) {
    // The menu is fixed while it is shown.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (std::strcmp(method, "AboutToShowGroup") == 0) {
    GVariant* ids = nullptr;
    g_variant_get(args, "(@ai)", &ids);
    GVariantBuilder unknown;
    g_variant_builder_init(&unknown, G_VARIANT_TYPE("ai"));
    for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
      gint32 id = 0;
      g_variant_get_child(ids, i, "i", &id);
      if (!KnownId(id)) g_variant_builder_add(&unknown, "i", id);
    }
    g_variant_unref(ids);
    // No item ever needs an update, so the first array is always empty; the second lists unknown
    // ids.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                    g_variant_builder_end(&unknown)));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No method %s", method);
  }
}

// Fixed menu-wide properties; any other name yields no value.
GVariant* OnMenuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                         gpointer) {
  if (std::strcmp(name, "Version") == 0) return g_variant_new_uint32(3);
  if (std::strcmp(name, "TextDirection") == 0) return g_variant_new_string("ltr");
  if (std::strcmp(name, "Status") == 0) return g_variant_new_string("normal");
  if (std::strcmp(name, "IconThemePath") == 0) return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

// --- the item ------------------------------------------------------------------

GVariant* Pixmaps(bool withIcons) {
  // Without icons the result is an empty array, used for the overlay, attention and tooltip
  // pixmaps.
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  if (withIcons) {
    for (const StatusNotifierPixmap& p : g_spec.icons) {
      // A 22 by 22 icon needs 22 * 22 * 4 = 1936 bytes of ARGB data.
      const std::size_t bytes = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4;
      // An icon with a non-positive size or a data length that does not match is skipped, not
      // sent.
      if (p.width <= 0 || p.height <= 0 || p.argb.size() != bytes) continue;
      g_variant_builder_add(&b, "(ii@ay)", p.width, p.height,
                            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), bytes, 1));
    }
  }
  return g_variant_builder_end(&b);
}

// Every item method gets an empty reply; only Activate does anything.
void OnItemMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                  GDBusMethodInvocation* invocation, gpointer) {
  // A click on the icon brings the window back as the XEmbed icon's does.
  if (std::strcmp(method, "Activate") == 0) {
    PostMainMessage(MSG_TRAY_NOTIFY, 1, static_cast<LPARAM>(WM_LBUTTONDBLCLK));
  }
  // ContextMenu is asked only by hosts that cannot read Menu; the others
  // have nothing of ours to do.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Answers item property reads from the current g_spec; unknown names yield no value.
GVariant* OnItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                         gpointer) {
  if (std::strcmp(name, "Category") == 0) return g_variant_new_string("ApplicationStatus");
  if (std::strcmp(name, "Id") == 0) return g_variant_new_string(g_spec.id.c_str());
  if (std::strcmp(name, "Title") == 0) return g_variant_new_string(g_spec.title.c_str());
  if (std::strcmp(name, "Status") == 0) return g_variant_new_string("Active");
  if (std::strcmp(name, "WindowId") == 0) return g_variant_new_int32(0);
  if (std::strcmp(name, "IconPixmap") == 0) return Pixmaps(true);
  if (std::strcmp(name, "OverlayIconPixmap") == 0 || std::strcmp(name, "AttentionIconPixmap") == 0) {
    return Pixmaps(false);
  }
  if (std::strcmp(name, "IconName") == 0) return g_variant_new_string(g_spec.iconName.c_str());
  if (std::strcmp(name, "IconThemePath") == 0 ||
      std::strcmp(name, "OverlayIconName") == 0 || std::strcmp(name, "AttentionIconName") == 0 ||
      std::strcmp(name, "AttentionMovieName") == 0) {
    return g_variant_new_string("");
  }
  if (std::strcmp(name, "ToolTip") == 0) {
    // The tooltip carries the title as its title text, with an empty icon name, no pixmaps and an
    // empty body.
    return g_variant_new("(s@a(iiay)ss)", "", Pixmaps(false), g_spec.title.c_str(), "");
  }
  if (std::strcmp(name, "ItemIsMenu") == 0) return g_variant_new_boolean(FALSE);
  // Points hosts to the menu object exported at kMenuPath.
  if (std::strcmp(name, "Menu") == 0) return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

// Method and property handlers only; neither interface has writable properties.
const GDBusInterfaceVTable kItemVTable = {&OnItemMethod, &OnItemProperty, nullptr, {nullptr}};
const GDBusInterfaceVTable kMenuVTable = {&OnMenuMethod, &OnMenuProperty, nullptr, {nullptr}};

// Order of checks: a cancelled call returns first, before any state is read; then stale answers;
// then refusal or success.
void OnRegistered(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) g_variant_unref(reply);
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;
  }
  // An answer from an earlier watcher, or for an item removed since, changes nothing.
  if (GPOINTER_TO_UINT(data) != g_generation || !g_shown) {
    if (error) g_error_free(error);
    return;
  }
  // A refusal is passed on through Lost so the caller can fall back.
  if (error) {
    LogLine("TRAY", std::string("The StatusNotifier watcher refused the icon: ") + error->message);
    g_error_free(error);
    g_registered = false;
    Lost();
    return;
  }
  g_registered = true;
  LogLine("TRAY", "The tray icon is registered as " + g_service);
}

// Runs from both the name callbacks and the watcher appearing; it goes ahead only once both a
// watcher and our service name are there. The reply is tagged with the current generation.
void RegisterItem() {
  if (!g_bus || !g_watcher || !g_shown || g_service.empty()) return;
  g_dbus_connection_call(g_bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", g_service.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, g_cancel,
                         &OnRegistered, GUINT_TO_POINTER(g_generation));
}

// The well-known name is ours, so the watcher is given that name.
void OnItemNameAcquired(GDBusConnection*, const gchar* name, gpointer) {
  g_service = name;
  RegisterItem();
}

// Only the first outcome counts: once g_service holds a name, a later loss is not acted on.
void OnItemNameLost(GDBusConnection* connection, const gchar*, gpointer) {
  // Not ours (or the bus is gone): the unique name serves as well.
  if (!connection || !g_shown || !g_service.empty()) return;
  g_service = g_dbus_connection_get_unique_name(connection);
  RegisterItem();
}

// Returns early when the item object is already exported. Export failures are logged and leave
// that id at 0.
void ExportObjects() {
  if (g_item_object) return;
  GError* error = nullptr;
  g_item_object = g_dbus_connection_register_object(g_bus, kItemPath, g_node->interfaces[0], &kItemVTable, nullptr,
                                                    nullptr, &error);
  if (error) {
    LogLine("TRAY", std::string("StatusNotifier item: ") + error->message);
    g_clear_error(&error);
  }
  g_menu_object = g_dbus_connection_register_object(g_bus, kMenuPath, g_node->interfaces[1], &kMenuVTable, nullptr,
                                                    nullptr, &error);
  if (error) {
    LogLine("TRAY", std::string("StatusNotifier menu: ") + error->message);
    g_clear_error(&error);
  }
}

// Needs the bus still held, which is why StopStatusNotifier removes the item before dropping it.
void UnexportObjects() {
  if (!g_bus) return;
  if (g_item_object) g_dbus_connection_unregister_object(g_bus, g_item_object);
  if (g_menu_object) g_dbus_connection_unregister_object(g_bus, g_menu_object);
  g_item_object = g_menu_object = 0;
}

// Tells hosts to re-read title, icon and tooltip, and the menu from its root; the revision goes
// from 1 to 2 on the first update.
void EmitChanged() {
  for (const char* signal : {"NewTitle", "NewIcon", "NewToolTip"}) {
    g_dbus_connection_emit_signal(g_bus, nullptr, kItemPath, "org.kde.StatusNotifierItem", signal, nullptr, nullptr);
  }
  g_dbus_connection_emit_signal(g_bus, nullptr, kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated",
                                g_variant_new("(ui)", ++g_revision, 0), nullptr);
}

// --- the watcher ---------------------------------------------------------------

void SetHost(bool host) {
  // Records the host state and marks the probe done.
  const bool was = g_host;
  const bool first = !g_probed;
  g_host = host;
  g_probed = true;
  // Logs on the first answer and on each change, not on repeats.
  if (first || was != host) {
    LogLine("TRAY", host ? "A StatusNotifier host is there: the tray icon goes to it"
                         : "No StatusNotifier host: the tray icon is an XEmbed one where a tray is");
  }
  // Lost fires only when a host goes away while the item is shown.
  if (was && !host && g_shown) Lost();
}

// Reads the host answer for the watcher that was current when asked.
void OnHostAnswer(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;
  }
  if (GPOINTER_TO_UINT(data) != g_generation) {
    if (error) g_error_free(error);
    if (reply) g_variant_unref(reply);
    return;
  }
  bool host = false;
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // A reply that is not a boolean counts as no host.
    host = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  // A failed call is logged and treated as no host.
  if (error) {
    LogLine("TRAY", std::string("The StatusNotifier watcher did not say whether a host is there: ") + error->message);
    g_error_free(error);
  }
  SetHost(host);
}

// Reads the watcher's IsStatusNotifierHostRegistered property through
// org.freedesktop.DBus.Properties.Get, tagged with the current generation.
void AskForHost() {
  g_dbus_connection_call(g_bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, g_cancel, &OnHostAnswer, GUINT_TO_POINTER(g_generation));
}

// Each host coming or going makes us ask again rather than trust the signal alone.
void OnWatcherSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*,
                     gpointer) {
  if (std::strcmp(signal, "StatusNotifierHostRegistered") == 0 ||
      std::strcmp(signal, "StatusNotifierHostUnregistered") == 0) {
    AskForHost();
  }
}

// Bumping the generation drops answers still pending from the previous watcher; registration is
// reset because the new one holds none of our items.
void OnWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer) {
  ++g_generation;
  g_watcher = true;
  g_registered = false;
  AskForHost();
  // A watcher that starts again (a panel restarted) knows no items yet.
  RegisterItem();
}

// Treated as losing the host, so a shown item is reported lost.
void OnWatcherVanished(GDBusConnection*, const gchar*, gpointer) {
  ++g_generation;
  const bool first = !g_probed;
  g_watcher = false;
  g_registered = false;
  if (first) LogLine("TRAY", "No StatusNotifier watcher: the tray icon is an XEmbed one where a tray is");
  SetHost(false);
}

// Completes g_bus_get; the connection reference is kept in g_bus until StopStatusNotifier clears
// it.
void OnBus(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      LogLine("TRAY", std::string("No session bus, the tray icon is an XEmbed one where a tray is: ") + error->message);
      // A real failure ends the probe so callers fall back; a cancellation during stop changes
      // nothing.
      g_probed = true;
    }
    g_error_free(error);
    return;
  }
  g_bus = bus;
  // Receives only signals sent by the watcher's name at its path.
  g_signals = g_dbus_connection_signal_subscribe(bus, kWatcherName, kWatcherName, nullptr, kWatcherPath, nullptr,
                                                 G_DBUS_SIGNAL_FLAGS_NONE, &OnWatcherSignal, nullptr, nullptr);
  // GIO calls one of the two handlers soon after, so the probe ends either way.
  g_watch = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, &OnWatcherAppeared,
                                           &OnWatcherVanished, nullptr, nullptr);
}

}  // namespace

// Turns a menu label using & as its mnemonic mark into the dbusmenu form using _: "Save &As"
// becomes "Save _As", "R&&D" becomes "R&D", and "a_b" becomes "a__b" so the underscore stays
// literal.
std::string DbusMenuLabel(const std::string& label) {
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    if (c == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') {
        out += '&';
        ++i;
      } else if (i + 1 < label.size()) {
        out += '_';
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

// Runs once until StopStatusNotifier. Without a session bus the probe ends at once, with no host.
void StartStatusNotifier() {
  if (g_started) return;
  g_started = true;
  if (!SessionBusPresent()) {
    LogLine("TRAY", "No session bus, the tray icon is an XEmbed one where a tray is");
    g_probed = true;
    return;
  }
  if (!g_node) g_node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  g_cancel = g_cancellable_new();
  g_bus_get(G_BUS_TYPE_SESSION, g_cancel, &OnBus, nullptr);
}

// Order matters: the item is removed while the bus is still held, pending calls are cancelled
// before their targets are cleared, and the generation is bumped last so anything still arriving
// counts as stale.
void StopStatusNotifier() {
  if (!g_started) return;
  RemoveStatusNotifierItem();
  g_cancellable_cancel(g_cancel);
  g_clear_object(&g_cancel);
  if (g_watch) g_bus_unwatch_name(g_watch);
  if (g_bus && g_signals) g_dbus_connection_signal_unsubscribe(g_bus, g_signals);
  g_watch = g_signals = 0;
  g_clear_object(&g_bus);
  ++g_generation;
  g_started = g_probed = g_watcher = g_host = false;
}

bool StatusNotifierHostPresent() { return g_bus && g_watcher && g_host; }
bool StatusNotifierProbed() { return g_probed; }

// Returns false when no host is known, so the caller can use another icon. A second call only
// swaps the contents and signals hosts to re-read them.
bool ShowStatusNotifierItem(const StatusNotifierItemSpec& spec) {
  if (!StatusNotifierHostPresent()) return false;
  g_spec = spec;
  if (g_shown) {
    EmitChanged();
    return true;
  }
  g_shown = true;
  ExportObjects();
  // For process 4242 the name ends in "-4242-1".
  const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  // With no queueing, a name held by someone else brings OnItemNameLost at once, which falls back
  // to the unique name.
  g_owner = g_bus_own_name_on_connection(g_bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, &OnItemNameAcquired,
                                         &OnItemNameLost, nullptr, nullptr);
  return true;
}

// Releasing the name makes the watcher drop the item; the objects go next.
void RemoveStatusNotifierItem() {
  if (!g_shown) return;
  // The watcher forgets an item whose name leaves the bus.
  if (g_owner) g_bus_unown_name(g_owner);
  g_owner = 0;
  UnexportObjects();
  g_service.clear();
  // With g_shown false, a registration answer still on its way is ignored.
  g_shown = g_registered = false;
}

bool StatusNotifierItemRegistered() { return g_registered; }

// Takes one handler; a new call replaces the last, and null turns notification off.
void SetStatusNotifierLostHandler(void (*handler)()) { g_lost = handler; }
