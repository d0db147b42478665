// The output: a mixer thread pulls the playing channels (their DSP chain,
// volume, rate resampler), clamps and writes into a ring; the SDL callback
// only copies from the ring. The no-sound device consumes the ring by the
// clock (or at once in unpaced mode).
#include "platform/audiolib/media_libs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <semaphore.h>

#include "platform/audiolib/internal.h"

namespace audiolib {

namespace {

constexpr int kBlock = 512;  // output frames per mixing step
constexpr int kOutChans = 2;

struct Output {
  Output() { sem_init(&wake, 0, 0); }
  ~Output() { sem_destroy(&wake); }
  int device = 0;
  bool nosound = true;
  std::string sdl_name;  // the device to open (empty: SDL's default)
  std::atomic<SDL_AudioDeviceID> sdl{0};  // open only while there is sound to play
  bool sdl_failed = false;  // a reopen failed: the clock consumes until the next idle
  DWORD rate = 44100;

  std::vector<float> ring;  // kOutChans x cap
  uint64_t cap = 0;
  // The mixer writes at head (under mu) and publishes it as wpos once a
  // batch of steps is done: the device never sees a half-filled start, so a
  // mixer thread preempted mid-batch cannot leave a gap inside the sound.
  uint64_t head = 0;
  std::atomic<uint64_t> wpos{0};
  std::atomic<uint64_t> rpos{0};
  std::atomic<uint64_t> skip_to{0};

  std::recursive_mutex mu;  // the mixing step and the playing set
  std::atomic<int> waiters{0};  // other threads wanting mu: the mixer lets them in
  std::vector<std::shared_ptr<Channel>> playing;
  // The mixer sleeps on this: posted by the transport and by the device
  // callback once the device has read up to wake_at (a semaphore, since the
  // callback must not take a lock).
  sem_t wake;
  std::atomic<bool> wake_posted{false};
  std::atomic<uint64_t> wake_at{UINT64_MAX};
  std::atomic<bool> running{false};
  std::thread thread;

  std::chrono::steady_clock::time_point clock_start;
  uint64_t clock_base = 0;
};

// The lock of the output for callers other than the mixer, which steps
// aside while one waits (the unpaced mixer would otherwise starve them).
class OutputLock {
 public:
  explicit OutputLock(struct Output& o);
  ~OutputLock();
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

