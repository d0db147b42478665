// MIDI streams on FluidSynth: one synth and player per stream, the fonts of
// the stream (or the default fonts, or the system's SoundFont). The length
// comes from the file's tick count and tempo map, read by our own bounded
// parser.
#include "platform/audiolib/media_libs.h"
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/audiolib/internal.h"

namespace audiolib {

namespace {

struct Font : Object {
  Font() : Object(Kind::Font) {}
  std::string path;
};

std::mutex g_fonts_mu;
std::vector<std::string> g_default_fonts;  // paths set with handle 0

bool IsSoundFontFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[12] = {};
  if (!in.read(head, sizeof head)) return false;
  return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "sfbk", 4) == 0;
}

// The system's default SoundFont (Debian's csound-soundfont or fluid-soundfont).
std::string SystemSoundFont() {
  for (const char* p : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                        "/usr/share/sounds/sf2/sf_GMbank.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
                        "/usr/share/sounds/sf3/default-GM.sf3", "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3"}) {
    struct stat sb;
    if (::stat(p, &sb) == 0 && S_ISREG(sb.st_mode)) return p;
  }
  return {};
}

// Tempo map and end of a Standard MIDI File, in seconds per tick segments.
struct TempoPoint {
  int64_t tick;
  double seconds;
  double sec_per_tick;
};

struct MidiTiming {
  bool ok = false;
  int division = 480;
  std::vector<TempoPoint> points;  // sorted by tick
  int64_t last_tick = 0;
  double TickToSeconds(int64_t tick) const {
    const TempoPoint* p = &points.front();
    for (const auto& q : points)
      if (q.tick <= tick) p = &q;
    return p->seconds + static_cast<double>(tick - p->tick) * p->sec_per_tick;
  }
  int64_t SecondsToTick(double s) const {
    const TempoPoint* p = &points.front();
    for (const auto& q : points)
      if (q.seconds <= s) p = &q;
    return p->tick + static_cast<int64_t>((s - p->seconds) / p->sec_per_tick);
  }
};

uint32_t Be(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

MidiTiming ReadMidiTiming(const std::string& path) {
  MidiTiming t;
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() > (64u << 20)) return t;
  const unsigned char* d = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size(), off = 0;
  if (n >= 20 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "RMID", 4) == 0) {
    // RMID: find the "data" chunk holding the SMF.
    size_t p = 12;
    while (p + 8 <= n) {
      const uint32_t len = d[p + 4] | d[p + 5] << 8 | d[p + 6] << 16 | static_cast<uint32_t>(d[p + 7]) << 24;
      if (std::memcmp(d + p, "data", 4) == 0) {
        off = p + 8;
        n = std::min<size_t>(n, off + len);
        break;
      }
      p += 8 + len + (len & 1);
    }
  }
  if (off + 14 > n || std::memcmp(d + off, "MThd", 4) != 0) return t;
  const uint32_t hlen = Be(d + off + 4, 4);
  const int ntracks = static_cast<int>(Be(d + off + 10, 2));
  const int division = static_cast<int>(Be(d + off + 12, 2));
  if (division & 0x8000) return t;  // SMPTE time: not handled, length unknown
  t.division = division > 0 ? division : 480;
  std::vector<std::pair<int64_t, uint32_t>> tempos;  // tick, microseconds per quarter
  size_t p = off + 8 + hlen;
  for (int tr = 0; tr < ntracks && p + 8 <= n; ++tr) {
    if (std::memcmp(d + p, "MTrk", 4) != 0) break;
    const size_t len = Be(d + p + 4, 4);
    size_t q = p + 8;
    const size_t end = std::min(n, q + len);
    int64_t tick = 0;
    unsigned char running = 0;
    while (q < end) {
      uint32_t delta = 0;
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
        q += (hi == 0xC0 || hi == 0xD0) ? 1 : 2;
      } else {
        break;  // data byte without a status: corrupt track
      }
    }
    t.last_tick = std::max(t.last_tick, tick);
    p = q > end ? end : end;
  }
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  double sec = 0;
  int64_t at = 0;
  double spt = 0.5 / t.division;  // 120 BPM until the first tempo event
  t.points.push_back({0, 0, spt});
  for (const auto& [tick, usq] : tempos) {
    if (usq == 0) continue;
    sec += static_cast<double>(tick - at) * spt;
    at = tick;
    spt = usq / 1e6 / t.division;
    if (t.points.back().tick == tick)
      t.points.back() = {tick, sec, spt};
    else
      t.points.push_back({tick, sec, spt});
  }
  t.ok = true;
  return t;
}

