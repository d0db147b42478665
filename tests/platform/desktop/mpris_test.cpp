// The MPRIS player on a private session bus: a client's PlayPause reaches
// the main window as command 201, and the required properties answer.
#include "platform/desktop/mpris.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/desktop/messages.h"
#include "tests/support/wait.h"

namespace {

std::mutex g_mutex;
std::vector<std::pair<unsigned, WPARAM>> g_posts;

void Capture(PostedMessage&& m) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_posts.push_back({m.msg, m.wParam});
}

bool Turn(const std::function<bool()>& done) {
  return testenv::WaitUntil([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return done();
  });
}

TEST(Mpris, MethodsPostTheirCommandsAndPropertiesAnswer) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  SetPostBackend(&Capture);
  SetMainReceiver([](unsigned, WPARAM, LPARAM) -> LRESULT { return 0; });
  ASSERT_TRUE(StartMprisPlayer());
  ASSERT_TRUE(Turn([] { return MprisNameOwned(); }));

  GDBusConnection* client = g_dbus_connection_new_for_address_sync(
      g_test_dbus_get_bus_address(bus),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(client, nullptr);
  for (const char* method : {"PlayPause", "Stop", "Previous", "Next"}) {
    g_dbus_connection_call(client, "org.mpris.MediaPlayer2.tallowbrine", "/org/mpris/MediaPlayer2",
                           "org.mpris.MediaPlayer2.Player", method, nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, nullptr, nullptr);
  }
  ASSERT_TRUE(Turn([] {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_posts.size() >= 4;
  }));
  EXPECT_EQ(g_posts, (std::vector<std::pair<unsigned, WPARAM>>{{WM_COMMAND, 201}, {WM_COMMAND, 202}, {WM_COMMAND, 203}, {WM_COMMAND, 204}}));

  bool answered = false;
  std::string status;
  struct Reply {
    bool* answered;
    std::string* status;
  } reply{&answered, &status};
  g_dbus_connection_call(
      client, "org.mpris.MediaPlayer2.tallowbrine", "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
      "GetAll", g_variant_new("(s)", "org.mpris.MediaPlayer2.Player"), G_VARIANT_TYPE("(a{sv})"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Reply*>(data);
        GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (v) {
          GVariant* all = g_variant_get_child_value(v, 0);
          const gchar* s = nullptr;
          gboolean control = FALSE;
          if (g_variant_lookup(all, "PlaybackStatus", "&s", &s) && g_variant_lookup(all, "CanControl", "b", &control) &&
              control) {
            *r->status = s;
          }
          g_variant_unref(all);
          g_variant_unref(v);
        }
        *r->answered = true;
      },
      &reply);
  ASSERT_TRUE(Turn([&] { return answered; }));
  EXPECT_EQ(status, "Stopped");

  StopMprisPlayer();
  g_object_unref(client);
  SetMainReceiver(nullptr);
  SetPostBackend(nullptr);
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

}  // namespace
