// The length of a Standard MIDI File (plain or in an RMID wrapper): its
// tick count and tempo map, read by a bounded parser of our own, so a
// length that lies or a cut track never reads past the bytes held.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace audiolib {

// Seconds per tick from `tick` on.
struct TempoPoint {
  int64_t tick;
  double seconds;
  double sec_per_tick;
};

struct MidiTiming {
  bool ok = false;
  int division = 480;
  std::vector<TempoPoint> points;  // sorted by tick; never empty once ok
  int64_t last_tick = 0;
  double TickToSeconds(int64_t tick) const;
  int64_t SecondsToTick(double s) const;
};

// Files above 64 MiB, SMPTE time and anything without an MThd header give
// ok false.
MidiTiming ReadMidiTimingBytes(std::string_view bytes);
MidiTiming ReadMidiTiming(const std::string& path);

}  // namespace audiolib
