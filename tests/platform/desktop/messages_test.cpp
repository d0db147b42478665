/*
 * Tests a message layer that hands owned payloads from any thread to a main window's receiver or
 * to one dialog's handler. Posts go through a backend installed with SetPostBackend, which the
 * tests replace with queues they drain themselves by calling DeliverMainMessage. A post fails and
 * frees its payload at once when no backend, receiver or open dialog takes it. The payload counter
 * g_alive checks that every payload is freed, and each test clears the backend and receiver it
 * installed, because this state is shared by all the tests.
 */
#include "platform/desktop/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/wait.h"

namespace {

// Counts the Counted payloads still alive; each test expects it back at zero, which proves every
// payload was destroyed, whether delivered or dropped.
std::atomic<int> g_alive{0};
struct Counted : MessagePayload {
  Counted() { ++g_alive; }
  ~Counted() override { --g_alive; }
  // Receiver copies this 7 into g_seen_value, which shows that a delivery reached the receiver
  // with its payload intact.
  int value = 7;
};

// Posted messages wait here instead of in an event loop, so the test decides when each one is
// delivered.
std::vector<PostedMessage> g_queue;
void Keep(PostedMessage&& m) { g_queue.push_back(std::move(m)); }

int g_seen_value = 0;
LRESULT Receiver(unsigned msg, WPARAM, LPARAM lParam) {
  // Only a payload that PayloadOf resolves to a Counted is read; a null result leaves g_seen_value
  // unchanged.
  if (Counted* c = PayloadOf<Counted>(lParam)) g_seen_value = c->value;
  return 0;
}

TEST(MessageLayer, PayloadsAreFreedWhetherDeliveredOrDropped) {
  // No delivery installed: dropped at once.
  EXPECT_FALSE(PostMainMessage(MSG_YT_CACHE_READY, 0, std::make_unique<Counted>()));
  // Zero alive means the refused post destroyed its payload before returning.
  EXPECT_EQ(g_alive.load(), 0);

  SetPostBackend(&Keep);
  // No window: dropped too.
  EXPECT_FALSE(PostMainMessage(MSG_YT_CACHE_READY, 0, std::make_unique<Counted>()));
  EXPECT_EQ(g_alive.load(), 0);

  SetMainReceiver(&Receiver);
  // With a backend and a receiver both installed, posts succeed and their payloads stay alive in
  // g_queue until delivery, so two are alive.
  EXPECT_TRUE(PostMainMessage(MSG_YT_CACHE_READY, 0, std::make_unique<Counted>()));
  EXPECT_TRUE(PostMainMessage(MSG_UPDATE_CHECK_DONE, 0, std::make_unique<Counted>()));
  EXPECT_EQ(g_alive.load(), 2);
  // Delivering the first message runs Receiver, which reads 7, and frees that payload, leaving one
  // alive.
  DeliverMainMessage(std::move(g_queue[0]));
  EXPECT_EQ(g_seen_value, 7);
  EXPECT_EQ(g_alive.load(), 1);

  // The window went away with a message still queued: delivery frees it unseen.
  SetMainReceiver(nullptr);
  // Cleared so that a 7 afterwards could only come from this second delivery.
  g_seen_value = 0;
  DeliverMainMessage(std::move(g_queue[1]));
  EXPECT_EQ(g_seen_value, 0);
  EXPECT_EQ(g_alive.load(), 0);
  SetPostBackend(nullptr);
  g_queue.clear();
}

// A user-interface thread of the test's own: posts queue here and the test
// thread delivers them.
std::mutex g_shared_lock;
// Guarded by g_shared_lock because four worker threads push while the test thread pops.
std::deque<PostedMessage> g_shared_queue;
void KeepShared(PostedMessage&& m) {
  std::lock_guard<std::mutex> lock(g_shared_lock);
  g_shared_queue.push_back(std::move(m));
}
// Pops under the lock and delivers after releasing it; returns false on an empty queue, which ends
// the drain loops.
bool DeliverOne() {
  PostedMessage m;
  {
    std::lock_guard<std::mutex> lock(g_shared_lock);
    if (g_shared_queue.empty()) return false;
    m = std::move(g_shared_queue.front());
    g_shared_queue.pop_front();
  }
  DeliverMainMessage(std::move(m));
  return true;
}

TEST(DialogMessages, NothingReachesAClosedDialogAndEveryPayloadIsFreed) {
  SetPostBackend(&KeepShared);
  int mainSeen = 0;
  // The receiver lambda captures nothing, so it reaches mainSeen through this static pointer.
  static int* s_main_seen = &mainSeen;
  SetMainReceiver([](unsigned, WPARAM, LPARAM) -> LRESULT { return ++*s_main_seen, 0; });

  int seen = 0;
  bool closed = false;
  bool seenAfterClose = false;
  // Flags any call after the close, and counts only messages with the test's id that carry a
  // Counted.
  auto dialog = std::make_unique<DialogMessages>([&](unsigned msg, WPARAM, LPARAM lParam) {
    if (closed) seenAfterClose = true;
    if (msg == WM_USER + 50 && PayloadOf<Counted>(lParam)) ++seen;
  });
  // The handle is copied out so the workers can keep posting to it after the dialog object is
  // destroyed.
  const DialogHandle handle = dialog->handle();

  std::atomic<bool> stop{false};
  std::atomic<int> posted{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      while (!stop.load()) {
        if (PostDialogMessage(handle, WM_USER + 50, 0, std::make_unique<Counted>())) ++posted;
      }
    });
  }
  // Some messages arrive while the dialog is open, then it closes with more
  // queued and the workers still posting.
  ASSERT_TRUE(testenv::WaitUntil([&] {
    DeliverOne();
    std::lock_guard<std::mutex> lock(g_shared_lock);
    // The close waits for at least 100 deliveries and 10 messages still queued, so it happens with
    // messages in flight.
    return seen >= 100 && g_shared_queue.size() >= 10;
  }));
  dialog.reset();
  closed = true;
  const int postedAtClose = posted.load();
  // Delivers while the workers keep posting, so these deliveries are addressed to a dialog already
  // closed.
  for (int i = 0; i < 1000; ++i) DeliverOne();
  stop = true;
  for (auto& w : workers) w.join();
  // After the join, nothing more is posted; draining the queue lets every remaining payload be
  // delivered or dropped before g_alive is checked.
  while (DeliverOne()) {
  }
  EXPECT_FALSE(seenAfterClose);
  EXPECT_GE(postedAtClose, 100);
  EXPECT_EQ(mainSeen, 0) << "a dialog's message went to the main window";
  EXPECT_EQ(g_alive.load(), 0);
  // A post to the closed dialog's handle is refused, and its payload is freed inside the call.
  EXPECT_FALSE(PostDialogMessage(handle, WM_USER + 50, 0, std::make_unique<Counted>()));
  EXPECT_EQ(g_alive.load(), 0);
  SetMainReceiver(nullptr);
  SetPostBackend(nullptr);
}