class MidiProducer : public Producer {
 public:
  ~MidiProducer() override {
    if (player_) {
      fluid_player_stop(player_);
      delete_fluid_player(player_);
    }
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
  }

  int Open(const std::string& path, const std::vector<std::string>& fonts, int rate, bool sinc) {
    rate_ = rate;
    sinc_ = sinc;
    timing_ = ReadMidiTiming(path);
    settings_ = new_fluid_settings();
    if (!settings_) return BASS_ERROR_MEM;
    fluid_settings_setnum(settings_, "synth.sample-rate", rate);
    fluid_settings_setint(settings_, "synth.polyphony", static_cast<int>(ConfigValue(BASS_CONFIG_MIDI_VOICES)));
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
    fluid_settings_setnum(settings_, "synth.gain", 0.6);
    fluid_settings_setint(settings_, "player.reset-synth", 0);
    synth_ = new_fluid_synth(settings_);
    if (!synth_) return BASS_ERROR_MEM;
    if (sinc) fluid_synth_set_interp_method(synth_, -1, FLUID_INTERP_HIGHEST);
    int loaded = 0;
    for (const auto& f : fonts)
      if (fluid_synth_sfload(synth_, f.c_str(), 1) != FLUID_FAILED) ++loaded;
    if (loaded == 0) {
      // No font given, or none opened: the system's default SoundFont.
      const std::string sys = SystemSoundFont();
      if (sys.empty() || fluid_synth_sfload(synth_, sys.c_str(), 1) == FLUID_FAILED) return BASS_ERROR_NOTAVAIL;
    }
    player_ = new_fluid_player(synth_);
    if (!player_ || fluid_player_add(player_, path.c_str()) != FLUID_OK) return BASS_ERROR_FILEFORM;
    path_ = path;
    if (fluid_player_play(player_) != FLUID_OK) return BASS_ERROR_FILEFORM;
    return BASS_OK;
  }

  int Read(float* out, int frames, bool* ended) override {
    if (done_) {
      *ended = true;
      return 0;
    }
    // The player advances with the synth's rendering.
    if (fluid_player_get_status(player_) == FLUID_PLAYER_DONE) {
      done_ = true;
      *ended = true;
      return 0;
    }
    // The stream ends with the file's last event, as the tick count says.
    const int64_t length = LengthFrames();
    if (length >= 0) {
      if (produced_ >= length) {
        done_ = true;
        *ended = true;
        return 0;
      }
      frames = static_cast<int>(std::min<int64_t>(frames, length - produced_));
    }
    fluid_synth_write_float(synth_, frames, out, 0, 2, out, 1, 2);
    produced_ += frames;
    return frames;
  }

  bool Seek(int64_t frame) override {
    if (!timing_.ok) return false;
    const int64_t tick = timing_.SecondsToTick(static_cast<double>(frame) / rate_);
    fluid_synth_all_notes_off(synth_, -1);
    if (fluid_player_get_status(player_) == FLUID_PLAYER_DONE) {
      // A finished player is started again before it can seek.
      delete_fluid_player(player_);
      player_ = new_fluid_player(synth_);
      if (!player_ || fluid_player_add(player_, path_.c_str()) != FLUID_OK) return false;
      fluid_player_play(player_);
    }
    if (fluid_player_seek(player_, static_cast<int>(std::min<int64_t>(tick, INT32_MAX))) != FLUID_OK) return false;
    done_ = false;
    produced_ = frame;
    return true;
  }

  int64_t LengthFrames() const override {
    if (!timing_.ok) return -1;
    return static_cast<int64_t>(timing_.TickToSeconds(timing_.last_tick) * rate_);
  }

 private:
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  fluid_player_t* player_ = nullptr;
  MidiTiming timing_;
  std::string path_;
  int rate_ = 44100;
  int64_t produced_ = 0;
  bool done_ = false;
  bool sinc_ = false;

 public:
  bool Sinc() const { return sinc_; }
};

void QuietFluidLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, nullptr, nullptr);
  });
}

}  // namespace

