#include "base/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/text.h"
#include "tests/support/test_env.h"

namespace {

std::string LogPath() { return WideToUtf8(GetLogFilePath()); }

std::size_t CountLines(const std::string& s) {
  std::size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testenv::MakeTempDir("log");
  }
  void TearDown() override { ShutdownLogger(); }
  std::string dir_;
};

}  // namespace

TEST_F(LogTest, StartAndStopLinesWithAPrivateMode) {
  InitLogger(Utf8ToWide(dir_));
  LogLine("MPV", "caf\xC3\xA9");
  ShutdownLogger();
  LogLine("MPV", "after shutdown is refused");
  const std::string path = LogPath();
  EXPECT_EQ(path, dir_ + "/tallowbrine.log");
  const std::string text = testenv::ReadFile(path);
  ASSERT_EQ(CountLines(text), 3u) << text;
  EXPECT_NE(text.find("] [INIT] Tallowbrine logger started\r\n"), std::string::npos);
  EXPECT_NE(text.find("] [MPV] caf\xC3\xA9\r\n"), std::string::npos);
  EXPECT_NE(text.find("] [EXIT] Tallowbrine logger stopped\r\n"), std::string::npos);
  EXPECT_EQ(text[0], '[');
  EXPECT_EQ(text[5], '-');
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogTest, RotatesAtOneMebibyte) {
  InitLogger(Utf8ToWide(dir_));
  const std::string path = LogPath();
  // 1 048 575 bytes: not moved yet.
  testenv::WriteFile(path, std::string(0xFFFFF, 'a'));
  LogLine("INIT", "one");
  EXPECT_FALSE(testenv::Exists(path + ".old"));
  // Now above the limit: moved before the next line.
  LogLine("INIT", "two");
  EXPECT_TRUE(testenv::Exists(path + ".old"));
  EXPECT_NE(testenv::ReadFile(path).find("[INIT] two"), std::string::npos);
  EXPECT_EQ(CountLines(testenv::ReadFile(path)), 1u);
  // A second rotation replaces the previous old log.
  testenv::WriteFile(path, std::string(0x100000, 'b'));
  LogLine("INIT", "three");
  EXPECT_EQ(testenv::ReadFile(path + ".old"), std::string(0x100000, 'b'));
}

TEST_F(LogTest, FormatCutsAtWholeCharacterAndEmptyWideText) {
  InitLogger(Utf8ToWide(dir_));
  const std::string path = LogPath();
  unlink(path.c_str());
  // 2046 ASCII bytes and a two-byte character: the cut at 2047 drops the character.
  LogFormat("INIT", "%s%s", std::string(2046, 'x').c_str(), "\xC3\xA9tail");
  LogWide("INIT", L"");
  const std::string text = testenv::ReadFile(path);
  const auto first = text.find("[INIT] ");
  const auto end = text.find("\r\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.substr(first + 7, end - first - 7), std::string(2046, 'x'));
  EXPECT_NE(text.find("[INIT] \r\n"), std::string::npos);
  LogFormat("INIT", "%d-%s", 42, "ok");
  EXPECT_NE(testenv::ReadFile(path).find("[INIT] 42-ok\r\n"), std::string::npos);
}

// Whatever a caller puts in a line, a URL's user, password and secret query
// values reach the file masked; the rest of the line and other URLs stay.
TEST_F(LogTest, SecretsOfUrlsAreMaskedInEveryLine) {
  InitLogger(Utf8ToWide(dir_));
  struct Case {
    const char* written;
    const char* logged;
  };
  const Case cases[] = {
      {"Cannot play URL \"http://alice:S3cretPw1@radio.example:8000/live\": refused",
       "Cannot play URL \"http://***:***@radio.example:8000/live\": refused"},
      {"https://bob@feeds.example/rss", "https://***@feeds.example/rss"},
      {"http://u:p%40ss@h/a@b", "http://***:***@h/a@b"},  // an "@" in the path is no user
      {"http://h/feed?token=abc123&page=2", "http://h/feed?token=***&page=2"},
      {"http://h/x?API_KEY=k1;Password=p2&auth=a3&Signature=s4&sessionid=s5&q=jazz",
       "http://h/x?API_KEY=***;Password=***&auth=***&Signature=***&sessionid=***&q=jazz"},
      {"http://h/cb#access_token=t9&state=1", "http://h/cb#access_token=***&state=1"},
      {"HTTPS://h/?Token=x", "HTTPS://h/?Token=***"},
      {"two: http://a:b@one/ and <https://two/?sig=zz>", "two: http://***:***@one/ and <https://two/?sig=***>"},
      {"http://h/plain?q=rock&page=1", "http://h/plain?q=rock&page=1"},
      {"no url: key=value token=here", "no url: key=value token=here"},
      {"http://h/empty?token=&x=1", "http://h/empty?token=&x=1"},
  };
  for (const Case& c : cases) LogLine("OPEN", c.written);
  LogFormat("OPEN", "%s (code %d)", "http://carol:pw@h/s?key=1", 2);
  const std::string text = testenv::ReadFile(LogPath());
  for (const Case& c : cases)
    EXPECT_NE(text.find(std::string("] [OPEN] ") + c.logged + "\r\n"), std::string::npos) << c.written << "\n" << text;
  EXPECT_NE(text.find("] [OPEN] http://***:***@h/s?key=*** (code 2)\r\n"), std::string::npos) << text;
  for (const char* secret : {"S3cretPw1", "alice", "bob@", "abc123", "k1", "p2", "a3", "s4", "s5", "t9", "carol"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}
