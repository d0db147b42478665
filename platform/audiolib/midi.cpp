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
#include "platform/audiolib/midi_timing.h"

namespace audiolib {

namespace {

// Registered handle for a font file; only the path is kept, and each stream's synth loads the file
// on open.
struct Font : Object {
  Font() : Object(Kind::Font) {}
  std::string path;
};

std::mutex g_fonts_mu;
// Copied into every stream created later; streams already open keep their fonts.
std::vector<std::string> g_default_fonts;  // paths set with handle 0

// Reads the first 12 bytes and accepts only "RIFF" at 0 with "sfbk" at 8; a file shorter than 12
// bytes fails the read.
bool IsSoundFontFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[12] = {};
  if (!in.read(head, sizeof head)) return false;
  return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "sfbk", 4) == 0;
}

// The system's default SoundFont (Debian's csound-soundfont or fluid-soundfont).
std::string SystemSoundFont() {
  // Tried in order; the first regular file wins, and an empty string means none was found.
  for (const char* p : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                        "/usr/share/sounds/sf2/sf_GMbank.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
                        "/usr/share/sounds/sf3/default-GM.sf3", "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3"}) {
    struct stat sb;
    if (::stat(p, &sb) == 0 && S_ISREG(sb.st_mode)) return p;
  }
  return {};
}

// Renders one MIDI file as interleaved stereo float through its own settings, synth and player.
class MidiProducer : public Producer {
 public:
  // The player is stopped and freed before the synth it drives, and the settings go last.
  ~MidiProducer() override {
    if (player_) {
      fluid_player_stop(player_);
      delete_fluid_player(player_);
    }
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
  }

  // An early return leaves whatever was created in the members, and the destructor frees it. Font
  // loading falls back to the system SoundFont only when no given font opened at all.
  int Open(const std::string& path, const std::vector<std::string>& fonts, int rate, bool sinc) {
    rate_ = rate;
    sinc_ = sinc;
    // Timing is read first and apart from FluidSynth; when it fails, length is unknown and Seek
    // refuses.
    timing_ = ReadMidiTiming(path);
    settings_ = new_fluid_settings();
    if (!settings_) return BASS_ERROR_MEM;
    fluid_settings_setnum(settings_, "synth.sample-rate", rate);
    fluid_settings_setint(settings_, "synth.polyphony", static_cast<int>(ConfigValue(BASS_CONFIG_MIDI_VOICES)));
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
    fluid_settings_setnum(settings_, "synth.gain", 0.6);
    // The player leaves the synth alone between files, so the synth keeps the state set here.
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
    // The path is kept only once the player accepts it, because Seek rebuilds a finished player
    // from it.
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
      // Caps the frames at what is left of the length, so rendering stops at the last event
      // instead of at silent tails.
      frames = static_cast<int>(std::min<int64_t>(frames, length - produced_));
    }
    // Left goes to out at offset 0 and right to out at offset 1, each with stride 2. So 512 frames
    // fill 1024 interleaved floats.
    fluid_synth_write_float(synth_, frames, out, 0, 2, out, 1, 2);
    produced_ += frames;
    return frames;
  }

  bool Seek(int64_t frame) override {
    if (!timing_.ok) return false;
    // At 44100 Hz, frame 88200 is 2.0 s; at the default 120 BPM with division 480, that is tick
    // 1920.
    const int64_t tick = timing_.SecondsToTick(static_cast<double>(frame) / rate_);
    // All notes are silenced first so held notes do not carry over to the new position.
    fluid_synth_all_notes_off(synth_, -1);
    if (fluid_player_get_status(player_) == FLUID_PLAYER_DONE) {
      // A finished player is started again before it can seek.
      delete_fluid_player(player_);
      player_ = new_fluid_player(synth_);
      if (!player_ || fluid_player_add(player_, path_.c_str()) != FLUID_OK) return false;
      fluid_player_play(player_);
    }
    // FluidSynth takes an int tick, so larger ticks are clamped to INT32_MAX.
    if (fluid_player_seek(player_, static_cast<int>(std::min<int64_t>(tick, INT32_MAX))) != FLUID_OK) return false;
    done_ = false;
    // produced_ restarts at the target frame, so Read's length cap measures from there.
    produced_ = frame;
    return true;
  }

  int64_t LengthFrames() const override {
    if (!timing_.ok) return -1;
    // For example, last_tick 1920 at 120 BPM and division 480 gives 2.0 s, which is 88200 frames
    // at 44100 Hz.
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

// Sets a null handler for each log level once per process, so FluidSynth prints nothing of its
// own.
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
    // Copied under the lock, so a concurrent default-font change cannot alter the list while the
    // stream opens.
    fonts = g_default_fonts;
  }
  auto prod = std::make_unique<MidiProducer>();
  // A freq of 0 means 44100 Hz.
  const int rate = freq ? static_cast<int>(freq) : 44100;
  const int rc = prod->Open(path, fonts, rate, (flags & BASS_MIDI_SINCINTER) != 0);
  if (rc != BASS_OK) return Fail(rc, 0u);
  auto ch = std::make_shared<Channel>();
  ch->rate = static_cast<DWORD>(rate);
  ch->chans = 2;
  // Only the decode flag is kept from the caller; the output is always float.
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
  // The new synth is built and fonts loaded before the channel is locked. If that fails, the old
  // producer stays in place.
  auto prod = std::make_unique<MidiProducer>();
  const bool sinc = static_cast<MidiProducer*>(ch->prod.get())->Sinc();
  if (prod->Open(ch->filename, fonts, static_cast<int>(ch->rate), sinc) != BASS_OK) return false;
  ch->Lock();
  const int64_t at = ch->delivered;
  // Resumes at the frames already delivered, so the switch does not restart playback.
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
  // Only files are read; memory sources are refused.
  if (mem) return Fail(BASS_ERROR_NOTAVAIL, 0u);
  const std::string path = ArgText(file, flags);
  struct stat sb;
  if (path.empty() || ::stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return Fail(BASS_ERROR_FILEOPEN, 0u);
  // Checked before FluidSynth is touched, so a non-MIDI file fails with a format error without
  // opening a synth.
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
  // Sets the last error to OK on success, the same way Fail sets it on failure.
  SetError(BASS_OK);
  return h;
}

BOOL BASS_MIDI_FontFree(HSOUNDFONT handle) {
  if (!Lookup<Font>(handle, Kind::Font)) return Fail(BASS_ERROR_HANDLE, FALSE);
  // Streams that already loaded this font keep their synth's copy; only new streams and SetFonts
  // calls lose access to it.
  UnregisterObject(handle);
  return Ok();
}

BOOL BASS_MIDI_StreamSetFonts(HSTREAM handle, const void* fonts, DWORD count) {
  std::vector<std::string> paths;
  const BASS_MIDI_FONT* list = static_cast<const BASS_MIDI_FONT*>(fonts);
  // A null list reads as zero fonts, which makes a stream fall back to the system SoundFont.
  for (DWORD i = 0; list && i < count; ++i) {
    auto f = Lookup<Font>(list[i].font, Kind::Font);
    // Any unknown font handle fails the whole call before the defaults or any stream change.
    if (!f) return Fail(BASS_ERROR_HANDLE, FALSE);
    paths.push_back(f->path);
  }
  // Handle 0 sets the default fonts for streams created afterwards.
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