 private:
  struct Output& o_;
};

std::mutex& g_out_mu = *new std::mutex;  // guards g_out itself (open/close); never destroyed
std::shared_ptr<Output>& g_out = *new std::shared_ptr<Output>;

OutputLock::OutputLock(Output& o) : o_(o) {
  o_.waiters.fetch_add(1);
  o_.mu.lock();
  o_.waiters.fetch_sub(1);
}
OutputLock::~OutputLock() { o_.mu.unlock(); }

std::shared_ptr<Output> Current() {
  std::lock_guard<std::mutex> lock(g_out_mu);
  return g_out;
}

void Wake(Output& o) {
  if (!o.wake_posted.exchange(true)) sem_post(&o.wake);
}

// Real-time side: copy only.
void SdlCallback(void* user, Uint8* stream, int len) {
  Output* o = static_cast<Output*>(user);
  float* out = reinterpret_cast<float*>(stream);
  const uint64_t want = static_cast<uint64_t>(len) / (sizeof(float) * kOutChans);
  uint64_t r = o->rpos.load(std::memory_order_relaxed);
  const uint64_t w = o->wpos.load(std::memory_order_acquire);
  const uint64_t skip = o->skip_to.load(std::memory_order_acquire);
  if (skip > r) r = std::min(skip, w);
  const uint64_t n = std::min(want, w - r);
  // At most two runs of the ring: up to its end, then from its start.
  const uint64_t at = r % o->cap;
  const uint64_t first = std::min(n, o->cap - at);
  std::memcpy(out, o->ring.data() + at * kOutChans, first * kOutChans * sizeof(float));
  std::memcpy(out + first * kOutChans, o->ring.data(), (n - first) * kOutChans * sizeof(float));
  std::memset(out + n * kOutChans, 0, (want - n) * kOutChans * sizeof(float));
  // Sequentially consistent, like the mixer's store of wake_at and its load
  // of rpos: one of the two sides always sees the other, so a wake is never lost.
  o->rpos.store(r + n);
  if (r + n >= o->wake_at.load()) {
    o->wake_at.store(UINT64_MAX);
    Wake(*o);
  }
}

float Gain(float v) {
  if (v <= 0) return 0;
  // The logarithmic curve spans 60 dB below full volume; above 1 the value
  // amplifies linearly (volume squared can reach 16).
  if (ConfigValue(BASS_CONFIG_CURVE_VOL) && v < 1) return std::pow(10.0f, (v - 1.0f) * 3.0f);
  return v;
}

// Channel frames -> stereo, with gain. Stereo is scaled in place (in == out).
// The loops are kept free of aliasing so that the compiler vectorises them.
void ToStereo(const float* in, int frames, int chans, float gain, float* out) {
  if (chans == 2) {
    if (gain != 1.0f)
      for (int i = 0; i < frames * 2; ++i) out[i] *= gain;
  } else if (chans == 1) {
    const float* __restrict from = in;
    float* __restrict to = out;
    for (int i = 0; i < frames; ++i) to[i * 2] = to[i * 2 + 1] = from[i] * gain;
  } else {
    for (int i = 0; i < frames; ++i) {
      const float* f = in + static_cast<size_t>(i) * chans;
      float l = f[0], r = f[1];
      for (int c = 2; c < chans; ++c) {
        l += 0.5f * f[c];
        r += 0.5f * f[c];
      }
      out[i * 2] = l * gain;
      out[i * 2 + 1] = r * gain;
    }
  }
}

// The input frames fed last that are kept to prime a new converter, and
// the room after them: the kept ones move to the front only once it is full,
// so that keeping them copies few frames.
constexpr size_t kKeptFed = 1024;
constexpr size_t kInRoom = 4096;

// Refills ps.in from the channel once all of it was fed; false when the
// channel gave nothing. Stereo channels are pulled straight into ps.in.
bool FillInput(Channel& ch, PlaybackState& ps, int frames) {
  frames = std::min(frames, static_cast<int>(kInRoom));
  if (ps.in_len + static_cast<size_t>(frames) > kKeptFed + kInRoom) {
    std::copy(ps.in.begin() + static_cast<long>((ps.in_off - ps.fed_run) * kOutChans),
              ps.in.begin() + static_cast<long>(ps.in_off * kOutChans), ps.in.begin());
    ps.in_off = ps.in_len = ps.fed_run;
  }
  ps.in.resize((kKeptFed + kInRoom) * kOutChans);
  const bool stereo = ch.chans == kOutChans;
  if (!stereo) ps.pull.resize(static_cast<size_t>(frames) * ch.chans);
  float* const to = ps.in.data() + ps.in_len * kOutChans;
  float* const pulled = stereo ? to : ps.pull.data();
  const int n = PullFrames(ch, pulled, frames);
  if (ch.ended) ps.input_done = true;
  ch.stalled.store(n == 0 && !ch.ended);
  ToStereo(pulled, n, static_cast<int>(ch.chans), Gain(ch.vol.load()), to);
  ps.in_len += static_cast<size_t>(n);
  return n > 0;
}

// ---- rate conversion: soxr through libswresample ----

// BASS_CONFIG_SRC as soxr precision in bits: the lowest choice (linear in
// the original library) is soxr's quick level, the default its high quality.
double SoxrPrecision() {
  static const double kBits[] = {16, 20, 24, 28};
  return kBits[std::min<DWORD>(ConfigValue(BASS_CONFIG_SRC), 3)];
}

SwrContext* NewConverter(int in_rate, int out_rate) {
  SwrContext* s = nullptr;
  AVChannelLayout stereo{};
  av_channel_layout_default(&stereo, kOutChans);
  if (swr_alloc_set_opts2(&s, &stereo, AV_SAMPLE_FMT_FLT, out_rate, &stereo, AV_SAMPLE_FMT_FLT, in_rate, 0, nullptr) < 0)
    return nullptr;
  av_opt_set_int(s, "resampler", SWR_ENGINE_SOXR, 0);
  av_opt_set_double(s, "precision", SoxrPrecision(), 0);
  if (swr_init(s) < 0) swr_free(&s);
  return s;
}

// The n frames from in_off on have been fed (before in_off moves past them).
void Remember(PlaybackState& ps, size_t n) { ps.fed_run = std::min(kKeptFed, ps.fed_run + n); }

// The last n frames fed (at most fed_run), oldest first.
std::vector<float> LastFed(const PlaybackState& ps, size_t n) {
  n = std::min(n, ps.fed_run);
  return std::vector<float>(ps.in.begin() + static_cast<long>((ps.in_off - n) * kOutChans),
                            ps.in.begin() + static_cast<long>(ps.in_off * kOutChans));
}

// A rate change (or its end) swaps the conversion path mid-sound. The new one
// takes over where the old one's output stopped: a new converter is primed
// with the frames fed before, its output up to there dropped, so it starts
// inside the sound and not from silence; passing through plays first the
// frames the dropped converter still held. No click, nothing lost or repeated.
void SwitchConverter(PlaybackState& ps, int in_rate, int out_rate, double ratio) {
  const int64_t fed = static_cast<int64_t>(ps.fed_run);
  int64_t held = static_cast<int64_t>(ps.replay.size() / kOutChans);
  if (ps.src) held = swr_get_delay(static_cast<SwrContext*>(ps.src), ps.src_in_rate);
  held = std::clamp<int64_t>(held, 0, fed);
  FreeConverter(ps);
  ps.replay.clear();
  ps.src_discard = 0;
  ps.src_in_rate = 0;
  ps.src_flushed = false;
  if (in_rate > 0) ps.src = NewConverter(in_rate, out_rate);
  if (!ps.src) {  // passing through (or, without a converter, at the wrong speed rather than silent)
    ps.replay = LastFed(ps, static_cast<size_t>(held));
    return;
  }
  ps.src_in_rate = in_rate;
  if (fed > 0) {
    const std::vector<float> before = LastFed(ps, static_cast<size_t>(fed));
    const uint8_t* in = reinterpret_cast<const uint8_t*>(before.data());
    swr_convert(static_cast<SwrContext*>(ps.src), nullptr, 0, &in, static_cast<int>(fed));
    ps.src_discard = std::llround(static_cast<double>(fed - held) * ratio);
  }
}

// Mixes up to `frames` output frames of one channel into mix; caller holds
// the output lock and the channel's lock.
void MixChannel(Output& o, Channel& ch, float* mix, int frames) {
  PlaybackState& ps = ch.play;
  if (ps.drained) return;
  const float f = ch.freq.load();
  const double src_rate = f > 0 ? f : static_cast<double>(ch.rate);
  const double ratio = std::clamp(static_cast<double>(o.rate) / src_rate, 1.0 / 256, 256.0);
  // None runs while the rates match.
  const int want_in = std::fabs(ratio - 1.0) < 1e-9 ? 0 : static_cast<int>(std::lround(src_rate));
  if (want_in != ps.src_in_rate || (want_in && !ps.src)) SwitchConverter(ps, want_in, static_cast<int>(o.rate), ratio);
  // What the channel gives is added into the mix as it comes.
  auto add = [mix](int at, const float* __restrict from, size_t n) {
    float* __restrict to = mix + static_cast<size_t>(at) * kOutChans;
    for (size_t i = 0; i < n * kOutChans; ++i) to[i] += from[i];
  };
  int made = 0;
  double consumed = 0;
  int guard = 0;
  while (made < frames && guard++ < 64) {
    // Converted frames not mixed yet go first (a rate change keeps them too).
    if (ps.staged_off < ps.staged_len) {
      const size_t n = std::min<size_t>(ps.staged_len - ps.staged_off, frames - made);
      add(made, ps.staged.data() + ps.staged_off * kOutChans, n);
      ps.staged_off += n;
      made += static_cast<int>(n);
      continue;
    }
    if (!ps.src && !ps.replay.empty()) {
      const size_t n = std::min<size_t>(ps.replay.size() / kOutChans, frames - made);
      add(made, ps.replay.data(), n);
      ps.replay.erase(ps.replay.begin(), ps.replay.begin() + static_cast<long>(n * kOutChans));
      made += static_cast<int>(n);
      continue;
    }
    if (ps.in_off >= ps.in_len && !ps.input_done) {
      if (!FillInput(ch, ps, ps.src ? 1024 : frames - made) && !ps.input_done) break;  // stall
    }
    const size_t avail = ps.in_len - ps.in_off;
    const float* in = ps.in.data() + ps.in_off * kOutChans;
    if (!ps.src) {
      const size_t n = std::min<size_t>(avail, frames - made);
      add(made, in, n);
      Remember(ps, n);
      ps.in_off += n;
      made += static_cast<int>(n);
      consumed += static_cast<double>(n);
      if (ps.input_done && ps.in_off >= ps.in_len) {
        ps.drained = true;
        break;
      }
      continue;
    }
    if (ps.input_done && ps.in_off >= ps.in_len && ps.src_flushed) {
      ps.drained = true;
      break;
    }
    SwrContext* s = static_cast<SwrContext*>(ps.src);
    // What this output needs and a little more: the converter keeps whatever it is given.
    const int64_t want = static_cast<int64_t>((frames - made + ps.src_discard) / ratio) + 16;
    const int take = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(avail), want));
    // Always room for all it can give: libswresample's soxr glue writes past a
    // smaller output count.
    const int cap = swr_get_out_samples(s, take) + 64;
    ps.staged.resize(static_cast<size_t>(cap) * kOutChans);
    uint8_t* out = reinterpret_cast<uint8_t*>(ps.staged.data());
    const uint8_t* inp = reinterpret_cast<const uint8_t*>(in);
    // At the end, no input drains what it holds.
    const int n = take > 0 ? swr_convert(s, &out, cap, &inp, take) : swr_convert(s, &out, cap, nullptr, 0);
    if (take == 0) ps.src_flushed = n <= 0;
    if (n < 0) {
      ps.drained = true;
      break;
    }
    Remember(ps, static_cast<size_t>(take));
    ps.in_off += static_cast<size_t>(take);
    consumed += static_cast<double>(take);
    const int drop = static_cast<int>(std::min<int64_t>(n, ps.src_discard));
    ps.src_discard -= drop;
    ps.staged_off = static_cast<size_t>(drop);
    ps.staged_len = static_cast<size_t>(n);
  }
  const uint64_t w = o.head;
  if (ps.drained) ps.end_dev = w + static_cast<uint64_t>(made);
  ch.pending_in.store(static_cast<double>(ps.in_len - ps.in_off) +
                     static_cast<double>(ps.staged_len - ps.staged_off) / ratio);
  std::lock_guard<std::mutex> lock(ch.mark_mu);
  ch.marks.push_back(Marker{w + static_cast<uint64_t>(frames), static_cast<uint32_t>(frames), consumed, ch.delivered});
  const uint64_t r = o.rpos.load();
  while (!ch.marks.empty() && ch.marks.front().dev_end <= r) ch.marks.pop_front();
}

