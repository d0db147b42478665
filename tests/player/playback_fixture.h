// The playback road on the real audio layer: fake output devices (they play
// like the no-sound device, in real time), the hub as the receiver of posted
// messages, recorded message boxes and the speech capture.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/posted_messages.h"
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
  void Pump() { testposts::Pump(); }
  // Pumps until pred holds; false only when it still fails after the bound.
  bool PumpUntil(const std::function<bool()>& pred) {
    return testposts::PumpUntil(pred, testenv::kWaitBound, std::chrono::milliseconds(10));
  }
  // From now on every output stream counts the frames it delivers (see
  // DeliveredSeconds): the real SoundTouch engine with a counting DSP.
  void CountDeliveredFrames();
  std::string Spoken() const { return speech_->All(); }
  void ClearSpoken() const { speech_->Clear(); }
  // WM_COMMAND through the hub, then a pump.
  void Command(int id, long lParam = 0);

  std::string dir_;
  std::unique_ptr<testposts::SpeechFile> speech_;
};

// Seconds of audio (at 44.1 kHz) the output streams delivered since the last
// reset: what was mixed, so at least what was heard. Positions are checked
// against it rather than against the time that went by.
double DeliveredSeconds();
void ResetDelivered();

// Message boxes shown, as "caption|text".
std::vector<std::string>& Boxes();
// WM_COMMAND ids dispatched by the hub with their lParam, as "id:lParam".
std::vector<std::string>& Commands();

}  // namespace playtest
