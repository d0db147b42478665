#include "platform/speech/speech.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/log.h"
#include "base/text.h"
#include "tests/support/test_env.h"

// libspeechd keeps a message of its failed autospawn that nobody can free
// (the one it hands back is freed by us); LeakSanitizer is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:__vasprintf_internal\n"; }

namespace {

TEST(SpeechCapture, OneLinePerUtteranceWithInterruptMarkAndEscapedBreaks) {
  const std::string path = testenv::MakeTempDir("speech") + "/capture.txt";
  testenv::ScopedEnv env("TALLOWBRINE_SPEECH", ("file:" + path).c_str());
  speech::Speak("Shuffle on", true);
  speech::Speak("first\nsecond\r\nthird", false);
  speech::Speak("", false);
  speech::Speak("Caf\xc3\xa9", false);
  EXPECT_EQ(testenv::ReadFile(path), "! Shuffle on\nfirst\\nsecond\\r\\nthird\n\nCaf\xc3\xa9\n");
}

TEST(SpeechDispatcher, UnreachableDaemonDropsSpeechAndLogsOnce) {
  const std::string dir = testenv::MakeTempDir("spd");
  testenv::ScopedEnv capture("TALLOWBRINE_SPEECH", "");
  // A socket nobody serves: autospawn refuses a non-default path, so no daemon starts.
  testenv::ScopedEnv address("SPEECHD_ADDRESS", ("unix_socket:" + dir + "/none.sock").c_str());
  InitLogger(Utf8ToWide(dir));
  speech::Speak("one", true);
  speech::Speak("two", false);
  speech::Stop();
  const std::string log = testenv::ReadFile(WideToUtf8(GetLogFilePath()));
  std::size_t count = 0;
  for (std::size_t at = log.find("[INIT] Speech dispatcher not reachable"); at != std::string::npos;
       at = log.find("[INIT] Speech dispatcher not reachable", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 1u) << log;
  ShutdownLogger();
}

}  // namespace
