#include "platform/desktop/accessibility_bus.h"

#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/desktop/session_bus.h"

namespace {

using Clock = std::chrono::steady_clock;

// The registry is asked on a thread of its own: a bus that hangs (its daemon
// stopped, a socket that accepts and never answers) holds that thread, never
// the caller's.
struct Asker {
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t asked = 0;     // questions handed to the thread
  std::uint64_t answered = 0;  // the newest one it finished
  bool listened = false;       // its answer
  bool started = false;
  // After a bus that did not answer, nobody waits for it until then.
  Clock::time_point quietUntil{};
  std::chrono::milliseconds delay{0};
};

// Never destroyed: the thread may still be held by a bus at exit.
Asker& TheAsker() {
  static auto* asker = new Asker;
  return *asker;
}

constexpr std::chrono::milliseconds kFirstDelay{2000};
constexpr std::chrono::milliseconds kLongestDelay{60000};
// Bounds of the thread's own calls; the caller waits far less.
constexpr int kCallMs = 2000;
constexpr guint kConnectMs = 3000;

void PutOff(Asker& a) {
  a.delay = std::min(kLongestDelay, std::max(kFirstDelay, a.delay * 2));
  a.quietUntil = Clock::now() + a.delay;
}

gboolean CancelLate(gpointer cancellable) {
  g_cancellable_cancel(G_CANCELLABLE(cancellable));
  return G_SOURCE_REMOVE;
}

// The accessibility bus, connected within kConnectMs (the cancel comes from a
// timer of the main context; the bus's own greeting has GLib's bound).
GDBusConnection* ConnectToAccessibilityBus() {
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!session) {
    g_clear_error(&error);
    return nullptr;
  }
  GVariant* address =
      g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &error);
  g_object_unref(session);
  if (!address) {
    g_clear_error(&error);
    return nullptr;
  }
  const gchar* text = nullptr;
  g_variant_get(address, "(&s)", &text);
  GCancellable* cancel = g_cancellable_new();
  GSource* timer = g_timeout_source_new(kConnectMs);
  g_source_set_callback(timer, &CancelLate, g_object_ref(cancel), g_object_unref);
  g_source_attach(timer, nullptr);
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      text, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel, &error);
  g_source_destroy(timer);
  g_source_unref(timer);
  g_object_unref(cancel);
  g_variant_unref(address);
  g_clear_error(&error);
  return bus;
}

enum class Reply { Listened, NotListened, NoAnswer };

// On the asker's thread only.
Reply AskRegistry() {
  static GDBusConnection* a11y = nullptr;
  if (!a11y) a11y = ConnectToAccessibilityBus();
  if (!a11y) return Reply::NoAnswer;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(a11y, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                                "org.a11y.atspi.Registry", "GetRegisteredEvents", nullptr,
                                                G_VARIANT_TYPE("(a(ss))"), G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr,
                                                &error);
  if (!reply) {
    g_clear_error(&error);
    g_object_unref(a11y);
    a11y = nullptr;
    return Reply::NoAnswer;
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
  return listened ? Reply::Listened : Reply::NotListened;
}

void AskLoop() {
  Asker& a = TheAsker();
  std::unique_lock<std::mutex> lock(a.lock);
  for (;;) {
    a.changed.wait(lock, [&a] { return a.asked != a.answered; });
    const std::uint64_t question = a.asked;
    lock.unlock();
    const Reply reply = AskRegistry();
    lock.lock();
    a.answered = question;
    a.listened = reply == Reply::Listened;
    if (reply == Reply::NoAnswer) {
      PutOff(a);
    } else {
      a.delay = std::chrono::milliseconds(0);
      a.quietUntil = Clock::time_point{};
    }
    a.changed.notify_all();
  }
}

}  // namespace

bool NameChangesAreListenedTo(std::chrono::milliseconds wait) {
  if (!SessionBusPresent()) return false;
  Asker& a = TheAsker();
  std::unique_lock<std::mutex> lock(a.lock);
  if (Clock::now() < a.quietUntil) return false;
  if (!a.started) {
    a.started = true;
    std::thread(&AskLoop).detach();
  }
  // A question still on its way is waited for again, not asked twice.
  if (a.asked == a.answered) ++a.asked;
  const std::uint64_t question = a.asked;
  a.changed.notify_all();
  if (a.changed.wait_for(lock, wait, [&a, question] { return a.answered >= question; })) return a.listened;
  PutOff(a);
  return false;
}
