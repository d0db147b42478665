#include "core/speech_queue.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/desktop/messages.h"
#include "tests/support/posted_messages.h"
#include "tests/support/test_env.h"

namespace {

// A main window stand-in: posts are kept and delivered when the test pumps.
using testposts::SpeechReceiver;
std::size_t Pump() { return testposts::DeliverAll(); }

// Runs first in this binary, before anything has initialised the queue.
TEST(SpeechQueueBeforeInit, RequestsAreDroppedWithoutAPost) {
  SetPostBackend(&testposts::Keep);
  SetMainReceiver(&SpeechReceiver);
  SpeakCString("too early", true);
  SpeakWString(L"too early", false);
  EXPECT_EQ(Pump(), 0u);
  SetMainReceiver(nullptr);
  SetPostBackend(nullptr);
}

class SpeechQueueTest : public ::testing::Test {
 protected:
  std::string Spoken() const { return speech_.All(); }

  testposts::SpeechCapture speech_;
};

TEST_F(SpeechQueueTest, QueuedRequestsJoinWithTheOldestInterruptFlag) {
  struct Case {
    std::vector<std::pair<const char*, bool>> requests;
    const char* line;
  };
  const Case cases[] = {
      {{{"Playing", true}, {"Volume 50", false}}, "! Playing, Volume 50\n"},
      {{{"Playing", false}, {"Volume 50", true}}, "Playing, Volume 50\n"},
      {{{"", false}, {"Muted", false}}, "Muted\n"},
      {{{"Muted", false}, {"", false}}, "Muted, \n"},
      {{{"one", false}, {"two", false}, {"three", true}}, "one, two, three\n"},
  };
  for (const Case& c : cases) {
    speech_.Clear();
    for (const auto& [text, interrupt] : c.requests) SpeakCString(text, interrupt);
    EXPECT_EQ(Pump(), c.requests.size());  // one flush per request, the first takes all
    EXPECT_EQ(Spoken(), c.line);
  }
}

TEST_F(SpeechQueueTest, FourEntryPointsQueueTheSameText) {
  SpeakString(std::string("a\xc3\xa9"), false);
  SpeakCString("b", false);
  SpeakWString(L"c", false);
  SpeakWide(L"d", false);
  SpeakCString(nullptr, false);
  Pump();
  EXPECT_EQ(Spoken(), "a\xc3\xa9, b, c, d, \n");
}

// A file name or stream title with ESC, BEL, DEL or a C1 control reaches the
// speech service with spaces in their place; tab and line breaks stay.
TEST_F(SpeechQueueTest, ControlCharactersAreNotSpoken) {
  SpeakWString(L"a\x1b[31mb\x07" L"c\x7f" L"d\x85" L"e\tf", false);
  SpeakWString(L"two\nlines", false);
  Pump();
  EXPECT_EQ(Spoken(), "a [31mb c d e\tf, two\\nlines\n");
}

TEST_F(SpeechQueueTest, StoppingDropsWhatWaitsAndLaterRequestsSpeakAgain) {
  SpeakCString("Volume 50", false);
  SpeakCString("Muted", false);
  StopSpeaking();  // the user pressed a key before the flush came
  Pump();
  EXPECT_EQ(Spoken(), "");
  SpeakCString("Playing", true);
  Pump();
  EXPECT_EQ(Spoken(), "! Playing\n");
}

// A box or dialog that shows keeps what was queued before it: said now, in
// its turn before the box is read, and not again at the next flush.
TEST_F(SpeechQueueTest, ADialogShowingSaysWhatWaitsInsteadOfDroppingIt) {
  SpeakCString("Recording started", true);
  SpeakCString("Scheduled event: First", false);
  StopSpeakingForDialog();
  EXPECT_EQ(Spoken(), "! Recording started, Scheduled event: First\n");
  Pump();
  StopSpeakingForDialog();  // nothing waits
  EXPECT_EQ(Spoken(), "! Recording started, Scheduled event: First\n");
}

TEST_F(SpeechQueueTest, EmptyFlushSpeaksNothing) {
  FlushSpeechQueue();
  SpeakCString("", true);
  Pump();
  EXPECT_EQ(Spoken(), "");  // an empty joined text is not spoken, not even as an interrupt
}

TEST_F(SpeechQueueTest, RequestsFromManyThreadsAllArriveInOneOrderPerThread) {
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) SpeakString("t" + std::to_string(t) + "-" + std::to_string(i), false);
    });
  }
  // The user-interface thread drains while producers are still running.
  for (int i = 0; i < 50; ++i) Pump();
  for (std::thread& th : threads) th.join();
  Pump();
  std::vector<int> next(kThreads, 0);
  std::string all = Spoken();
  for (char& ch : all) {
    if (ch == '\n' || ch == ',' || ch == ' ') ch = ' ';
  }
  std::size_t pos = 0;
  int seen = 0;
  while ((pos = all.find('t', pos)) != std::string::npos) {
    const int t = all[pos + 1] - '0';
    const int i = std::stoi(all.substr(pos + 3));
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
    ++seen;
    ++pos;
  }
  EXPECT_EQ(seen, kThreads * kEach);
}

TEST_F(SpeechQueueTest, RequestsWithoutWindowAndAfterShutdownAreDroppedWhatShutdownFindsIsSaid) {
  ShutdownSpeechQueue();
  SpeakCString("after shutdown", true);
  EXPECT_EQ(Pump(), 0u);  // nothing is posted either
  InitSpeechQueue();
  SetMainReceiver(nullptr);
  SpeakCString("no window", true);
  EXPECT_EQ(Pump(), 0u);
  SetMainReceiver(&SpeechReceiver);
  SpeakCString("queued", false);
  SpeakCString("too", false);
  ShutdownSpeechQueue();  // the loop that would flush them has ended
  EXPECT_EQ(Spoken(), "queued, too\n");
  Pump();
  EXPECT_EQ(Spoken(), "queued, too\n");
}

}  // namespace
