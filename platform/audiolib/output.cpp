// The output: a mixer thread pulls the playing channels (their DSP chain,
// volume, rate resampler), clamps and writes into a ring; the SDL callback
// only copies from the ring. The no-sound device consumes the ring by the
// clock (or at once in unpaced mode).
#include <SDL2/SDL.h>
#include <samplerate.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <optional>

#include "platform/audiolib/internal.h"

namespace audiolib {

namespace {

constexpr int kBlock = 512;  // output frames per mixing step
constexpr int kOutChans = 2;

struct Output {
  int device = 0;
  bool nosound = true;
  SDL_AudioDeviceID sdl = 0;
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
  std::mutex wake_mu;
  std::condition_variable wake;
  bool wake_flag = false;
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
  {
    std::lock_guard<std::mutex> lock(o.wake_mu);
    o.wake_flag = true;
  }
  o.wake.notify_one();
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
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t at = ((r + i) % o->cap) * kOutChans;
    out[i * 2] = o->ring[at];
    out[i * 2 + 1] = o->ring[at + 1];
  }
  std::memset(out + n * kOutChans, 0, (want - n) * kOutChans * sizeof(float));
  o->rpos.store(r + n, std::memory_order_release);
}

float Gain(float v) {
  if (v <= 0) return 0;
  // The logarithmic curve spans 60 dB below full volume; above 1 the value
  // amplifies linearly (volume squared can reach 16).
  if (ConfigValue(BASS_CONFIG_CURVE_VOL) && v < 1) return std::pow(10.0f, (v - 1.0f) * 3.0f);
  return v;
}

// Channel frames -> stereo, with gain.
void ToStereo(const float* in, int frames, int chans, float gain, float* out) {
  if (chans == 1) {
    for (int i = 0; i < frames; ++i) out[i * 2] = out[i * 2 + 1] = in[i] * gain;
  } else if (chans == 2) {
    for (int i = 0; i < frames * 2; ++i) out[i] = in[i] * gain;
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

// Refills ps.in from the channel; false when the channel gave nothing.
bool FillInput(Channel& ch, PlaybackState& ps, int frames) {
  ps.pull.resize(static_cast<size_t>(frames) * ch.chans);
  ps.in.resize(static_cast<size_t>(frames) * kOutChans);
  const int n = PullFrames(ch, ps.pull.data(), frames);
  if (ch.ended) ps.input_done = true;
  ch.stalled.store(n == 0 && !ch.ended);
  ToStereo(ps.pull.data(), n, static_cast<int>(ch.chans), Gain(ch.vol.load()), ps.in.data());
  ps.in_off = 0;
  ps.in_len = static_cast<size_t>(n);
  return n > 0;
}

// Mixes up to `frames` output frames of one channel into mix; caller holds
// the output lock and the channel's lock.
void MixChannel(Output& o, Channel& ch, float* mix, int frames) {
  PlaybackState& ps = ch.play;
  if (ps.drained) return;
  const float f = ch.freq.load();
  const double src_rate = f > 0 ? f : static_cast<double>(ch.rate);
  const double ratio = static_cast<double>(o.rate) / src_rate;
  static thread_local std::vector<float> tmp;
  tmp.assign(static_cast<size_t>(frames) * kOutChans, 0.0f);
  int made = 0;
  double consumed = 0;
  const bool bypass = !ps.src_used && std::fabs(ratio - 1.0) < 1e-9;
  if (!ps.src && !bypass) {
    int err = 0;
    // Chosen when the channel first needs it; a later change applies to new channels.
    static const int kConverters[] = {SRC_LINEAR, SRC_SINC_FASTEST, SRC_SINC_MEDIUM_QUALITY, SRC_SINC_BEST_QUALITY};
    ps.src = src_new(kConverters[std::min<DWORD>(ConfigValue(BASS_CONFIG_SRC), 3)], kOutChans, &err);
  }
  int guard = 0;
  while (made < frames && guard++ < 64) {
    if (ps.in_off >= ps.in_len && !ps.input_done) {
      if (!FillInput(ch, ps, bypass ? frames - made : 1024) && !ps.input_done) break;  // stall
    }
    const size_t avail = ps.in_len - ps.in_off;
    if (bypass || !ps.src) {
      const size_t n = std::min<size_t>(avail, frames - made);
      std::memcpy(tmp.data() + made * kOutChans, ps.in.data() + ps.in_off * kOutChans, n * kOutChans * sizeof(float));
      ps.in_off += n;
      made += static_cast<int>(n);
      consumed += static_cast<double>(n);
      if (ps.input_done && ps.in_off >= ps.in_len) {
        ps.drained = true;
        break;
      }
      continue;
    }
    ps.src_used = true;
    SRC_DATA d{};
    d.data_in = ps.in.data() + ps.in_off * kOutChans;
    d.input_frames = static_cast<long>(avail);
    d.data_out = tmp.data() + made * kOutChans;
    d.output_frames = frames - made;
    d.src_ratio = std::clamp(ratio, 1.0 / 256, 256.0);
    d.end_of_input = ps.input_done ? 1 : 0;
    src_set_ratio(static_cast<SRC_STATE*>(ps.src), d.src_ratio);
    if (src_process(static_cast<SRC_STATE*>(ps.src), &d) != 0) {
      ps.drained = true;
      break;
    }
    ps.in_off += static_cast<size_t>(d.input_frames_used);
    made += static_cast<int>(d.output_frames_gen);
    consumed += static_cast<double>(d.input_frames_used);
    if (ps.input_done && ps.in_off >= ps.in_len && d.output_frames_gen == 0) {
      ps.drained = true;
      break;
    }
  }
  for (int i = 0; i < made * kOutChans; ++i) mix[i] += tmp[i];
  const uint64_t w = o.head;
  if (ps.drained) ps.end_dev = w + static_cast<uint64_t>(made);
  ch.pending_in.store(static_cast<double>(ps.in_len - ps.in_off));
  std::lock_guard<std::mutex> lock(ch.mark_mu);
  ch.marks.push_back(Marker{w + static_cast<uint64_t>(frames), static_cast<uint32_t>(frames), consumed, ch.delivered});
  const uint64_t r = o.rpos.load();
  while (!ch.marks.empty() && ch.marks.front().dev_end <= r) ch.marks.pop_front();
}

void ResetPlayback(Channel& ch) {
  PlaybackState& ps = ch.play;
  if (ps.src) src_reset(static_cast<SRC_STATE*>(ps.src));
  ps.src_used = false;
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
  const uint64_t w = o.head;
  for (int i = 0; i < kBlock; ++i) {
    const uint64_t at = ((w + i) % o.cap) * kOutChans;
    o.ring[at] = std::clamp(mix[i * 2], -1.0f, 1.0f);
    o.ring[at + 1] = std::clamp(mix[i * 2 + 1], -1.0f, 1.0f);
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

void MixerLoop(std::shared_ptr<Output> o) {
  o->clock_start = std::chrono::steady_clock::now();
  while (o->running.load()) {
    bool any_playing = false;
    {
      std::lock_guard<std::recursive_mutex> lock(o->mu);
      any_playing = !o->playing.empty();
      const bool unpaced = o->nosound && ConfigValue(TB_CONFIG_NOSOUND_UNPACED);
      if (o->nosound) {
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
      if (o->nosound && !unpaced && !any_playing) o->rpos.store(o->wpos.load());
      FinishEnded(*o);
      if (unpaced && any_playing && o->waiters.load() == 0) continue;
    }
    // Someone waits for the lock: let them in before the next step.
    for (int spin = 0; spin < 1000 && o->waiters.load() > 0; ++spin) std::this_thread::yield();
    if (ConfigValue(TB_CONFIG_NOSOUND_UNPACED) && o->nosound && any_playing) continue;
    std::unique_lock<std::mutex> lock(o->wake_mu);
    const int period = any_playing ? std::max<int>(2, std::min<int>(10, ConfigValue(BASS_CONFIG_UPDATEPERIOD) / 4)) : 20;
    o->wake.wait_for(lock, std::chrono::milliseconds(period), [&] { return o->wake_flag; });
    o->wake_flag = false;
  }
}

}  // namespace

Channel::~Channel() {
  if (play.src) src_delete(static_cast<SRC_STATE*>(play.src));
}

void Channel::Unlock() {
  owner.store(std::thread::id());
  mu.unlock();
}

bool OutputOpen(int device, DWORD freq) {
  auto o = std::make_shared<Output>();
  o->device = device;
  o->rate = freq;
  o->cap = static_cast<uint64_t>(freq) * 6;  // room for the longest buffer setting
  o->ring.assign(o->cap * kOutChans, 0.0f);
  o->nosound = device == 0 || FakeDevicesActive();
  if (!o->nosound) {
    const char* name = nullptr;
    std::string chosen;
    if (device > 0) {
      const auto devices = ListDevices();
      chosen = devices[device - 1].name;
      name = chosen.c_str();
    }
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(freq);
    want.format = AUDIO_F32SYS;
    want.channels = kOutChans;
    want.samples = 1024;
    want.callback = SdlCallback;
    want.userdata = o.get();
    o->sdl = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (o->sdl == 0) return Fail(BASS_ERROR_DEVICE, false);
    SDL_PauseAudioDevice(o->sdl, 0);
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
  if (o->sdl) SDL_CloseAudioDevice(o->sdl);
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
  return std::max<int64_t>(0, ch.prod->Position(delivered, PendingFrames(ch)));
}

}  // namespace audiolib
