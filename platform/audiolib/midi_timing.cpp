/*
 * Turns MIDI bytes into a MidiTiming. ReadMidiTiming reads a file of at most 64 MiB and passes it
 * to ReadMidiTimingBytes. That function unwraps RMID, walks each MTrk chunk's events within both
 * its stated and held bounds, records the highest end tick and every tempo event, then builds a
 * tempo map sorted by tick. TickToSeconds and SecondsToTick interpolate linearly inside the
 * segment that holds their argument, and they need points to be non-empty, which holds once ok is
 * set.
 */
#include "platform/audiolib/midi_timing.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace audiolib {

// Uses the last point at or before tick. With points at 0 and 960, tick 1200 is measured from the
// point at 960.
double MidiTiming::TickToSeconds(int64_t tick) const {
  const TempoPoint* p = &points.front();
  for (const auto& q : points)
    if (q.tick <= tick) p = &q;
  return p->seconds + static_cast<double>(tick - p->tick) * p->sec_per_tick;
}

int64_t MidiTiming::SecondsToTick(double s) const {
  const TempoPoint* p = &points.front();
  for (const auto& q : points)
    if (q.seconds <= s) p = &q;
  return p->tick + static_cast<int64_t>((s - p->seconds) / p->sec_per_tick);
}

namespace {

// Big-endian value of n bytes, so 0x01 0xE0 read as two bytes gives 480.
uint32_t Be(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

MidiTiming ReadMidiTimingBytes(std::string_view data) {
  MidiTiming t;
  if (data.size() > (64u << 20)) return t;
  const unsigned char* d = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size(), off = 0;
  // RMID is a RIFF form; its chunk lengths are little-endian, unlike SMF's.
  if (n >= 20 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "RMID", 4) == 0) {
    // RMID: find the "data" chunk holding the SMF.
    size_t p = 12;
    while (p + 8 <= n) {
      const uint32_t len = d[p + 4] | d[p + 5] << 8 | d[p + 6] << 16 | static_cast<uint32_t>(d[p + 7]) << 24;
      if (std::memcmp(d + p, "data", 4) == 0) {
        off = p + 8;
        // The SMF ends at the data chunk's stated length or at the held bytes, whichever is
        // shorter.
        n = std::min<size_t>(n, off + len);
        break;
      }
      // In 64 bits: a length near 4 GiB must not wrap round to a step of 0.
      p += 8 + static_cast<size_t>(len) + (len & 1);
    }
  }
  if (off + 14 > n || std::memcmp(d + off, "MThd", 4) != 0) return t;
  const uint32_t hlen = Be(d + off + 4, 4);
  const int ntracks = static_cast<int>(Be(d + off + 10, 2));
  const int division = static_cast<int>(Be(d + off + 12, 2));
  if (division & 0x8000) return t;  // SMPTE time: not handled, length unknown
  // A division of 0 is replaced with 480 so later divisions by it stay finite.
  t.division = division > 0 ? division : 480;
  std::vector<std::pair<int64_t, uint32_t>> tempos;  // tick, microseconds per quarter
  size_t p = off + 8 + hlen;
  // Stops at the header's track count or when no 8-byte chunk header fits.
  for (int tr = 0; tr < ntracks && p + 8 <= n; ++tr) {
    if (std::memcmp(d + p, "MTrk", 4) != 0) break;
    const size_t len = Be(d + p + 4, 4);
    size_t q = p + 8;
    const size_t end = std::min(n, q + len);
    int64_t tick = 0;
    unsigned char running = 0;
    while (q < end) {
      uint32_t delta = 0;
      // A delta of at most four 7-bit bytes, with the high bit meaning another byte follows; 0x81
      // 0x00 is 128.
      for (int i = 0; i < 4 && q < end; ++i) {
        const unsigned char b = d[q++];
        delta = (delta << 7) | (b & 0x7F);
        if (!(b & 0x80)) break;
      }
      tick += delta;
      if (q >= end) break;
      unsigned char status = d[q];
      if (status & 0x80) {
        ++q;
      } else {
        // Running status: a data byte first means the previous channel status repeats.
        status = running;
      }
      if (status == 0xFF) {
        if (q >= end) break;
        const unsigned char type = d[q++];
        uint32_t mlen = 0;
        for (int i = 0; i < 4 && q < end; ++i) {
          const unsigned char b = d[q++];
          mlen = (mlen << 7) | (b & 0x7F);
          if (!(b & 0x80)) break;
        }
        // Tempo meta-event: three bytes giving microseconds per quarter note.
        if (type == 0x51 && mlen == 3 && q + 3 <= end) tempos.emplace_back(tick, Be(d + q, 3));
        q += mlen;
      } else if (status == 0xF0 || status == 0xF7) {
        uint32_t slen = 0;
        for (int i = 0; i < 4 && q < end; ++i) {
          const unsigned char b = d[q++];
          slen = (slen << 7) | (b & 0x7F);
          if (!(b & 0x80)) break;
        }
        q += slen;
      } else if (status >= 0x80) {
        running = status;
        const int hi = status & 0xF0;
        // Program change and channel pressure take one data byte; the other channel messages take
        // two.
        q += (hi == 0xC0 || hi == 0xD0) ? 1 : 2;
      } else {
        break;  // data byte without a status: corrupt track
      }
    }
    // The length is the latest end tick of any track.
    t.last_tick = std::max(t.last_tick, tick);
    p = q > end ? end : end;
  }
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  double sec = 0;
  int64_t at = 0;
  // 120 BPM is 0.5 s per quarter, so at division 480 each tick is 0.5/480 s until the first tempo.
  double spt = 0.5 / t.division;  // 120 BPM until the first tempo event
  t.points.push_back({0, 0, spt});
  for (const auto& [tick, usq] : tempos) {
    // A zero tempo would give zero seconds per tick, so it is skipped.
    if (usq == 0) continue;
    sec += static_cast<double>(tick - at) * spt;
    at = tick;
    spt = usq / 1e6 / t.division;
    // Tempos at the same tick collapse to one point, and the one sorted last wins.
    if (t.points.back().tick == tick)
      t.points.back() = {tick, sec, spt};
    else
      t.points.push_back({tick, sec, spt});
  }
  t.ok = true;
  return t;
}

MidiTiming ReadMidiTiming(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // A failed open gives tellg -1, which falls into the empty result, as does any file over 64 MiB.
  if (size < 0 || size > (64 << 20)) return {};
  in.seekg(0, std::ios::beg);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ReadMidiTimingBytes(data);
}

}  // namespace audiolib