HSTREAM CreateMidiStream(const std::string& path, DWORD flags, DWORD freq) {
  // Without FluidSynth MIDI is a format the layer does not read, as without its add-on.
  if (!FluidSynthLoaded()) return Fail(BASS_ERROR_FILEFORM, 0u);
  QuietFluidLog();
  std::vector<std::string> fonts;
  {
    std::lock_guard<std::mutex> lock(g_fonts_mu);
    fonts = g_default_fonts;
  }
  auto prod = std::make_unique<MidiProducer>();
  const int rate = freq ? static_cast<int>(freq) : 44100;
  const int rc = prod->Open(path, fonts, rate, (flags & BASS_MIDI_SINCINTER) != 0);
  if (rc != BASS_OK) return Fail(rc, 0u);
  auto ch = std::make_shared<Channel>();
  ch->rate = static_cast<DWORD>(rate);
  ch->chans = 2;
  ch->flags = (flags & BASS_STREAM_DECODE) | BASS_SAMPLE_FLOAT;
  ch->decode = (flags & BASS_STREAM_DECODE) != 0;
  ch->ctype = BASS_CTYPE_STREAM_MIDI;
  ch->origres = 0;
  ch->filename = path;
  ch->prod = std::move(prod);
  return AddChannel(ch);
}

// Replaces the fonts of a MIDI stream: its synth is made again with them at
// the current position.
static bool SetStreamFonts(const std::shared_ptr<Channel>& ch, const std::vector<std::string>& fonts) {
  auto prod = std::make_unique<MidiProducer>();
  const bool sinc = static_cast<MidiProducer*>(ch->prod.get())->Sinc();
  if (prod->Open(ch->filename, fonts, static_cast<int>(ch->rate), sinc) != BASS_OK) return false;
  ch->Lock();
  const int64_t at = ch->delivered;
  if (at > 0) prod->Seek(at);
  ch->prod = std::move(prod);
  ch->Unlock();
  return true;
}

}  // namespace audiolib

using namespace audiolib;

HSTREAM BASS_MIDI_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags,
                                   DWORD freq) {
  if (!IsInitialised()) return Fail(BASS_ERROR_INIT, 0u);
  if (mem) return Fail(BASS_ERROR_NOTAVAIL, 0u);
  const std::string path = ArgText(file, flags);
  struct stat sb;
  if (path.empty() || ::stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return Fail(BASS_ERROR_FILEOPEN, 0u);
  if (!LooksLikeMidi(path)) return Fail(BASS_ERROR_FILEFORM, 0u);
  return CreateMidiStream(path, flags, freq);
}

HSOUNDFONT BASS_MIDI_FontInit(const void* file, DWORD flags) {
  const std::string path = ArgText(file, flags);
  struct stat sb;
  if (path.empty() || ::stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return Fail(BASS_ERROR_FILEOPEN, 0u);
  // FluidSynth reads SF2 and SF3 (both RIFF "sfbk"); anything else is refused.
  if (!IsSoundFontFile(path)) return Fail(BASS_ERROR_FILEFORM, 0u);
  auto font = std::make_shared<Font>();
  font->path = path;
  const HSOUNDFONT h = RegisterObject(font);
  SetError(BASS_OK);
  return h;
}

BOOL BASS_MIDI_FontFree(HSOUNDFONT handle) {
  if (!Lookup<Font>(handle, Kind::Font)) return Fail(BASS_ERROR_HANDLE, FALSE);
  UnregisterObject(handle);
  return Ok();
}

BOOL BASS_MIDI_StreamSetFonts(HSTREAM handle, const void* fonts, DWORD count) {
  std::vector<std::string> paths;
  const BASS_MIDI_FONT* list = static_cast<const BASS_MIDI_FONT*>(fonts);
  for (DWORD i = 0; list && i < count; ++i) {
    auto f = Lookup<Font>(list[i].font, Kind::Font);
    if (!f) return Fail(BASS_ERROR_HANDLE, FALSE);
    paths.push_back(f->path);
  }
  if (handle == 0) {
    std::lock_guard<std::mutex> lock(g_fonts_mu);
    g_default_fonts = paths;
    return Ok();
  }
  auto ch = GetChannel(handle);
  if (!ch) return Fail(BASS_ERROR_HANDLE, FALSE);
  if (ch->ctype != BASS_CTYPE_STREAM_MIDI) return Fail(BASS_ERROR_ILLTYPE, FALSE);
  if (!SetStreamFonts(ch, paths)) return Fail(BASS_ERROR_FILEFORM, FALSE);
  return Ok();
}
