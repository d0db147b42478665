// Channels: creation and freeing, the pull through the DSP chain with its
// encoder tap, transport, position, attributes, notifications, DSPs and effects.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <set>

#include "platform/audiolib/internal.h"
#include "platform/audiolib/source_net.h"

namespace audiolib {

namespace {

// Guards only the set of live channel handles below, not the channels themselves.
std::mutex& g_channels_mu = *new std::mutex;  // never destroyed, like every table here
// Handles of every live channel: AddChannel inserts, FreeChannel erases. FreeAllChannels copies it
// under the lock before freeing anything, because FreeChannel takes g_channels_mu itself and the
// mutex is not recursive.
std::set<uint32_t>& g_channel_handles = *new std::set<uint32_t>;

// ---- notification thread ----
struct SyncEvent {
  // The event owns the channel and the sync, so both outlive a BASS_StreamFree or
  // BASS_ChannelRemoveSync that happens while the event waits in the queue; the loop then checks
  // dead and removed instead.
  std::shared_ptr<Channel> ch;
  std::shared_ptr<Sync> sync;
  DWORD data;
};

// Never destroyed: the process may end without BASS_Free while the thread waits.
struct NotifyState {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<SyncEvent> queue;
};
// Built on first use by a thread-safe static initialisation, so FireSyncs and StartNotifier may
// race for it.
NotifyState& Notify() {
  static NotifyState* state = new NotifyState;
  return *state;
}
// Read and written only under Notify().mu, so a FireSyncs that sees it set queues before
// StopNotifier can clear it.
bool g_notify_run = false;
std::thread* g_notify_thread = nullptr;  // never destroyed: a process may end without BASS_Free
std::atomic<std::thread::id> g_notify_id{};

// Takes one event at a time and leaves only when the queue is empty and no run is asked, so events
// queued before a stop are still delivered.
void NotifyLoop() {
  g_notify_id.store(std::this_thread::get_id());
  std::unique_lock<std::mutex> lock(Notify().mu);
  while (true) {
    Notify().cv.wait(lock, [] { return !Notify().queue.empty() || !g_notify_run; });
    if (Notify().queue.empty() && !g_notify_run) break;
    SyncEvent ev = std::move(Notify().queue.front());
    Notify().queue.pop_front();
    // The procedure runs without Notify().mu, so other threads can queue while it runs, and a
    // procedure that sets or fires syncs does not block on this lock.
    lock.unlock();
    {
      // Holding sync_cb_mu for the call lets WaitForCallbacks and BASS_ChannelRemoveSync wait for
      // it by locking once. sync_owner marks this thread so those calls, made from inside the
      // procedure, skip that wait.
      std::lock_guard<std::recursive_mutex> cb(ev.ch->sync_cb_mu);
      ev.ch->sync_owner.store(std::this_thread::get_id());
      // A one-time sync is marked removed by FireSyncs when it is queued, so onetime lets it run
      // once; BASS_ChannelRemoveSync clears onetime, so a removed one-time sync never runs.
      if (!ev.ch->dead.load() && (!ev.sync->removed.load() || ev.sync->onetime) && ev.sync->proc)
        ev.sync->proc(ev.sync->handle, ev.ch->handle, ev.data, ev.sync->user);
      ev.ch->sync_owner.store(std::thread::id());
    }
    // Drops the event's references before the queue lock is taken again, so the last reference to
    // a freed channel or sync is released outside the lock.
    ev = SyncEvent{};
    lock.lock();
  }
}

// A per-thread copy of the chain: it is taken under chain_mu and run without it, so a DSP may add
// or remove chain items from inside its call. It is kept between blocks so its storage is reused.
thread_local std::vector<std::shared_ptr<ChainItem>> t_chain;

// The chain in priority order, with the encoders' tap in it: they take the
// block once the elements at or above TB_ENCODE_TAP_PRIORITY have run, so a
// muted or quiet output still records at the level of what is played.
void RunChainAndTapEncoders(Channel& ch, float* buf, int frames) {
  {
    std::lock_guard<std::mutex> lock(ch.chain_mu);
    t_chain.assign(ch.chain.begin(), ch.chain.end());
  }
  // The DSP procedures get bytes, not frames: 4096 stereo frames are 4096 x 2 x 4 = 32768 bytes.
  const DWORD bytes = static_cast<DWORD>(frames) * ch.chans * sizeof(float);
  bool tapped = false;
  for (auto& item : t_chain) {
    // The chain is kept in falling priority order, so the first item below the tap priority marks
    // the tap point. With priorities 0, -1000, -2000 the encoders see the block after -1000 and
    // before -2000; if no item is below, the tap happens after the loop.
    if (!tapped && item->priority < TB_ENCODE_TAP_PRIORITY) {
      TapEncoders(ch, buf, frames);
      tapped = true;
    }
    // The copy may hold an item removed after it was taken; it is skipped, not run.
    if (item->removed.load()) continue;
    if (item->proc) {
      item->proc(item->handle, ch.handle, buf, bytes, item->user);
    } else if (item->fx) {
      FxSlot& fx = *item->fx;
      // try_lock keeps the audio thread from waiting on BASS_FXSetParameters; when the lock is
      // busy, dirty stays set and the new values reach the processor on a later block.
      if (fx.param_mu.try_lock()) {
        if (fx.dirty) {
          fx.processor->SetParameters(fx.params.data());
          fx.dirty = false;
        }
        fx.param_mu.unlock();
      }
      // exchange consumes the reset request, so each request resets the processor once.
      if (fx.reset.exchange(false)) fx.processor->Reset();
      fx.processor->Process(buf, frames, static_cast<int>(ch.chans), static_cast<int>(ch.rate));
    }
  }
  t_chain.clear();
  if (!tapped) TapEncoders(ch, buf, frames);
}

// Locking and then unlocking each mutex waits for a callback that holds it on another thread. A
// thread recorded as the owner is itself inside a callback of this channel, so it skips the wait,
// as the header's rule for calls made from a callback says.
void WaitForCallbacks(Channel& ch) {
  if (ch.owner.load() != std::this_thread::get_id()) {
    ch.mu.lock();
    ch.mu.unlock();
  }
  if (ch.sync_owner.load() != std::this_thread::get_id()) {
    ch.sync_cb_mu.lock();
    ch.sync_cb_mu.unlock();
  }
}

// ---- effects: the default processor passes audio through ----
class PassThrough : public EffectProcessor {
 public:
  void SetParameters(const void*) override {}
  void Process(float*, int, int, int) override {}
};

// Used whenever no factory gives a processor, so every effect slot has one to call.
std::unique_ptr<EffectProcessor> DefaultFactory(DWORD) { return std::make_unique<PassThrough>(); }
// Read at each BASS_ChannelSetFX, so a factory set later applies only to effects set after it.
std::atomic<EffectFactory> g_effect_factory{nullptr};

// Only channels made without BASS_STREAM_DECODE go to the output; the others are read through
// BASS_ChannelGetData.
bool IsPlayable(const Channel& ch) { return !ch.decode; }

// The custom stream: a stream procedure fills the frames.
class ProcProducer : public Producer {
 public:
  ProcProducer(STREAMPROC* proc, void* user, DWORD chans) : proc_(proc), user_(user), chans_(chans) {}
  uint32_t handle = 0;
  int Read(float* out, int frames, bool* ended) override {
    if (done_) {
      *ended = true;
      return 0;
    }
    const DWORD bytes = static_cast<DWORD>(frames) * chans_ * sizeof(float);
    DWORD r = proc_(handle, out, bytes, user_);
    // The value -1 has the end bit set as well, so it must be tested before the mask below would
    // turn it into a huge byte count; it ends the stream with no frames.
    if (r == 0xFFFFFFFFu) {
      done_ = true;
      *ended = true;
      return 0;
    }
    if (r & BASS_STREAMPROC_END) {
      done_ = true;
      *ended = true;
    }
    r &= ~BASS_STREAMPROC_END;
    // The count is clamped to the bytes asked for and cut to whole frames: stereo float has 8-byte
    // frames, so 100 bytes give 12 frames and the last 4 bytes are dropped.
    return static_cast<int>(std::min(r, bytes) / (chans_ * sizeof(float)));
  }
  // A custom stream cannot be positioned, but position 0 resets it: what it
  // made and was not heard is dropped, and after its end it may produce
  // again. Its procedure's owner moves its own source.
  bool Seek(int64_t frame) override {
    // Only frame 0 is accepted; clearing done_ lets the procedure be called again after it
    // reported its end.
    if (frame != 0) return false;
    done_ = false;
    return true;
  }
  bool Replays() const override { return false; }

