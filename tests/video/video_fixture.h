// The video engine on the real libmpv as the user-interface thread sees it:
// what the event thread posted, delivered as the main window's loop would,
// the speech captured, generated media.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/command_ids.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "platform/desktop/messages.h"
#include "tests/support/posted_messages.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "video/video_engine.h"
#include "video/video_open.h"

namespace videotest {

inline std::vector<std::pair<int, LPARAM>> g_commands;

inline LRESULT Hub(unsigned msg, WPARAM wParam, LPARAM lParam) {
  if (msg == MSG_FLUSH_SPEECH) FlushSpeechQueue();
  if (msg == MSG_VIDEO_EVENT) OnVideoEventMessage(wParam, lParam);
  if (msg == WM_COMMAND) g_commands.push_back({static_cast<int>(wParam), lParam});
  return 0;
}

// Delivers what the event thread posted, as the main window's loop would.
inline void Pump() { testposts::DeliverAll(); }
using testposts::PumpUntil;

inline int NextsPosted() {
  int n = 0;
  for (const auto& [id, lParam] : g_commands) n += id == IDM_PLAYBACK_NEXT && lParam == 0;
  return n;
}

class VideoEngine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = new std::string(testenv::MakeTempDir("media"));
    // Two seconds of picture and a tone, and a subtitle for them.
    ASSERT_EQ(testenv::Run("ffmpeg -loglevel error -y -f lavfi -i testsrc=duration=2:size=160x120:rate=25 "
                           "-f lavfi -i sine=duration=2 -shortest '" + *media_ + "/clip.mkv'"),
              0);
    ASSERT_TRUE(testenv::WriteFile(*media_ + "/clip.srt", "1\n00:00:00,000 --> 00:00:02,000\nHello\n"));
  }

  void SetUp() override {
    pictures_ = testenv::MakeTempDir("pictures");
    WriteUserDirs(pictures_);
    speech_ = std::make_unique<testposts::SpeechCapture>(&Hub);
    g_commands.clear();
    SetVideoExtraOptionsForTesting({{"vo", "null"}, {"ao", "null"}});
    ASSERT_TRUE(IsVideoEngineAvailable());
  }

  void TearDown() override {
    ShutdownVideoEngine();
    EXPECT_FALSE(IsVideoEngineRunning());
    EXPECT_EQ(GetVideoPosition(), 0.0);
    speech_.reset();
    PlayerState = PlayerStateRecord{};
  }

  static void WriteUserDirs(const std::string& pictures) {
    const std::string config = testenv::MakeTempDir("config");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    testenv::WriteFile(config + "/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + pictures + "\"\n");
  }

  std::string Spoken() { return speech_->Spoken(); }
  bool Said(const std::string& line) {
    return PumpUntil([&] { return Spoken().find("! " + line + "\n") != std::string::npos; });
  }
  bool Open(const std::string& name) {
    return PlayVideoFile(Utf8ToWide(*media_ + "/" + name));
  }

  static std::string* media_;
  std::string pictures_;
  std::unique_ptr<testposts::SpeechCapture> speech_;
};

inline std::string* VideoEngine::media_ = nullptr;

}  // namespace videotest