TEST(DialogMessages, EachDialogGetsOnlyItsOwnAndMayCloseWhileHandlingOne) {
  SetPostBackend(&KeepShared);
  std::vector<int> first;
  std::vector<int> second;
  auto a = std::make_unique<DialogMessages>([&](unsigned msg, WPARAM w, LPARAM) { first.push_back(static_cast<int>(w)); });
  std::unique_ptr<DialogMessages> b;
  b = std::make_unique<DialogMessages>([&](unsigned, WPARAM w, LPARAM) {
    second.push_back(static_cast<int>(w));
    // Message 3 for b is still queued when b closes, so second ends with 2 alone and 3 is dropped.
    b.reset();  // the dialog closes from its own handler
  });
  const DialogHandle ha = a->handle();
  const DialogHandle hb = b->handle();
  EXPECT_NE(ha.id, hb.id);
  EXPECT_TRUE(PostDialogMessage(ha, WM_USER + 51, 1));
  EXPECT_TRUE(PostDialogMessage(hb, WM_USER + 51, 2));
  EXPECT_TRUE(PostDialogMessage(hb, WM_USER + 51, 3));
  EXPECT_TRUE(PostDialogMessage(ha, WM_USER + 51, 4));
  while (DeliverOne()) {
  }
  EXPECT_EQ(first, (std::vector<int>{1, 4}));
  EXPECT_EQ(second, (std::vector<int>{2}));
  // A default-constructed handle names no dialog, so the post is refused.
  EXPECT_FALSE(PostDialogMessage(DialogHandle{}, WM_USER + 51));
  a.reset();
  SetPostBackend(nullptr);
}

TEST(MessageLayer, TimersWithoutABackendAreIgnored) {
  // An empty TimerBackend: the test passes when setting and killing a timer simply return.
  SetTimerBackend(TimerBackend{});
  SetMainTimer(TIMER_OPEN_BATCH, 300);
  KillMainTimer(TIMER_OPEN_BATCH);
}

}  // namespace
