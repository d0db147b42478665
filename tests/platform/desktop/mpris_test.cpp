// The MPRIS layer on a private session bus, with a client of the test's own:
// calls reach the handlers with their arguments, reads answer the published
// values (the position live), writes are checked, a publication sends only
// what changed, and OpenUri refuses with an error or opens.
#include "platform/desktop/mpris.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/wait.h"

namespace {

// Everything the player's handlers and the client's signal callbacks record; the handlers capture
// nothing and write through the one global g, which SetUp resets for each test.
struct Seen {
  std::vector<std::string> calls;
  std::vector<std::string> changed;  // PropertiesChanged: names, one string a signal
  std::vector<gint64> seeked;
  std::string lastStatus;  // from the last PropertiesChanged that held it
  // Stay at -1 until a write reaches their handler.
  double volumeSet = -1;
  double rateSet = -1;
  std::string loopSet;
};
Seen g;

// Each poll drains every pending event of the default main context and then checks done; the
// player's and the client's callbacks run only while this loop turns, so every wait in these tests
// goes through Turn.
bool Turn(const std::function<bool()>& done) {
  return testenv::WaitUntil([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return done();
  });
}

// Each test gets a private bus, a player started on it whose handlers record into g, and a client
// connection subscribed to the player's PropertiesChanged and Seeked signals.
class MprisBus : public ::testing::Test {
 protected:
  void SetUp() override {
    g = Seen{};
    // g_test_dbus_up also points the session bus address at this private daemon, so the player
    // started below connects to it.
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    MprisIdentity id;
    id.identity = "Tallowbrine";
    id.desktopEntry = "org.example.Player";
    id.uriSchemes = {"file", "http"};
    id.mimeTypes = {"audio/mpeg"};
    MprisHandlers h;
    h.action = [](MprisAction a) { g.calls.push_back("action " + std::to_string(static_cast<int>(a))); };
    h.seek = [](std::int64_t us) { g.calls.push_back("seek " + std::to_string(us)); };
    h.setPosition = [](const std::string& t, std::int64_t us) {
      g.calls.push_back("position " + t + " " + std::to_string(us));
    };
    // A fixed 4,250,000 µs lets the Position read be compared with it, showing that the position
    // comes from this handler at read time.
    h.position = [] { return std::int64_t{4'250'000}; };
    h.setVolume = [](double v) { g.volumeSet = v; };
    h.setRate = [](double r) { g.rateSet = r; };
    h.setLoopStatus = [](const std::string& s) { g.loopSet = s; };
    h.checkUri = [](const std::string& uri) {
      if (uri == "file:///ok.mp3") return MprisUriCheck{};
      return MprisUriCheck{MprisUriRefusal::NotFound, "No such file"};
    };
    h.openUri = [](const std::string& uri) {
      g.calls.push_back("open " + uri);
    };
    h.raise = [] { g.calls.push_back("raise"); };
    ASSERT_TRUE(StartMprisPlayer(id, h));
    // Client calls go to the player's well-known name, so the test waits until the player owns it.
    ASSERT_TRUE(Turn([] { return MprisNameOwned(); }));
    // The client authenticates and registers with the bus, so it can call names and receive
    // signals.
    client_ = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(client_, nullptr);
    g_dbus_connection_signal_subscribe(
        client_, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", "/org/mpris/MediaPlayer2", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer) {
          // PropertiesChanged carries (interface, changed values, invalidated names); child 1 is
          // the changed dictionary, whose keys are joined into one string per signal, such as
          // "PlaybackStatus Volume".
          GVariant* values = g_variant_get_child_value(params, 1);
          std::string names;
          GVariantIter it;
          g_variant_iter_init(&it, values);
          const gchar* key = nullptr;
          GVariant* value = nullptr;
          // With "{&sv}" the key is borrowed but the value is a new reference, hence the unref.
          while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
            names += std::string(names.empty() ? "" : " ") + key;
            if (std::string(key) == "PlaybackStatus") g.lastStatus = g_variant_get_string(value, nullptr);
            g_variant_unref(value);
          }
          g_variant_unref(values);
          g.changed.push_back(names);
        },
        nullptr, nullptr);
    g_dbus_connection_signal_subscribe(
        client_, nullptr, "org.mpris.MediaPlayer2.Player", "Seeked", "/org/mpris/MediaPlayer2", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer) {
          gint64 us = 0;
          // Seeked carries one int64 position in microseconds.
          g_variant_get(params, "(x)", &us);
          g.seeked.push_back(us);
        },
        nullptr, nullptr);
    // The bus takes the match rules before a later call of the same client:
    // once its answer is in, no signal can pass unseen.
    GVariant* pong = Call("org.freedesktop.DBus.Peer", "Ping", nullptr);
    ASSERT_NE(pong, nullptr);
    g_variant_unref(pong);
  }
  void TearDown() override {
    StopMprisPlayer();
    if (client_) g_object_unref(client_);
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  // A call answered on the loop this test turns: the reply, or null and the
  // error's D-Bus name.
  GVariant* Call(const char* interface, const char* method, GVariant* params, std::string* errorName = nullptr) {
    // Filled by the reply callback; Call turns the loop until done is set.
    struct Reply {
      bool done = false;
      GVariant* value = nullptr;
      std::string error;
    } reply;
    g_dbus_connection_call(
        client_, "org.mpris.MediaPlayer2.tallowbrine", "/org/mpris/MediaPlayer2", interface, method, params, nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<Reply*>(data);
          GError* error = nullptr;
          r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (error) {
            // The remote error's D-Bus name, such as org.freedesktop.DBus.Error.InvalidArgs; a
            // null result is stored as an empty name.
            gchar* name = g_dbus_error_get_remote_error(error);
            r->error = name ? name : "";
            g_free(name);
            g_error_free(error);
          }
          r->done = true;
        },
        &reply);
    // EXPECT rather than ASSERT, so Call still returns a value, null if no reply came.
    EXPECT_TRUE(Turn([&] { return reply.done; }));
    if (errorName) *errorName = reply.error;
    return reply.value;
  }

  GVariant* Get(const char* interface, const char* name) {
    GVariant* reply = Call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name));
    if (!reply) return nullptr;
    // Get answers (v): child 0 is the boxed variant, unwrapped here; the caller owns the returned
    // value.
    GVariant* boxed = g_variant_get_child_value(reply, 0);
    GVariant* value = g_variant_get_variant(boxed);
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return value;
  }

  std::string Set(const char* name, GVariant* value) {
    std::string error;
    // Writes always target the Player interface; returns the error name, empty when the write was
    // accepted.
    GVariant* r = Call("org.freedesktop.DBus.Properties", "Set",
                       g_variant_new("(ssv)", "org.mpris.MediaPlayer2.Player", name, value), &error);
    if (r) g_variant_unref(r);
    return error;
  }

  GTestDBus* bus_ = nullptr;
  GDBusConnection* client_ = nullptr;
};