 private:
  STREAMPROC* proc_;
  void* user_;
  DWORD chans_;
  bool done_ = false;
};

}  // namespace

Channel::~Channel() { FreeConverter(play); }

// The owner is cleared before the mutex is released, so a thread id is recorded only while that
// thread holds ch.mu.
void Channel::Unlock() {
  owner.store(std::thread::id());
  mu.unlock();
}

// The size of a type's parameter structure, and 0 for a type this layer does not support, which
// BASS_ChannelSetFX refuses. The program's own engines read their values themselves, so they get a
// DWORD-sized slot.
size_t EffectParameterSize(DWORD type) {
  switch (type) {
    case BASS_FX_DX8_REVERB: return sizeof(BASS_DX8_REVERB);
    case BASS_FX_DX8_I3DL2REVERB: return sizeof(BASS_DX8_I3DL2REVERB);
    case BASS_FX_BFX_FREEVERB: return sizeof(BASS_BFX_FREEVERB);
    case BASS_FX_BFX_ECHO4: return sizeof(BASS_BFX_ECHO4);
    case BASS_FX_BFX_VOLUME: return sizeof(BASS_BFX_VOLUME);
    case BASS_FX_BFX_PEAKEQ: return sizeof(BASS_BFX_PEAKEQ);
    case BASS_FX_BFX_COMPRESSOR2: return sizeof(BASS_BFX_COMPRESSOR2);
    case BASS_FX_TB_CENTERCANCEL:
    case BASS_FX_TB_CONVOLUTION:
    case BASS_FX_TB_SPATIAL: return sizeof(DWORD);
    default: return 0;
  }
}

void SetEffectFactory(EffectFactory factory) { g_effect_factory.store(factory); }

// Falls back to the pass-through when no factory is set or the factory gives nothing for this
// type.
std::unique_ptr<EffectProcessor> CreateEffectProcessor(DWORD type) {
  EffectFactory f = g_effect_factory.load();
  auto p = f ? f(type) : nullptr;
  return p ? std::move(p) : DefaultFactory(type);
}

// The check and the start are under one lock, so two concurrent calls start only one thread.
void StartNotifier() {
  std::lock_guard<std::mutex> lock(Notify().mu);
  if (g_notify_run) return;
  g_notify_run = true;
  g_notify_thread = new std::thread(NotifyLoop);
}

void StopNotifier() {
  {
    std::lock_guard<std::mutex> lock(Notify().mu);
    g_notify_run = false;
  }
  Notify().cv.notify_all();
  // A sync procedure that frees the library runs on the notification thread, and joining that
  // thread from itself would throw; it is detached instead and leaves its loop when the procedure
  // returns.
  if (g_notify_thread && g_notify_thread->joinable()) {
    if (g_notify_thread->get_id() == std::this_thread::get_id())
      g_notify_thread->detach();
    else
      g_notify_thread->join();
  }
  delete g_notify_thread;
  g_notify_thread = nullptr;
  // Drops events the loop has not taken yet, which can remain when the thread was detached rather
  // than joined.
  std::lock_guard<std::mutex> lock(Notify().mu);
  Notify().queue.clear();
}

// Matching syncs are collected under sync_mu, and one-time ones are removed in the same pass, so a
// second FireSyncs can never queue them again. Queuing happens after sync_mu is released.
void FireSyncs(Channel& ch, DWORD type, DWORD data) {
  std::vector<std::shared_ptr<Sync>> fire;
  {
    std::lock_guard<std::mutex> lock(ch.sync_mu);
    for (size_t i = 0; i < ch.syncs.size();) {
      auto& s = ch.syncs[i];
      if (s->type == type && !s->removed.load()) {
        fire.push_back(s);
        if (s->onetime) {
          s->removed.store(true);
          UnregisterObject(s->handle);
          ch.syncs.erase(ch.syncs.begin() + static_cast<long>(i));
          continue;
        }
      }
      ++i;
    }
  }
  if (fire.empty()) return;
  // An owning reference through the handle table; a channel already unregistered by FreeChannel
  // gets no new events.
  std::shared_ptr<Channel> self = GetChannel(ch.handle);
  if (!self) return;
  {
    std::lock_guard<std::mutex> lock(Notify().mu);
    // Without a running notifier the events are dropped, and one-time syncs taken above are gone
    // too.
    if (!g_notify_run) return;
    for (auto& s : fire) Notify().queue.push_back(SyncEvent{self, s, data});
  }
  Notify().cv.notify_one();
}

std::shared_ptr<Channel> GetChannel(DWORD handle) { return Lookup<Channel>(handle, Kind::Channel); }

// Fails with BASS_ERROR_INIT before BASS_Init. The handle is also recorded so that FreeAllChannels
// can find the channel.
HSTREAM AddChannel(const std::shared_ptr<Channel>& ch) {
  if (!IsInitialised()) return Fail(BASS_ERROR_INIT, 0u);
  const uint32_t h = RegisterObject(ch);
  if (!h) return Fail(BASS_ERROR_MEM, 0u);
  std::lock_guard<std::mutex> lock(g_channels_mu);
  g_channel_handles.insert(h);
  SetError(BASS_OK);
  return h;
}

// Reads in chunks of at most 4096 frames, the most a DSP call carries: 10000 frames come as 4096,
// 4096 and 1808. It stops at the end, when the channel is freed, or when the producer has nothing
// now, and may then return fewer frames than asked.
int PullFrames(Channel& ch, float* out, int frames) {
  int done = 0;
  while (done < frames && !ch.ended && !ch.dead.load()) {
    const int chunk = std::min(4096, frames - done);
    bool end = false;
    float* at = out + static_cast<size_t>(done) * ch.chans;
    const int n = ch.prod->Read(at, chunk, &end);
    if (n > 0) {
      RunChainAndTapEncoders(ch, at, n);
      ch.delivered += n;
      // A copy of the delivered count for threads that do not hold the channel.
      ch.delivered_atomic.store(ch.delivered);
      done += n;
    }
    if (end) {
      ch.ended = true;
      ch.ended_flag.store(true);
      // A decoding channel ends where it is read; a playing one when heard.
      if (ch.decode) FireSyncs(ch, BASS_SYNC_END, 0);
      break;
    }
    if (n <= 0) break;
  }
  return done;
}

void FreeChannel(const std::shared_ptr<Channel>& ch) {
  // exchange makes freeing happen once: a second call returns at once, whether it comes from
  // another thread, from the recursion over owned sources, or from FreeAllChannels' second pass.
  if (ch->dead.exchange(true)) return;
  // A network read may hold the mixer: wake it (and the sources' reads) first.
  if (ch->prod) ch->prod->Cancel();
  for (auto& src : ch->owned)
    if (src->prod) src->prod->Cancel();
  // Unregistering first makes handle lookups fail from now on, so FireSyncs queues nothing more
  // for this channel.
  UnregisterObject(ch->handle);
  {
    std::lock_guard<std::mutex> lock(g_channels_mu);
    g_channel_handles.erase(ch->handle);
  }
  OutputRemove(*ch);
  ch->state.store(BASS_ACTIVE_STOPPED);
  // Waits after the channel has left the output and is marked dead, so a callback already running
  // ends before encoders stop and the syncs and chain are taken apart.
  WaitForCallbacks(*ch);
  StopChannelEncoders(*ch);
  {
    std::lock_guard<std::mutex> lock(ch->sync_mu);
    for (auto& s : ch->syncs) {
      s->removed.store(true);
      UnregisterObject(s->handle);
    }
    // Events already queued for these syncs still hold them, but NotifyLoop skips them because the
    // channel is dead.
    ch->syncs.clear();
  }
  {
    std::lock_guard<std::mutex> lock(ch->chain_mu);
    for (auto& item : ch->chain) {
      item->removed.store(true);
      UnregisterObject(item->handle);
    }
  }
  // Owned sources, such as a tempo stream's source, are freed after their owner.
  for (auto& src : ch->owned) FreeChannel(src);
}

void FreeAllChannels() {
  std::vector<uint32_t> handles;
  {
    std::lock_guard<std::mutex> lock(g_channels_mu);
    handles.assign(g_channel_handles.begin(), g_channel_handles.end());
  }
  // Tempo streams first, so their sources go with them.
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t h : handles) {
      auto ch = GetChannel(h);
      if (!ch) continue;
      if (pass == 0 && ch->owned.empty()) continue;
      FreeChannel(ch);
    }
  }
}

}  // namespace audiolib

