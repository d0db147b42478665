// The playback road on the real audio layer: fake output devices (they play
// like the no-sound device, in real time), the hub as the receiver of posted
// messages, recorded message boxes and the speech capture.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace playtest {

// A stereo 44.1 kHz tone made by ffmpeg, cached per test process by name.
// extra: further ffmpeg output options (tags, codec).
std::string Tone(const std::string& name, double seconds, const std::string& extra = "");
// A one-note Standard MIDI File written by hand (ffmpeg cannot make one).
std::string MidiFile(const std::string& name);

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Delivers posted messages until none is left.
  void Pump();
  // Pumps until pred holds or the time runs out; true when it held.
  bool PumpUntil(const std::function<bool()>& pred, int timeoutMs);
  std::string Spoken() const;
  void ClearSpoken() const;
  // WM_COMMAND through the hub, then a pump.
  void Command(int id, long lParam = 0);

  std::string dir_;
  std::string capture_;
  std::unique_ptr<testenv::ScopedEnv> speech_env_;
};

// Message boxes shown, as "caption|text".
std::vector<std::string>& Boxes();
// WM_COMMAND ids dispatched by the hub with their lParam, as "id:lParam".
std::vector<std::string>& Commands();

}  // namespace playtest