void ResetPlayback(Channel& ch) {
  PlaybackState& ps = ch.play;
  FreeConverter(ps);
  ps.src_in_rate = 0;
  ps.src_discard = 0;
  ps.fed_run = 0;
  ps.replay.clear();
  ps.staged_off = ps.staged_len = 0;
  ps.src_flushed = false;
  ps.in_off = ps.in_len = 0;
  ps.input_done = false;
  ps.drained = false;
  ps.end_dev = UINT64_MAX;
  ch.pending_in.store(0);
  std::lock_guard<std::mutex> lock(ch.mark_mu);
  ch.marks.clear();
}

// Back to the first frame, ready to play again; the caller holds the output lock.
void RewindToStart(Channel& ch) {
  ch.Lock();
  if (ch.prod->Seek(0)) {
    ch.delivered = 0;
    ch.delivered_atomic.store(0);
    ch.ended = false;
    ch.ended_flag.store(false);
  }
  ResetPlayback(ch);
  ch.Unlock();
}

void Flush(Output& o) { o.skip_to.store(o.head); }

// One mixing step of kBlock frames. Caller holds o.mu.
void MixStep(Output& o) {
  static thread_local std::vector<float> mix;
  static thread_local std::vector<std::shared_ptr<Channel>> snapshot;
  mix.assign(kBlock * kOutChans, 0.0f);
  snapshot.assign(o.playing.begin(), o.playing.end());
  for (auto& ch : snapshot) {
    if (ch->state.load() != BASS_ACTIVE_PLAYING) continue;
    ch->Lock();
    if (!ch->dead.load()) MixChannel(o, *ch, mix.data(), kBlock);
    ch->Unlock();
  }
  // Into the ring in at most two runs, split where it wraps.
  const uint64_t w = o.head;
  const size_t start = static_cast<size_t>(w % o.cap);
  for (size_t i = 0; i < static_cast<size_t>(kBlock);) {
    const size_t at = (start + i) % o.cap;
    const size_t run = std::min<size_t>(kBlock - i, o.cap - at);
    float* __restrict ring = o.ring.data() + at * kOutChans;
    const float* __restrict m = mix.data() + i * kOutChans;
    // As std::clamp (a NaN stays one), in a form that vectorises.
    for (size_t k = 0; k < run * kOutChans; ++k) ring[k] = std::min(std::max(m[k], -1.0f), 1.0f);
    i += run;
  }
  o.head = w + kBlock;
  snapshot.clear();
}