using namespace audiolib;

namespace {

// A stale handle, including a freed one whose slot now holds a newer object, fails here with
// BASS_ERROR_HANDLE.
std::shared_ptr<Channel> Chan(DWORD handle) {
  auto ch = GetChannel(handle);
  if (!ch) SetError(BASS_ERROR_HANDLE);
  return ch;
}

}  // namespace

HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user) {
  if (!IsInitialised()) return Fail(BASS_ERROR_INIT, 0u);
  // Pointer values 0 and 1 are refused, so only a real procedure makes a stream.
  if (!proc || reinterpret_cast<uintptr_t>(proc) <= 1) return Fail(BASS_ERROR_NOTAVAIL, 0u);
  if (freq < 1 || freq > 768000) return Fail(BASS_ERROR_FREQ, 0u);
  if (chans < 1 || chans > 32) return Fail(BASS_ERROR_ILLPARAM, 0u);
  if (!(flags & BASS_SAMPLE_FLOAT)) return Fail(BASS_ERROR_FORMAT, 0u);  // the layer is float only
  auto ch = std::make_shared<Channel>();
  ch->rate = freq;
  ch->chans = chans;
  ch->flags = flags;
  ch->decode = (flags & BASS_STREAM_DECODE) != 0;
  ch->origres = 32 | BASS_ORIGRES_FLOAT;
  auto prod = std::make_unique<ProcProducer>(proc, user, chans);
  // The producer needs the stream's handle for its calls, but the handle exists only after
  // AddChannel and the ownership has moved by then; it stays 0 when AddChannel fails.
  ProcProducer* raw = prod.get();
  ch->prod = std::move(prod);
  const HSTREAM h = AddChannel(ch);
  raw->handle = h;
  return h;
}

HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user) {
  // The offset and the download procedure are not used by the program.
  return CreateUrlStream(url, flags);
}

HSTREAM BASS_AAC_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user) {
  return BASS_StreamCreateURL(url, offset, flags, proc, user);
}

BOOL BASS_StreamFree(HSTREAM handle) {
  auto ch = Chan(handle);
  if (!ch) return FALSE;
  FreeChannel(ch);
  return Ok();
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
  auto ch = Chan(handle);
  if (!ch) return FALSE;
  if (!IsPlayable(*ch)) return Fail(BASS_ERROR_DECODE, FALSE);
  if (!OutputPlay(ch, restart != 0)) return FALSE;
  return Ok();
}

BOOL BASS_ChannelPause(DWORD handle) {
  auto ch = Chan(handle);
  if (!ch) return FALSE;
  if (!IsPlayable(*ch)) return Fail(BASS_ERROR_DECODE, FALSE);
  // Only a playing channel can be paused; a stopped or already paused one gives BASS_ERROR_NOPLAY.
  if (ch->state.load() != BASS_ACTIVE_PLAYING) return Fail(BASS_ERROR_NOPLAY, FALSE);
  OutputPause(*ch);
  return Ok();
}

BOOL BASS_ChannelStop(DWORD handle) {
  auto ch = Chan(handle);
  if (!ch) return FALSE;
  if (!IsPlayable(*ch)) return Fail(BASS_ERROR_DECODE, FALSE);
  OutputStop(*ch);
  return Ok();
}

