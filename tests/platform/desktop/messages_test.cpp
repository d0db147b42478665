#include "platform/desktop/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

std::atomic<int> g_alive{0};
struct Counted : MessagePayload {
  Counted() { ++g_alive; }
  ~Counted() override { --g_alive; }
  int value = 7;
};

std::vector<PostedMessage> g_queue;
void Keep(PostedMessage&& m) { g_queue.push_back(std::move(m)); }

int g_seen_value = 0;
LRESULT Receiver(unsigned msg, WPARAM, LPARAM lParam) {
  if (Counted* c = PayloadOf<Counted>(lParam)) g_seen_value = c->value;
  return 0;
}

TEST(MessageLayer, PayloadsAreFreedWhetherDeliveredOrDropped) {
  // No delivery installed: dropped at once.
  EXPECT_FALSE(PostMainMessage(MSG_YT_CACHE_READY, 0, std::make_unique<Counted>()));
  EXPECT_EQ(g_alive.load(), 0);

  SetPostBackend(&Keep);
  // No window: dropped too.
  EXPECT_FALSE(PostMainMessage(MSG_YT_CACHE_READY, 0, std::make_unique<Counted>()));
  EXPECT_EQ(g_alive.load(), 0);

  SetMainReceiver(&Receiver);
  EXPECT_TRUE(PostMainMessage(MSG_YT_CACHE_READY, 0, std::make_unique<Counted>()));
  EXPECT_TRUE(PostMainMessage(MSG_UPDATE_CHECK_DONE, 0, std::make_unique<Counted>()));
  EXPECT_EQ(g_alive.load(), 2);
  DeliverMainMessage(std::move(g_queue[0]));
  EXPECT_EQ(g_seen_value, 7);
  EXPECT_EQ(g_alive.load(), 1);

  // The window went away with a message still queued: delivery frees it unseen.
  SetMainReceiver(nullptr);
  g_seen_value = 0;
  DeliverMainMessage(std::move(g_queue[1]));
  EXPECT_EQ(g_seen_value, 0);
  EXPECT_EQ(g_alive.load(), 0);
  SetPostBackend(nullptr);
  g_queue.clear();
}

TEST(MessageLayer, TimersWithoutABackendAreIgnored) {
  SetTimerBackend(TimerBackend{});
  SetMainTimer(TIMER_OPEN_BATCH, 300);
  KillMainTimer(TIMER_OPEN_BATCH);
}

}  // namespace
