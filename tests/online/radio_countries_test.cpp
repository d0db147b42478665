#include "online/radio_countries.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/net/hosts.h"
#include "tests/support/http_server.h"
#include "tests/support/wait.h"

namespace {

// Posted messages wait here until the test, standing in for the
// user-interface thread, delivers them.
std::mutex g_mutex;
std::vector<PostedMessage> g_posted;

void Queue(PostedMessage&& m) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_posted.push_back(std::move(m));
}

size_t DeliverPosted() {
  std::vector<PostedMessage> now;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    now.swap(g_posted);
  }
  for (PostedMessage& m : now) DeliverMainMessage(std::move(m));
  return now.size();
}

struct Fixture : ::testing::Test {
  testhttp::HttpServer server;
  void SetUp() override {
    SetPostBackend(&Queue);
    ASSERT_TRUE(server.Start());
    net::SetServiceBase(net::Service::RadioBrowser, server.Url(""));
  }
  void TearDown() override {
    net::SetServiceBase(net::Service::RadioBrowser, "");
    SetPostBackend(nullptr);
  }
};

const char kCountriesPath[] = "/json/countries";

TEST_F(Fixture, OneLoadWhileHeldAndNothingForAClosedDialog) {
  static RadioCountryList* list = new RadioCountryList;  // as the process's: never destroyed
  testenv::Gate answer;
  server.Handle(kCountriesPath, [&answer](const testhttp::Request& req, testhttp::Connection& c) {
    answer.Wait();
    testhttp::Respond(200, "[{\"name\":\"Germany\",\"stationcount\":5},{\"name\":\"Caf\\u00e9land\"},{\"name\":\"\"}]")(req, c);
  });
  int toFirst = 0, toSecond = 0;
  auto first = std::make_unique<DialogMessages>([&](unsigned, WPARAM, LPARAM) { ++toFirst; });
  EXPECT_FALSE(StartCountryLoad(first->handle(), *list));
  ASSERT_TRUE(testenv::WaitUntil([&] { return server.RequestCount(kCountriesPath) == 1; }));
  // Opened again while the answer is held: no second loader.
  EXPECT_FALSE(StartCountryLoad(first->handle(), *list));
  first.reset();  // closed
  DialogMessages second([&](unsigned, WPARAM, LPARAM) { ++toSecond; });
  EXPECT_FALSE(StartCountryLoad(second.handle(), *list));
  EXPECT_TRUE(list->loading.load());

  answer.Open();
  ASSERT_TRUE(testenv::WaitUntil([&] { return !list->loading.load(); }));
  ASSERT_TRUE(list->loaded.load(std::memory_order_acquire));
  EXPECT_EQ(list->names, (std::vector<std::wstring>{L"Germany", L"Caf\u00e9land"}));
  DeliverPosted();
  EXPECT_EQ(toFirst, 0);
  EXPECT_EQ(toSecond, 0);  // shows the countries from its next opening
  EXPECT_TRUE(StartCountryLoad(second.handle(), *list));
  EXPECT_EQ(server.RequestCount(kCountriesPath), 1);
  const testhttp::Request req = server.Requests().front();
  EXPECT_EQ(req.target, "/json/countries?hidebroken=true&order=stationcount&reverse=true");
}

TEST_F(Fixture, AFailedLoadEndsLoadedAndEmpty) {
  static RadioCountryList* list = new RadioCountryList;
  server.Handle(kCountriesPath, testhttp::CloseMidBody("", 100));
  std::vector<unsigned> got;
  DialogMessages dialog([&](unsigned msg, WPARAM, LPARAM) { got.push_back(msg); });
  EXPECT_FALSE(StartCountryLoad(dialog.handle(), *list));
  ASSERT_TRUE(testenv::WaitUntil([&] { return DeliverPosted() > 0; }));
  EXPECT_EQ(got, (std::vector<unsigned>{MSG_RADIO_COUNTRIES_READY}));
  EXPECT_TRUE(list->loaded.load());
  EXPECT_FALSE(list->loading.load());
  EXPECT_TRUE(list->names.empty());
  // Not retried: the country box takes a typed name.
  EXPECT_TRUE(StartCountryLoad(dialog.handle(), *list));
  EXPECT_EQ(server.RequestCount(kCountriesPath), 1);
}

}  // namespace