DWORD BASS_ChannelIsActive(DWORD handle) {
  auto ch = Chan(handle);
  if (!ch) return BASS_ACTIVE_STOPPED;
  SetError(BASS_OK);
  // A decoding channel reports playing until its end has been read and stopped after that; it is
  // never paused or stalled.
  if (ch->decode) return ch->ended_flag.load() ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING;
  const int s = ch->state.load();
  if (s == BASS_ACTIVE_PLAYING && ch->stalled.load()) return BASS_ACTIVE_STALLED;
  return static_cast<DWORD>(s);
}

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info) {
  auto ch = Chan(handle);
  if (!ch) return FALSE;
  if (!info) return Fail(BASS_ERROR_ILLPARAM, FALSE);
  info->freq = ch->rate;
  info->chans = ch->chans;
  // The float flag is always reported because the layer decodes only to float.
  info->flags = ch->flags | BASS_SAMPLE_FLOAT;
  info->ctype = ch->ctype;
  info->origres = ch->origres;
  info->plugin = 0;
  info->sample = 0;
  // Null for a channel without a file name; the pointer stays valid as long as the channel object
  // lives.
  info->filename = ch->filename.empty() ? nullptr : ch->filename.c_str();
  return Ok();
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
  auto ch = Chan(handle);
  if (!ch) return static_cast<QWORD>(-1);
  // The low 8 bits hold the mode and the high bits its flags, so BASS_POS_BYTE | BASS_POS_FLUSH is
  // accepted here.
  if ((mode & 0xFF) != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, static_cast<QWORD>(-1));
  const int64_t frames = ch->prod->LengthFrames();
  if (frames < 0) return Fail(BASS_ERROR_NOTAVAIL, static_cast<QWORD>(-1));
  SetError(BASS_OK);
  // Frames become bytes: 44100 stereo frames are 44100 x 2 x 4 = 352800 bytes.
  return static_cast<QWORD>(frames) * ch->chans * sizeof(float);
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
  auto ch = Chan(handle);
  if (!ch) return static_cast<QWORD>(-1);
  if ((mode & 0xFF) != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, static_cast<QWORD>(-1));
  SetError(BASS_OK);
  // The position comes from the output, so it is what has been heard, not what has been pulled.
  return static_cast<QWORD>(OutputPosition(*ch)) * ch->chans * sizeof(float);
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
  auto ch = Chan(handle);
  if (!ch) return FALSE;
  if ((mode & 0xFF) != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, FALSE);
  // A byte position is cut to a whole frame: 1001 bytes in stereo float is frame 125. The length
  // itself is accepted as a position; only a frame past it fails.
  const int64_t frame = static_cast<int64_t>(pos / (ch->chans * sizeof(float)));
  const int64_t len = ch->prod->LengthFrames();
  if (len >= 0 && frame > len) return Fail(BASS_ERROR_POSITION, FALSE);
  // A refusal from the output, such as a custom stream asked for a frame other than 0, is also
  // reported as BASS_ERROR_POSITION.
  if (!OutputSeek(*ch, frame)) return Fail(BASS_ERROR_POSITION, FALSE);
  return Ok();
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
  auto ch = Chan(handle);
  if (!ch) return -1;
  if (pos == static_cast<QWORD>(-1)) return Fail(BASS_ERROR_ILLPARAM, -1.0);
  SetError(BASS_OK);
  // Uses the stream's own rate, not the FREQ attribute: 352800 bytes of stereo at 44100 Hz are
  // 44100 frames, which is 1.0 second.
  return static_cast<double>(pos / (ch->chans * sizeof(float))) / ch->rate;
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
  auto ch = Chan(handle);
  if (!ch) return static_cast<QWORD>(-1);
  // The test !(pos >= 0) also refuses NaN.
  if (!(pos >= 0) || !std::isfinite(pos)) return Fail(BASS_ERROR_ILLPARAM, static_cast<QWORD>(-1));
  SetError(BASS_OK);
  // The small addition keeps a product that rounds to just under a whole frame from losing that
  // frame: 0.1 s at 44100 Hz is 4410 frames, which is 35280 bytes in stereo.
  return static_cast<QWORD>(pos * ch->rate + 1e-6) * ch->chans * sizeof(float);
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
  auto ch = Chan(handle);
  if (!ch) return FALSE;
  if (!std::isfinite(value)) return Fail(BASS_ERROR_ILLPARAM, FALSE);
  switch (attrib) {
    // A negative volume is stored as 0; there is no upper bound here.
    case BASS_ATTRIB_VOL: ch->vol.store(std::max(0.0f, value)); return Ok();
    case BASS_ATTRIB_FREQ:
      // 0 or below means the stream's own rate; other values are clamped, so 50 Hz becomes 100.
      ch->freq.store(value <= 0 ? 0.0f : std::clamp(value, 100.0f, 768000.0f));
      return Ok();
    // Buffer values are seconds, clamped to 0–5.
    case BASS_ATTRIB_BUFFER: ch->buffer_seconds.store(std::clamp(value, 0.0f, 5.0f)); return Ok();
    case BASS_ATTRIB_BITRATE:
    case BASS_ATTRIB_VBR: return Fail(BASS_ERROR_ILLTYPE, FALSE);  // read only
    default:
      // Other attributes are passed to the producer; one it does not know gives
      // BASS_ERROR_ILLTYPE.
      if (ch->prod->SetAttribute(attrib, value)) return Ok();
      return Fail(BASS_ERROR_ILLTYPE, FALSE);
  }
}

BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) {
  auto ch = Chan(handle);
  if (!ch) return FALSE;
  if (!value) return Fail(BASS_ERROR_ILLPARAM, FALSE);
  switch (attrib) {
    case BASS_ATTRIB_VOL: *value = ch->vol.load(); return Ok();
    case BASS_ATTRIB_FREQ: {
      const float f = ch->freq.load();
      *value = f > 0 ? f : static_cast<float>(ch->rate);
      return Ok();
    }
    case BASS_ATTRIB_BUFFER: *value = ch->buffer_seconds.load(); return Ok();
    case BASS_ATTRIB_BITRATE: *value = ch->prod->Bitrate(); return Ok();
    case BASS_ATTRIB_VBR: *value = ch->prod->Vbr() ? 1.0f : 0.0f; return Ok();
    default:
      if (ch->prod->GetAttribute(attrib, value)) return Ok();
      return Fail(BASS_ERROR_ILLTYPE, FALSE);
  }
}

DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) {
  auto ch = Chan(handle);
  if (!ch) return static_cast<DWORD>(-1);
  if (!ch->decode) return Fail(BASS_ERROR_NOTAVAIL, static_cast<DWORD>(-1));
  const DWORD frame_bytes = ch->chans * sizeof(float);
  // A length of 0 asks how much is buffered; a decoding channel answers 0.
  if ((length & 0xF0000000u) == 0 && length == BASS_DATA_AVAILABLE) {
    SetError(BASS_OK);
    return 0;
  }
  // The top 4 bits are flags: 0x40000000 | 8192 asks for 8192 bytes, which is 1024 stereo frames.
  // Fewer bytes than one frame give 0 frames, and the call returns 0 with no error unless the
  // channel has ended.
  const DWORD bytes = length & 0x0FFFFFFFu;
  if (!buffer) return Fail(BASS_ERROR_ILLPARAM, static_cast<DWORD>(-1));
  const int frames = static_cast<int>(bytes / frame_bytes);
  // Holding the channel during the pull makes frees and removals made on other threads wait for
  // this block. It also records this thread as owner, so the same calls made from its callbacks do
  // not wait.
  ch->Lock();
  if (ch->ended || ch->dead.load()) {
    ch->Unlock();
    return Fail(BASS_ERROR_ENDED, static_cast<DWORD>(-1));
  }
  int done = 0;
  float* out = static_cast<float*>(buffer);
  // PullFrames may return short when the producer has nothing yet; the loop stops at the first
  // empty pull rather than waiting.
  while (done < frames && !ch->ended && !ch->dead.load()) {
    const int n = PullFrames(*ch, out + static_cast<size_t>(done) * ch->chans, frames - done);
    if (n <= 0) break;
    done += n;
  }
  const bool ended_now = ch->ended;
  ch->Unlock();
  // Frames read before the end are returned with no error; only the next call reports
  // BASS_ERROR_ENDED.
  if (done == 0 && ended_now) return Fail(BASS_ERROR_ENDED, static_cast<DWORD>(-1));
  SetError(BASS_OK);
  return static_cast<DWORD>(done) * frame_bytes;
}

