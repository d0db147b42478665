// The MIDI length reader on files built byte by byte: the tempo map, the
// RMID wrapper, and lengths that lie.
#include "platform/audiolib/midi_timing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Be(uint32_t v, int n) {
  std::string out;
  for (int i = n - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

std::string Le32(uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// One track: 480 ticks a quarter; 120 BPM, then 60 BPM from tick 960, ending at tick 1920.
std::string Smf() {
  std::string track = std::string("\x00\xFF\x51\x03", 4) + Be(500000, 3) + std::string("\x87\x40\x90\x3C\x40", 5) +
                      std::string("\x00\xFF\x51\x03", 4) + Be(1000000, 3) + std::string("\x87\x40\x80\x3C\x00", 5) +
                      std::string("\x00\xFF\x2F\x00", 4);
  return "MThd" + Be(6, 4) + Be(0, 2) + Be(1, 2) + Be(480, 2) + "MTrk" + Be(static_cast<uint32_t>(track.size()), 4) + track;
}

TEST(MidiTiming, TempoMapRmidAndLyingLengths) {
  const audiolib::MidiTiming t = audiolib::ReadMidiTimingBytes(Smf());
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.last_tick, 1920);
  EXPECT_DOUBLE_EQ(t.TickToSeconds(1920), 1.0 + 2.0);  // 960 ticks at 0.5 s a quarter, 960 at 1 s
  EXPECT_EQ(t.SecondsToTick(1.0), 960);

  const std::string smf = Smf();
  const std::string rmid = "RIFF" + Le32(static_cast<uint32_t>(smf.size() + 20)) + "RMID" + "LIST" + Le32(2) + "ab" +
                           "data" + Le32(static_cast<uint32_t>(smf.size())) + smf;
  EXPECT_EQ(audiolib::ReadMidiTimingBytes(rmid).last_tick, 1920);

  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case refused[] = {
      {"empty", ""},
      {"not MIDI", "RIFF1234WAVEfmt "},
      // A chunk length that wraps a 32-bit step round to nothing.
      {"RMID chunk of 4 GiB", "RIFF" + Le32(100) + "RMID" + "LIST" + Le32(0xFFFFFFF8u) + std::string(40, 'x')},
      {"SMPTE time", "MThd" + Be(6, 4) + Be(0, 2) + Be(1, 2) + Be(0xE728, 2)},
  };
  for (const Case& c : refused) EXPECT_FALSE(audiolib::ReadMidiTimingBytes(c.bytes).ok) << c.what;
  // A track longer than the file, and one cut in an event: read as far as held.
  std::string cut = smf.substr(0, smf.size() - 6);
  const audiolib::MidiTiming partial = audiolib::ReadMidiTimingBytes(cut);
  EXPECT_TRUE(partial.ok);
  EXPECT_LE(partial.last_tick, 1920);
}

}  // namespace
