#include <gtest/gtest.h>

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

TEST(IsHttpUrl, OnlyHttpAndHttps) {
  EXPECT_TRUE(net::IsHttpUrl("http://a/"));
  EXPECT_TRUE(net::IsHttpUrl("HTTPS://a/"));
  EXPECT_FALSE(net::IsHttpUrl("file:///etc/passwd"));
  EXPECT_FALSE(net::IsHttpUrl("ftp://a/"));
  EXPECT_FALSE(net::IsHttpUrl("httpx://a/"));
  EXPECT_FALSE(net::IsHttpUrl(""));
}

TEST(ServiceHosts, OverrideThenEnvironmentThenBuiltIn) {
  const net::Service s = net::Service::ITunesSearch;
  const std::string builtIn = net::ServiceBase(s);
  EXPECT_EQ(builtIn.rfind("https://", 0), 0u);
  {
    testenv::ScopedEnv env((std::string("TALLOWBRINE_SERVICE_") + net::ServiceKey(s)).c_str(), "http://127.0.0.1:9/");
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

}  // namespace