int TB_StreamNetFailure(DWORD handle) {
  auto ch = Chan(handle);
  // This also clears the BASS_ERROR_HANDLE that Chan set for an unknown handle, so such a handle
  // gives BASS_OK, as the header states.
  SetError(BASS_OK);
  return ch && ch->prod ? ch->prod->NetFailure() : BASS_OK;
}

const char* BASS_ChannelGetTags(DWORD handle, DWORD tags) {
  auto ch = Chan(handle);
  if (!ch) return nullptr;
  // Tags kept by the channel come before the producer's.
  auto it = ch->tags.find(tags);
  if (it != ch->tags.end()) {
    SetError(BASS_OK);
    return it->second.data();
  }
  if (const char* forwarded = ch->prod->Tags(tags)) {
    SetError(BASS_OK);
    return forwarded;
  }
  return Fail(BASS_ERROR_NOTAVAIL, static_cast<const char*>(nullptr));
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) {
  auto ch = Chan(handle);
  if (!ch) return 0;
  // The low 24 bits are the sync type and the high bits its flags, such as BASS_SYNC_ONETIME.
  const DWORD base = type & 0x00FFFFFFu;
  if (base != BASS_SYNC_END && base != BASS_SYNC_META && base != BASS_SYNC_DOWNLOAD)
    return Fail(BASS_ERROR_ILLTYPE, 0u);
  if (!proc) return Fail(BASS_ERROR_ILLPARAM, 0u);
  auto s = std::make_shared<Sync>();
  s->type = base;
  s->onetime = (type & BASS_SYNC_ONETIME) != 0;
  s->param = param;
  s->proc = proc;
  s->user = user;
  s->channel = handle;
  const HSYNC h = RegisterObject(s);
  {
    std::lock_guard<std::mutex> lock(ch->sync_mu);
    ch->syncs.push_back(s);
  }
  // A short item may be whole before anyone asked to hear of it.
  if (base == BASS_SYNC_DOWNLOAD && ch->prod->Downloaded()) FireSyncs(*ch, BASS_SYNC_DOWNLOAD, 0);
  SetError(BASS_OK);
  return h;
}

BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync) {
  auto ch = Chan(handle);
  if (!ch) return FALSE;
  auto s = Lookup<Sync>(sync, Kind::Sync);
  // The sync must belong to this channel; a sync of another channel gives BASS_ERROR_HANDLE.
  if (!s || s->channel != handle) return Fail(BASS_ERROR_HANDLE, FALSE);
  {
    std::lock_guard<std::mutex> lock(ch->sync_mu);
    ch->syncs.erase(std::remove(ch->syncs.begin(), ch->syncs.end(), s), ch->syncs.end());
  }
  s->removed.store(true);
  // Clearing onetime makes NotifyLoop skip an event that is already queued for this sync.
  s->onetime = false;
  UnregisterObject(sync);
  // Waits for the sync's procedure if it is running on the notification thread, unless this call
  // comes from inside that procedure.
  if (ch->sync_owner.load() != std::this_thread::get_id()) {
    ch->sync_cb_mu.lock();
    ch->sync_cb_mu.unlock();
  }
  return Ok();
}

