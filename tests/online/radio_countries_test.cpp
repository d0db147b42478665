/*
 * Covers loading the country list: the RadioCountryList outlives the RadioCountryLoad objects that
 * share it. Start returns false while it still has to wait for a request, whether that request is
 * new or already in flight, and true when the list is already loaded. Destroying a load ends its
 * request, and a failed load ends loaded and empty. Posts are kept and delivered by the test
 * thread, so the ready callback runs only inside DeliverAll.
 */
#include "online/radio_countries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "platform/desktop/dialog_job.h"
#include "platform/net/hosts.h"
#include "tests/support/posted_messages.h"
#include "tests/support/http_server.h"
#include "tests/support/wait.h"

namespace {

struct Fixture : ::testing::Test {
  testhttp::HttpServer server;
  void SetUp() override {
    SetPostBackend(&testposts::Keep);
    ASSERT_TRUE(server.Start());
    net::SetServiceBase(net::Service::RadioBrowser, server.Url(""));
  }
  void TearDown() override {
    // Worker threads must end and their last posts be delivered before the backend is removed, so
    // nothing posts into a cleared backend.
    EXPECT_TRUE(testenv::WaitUntil([] { return DialogJobThreadsRunning() == 0; }));
    testposts::DeliverAll();
    net::SetServiceBase(net::Service::RadioBrowser, "");
    SetPostBackend(nullptr);
  }
};

const char kCountriesPath[] = "/json/countries";

// A dialog closed while the directory holds the list stops the request and
// leaves the list unloaded; the next opening asks again and fills it, and
// the opening after that finds it loaded.
TEST_F(Fixture, ClosingStopsTheLoadAndTheNextOpeningLoads) {
  RadioCountryList list;
  std::atomic<int> held{0};
  std::atomic<int> left{0};
  testenv::Gate answer;
  server.Handle(kCountriesPath, [&](const testhttp::Request& req, testhttp::Connection& c) {
    // The first request gets a head promising 100000 bytes and no body, then waits for the client
    // to hang up. Later requests wait on `answer`.
    if (++held == 1) {
      c.SendHead(200, {"Content-Length: 100000"});
      c.WaitForPeerClose(120000);
      ++left;
      return;
    }
    answer.Wait();
    // The escaped name must arrive as a wide é. The entry with an empty name is dropped, and the
    // missing stationcount is accepted, as the names check shows.
    testhttp::Respond(200, "[{\"name\":\"Germany\",\"stationcount\":5},{\"name\":\"Caf\\u00e9land\"},{\"name\":\"\"}]")(req, c);
  });
  int ready = 0;
  auto first = std::make_unique<RadioCountryLoad>(list);
  EXPECT_FALSE(first->Start([&] { ++ready; }));
  ASSERT_TRUE(testenv::WaitUntil([&] { return held.load() == 1; }));
  // Asked again in the same opening: no second request.
  EXPECT_FALSE(first->Start([&] { ++ready; }));
  EXPECT_TRUE(list.loading.load());
  first.reset();  // closed
  // Destroying the load closed its held connection.
  EXPECT_TRUE(testenv::WaitUntil([&] { return left.load() == 1; }));
  EXPECT_TRUE(testenv::WaitUntil([] { return DialogJobThreadsRunning() == 0; }));
  testposts::DeliverAll();
  EXPECT_EQ(ready, 0);
  // Neither loaded nor loading, so the next opening asks again.
  EXPECT_FALSE(list.loaded.load());
  EXPECT_FALSE(list.loading.load());

  RadioCountryLoad second(list);
  EXPECT_FALSE(second.Start([&] { ++ready; }));
  ASSERT_TRUE(testenv::WaitUntil([&] { return held.load() == 2; }));
  answer.Open();
  ASSERT_TRUE(testenv::WaitUntil([&] {
    testposts::DeliverAll();
    return ready == 1;
  }));
  EXPECT_TRUE(list.loaded.load());
  EXPECT_FALSE(list.loading.load());
  EXPECT_EQ(list.names, (std::vector<std::wstring>{L"Germany", L"Caf\u00e9land"}));

  RadioCountryLoad third(list);
  // The list is loaded, so Start answers at once without a request; the count stays at 2.
  EXPECT_TRUE(third.Start([&] { ++ready; }));
  EXPECT_EQ(server.RequestCount(kCountriesPath), 2);
  // The handler matched on the path; the sent target carries this query.
  EXPECT_EQ(server.Requests().front().target, "/json/countries?hidebroken=true&order=stationcount&reverse=true");
}

TEST_F(Fixture, AFailedLoadEndsLoadedAndEmpty) {
  RadioCountryList list;
  server.Handle(kCountriesPath, testhttp::CloseMidBody("", 100));
  int ready = 0;
  RadioCountryLoad load(list);
  EXPECT_FALSE(load.Start([&] { ++ready; }));
  ASSERT_TRUE(testenv::WaitUntil([&] {
    testposts::DeliverAll();
    return ready == 1;
  }));
  EXPECT_TRUE(list.loaded.load());
  EXPECT_FALSE(list.loading.load());
  EXPECT_TRUE(list.names.empty());
  // Not retried: the country box takes a typed name.
  RadioCountryLoad again(list);
  // The load failed, yet the list counts as loaded, so no second request is made.
  EXPECT_TRUE(again.Start([&] { ++ready; }));
  EXPECT_EQ(server.RequestCount(kCountriesPath), 1);
}

}  // namespace