constexpr char kPlayer[] = "org.mpris.MediaPlayer2.Player";

TEST_F(MprisBus, MethodsReachTheHandlersWithTheirArguments) {
  // The handler receives these six actions as MprisAction values 0 to 5, in this order.
  for (const char* m : {"PlayPause", "Play", "Pause", "Stop", "Next", "Previous"}) {
    GVariant* r = Call(kPlayer, m, nullptr);
    ASSERT_NE(r, nullptr) << m;
    g_variant_unref(r);
  }
  // A negative offset, five seconds back, passes to the handler unchanged.
  g_variant_unref(Call(kPlayer, "Seek", g_variant_new("(x)", gint64{-5'000'000})));
  g_variant_unref(Call(kPlayer, "SetPosition", g_variant_new("(ox)", "/org/example/Track/3", gint64{1'500'000})));
  g_variant_unref(Call("org.mpris.MediaPlayer2", "Raise", nullptr));
  EXPECT_EQ(g.calls, (std::vector<std::string>{"action 0", "action 1", "action 2", "action 3", "action 4", "action 5",
                                               "seek -5000000", "position /org/example/Track/3 1500000", "raise"}));
}

TEST_F(MprisBus, ReadsAnswerThePublishedValuesAndThePositionLive) {
  MprisProperties p;
  p.playbackStatus = "Playing";
  p.volume = 0.5;
  p.metadata.trackId = "/org/example/Track/3";
  p.metadata.title = "Tone";
  p.metadata.artists = {"Band"};
  p.metadata.lengthUs = 3'000'000;
  // A tag that is not UTF-8 must not spoil the whole answer.
  p.metadata.album = std::string("Caf\xE9", 4);
  // Published values are kept and answered by later reads.
  PublishMprisProperties(p);

  GVariant* status = Get(kPlayer, "PlaybackStatus");
  ASSERT_NE(status, nullptr);
  EXPECT_STREQ(g_variant_get_string(status, nullptr), "Playing");
  g_variant_unref(status);
  GVariant* position = Get(kPlayer, "Position");
  ASSERT_NE(position, nullptr);
  // The read gives the handler's value although no position was published.
  EXPECT_EQ(g_variant_get_int64(position), 4'250'000);
  g_variant_unref(position);

  GVariant* meta = Get(kPlayer, "Metadata");
  ASSERT_NE(meta, nullptr);
  const gchar* s = nullptr;
  gint64 length = 0;
  EXPECT_TRUE(g_variant_lookup(meta, "mpris:trackid", "&o", &s));
  EXPECT_STREQ(s, "/org/example/Track/3");
  EXPECT_TRUE(g_variant_lookup(meta, "xesam:title", "&s", &s));
  EXPECT_STREQ(s, "Tone");
  EXPECT_TRUE(g_variant_lookup(meta, "mpris:length", "x", &length));
  EXPECT_EQ(length, 3'000'000);
  EXPECT_TRUE(g_variant_lookup(meta, "xesam:album", "&s", &s));
  // The album still arrives, and as valid UTF-8, despite its invalid byte.
  EXPECT_TRUE(g_utf8_validate(s, -1, nullptr));
  // No URL was set, so Metadata holds no xesam:url key.
  EXPECT_FALSE(g_variant_lookup(meta, "xesam:url", "&s", &s));  // none published
  g_variant_unref(meta);

  GVariant* entry = Get("org.mpris.MediaPlayer2", "DesktopEntry");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(g_variant_get_string(entry, nullptr), "org.example.Player");
  g_variant_unref(entry);
  GVariant* raise = Get("org.mpris.MediaPlayer2", "CanRaise");
  ASSERT_NE(raise, nullptr);
  EXPECT_TRUE(g_variant_get_boolean(raise));
  g_variant_unref(raise);
}