namespace {

uint32_t InsertChain(Channel& ch, const std::shared_ptr<ChainItem>& item) {
  const uint32_t h = RegisterObject(item);
  std::lock_guard<std::mutex> lock(ch.chain_mu);
  // The new item goes before the first item of lower priority, so it comes after every item of
  // equal priority: in 5, 0, 0, -3 a new 0 is placed before -3.
  item->seq = ch.next_seq++;
  auto at = std::find_if(ch.chain.begin(), ch.chain.end(),
                         [&](const std::shared_ptr<ChainItem>& other) { return other->priority < item->priority; });
  ch.chain.insert(at, item);
  return h;
}

bool RemoveChain(Channel& ch, uint32_t handle, Kind kind) {
  auto item = Lookup<ChainItem>(handle, kind);
  // Lookup checks the kind, so a DSP handle cannot remove an effect; the item must also belong to
  // this channel.
  if (!item || item->channel != ch.handle) return false;
  {
    std::lock_guard<std::mutex> lock(ch.chain_mu);
    ch.chain.erase(std::remove(ch.chain.begin(), ch.chain.end(), item), ch.chain.end());
  }
  item->removed.store(true);
  UnregisterObject(handle);
  // A block in progress on another thread finishes before this returns.
  if (ch.owner.load() != std::this_thread::get_id()) {
    ch.mu.lock();
    ch.mu.unlock();
  }
  return true;
}

}  // namespace

HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority) {
  auto ch = Chan(handle);
  if (!ch) return 0;
  if (!proc) return Fail(BASS_ERROR_ILLPARAM, 0u);
  auto item = std::make_shared<ChainItem>(Kind::Dsp);
  item->proc = proc;
  item->user = user;
  item->priority = priority;
  item->channel = handle;
  const HDSP h = InsertChain(*ch, item);
  SetError(BASS_OK);
  return h;
}

BOOL BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp) {
  auto ch = Chan(handle);
  if (!ch) return FALSE;
  if (!RemoveChain(*ch, dsp, Kind::Dsp)) return Fail(BASS_ERROR_HANDLE, FALSE);
  return Ok();
}

HFX BASS_ChannelSetFX(DWORD handle, DWORD type, int priority) {
  auto ch = Chan(handle);
  if (!ch) return 0;
  const size_t size = EffectParameterSize(type);
  // Types with no parameter size, such as the chorus, are refused.
  if (size == 0) return Fail(BASS_ERROR_ILLTYPE, 0u);
  auto slot = std::make_shared<FxSlot>();
  slot->type = type;
  slot->size = size;
  // The parameters start zeroed, and the processor is given no parameters until
  // BASS_FXSetParameters sets dirty.
  slot->params.assign(size, 0);
  slot->processor = CreateEffectProcessor(type);
  auto item = std::make_shared<ChainItem>(Kind::Fx);
  item->fx = slot;
  item->priority = priority;
  item->channel = handle;
  const HFX h = InsertChain(*ch, item);
  SetError(BASS_OK);
  return h;
}

BOOL BASS_ChannelRemoveFX(DWORD handle, HFX fx) {
  auto ch = Chan(handle);
  if (!ch) return FALSE;
  if (!RemoveChain(*ch, fx, Kind::Fx)) return Fail(BASS_ERROR_HANDLE, FALSE);
  return Ok();
}

BOOL BASS_FXSetParameters(HFX handle, const void* params) {
  auto item = Lookup<ChainItem>(handle, Kind::Fx);
  if (!item) return Fail(BASS_ERROR_HANDLE, FALSE);
  if (!params) return Fail(BASS_ERROR_ILLPARAM, FALSE);
  FxSlot& fx = *item->fx;
  std::lock_guard<std::mutex> lock(fx.param_mu);
  // Copies exactly the type's structure size, so the caller must pass the structure of this effect
  // type. The chain applies it at the next block it can take the lock.
  std::memcpy(fx.params.data(), params, fx.size);
  fx.dirty = true;
  fx.has_params = true;
  return Ok();
}

BOOL BASS_FXGetParameters(HFX handle, void* params) {
  auto item = Lookup<ChainItem>(handle, Kind::Fx);
  if (!item) return Fail(BASS_ERROR_HANDLE, FALSE);
  if (!params) return Fail(BASS_ERROR_ILLPARAM, FALSE);
  FxSlot& fx = *item->fx;
  std::lock_guard<std::mutex> lock(fx.param_mu);
  // Before any BASS_FXSetParameters this gives zeroes.
  std::memcpy(params, fx.params.data(), fx.size);
  return Ok();
}
