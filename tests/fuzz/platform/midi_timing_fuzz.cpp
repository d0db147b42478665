// Fuzzes the MIDI length reader on whatever bytes a .mid or .rmi holds: it
// reads within them, its tempo map is sorted with seconds that never go
// back, and the length turned into a tick and back gives the same time,
// within one tick's rounding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/audiolib/midi_timing.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const audiolib::MidiTiming t =
      audiolib::ReadMidiTimingBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!t.ok) return 0;
  FUZZ_CHECK(!t.points.empty() && t.points.front().tick == 0 && t.division > 0);
  FUZZ_CHECK(t.last_tick >= 0);
  for (std::size_t i = 1; i < t.points.size(); ++i) {
    FUZZ_CHECK(t.points[i].tick > t.points[i - 1].tick);
    FUZZ_CHECK(t.points[i].seconds >= t.points[i - 1].seconds);
  }
  double longestTick = 0;
  for (const audiolib::TempoPoint& p : t.points) {
    FUZZ_CHECK(p.sec_per_tick > 0 && std::isfinite(p.seconds));
    longestTick = std::fmax(longestTick, p.sec_per_tick);
  }
  const double length = t.TickToSeconds(t.last_tick);
  FUZZ_CHECK(std::isfinite(length) && length >= 0);
  const int64_t back = t.SecondsToTick(length);
  FUZZ_CHECK(back >= 0);
  FUZZ_CHECK(std::fabs(t.TickToSeconds(back) - length) <= longestTick + 1e-9 * length + 1e-9);
  FUZZ_CHECK(t.SecondsToTick(0) == 0);
  return 0;
}
