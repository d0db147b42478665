// The stream the online tests serve where real audio must play: a stereo
// 440 Hz tone as MP3, made once per length and test program.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/test_env.h"

inline const std::string& ToneMp3(int seconds) {
  static std::map<int, std::string> made;
  std::string& path = made[seconds];
  if (path.empty()) {
    path = testenv::MakeTempDir("media") + "/tone.mp3";
    EXPECT_EQ(testenv::Run("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=" +
                           std::to_string(seconds) + "' -ac 2 -c:a libmp3lame -b:a 64k '" + path + "'"),
              0);
  }
  return path;
}