// Channels whose last frame has been heard: stopped, END syncs queued.
void FinishEnded(Output& o) {
  const uint64_t r = o.rpos.load();
  for (size_t i = 0; i < o.playing.size();) {
    auto ch = o.playing[i];
    if (ch->state.load() == BASS_ACTIVE_PLAYING && ch->play.drained && r >= ch->play.end_dev) {
      ch->state.store(BASS_ACTIVE_STOPPED);
      o.playing.erase(o.playing.begin() + static_cast<long>(i));
      FireSyncs(*ch, BASS_SYNC_END, 0);
      continue;
    }
    ++i;
  }
}

// Whether a playing channel runs an effect slot (the caller holds o.mu).
bool AnyEffectPlaying(const Output& o) {
  for (const auto& ch : o.playing) {
    std::lock_guard<std::mutex> lock(ch->chain_mu);
    for (const auto& item : ch->chain)
      if (item->fx && !item->removed.load()) return true;
  }
  return false;
}

bool OpenSdl(Output& o, bool effects = true) {
  SDL_AudioSpec want{}, have{};
  want.freq = static_cast<int>(o.rate);
  want.format = AUDIO_F32SYS;
  want.channels = kOutChans;
  // 46 ms at 44.1 kHz: half the device thread's wake-ups of 1024, still
  // short enough for a pause, a seek or a turn of an effect to be heard at
  // once. Plain playback, with no effect to hear turned, takes twice that
  // (93 ms, still heard as at once) and wakes the device thread half as often.
  want.samples = effects ? 2048 : 4096;
  want.callback = SdlCallback;
  want.userdata = &o;
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(o.sdl_name.empty() ? nullptr : o.sdl_name.c_str(), 0, &want, &have, 0);
  if (id == 0) return false;
  o.sdl.store(id);
  SDL_PauseAudioDevice(id, 0);
  return true;
}

