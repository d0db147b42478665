// The StatusNotifier item on a private session bus against a watcher of the
// test's own: the host is followed through the watcher's signals, the item
// registers under its own name, its menu reads as dbusmenu hosts read it,
// its clicks reach the main window, and a watcher that leaves or refuses is
// reported as a lost icon.
#include "platform/desktop/status_notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/messages.h"
#include "tests/support/sni_watcher.h"

namespace {

using testsni::Turn;

// Capture appends here in posting order and SetUp clears it, so each test compares the whole list
// from empty and the order of the entries counts.
std::vector<std::pair<unsigned, LPARAM>> g_posts;  // (message, wParam for commands or lParam)
// Each call of the lost handler adds one; the last test expects it to climb 1, 2, 3, 4, one step
// per lost or refused icon.
int g_lost = 0;

// Takes ownership of v and unrefs it after printing, so a caller must not unref the same value
// again; the result is GVariant text such as "(true,)".
std::string Print(GVariant* v) {
  gchar* text = g_variant_print(v, FALSE);
  std::string out = text;
  g_free(text);
  g_variant_unref(v);
  return out;
}

// Whether `name` has an owner on the bus, as the bus itself says.
bool HasOwner(GDBusConnection* c, const std::string& name) {
  // A failed call gives null, and then the short-circuit returns false without handing a null to
  // Print.
  GVariant* r = testsni::Call(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameHasOwner", g_variant_new("(s)", name.c_str()));
  return r && Print(r) == "(true,)";
}

// Installed as the post backend, so messages meant for the main window land in g_posts instead of
// being delivered.
void Capture(PostedMessage&& m) {
  g_posts.push_back({m.msg, m.msg == WM_COMMAND ? static_cast<LPARAM>(m.wParam) : m.lParam});
}

// The first pixmap is valid: 2 by 2 pixels at 4 ARGB bytes each is 16 bytes. The second claims 3
// by 3, which needs 36 bytes, but carries 2, so IconPixmap exposes only one. Menu entries with id
// 0 and empty text read back as "-" separators; ids 700, 201 and 701 come back as WM_COMMAND
// values.
StatusNotifierItemSpec Spec() {
  StatusNotifierItemSpec spec;
  spec.id = "tallowbrine";
  spec.title = "Tallowbrine";
  StatusNotifierPixmap p;
  p.width = p.height = 2;
  p.argb.assign(16, 0xff);
  spec.icons = {p, StatusNotifierPixmap{3, 3, {1, 2}}};  // the second's size lies: left out
  spec.iconName = "tallowbrine";
  spec.menu = {{700, "&Restore"}, {0, ""}, {201, "&Play/Pause"}, {0, ""}, {701, "E&xit"}};
  return spec;
}

// Every test gets its own private session bus. TearDown stops the notifier and clears each hook
// set in SetUp before the bus goes down, so the next test starts from fresh globals.
class StatusNotifier : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    g_posts.clear();
    g_lost = 0;
    SetPostBackend(&Capture);
    SetMainReceiver([](unsigned, WPARAM, LPARAM) -> LRESULT { return 0; });
    SetStatusNotifierLostHandler([] { ++g_lost; });
  }
  void TearDown() override {
    StopStatusNotifier();
    SetStatusNotifierLostHandler(nullptr);
    SetMainReceiver(nullptr);
    SetPostBackend(nullptr);
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  const char* Address() { return g_test_dbus_get_bus_address(bus_); }
  GTestDBus* bus_ = nullptr;
};

// A single & marks the next letter and becomes _, a doubled && becomes a literal &, an existing _
// is doubled so it is not read as a mnemonic, and a trailing lone & is dropped.
TEST(DbusMenuLabel, MnemonicsBecomeUnderscores) {
  const std::pair<const char*, const char*> cases[] = {
      {"&Restore", "_Restore"}, {"P&revious", "P_revious"}, {"a_b", "a__b"}, {"Rock && Roll", "Rock & Roll"},
      {"end&", "end"},          {"", ""},                   {"Lecture/Pause", "Lecture/Pause"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(DbusMenuLabel(in), out) << in;
}

TEST_F(StatusNotifier, WithoutAWatcherThereIsNoHostAndNoItem) {
  StartStatusNotifier();
  // The probe for a watcher finishes asynchronously, so the test waits for it before asserting
  // that there is no host.
  ASSERT_TRUE(Turn([] { return StatusNotifierProbed(); }));
  EXPECT_FALSE(StatusNotifierHostPresent());
  EXPECT_FALSE(ShowStatusNotifierItem(Spec()));
  // Nothing was ever shown, so there is no icon to lose.
  EXPECT_EQ(g_lost, 0);
}

TEST_F(StatusNotifier, TheItemRegistersAndItsMenuAndClicksReachTheWindow) {
  // The watcher starts with no host; the false here matches the later SetHost(true).
  testsni::Watcher watcher(Address(), false);
  ASSERT_TRUE(Turn([&] { return watcher.Owned(); }));
  StartStatusNotifier();
  ASSERT_TRUE(Turn([] { return StatusNotifierProbed(); }));
  EXPECT_FALSE(StatusNotifierHostPresent());  // a watcher with no host shows nothing
  EXPECT_FALSE(ShowStatusNotifierItem(Spec()));
  watcher.SetHost(true);  // the panel starts
  ASSERT_TRUE(Turn([] { return StatusNotifierHostPresent(); }));

  ASSERT_TRUE(ShowStatusNotifierItem(Spec()));
  ASSERT_TRUE(Turn([] { return StatusNotifierItemRegistered(); }));
  // The expected name is built from the process id and 1, and the watcher must have received
  // exactly this one registration.
  const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  EXPECT_EQ(watcher.items, std::vector<std::string>{service});

  GDBusConnection* host = testsni::Connect(Address());
  ASSERT_NE(host, nullptr);
  // The Menu property holds the object path that the dbusmenu calls below are sent to.
  GVariant* menu = testsni::GetProperty(host, service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Menu");
  ASSERT_NE(menu, nullptr);
  const std::string menuPath = g_variant_get_string(menu, nullptr);
  g_variant_unref(menu);
  GVariant* pixmaps =
      testsni::GetProperty(host, service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconPixmap");
  ASSERT_NE(pixmaps, nullptr);
  // One child, because the pixmap whose size does not match its bytes is left out.
  EXPECT_EQ(g_variant_n_children(pixmaps), 1u);
  g_variant_unref(pixmaps);
  GVariant* iconName =
      testsni::GetProperty(host, service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconName");
  ASSERT_NE(iconName, nullptr);
  EXPECT_STREQ(g_variant_get_string(iconName, nullptr), "tallowbrine");
  g_variant_unref(iconName);
  GVariant* title = testsni::GetProperty(host, service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Title");
  ASSERT_NE(title, nullptr);
  EXPECT_STREQ(g_variant_get_string(title, nullptr), "Tallowbrine");
  g_variant_unref(title);

  const std::vector<testsni::MenuEntry> entries = testsni::MenuLayout(host, service, menuPath.c_str());
  std::vector<std::string> texts;
  for (const auto& e : entries) texts.push_back(e.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"_Restore", "-", "_Play/Pause", "-", "E_xit"}));
  // Checking the size first keeps the reads of entries[2] and entries[4] below in range.
  ASSERT_EQ(entries.size(), 5u);

  // A left click, a click on Play/Pause through Event and on Exit through
  // EventGroup, beside an id the menu does not have.
  GVariant* r = testsni::Call(host, service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                              g_variant_new("(ii)", 10, 10));
  // Activate at any point posts MSG_TRAY_NOTIFY carrying WM_LBUTTONDBLCLK, the first entry
  // expected in g_posts.
  ASSERT_NE(r, nullptr);
  g_variant_unref(r);
  r = testsni::Call(host, service, menuPath.c_str(), "com.canonical.dbusmenu", "Event",
                    g_variant_new("(isvu)", entries[2].id, "clicked", g_variant_new_int32(0), 0u));
  ASSERT_NE(r, nullptr);
  g_variant_unref(r);
  // A hovered event succeeds but posts nothing; only clicked events reach the window.
  r = testsni::Call(host, service, menuPath.c_str(), "com.canonical.dbusmenu", "Event",
                    g_variant_new("(isvu)", entries[2].id, "hovered", g_variant_new_int32(0), 0u));
  ASSERT_NE(r, nullptr);
  g_variant_unref(r);
  std::string error;
  // An id the menu lacks makes Event fail with a D-Bus error, so Call returns null and fills
  // error.
  EXPECT_EQ(testsni::Call(host, service, menuPath.c_str(), "com.canonical.dbusmenu", "Event",
                          g_variant_new("(isvu)", 99, "clicked", g_variant_new_int32(0), 0u), &error),
            nullptr);
  EXPECT_FALSE(error.empty());
  // EventGroup gets Exit's id next to the unknown 42; it still posts Exit and answers with the ids
  // it could not find.
  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&events, "(isvu)", entries[4].id, "clicked", g_variant_new_int32(0), 0u);
  g_variant_builder_add(&events, "(isvu)", 42, "clicked", g_variant_new_int32(0), 0u);
  r = testsni::Call(host, service, menuPath.c_str(), "com.canonical.dbusmenu", "EventGroup",
                    g_variant_new("(a(isvu))", &events));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Print(r), "([42],)");
  // Three posts in order: the activation, Play/Pause and Exit. The hovered event and both unknown
  // ids add nothing.
  EXPECT_EQ(g_posts, (std::vector<std::pair<unsigned, LPARAM>>{
                         {MSG_TRAY_NOTIFY, WM_LBUTTONDBLCLK}, {WM_COMMAND, 201}, {WM_COMMAND, 701}}));

  // One entry's properties, as a host asks before it draws.
  r = testsni::Call(host, service, menuPath.c_str(), "com.canonical.dbusmenu", "GetProperty",
                    g_variant_new("(is)", entries[0].id, "label"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Print(r), "(<'_Restore'>,)");

  // Registration is false at once, while the bus name is released asynchronously; a removal asked
  // for by the program does not count as a lost icon.
  RemoveStatusNotifierItem();
  EXPECT_FALSE(StatusNotifierItemRegistered());
  EXPECT_TRUE(Turn([&] { return !HasOwner(host, service); }));  // the watcher forgets it by that
  EXPECT_EQ(g_lost, 0);
  g_dbus_connection_close_sync(host, nullptr, nullptr);
  g_object_unref(host);
}

// The watcher starts with a host. The expected count steps are: vanish gives 1, host leaving gives
// 2, vanish while refusing gives 3, and the refused registration after Appear gives 4.
TEST_F(StatusNotifier, AWatcherThatLeavesOrRefusesLosesTheIconAndOneThatComesBackGetsItAgain) {
  testsni::Watcher watcher(Address(), true);
  ASSERT_TRUE(Turn([&] { return watcher.Owned(); }));
  StartStatusNotifier();
  ASSERT_TRUE(Turn([] { return StatusNotifierHostPresent(); }));
  ASSERT_TRUE(ShowStatusNotifierItem(Spec()));
  ASSERT_TRUE(Turn([] { return StatusNotifierItemRegistered(); }));

  watcher.Vanish();  // the panel quits
  ASSERT_TRUE(Turn([] { return g_lost == 1; }));
  EXPECT_FALSE(StatusNotifierHostPresent());
  watcher.Appear();  // and starts again: the item registers anew
  ASSERT_TRUE(Turn([&] { return StatusNotifierItemRegistered() && watcher.items.size() == 1; }));
  EXPECT_TRUE(StatusNotifierHostPresent());

  watcher.SetHost(false);  // the host leaves, the watcher stays
  ASSERT_TRUE(Turn([] { return g_lost == 2; }));

  watcher.SetHost(true);
  ASSERT_TRUE(Turn([] { return StatusNotifierHostPresent(); }));
  // Set before vanishing, so the registration attempted when the watcher reappears is refused.
  watcher.refuse = true;
  watcher.Vanish();
  ASSERT_TRUE(Turn([] { return g_lost == 3; }));
  watcher.Appear();
  ASSERT_TRUE(Turn([] { return g_lost == 4; }));  // refused
  EXPECT_FALSE(StatusNotifierItemRegistered());
}

}  // namespace