TEST_F(MprisBus, WritesAreCheckedAndReadOnlyPropertiesRefused) {
  EXPECT_EQ(Set("Volume", g_variant_new_double(0.25)), "");
  EXPECT_EQ(g.volumeSet, 0.25);
  EXPECT_EQ(Set("LoopStatus", g_variant_new_string("Playlist")), "");
  EXPECT_EQ(g.loopSet, "Playlist");
  // A LoopStatus outside the accepted values is refused with InvalidArgs and never reaches the
  // handler, so loopSet keeps "Playlist".
  EXPECT_EQ(Set("LoopStatus", g_variant_new_string("Forever")), "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(g.loopSet, "Playlist");
  EXPECT_EQ(Set("Rate", g_variant_new_double(2.0)), "");
  EXPECT_EQ(g.rateSet, 2.0);
  // A negative rate is refused the same way, and rateSet keeps 2.0.
  EXPECT_EQ(Set("Rate", g_variant_new_double(-1.0)), "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(g.rateSet, 2.0);
  EXPECT_EQ(Set("CanGoNext", g_variant_new_boolean(FALSE)), "org.freedesktop.DBus.Error.InvalidArgs");  // read-only
}

TEST_F(MprisBus, APublicationSendsWhatChangedAndSeekedItsPosition) {
  MprisProperties p;
  PublishMprisProperties(p);  // as it stands: nothing to send
  p.playbackStatus = "Paused";
  p.volume = 0.75;
  PublishMprisProperties(p);
  p.metadata.title = "Next";
  PublishMprisProperties(p);
  EmitMprisSeeked(9'000'000);
  // Waits for two PropertiesChanged signals and one Seeked signal.
  ASSERT_TRUE(Turn([] { return g.changed.size() >= 2 && !g.seeked.empty(); }));
  // Each publication sends one signal naming only the properties that changed since the last one:
  // status and volume together, then the title change as the whole Metadata.
  EXPECT_EQ(g.changed, (std::vector<std::string>{"PlaybackStatus Volume", "Metadata"}));
  EXPECT_EQ(g.lastStatus, "Paused");
  EXPECT_EQ(g.seeked, (std::vector<gint64>{9'000'000}));
}

TEST_F(MprisBus, OpenUriOpensWhatItAcceptsAndRefusesWithAnError) {
  std::string error;
  // checkUri refuses this URI as NotFound, which reaches the caller as FileNotFound; openUri is
  // not called.
  GVariant* r = Call(kPlayer, "OpenUri", g_variant_new("(s)", "file:///gone.mp3"), &error);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(error, "org.freedesktop.DBus.Error.FileNotFound");
  EXPECT_TRUE(g.calls.empty());
  r = Call(kPlayer, "OpenUri", g_variant_new("(s)", "file:///ok.mp3"), &error);
  ASSERT_NE(r, nullptr) << error;
  g_variant_unref(r);
  // The open is awaited separately, after the reply has arrived.
  ASSERT_TRUE(Turn([] { return !g.calls.empty(); }));
  EXPECT_EQ(g.calls, (std::vector<std::string>{"open file:///ok.mp3"}));
}

// A name answered by a short call on a client's own loop turn.
bool HasOwner(GDBusConnection* client, const std::string& name) {
  // The callback writes through pointers to these locals; Turn waits for done before they are
  // read.
  bool done = false, owned = false;
  struct Reply {
    bool* done;
    bool* owned;
  } reply{&done, &owned};
  g_dbus_connection_call(
      client, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Reply*>(data);
        // A failed call leaves owned false but still sets done.
        if (GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
          gboolean b = FALSE;
          g_variant_get(v, "(b)", &b);
          *r->owned = b;
          g_variant_unref(v);
        }
        *r->done = true;
      },
      &reply);
  EXPECT_TRUE(Turn([&] { return done; }));
  return owned;
}

// With the multiple-instances setting a second player may run: it takes the
// name with its process id.
TEST(Mpris, ASecondInstanceTakesANameOfItsOwn) {
  // A bus of this test's own, outside the fixture, where the name can be taken before the player
  // starts.
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  GDBusConnection* first = g_dbus_connection_new_for_address_sync(
      g_test_dbus_get_bus_address(bus),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  bool held = false;
  // A first connection takes the player's well-known name, so the player started below cannot have
  // it.
  const guint id = g_bus_own_name_on_connection(first, "org.mpris.MediaPlayer2.tallowbrine",
                                                G_BUS_NAME_OWNER_FLAGS_NONE,
                                                [](GDBusConnection*, const gchar*, gpointer held) {
                                                  *static_cast<bool*>(held) = true;
                                                },
                                                nullptr, &held, nullptr);
  ASSERT_TRUE(Turn([&] { return held; }));

  ASSERT_TRUE(StartMprisPlayer(MprisIdentity{}, MprisHandlers{}));
  EXPECT_TRUE(Turn([] { return MprisNameOwned(); }));
  // The second player owns the name with ".instance" and its process id appended.
  EXPECT_TRUE(HasOwner(first, "org.mpris.MediaPlayer2.tallowbrine.instance" + std::to_string(getpid())));
  StopMprisPlayer();
  // Polled, because releasing the name reaches the bus after StopMprisPlayer returns.
  EXPECT_TRUE(Turn([&] {
    return !HasOwner(first, "org.mpris.MediaPlayer2.tallowbrine.instance" + std::to_string(getpid()));
  }));

  g_bus_unown_name(id);
  g_object_unref(first);
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

}  // namespace