void CloseSdl(Output& o) {
  if (const SDL_AudioDeviceID id = o.sdl.exchange(0)) SDL_CloseAudioDevice(id);
}

// True when woken, false when the time ran out.
bool WaitFor(Output& o, std::chrono::milliseconds limit) {
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  const long long ns = at.tv_nsec + static_cast<long long>(limit.count()) * 1000000LL;
  at.tv_sec += static_cast<time_t>(ns / 1000000000LL);
  at.tv_nsec = static_cast<long>(ns % 1000000000LL);
  const bool woken = sem_clockwait(&o.wake, CLOCK_MONOTONIC, &at) == 0 || errno != ETIMEDOUT;
  o.wake_posted.store(false);
  return woken;
}

void WaitForever(Output& o) {
  while (sem_wait(&o.wake) != 0 && errno == EINTR) {
  }
  o.wake_posted.store(false);
}

// Idle means asleep: with nothing playing the mixer waits without a time-out
// and the device is closed (SDL's thread keeps waking for a paused one). While
// sound plays the mixer fills the ring and sleeps until the device has read
// one update period of it (or a channel's last frame is heard): the device
// callback wakes it; the no-sound device is a clock the mixer sleeps on.
void MixerLoop(std::shared_ptr<Output> o) {
  o->clock_start = std::chrono::steady_clock::now();
  while (o->running.load()) {
    bool any_playing = false;
    bool clocked = false;
    uint64_t wake_at = UINT64_MAX;
    uint64_t heard = 0;
    const bool unpaced = o->nosound && ConfigValue(TB_CONFIG_NOSOUND_UNPACED);
    bool effects = true;
    {
      std::lock_guard<std::recursive_mutex> lock(o->mu);
      any_playing = !o->playing.empty();
      // Only where the device is to be opened: the chains' locks are not taken every round.
      if (any_playing && !o->nosound && !o->sdl.load()) effects = AnyEffectPlaying(*o);
      // A device that would not open again is stood in for by the clock.
      clocked = o->nosound || o->sdl_failed;
      if (clocked) {
        // The no-sound device consumes by the clock, or at once when unpaced.
        uint64_t r = std::max(o->rpos.load(), std::min(o->skip_to.load(), o->wpos.load()));
        if (unpaced) {
          r = o->wpos.load();
        } else {
          const auto now = std::chrono::steady_clock::now();
          const double secs = std::chrono::duration<double>(now - o->clock_start).count();
          const uint64_t by_clock = o->clock_base + static_cast<uint64_t>(secs * o->rate);
          r = std::max(r, std::min(by_clock, o->wpos.load()));
          if (!any_playing || by_clock > o->wpos.load()) {  // idle or underrun: the clock restarts here
            o->clock_start = now;
            o->clock_base = std::max(r, std::min(by_clock, o->wpos.load()));
          }
        }
        o->rpos.store(r);
      }
      const uint64_t target = std::min<uint64_t>(
          o->cap - kBlock, static_cast<uint64_t>(ConfigValue(BASS_CONFIG_BUFFER)) * o->rate / 1000 + kBlock);
      int steps = 0;
      while (any_playing && o->head - std::max(o->rpos.load(), std::min(o->skip_to.load(), o->head)) < target &&
             steps < (unpaced ? 8 : 64)) {
        MixStep(*o);
        ++steps;
        if (unpaced) {
          o->wpos.store(o->head, std::memory_order_release);
          o->rpos.store(o->head);
        }
      }
      o->wpos.store(o->head, std::memory_order_release);
      if (clocked && !unpaced && !any_playing) o->rpos.store(o->wpos.load());
      FinishEnded(*o);
      any_playing = !o->playing.empty();
      if (any_playing) {
        // Woken once an update period has been heard, to top the ring up again.
        const uint64_t period = std::min<uint64_t>(
            target / 2, static_cast<uint64_t>(ConfigValue(BASS_CONFIG_UPDATEPERIOD)) * o->rate / 1000);
        heard = std::max(o->rpos.load(), std::min(o->skip_to.load(), o->head));
        wake_at = o->head - std::min<uint64_t>(o->head - heard, target - period) ;
        if (steps == 0 && wake_at <= heard) wake_at = heard + period;  // the ring is full already
        for (const auto& ch : o->playing)
          if (ch->play.drained) wake_at = std::min(wake_at, std::max(ch->play.end_dev, heard + 1));
      }
      if (unpaced && any_playing && o->waiters.load() == 0) continue;
    }
    // Someone waits for the lock: let them in before the next step.
    for (int spin = 0; spin < 1000 && o->waiters.load() > 0; ++spin) std::this_thread::yield();
    if (unpaced && any_playing) continue;

    if (!o->nosound) {
      if (any_playing && !o->sdl.load() && !o->sdl_failed && !OpenSdl(*o, effects)) {
        std::lock_guard<std::recursive_mutex> lock(o->mu);
        o->sdl_failed = true;
        o->clock_start = std::chrono::steady_clock::now();
        o->clock_base = std::max(o->rpos.load(), std::min(o->skip_to.load(), o->wpos.load()));
        continue;
      }
      if (!any_playing) o->sdl_failed = false;
    }
    if (!any_playing) {
      const auto grace = std::chrono::milliseconds(ConfigValue(TB_CONFIG_IDLE_CLOSE_MS));
      if (o->sdl.load() && !WaitFor(*o, grace)) {
        bool still_idle = false;
        {
          std::lock_guard<std::recursive_mutex> lock(o->mu);
          still_idle = o->playing.empty();
        }
        if (still_idle) CloseSdl(*o);
      } else if (!o->sdl.load()) {
        WaitForever(*o);
      }
      continue;
    }
    if (clocked) {
      const uint64_t ahead = wake_at > heard ? wake_at - heard : 1;
      const long long period_ms = std::max<long long>(5, ConfigValue(BASS_CONFIG_UPDATEPERIOD));
      const long long ms = std::clamp<long long>(static_cast<long long>(ahead * 1000 / o->rate), 1, period_ms);
      WaitFor(*o, std::chrono::milliseconds(ms));
    } else {
      o->wake_at.store(wake_at);
      // The callback wakes the mixer; the bound covers a device that stopped calling.
      if (o->rpos.load() < wake_at) WaitFor(*o, std::chrono::milliseconds(1000));
      o->wake_at.store(UINT64_MAX);
    }
  }
}

}  // namespace

