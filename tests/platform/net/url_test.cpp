#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/net/hosts.h"
#include "platform/net/http.h"
#include "tests/support/test_env.h"

namespace {

TEST(UrlForDisplay, DropsUserAndPassword) {
  struct Case {
    const char* url;
    const char* shown;
  };
  for (const Case c : {
           Case{"http://user:secret@host/feed.xml", "http://host/feed.xml"},
           Case{"https://user@host:8443/x?a=b", "https://host:8443/x?a=b"},
           Case{"http://u:p@ss@host/", "http://host/"},  // last "@" of the authority ends the credentials
           Case{"http://host/path@not-credentials", "http://host/path@not-credentials"},
           Case{"http://host?q=a@b", "http://host?q=a@b"},
           Case{"http://user:secret@host", "http://host"},
           Case{"no scheme@all", "no scheme@all"},
       }) {
    EXPECT_EQ(net::UrlForDisplay(c.url), c.shown) << c.url;
  }
}

std::string ServiceVariable(net::Service s) { return std::string("TALLOWBRINE_SERVICE_") + net::ServiceKey(s); }

TEST(ServiceHosts, OverrideThenEnvironmentThenBuiltIn) {
  const net::Service s = net::Service::ITunesSearch;
  // The test start-up set the variable; without it the built-in host shows.
  testenv::ScopedEnv unset(ServiceVariable(s).c_str(), nullptr);
  const std::string builtIn = net::ServiceBase(s);
  EXPECT_EQ(builtIn, "https://itunes.apple.com");
  {
    testenv::ScopedEnv env(ServiceVariable(s).c_str(), "http://127.0.0.1:9/");
    EXPECT_EQ(net::ServiceBase(s), "http://127.0.0.1:9");
    net::SetServiceBase(s, "http://127.0.0.1:41234/");
    EXPECT_EQ(net::ServiceUrl(s, "/search?term=x"), "http://127.0.0.1:41234/search?term=x");
    net::SetServiceBase(s, "");
    EXPECT_EQ(net::ServiceBase(s), "http://127.0.0.1:9");
  }
  EXPECT_EQ(net::ServiceBase(s), builtIn);
  // Every service has its own key, so one variable never moves two services.
  for (int i = 0; i < static_cast<int>(net::Service::kCount); ++i)
    for (int j = i + 1; j < static_cast<int>(net::Service::kCount); ++j)
      EXPECT_STRNE(net::ServiceKey(static_cast<net::Service>(i)), net::ServiceKey(static_cast<net::Service>(j)));
}

// The test start-up leaves no way to a real service: every host of the table
// is loopback, for this process and (through the environment) for every
// program a test starts, and nothing answers there.
TEST(ServiceHosts, TestsReachNoRealService) {
  for (int i = 0; i < static_cast<int>(net::Service::kCount); ++i) {
    const auto s = static_cast<net::Service>(i);
    const std::string base = net::ServiceBase(s);
    const size_t host = base.find("://");
    ASSERT_NE(host, std::string::npos) << base;
    EXPECT_EQ(base.substr(host + 3, base.find(':', host + 3) - host - 3), "127.0.0.1") << net::ServiceKey(s);
    const char* env = std::getenv(ServiceVariable(s).c_str());
    EXPECT_EQ(env ? std::string(env) : std::string(), base) << net::ServiceKey(s);
    net::HttpRequest r;
    r.url = net::ServiceUrl(s, "/");
    r.connectTimeoutMs = 60000;
    const net::HttpResponse got = net::HttpGet(r);
    EXPECT_EQ(got.result.error, net::NetError::ConnectFailed)
        << r.url << ": " << net::NetErrorName(got.result.error) << " " << got.result.detail;
  }
}

}  // namespace