void FreeConverter(PlaybackState& ps) {
  if (!ps.src) return;
  SwrContext* s = static_cast<SwrContext*>(ps.src);
  swr_free(&s);
  ps.src = nullptr;
}

// The rate the device runs at by itself, when SDL can tell: the mix runs at
// it, so nothing converts twice. The no-sound device has none.
DWORD NativeRate(int device, DWORD fallback) {
  SDL_AudioSpec spec{};
  char* name = nullptr;
  int rc = -1;
  if (device > 0) {
    rc = SDL_GetAudioDeviceSpec(device - 1, 0, &spec);
  } else {
    rc = SDL_GetDefaultAudioInfo(&name, &spec, 0);
    if (name) SDL_free(name);
  }
  return rc == 0 && spec.freq >= 8000 && spec.freq <= 384000 ? static_cast<DWORD>(spec.freq) : fallback;
}

bool OutputOpen(int device, DWORD freq) {
  auto o = std::make_shared<Output>();
  o->device = device;
  o->nosound = device == 0 || FakeDevicesActive();
  o->rate = o->nosound ? freq : NativeRate(device, freq);
  o->cap = static_cast<uint64_t>(o->rate) * 6;  // room for the longest buffer setting
  o->ring.assign(o->cap * kOutChans, 0.0f);
  if (!o->nosound) {
    if (device > 0) o->sdl_name = ListDevices()[device - 1].name;
    // Opened once to know it works, and closed: the mixer opens it when
    // sound plays, with the buffer what plays needs.
    if (!OpenSdl(*o)) return Fail(BASS_ERROR_DEVICE, false);
    CloseSdl(*o);
  }
  o->running.store(true);
  o->thread = std::thread(MixerLoop, o);
  std::lock_guard<std::mutex> lock(g_out_mu);
  g_out = o;
  return true;
}

void OutputClose() {
  std::shared_ptr<Output> o;
  {
    std::lock_guard<std::mutex> lock(g_out_mu);
    o = std::move(g_out);
  }
  if (!o) return;
  o->running.store(false);
  Wake(*o);
  if (o->thread.joinable()) o->thread.join();
  CloseSdl(*o);
  OutputLock lock(*o);
  o->playing.clear();
}

DWORD OutputRate() {
  auto o = Current();
  return o ? o->rate : 44100;
}

uint64_t OutputFramesPlayed() {
  auto o = Current();
  return o ? o->rpos.load() : 0;
}

bool OutputPlay(const std::shared_ptr<Channel>& ch, bool restart) {
  auto o = Current();
  if (!o) return Fail(BASS_ERROR_INIT, false);
  {
    OutputLock lock(*o);
    if (restart) {
      RewindToStart(*ch);
      Flush(*o);
    } else if (ch->play.drained && ch->state.load() == BASS_ACTIVE_STOPPED) {
      // An ended channel plays again from the start, as the real library does.
      RewindToStart(*ch);
    }
    if (std::find(o->playing.begin(), o->playing.end(), ch) == o->playing.end()) o->playing.push_back(ch);
    ch->state.store(BASS_ACTIVE_PLAYING);
  }
  Wake(*o);
  return true;
}

// What was mixed but not heard goes back: the channel's resampler and ring
// state are reset and its position is kept at what was heard.
static double PendingFrames(Channel& ch);

static void HaltChannel(Output& o, Channel& ch, int new_state) {
  ch.state.store(new_state);
  const double pending = PendingFrames(ch);
  const int64_t heard = std::max<int64_t>(0, ch.prod->Position(ch.delivered_atomic.load(), pending));
  ch.Lock();
  if (heard != ch.delivered && ch.prod->Replays() && ch.prod->Seek(heard)) {
    // The rewound part comes again: a recording must not get it twice.
    SkipEncoders(ch, static_cast<int64_t>(pending + 0.5));
    ch.delivered = heard;
    ch.delivered_atomic.store(heard);
    ch.ended = false;
    ch.ended_flag.store(false);
  }
  ResetPlayback(ch);
  ch.Unlock();
  Flush(o);
  o.playing.erase(std::remove_if(o.playing.begin(), o.playing.end(),
                                 [&](const std::shared_ptr<Channel>& c) { return c.get() == &ch; }),
                  o.playing.end());
}

void OutputPause(Channel& ch) {
  auto o = Current();
  if (!o) return;
  OutputLock lock(*o);
  HaltChannel(*o, ch, BASS_ACTIVE_PAUSED);
}

void OutputStop(Channel& ch) {
  auto o = Current();
  if (!o) return;
  OutputLock lock(*o);
  HaltChannel(*o, ch, BASS_ACTIVE_STOPPED);
}

void OutputRemove(Channel& ch) {
  auto o = Current();
  if (!o) return;
  OutputLock lock(*o);
  const bool was_playing = std::any_of(o->playing.begin(), o->playing.end(),
                                       [&](const std::shared_ptr<Channel>& c) { return c.get() == &ch; });
  o->playing.erase(std::remove_if(o->playing.begin(), o->playing.end(),
                                  [&](const std::shared_ptr<Channel>& c) { return c.get() == &ch; }),
                   o->playing.end());
  if (was_playing) Flush(*o);
}

bool OutputSeek(Channel& ch, int64_t frame) {
  auto o = Current();
  std::optional<OutputLock> olock;
  if (o && !ch.decode) olock.emplace(*o);
  ch.Lock();
  const bool ok = ch.prod->Seek(frame);
  if (ok) {
    ch.delivered = frame;
    ch.delivered_atomic.store(frame);
    ch.seek_floor.store(frame);
    ch.ended = false;
    ch.ended_flag.store(false);
    ch.stalled.store(false);
    if (!ch.decode) ResetPlayback(ch);
    std::lock_guard<std::mutex> chain_lock(ch.chain_mu);
    for (auto& item : ch.chain)
      if (item->fx) item->fx->reset.store(true);
  }
  ch.Unlock();
  if (ok && o && !ch.decode && ch.state.load() == BASS_ACTIVE_PLAYING) {
    Flush(*o);
    Wake(*o);
  }
  return ok;
}

// Frames the channel delivered that have not been heard yet.
static double PendingFrames(Channel& ch) {
  auto o = Current();
  double pending = ch.pending_in.load();
  if (o) {
    const uint64_t r = std::max(o->rpos.load(), std::min(o->skip_to.load(), o->wpos.load()));
    std::lock_guard<std::mutex> lock(ch.mark_mu);
    for (const Marker& m : ch.marks) {
      if (m.dev_end <= r) continue;
      const uint64_t start = m.dev_end - m.dev_frames;
      const uint64_t from = std::max(start, r);
      pending += static_cast<double>(m.dev_end - from) * m.chan_frames / m.dev_frames;
    }
  }
  return pending;
}

int64_t OutputPosition(Channel& ch) {
  const int64_t delivered = ch.delivered_atomic.load();
  if (ch.decode) return ch.prod->Position(delivered, 0);
  return std::max(ch.seek_floor.load(), ch.prod->Position(delivered, PendingFrames(ch)));
}

}  // namespace audiolib
