// Inside the audio library: handles, channels, producers, the output.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audiolib/bass.h"
#include "platform/audiolib/effect_slot.h"

struct AVIOContext;

namespace audiolib {

// ---- errors ----
void SetError(int code);
template <class T>
T Fail(int code, T value) {
  SetError(code);
  return value;
}
inline BOOL Ok() {
  SetError(BASS_OK);
  return TRUE;
}

// ---- text ----
// A file name or option text as the caller passed it (wide with BASS_UNICODE).
std::string ArgText(const void* text, DWORD flags);

// ---- handles ----
enum class Kind { Channel, Sync, Dsp, Fx, Encoder, Font, Plugin };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  const Kind kind;
  uint32_t handle = 0;
};

uint32_t RegisterObject(const std::shared_ptr<Object>& object);
std::shared_ptr<Object> LookupObject(uint32_t handle, Kind kind);
void UnregisterObject(uint32_t handle);
template <class T>
std::shared_ptr<T> Lookup(uint32_t handle, Kind kind) {
  return std::static_pointer_cast<T>(LookupObject(handle, kind));
}

// ---- library state ----
bool IsInitialised();
DWORD ConfigValue(DWORD option);

// ---- producers: what makes a channel's frames ----
class Producer {
 public:
  virtual ~Producer() = default;
  // Fills up to `frames` interleaved frames; returns how many. Sets *ended
  // when nothing more will come after them. 0 without *ended is a stall.
  virtual int Read(float* out, int frames, bool* ended) = 0;
  // Moves to a frame of the channel's own time line.
  virtual bool Seek(int64_t frame) { return false; }
  // False when a seek cannot make frames already made again (custom
  // streams): a pause then drops what was mixed instead of rewinding to it.
  virtual bool Replays() const { return true; }
  virtual int64_t LengthFrames() const { return -1; }
  virtual float Bitrate() const { return 0; }
  virtual bool Vbr() const { return false; }
  // The position in the channel's time line of what is heard, given the
  // frames delivered so far and the frames of them not heard yet.
  virtual int64_t Position(int64_t delivered, double pending) const {
    return delivered - static_cast<int64_t>(pending);
  }
  virtual bool SetAttribute(DWORD attrib, float value) { return false; }
  virtual bool GetAttribute(DWORD attrib, float* value) const { return false; }
  // Tags of an underlying channel (tempo streams forward their source's).
  virtual const char* Tags(DWORD kind) { return nullptr; }
  // Wakes a read that waits on outside input (network) and stops its
  // thread; the first thing done when the channel is freed.
  virtual void Cancel() {}
  // An item of known length has arrived whole (network streams).
  virtual bool Downloaded() const { return false; }
  // Why the transfer failed, as a BASS error code (network streams).
  virtual int NetFailure() const { return BASS_OK; }
};

struct Channel;

struct Sync : Object {
  Sync() : Object(Kind::Sync) {}
  DWORD type = 0;
  bool onetime = false;
  QWORD param = 0;
  SYNCPROC* proc = nullptr;
  void* user = nullptr;
  uint32_t channel = 0;
  std::atomic<bool> removed{false};
};

struct FxSlot;

// One element of a channel's DSP chain: a DSP callback or an effect slot.
struct ChainItem : Object {
  explicit ChainItem(Kind k) : Object(k) {}
  int priority = 0;
  uint64_t seq = 0;
  DSPPROC* proc = nullptr;
  void* user = nullptr;
  std::shared_ptr<FxSlot> fx;
  uint32_t channel = 0;
  std::atomic<bool> removed{false};
};

struct FxSlot {
  DWORD type = 0;
  size_t size = 0;
  std::mutex param_mu;
  std::vector<unsigned char> params;  // newest, under param_mu
  bool dirty = false;                 // under param_mu
  bool has_params = false;
  std::unique_ptr<EffectProcessor> processor;  // mixer side
  std::atomic<bool> reset{false};
};

class Encoder;

// The last frames written, kept in a ring so that keeping them moves nothing.
class FrameHistory {
 public:
  FrameHistory(size_t chans, size_t cap) : chans_(chans), cap_(cap) {}
  void SetChannels(size_t chans) {
    chans_ = chans;
    buf_.clear();
    Clear();
  }
  void Push(const float* frames, size_t n) {
    if (buf_.empty()) buf_.assign(chans_ * cap_, 0.0f);
    if (n > cap_) {
      frames += (n - cap_) * chans_;
      n = cap_;
    }
    const size_t first = std::min(n, cap_ - at_);
    std::copy_n(frames, first * chans_, buf_.begin() + static_cast<long>(at_ * chans_));
    std::copy_n(frames + first * chans_, (n - first) * chans_, buf_.begin());
    at_ = (at_ + n) % cap_;
    size_ = std::min(size_ + n, cap_);
  }
  // Room for up to n frames at the end, for a caller to write the frames in
  // place of copying them in: n becomes what fits before the ring wraps.
  // Until Commit the room counts as no frames kept.
  float* Claim(size_t& n) {
    if (buf_.empty()) buf_.assign(chans_ * cap_, 0.0f);
    n = std::min(n, cap_ - at_);
    size_ = std::min(size_, cap_ - n);
    return buf_.data() + at_ * chans_;
  }
  // The first n frames of the claimed room were written.
  void Commit(size_t n) {
    at_ = (at_ + n) % cap_;
    size_ = std::min(size_ + n, cap_);
  }
  size_t Size() const { return size_; }
  // The last n frames (at most Size()), oldest first.
  std::vector<float> Last(size_t n) const {
    n = std::min(n, size_);
    std::vector<float> out(n * chans_);
    const size_t start = (at_ + cap_ - n) % cap_;
    const size_t first = std::min(n, cap_ - start);
    std::copy_n(buf_.begin() + static_cast<long>(start * chans_), first * chans_, out.begin());
    std::copy_n(buf_.begin(), (n - first) * chans_, out.begin() + static_cast<long>(first * chans_));
    return out;
  }
  void Clear() { at_ = size_ = 0; }

 private:
  size_t chans_, cap_;
  std::vector<float> buf_;
  size_t at_ = 0, size_ = 0;
};

// Mixer-side state of a playing channel; touched under the output's lock.
struct PlaybackState {
  void* src = nullptr;  // SwrContext* (soxr); none while the rates match
  int src_in_rate = 0;  // the input rate it converts from; 0 = passing through
  int64_t src_discard = 0;  // output frames of its priming still to drop
  std::vector<float> replay;   // input frames a converter held when it was dropped, played first
  std::vector<float> staged;   // converted frames not mixed yet
  size_t staged_off = 0, staged_len = 0;
  bool src_flushed = false;    // the converter has given out its last frames
  // Stereo frames taken from the channel: up to in_off those fed on (the
  // last fed_run of them kept, to prime a new converter), then those not yet.
  std::vector<float> in;
  size_t in_off = 0;       // frames
  size_t in_len = 0;
  size_t fed_run = 0;
  bool input_done = false; // the channel ended
  bool drained = false;    // everything is in the ring
  uint64_t end_dev = UINT64_MAX;
  std::vector<float> pull;  // channel-format scratch
};

// Frees the channel's rate converter (the output's resampler); passing
// through from then on.
void FreeConverter(PlaybackState& ps);

struct Marker {
  uint64_t dev_end;  // output frame index after this block
  uint32_t dev_frames;
  double chan_frames;  // channel frames this block consumed
  int64_t chan_pos;    // channel position after the block
};

struct Channel : Object {
  Channel() : Object(Kind::Channel) {}
  ~Channel() override;

  DWORD rate = 44100;
  DWORD chans = 2;
  DWORD flags = 0;
  DWORD ctype = BASS_CTYPE_STREAM;
  DWORD origres = 0;
  std::string filename;
  bool decode = false;
  std::unique_ptr<Producer> prod;

  // Held while the channel's frames are made (producer, chain, encoders).
  std::recursive_mutex mu;
  std::atomic<std::thread::id> owner{};
  std::atomic<bool> dead{false};
  int64_t delivered = 0;  // frames delivered, channel time line (under mu)
  std::atomic<int64_t> delivered_atomic{0};
  // The last seek's target: the device was flushed there, so nothing heard
  // after it lies before it, whatever a stage's latency estimate says.
  std::atomic<int64_t> seek_floor{0};
  bool ended = false;  // under mu
  std::atomic<bool> ended_flag{false};
  std::atomic<bool> stalled{false};

  std::atomic<int> state{BASS_ACTIVE_STOPPED};
  std::atomic<float> vol{1.0f};
  std::atomic<float> freq{0.0f};  // 0 = own rate
  std::atomic<float> buffer_seconds{0.5f};

  std::mutex chain_mu;
  std::vector<std::shared_ptr<ChainItem>> chain;  // sorted: priority desc, seq asc
  uint64_t next_seq = 0;

  std::mutex sync_mu;
  std::vector<std::shared_ptr<Sync>> syncs;
  std::recursive_mutex sync_cb_mu;  // held while a sync procedure runs
  std::atomic<std::thread::id> sync_owner{};

  std::mutex enc_mu;
  std::vector<std::shared_ptr<Encoder>> encoders;

  PlaybackState play;
  std::mutex mark_mu;
  std::deque<Marker> marks;
  std::atomic<double> pending_in{0};

  std::map<DWORD, std::string> tags;
  std::vector<std::shared_ptr<Channel>> owned;  // freed with this channel

  void Lock() {
    mu.lock();
    owner.store(std::this_thread::get_id());
  }
  void Unlock();
};

std::shared_ptr<Channel> GetChannel(DWORD handle);
// Registers a new channel; fails (0) when the library is not initialised.
HSTREAM AddChannel(const std::shared_ptr<Channel>& ch);
// Frames through producer, DSP chain and encoder taps; the caller holds ch.mu.
int PullFrames(Channel& ch, float* out, int frames);
// Queues the syncs of a type for the notification thread.
void FireSyncs(Channel& ch, DWORD type, DWORD data);
void FreeChannel(const std::shared_ptr<Channel>& ch);
void FreeAllChannels();
void StartNotifier();
void StopNotifier();

// ---- output ----
bool OutputOpen(int device, DWORD freq);  // sets the error on failure
void OutputClose();
DWORD OutputRate();
// Playing set and transport; all take the output's lock.
bool OutputPlay(const std::shared_ptr<Channel>& ch, bool restart);
void OutputPause(Channel& ch);
void OutputStop(Channel& ch);
void OutputRemove(Channel& ch);
bool OutputSeek(Channel& ch, int64_t frame);
// Position of what is heard, in channel frames.
int64_t OutputPosition(Channel& ch);
uint64_t OutputFramesPlayed();

// ---- devices ----
struct DeviceEntry {
  std::string name;
  bool is_default = false;
};
std::vector<DeviceEntry> ListDevices();  // output devices (BASS numbers 1..)
bool FakeDevicesActive();

// ---- encoders ----
void TapEncoders(Channel& ch, const float* frames, int count);
void StopChannelEncoders(Channel& ch);
// The next `frames` frames delivered are not recorded (they were already).
void SkipEncoders(Channel& ch, int64_t frames);

// ---- tags ----
void ReadFileTags(const std::string& path, std::map<DWORD, std::string>& out);

// ---- producers ----
struct FfmpegOpen {
  std::unique_ptr<Producer> producer;
  DWORD rate = 0, chans = 0, ctype = BASS_CTYPE_STREAM, origres = 0;
  int error = BASS_OK;
};
// A channel for a decoded stream: rate, channels, type and resolution from
// the opening, the creation flags kept (`keptFlags` of them) plus float.
std::shared_ptr<Channel> MakeFfmpegChannel(const FfmpegOpen& opened, DWORD flags, DWORD keptFlags);
// `cancel` (may be null, must outlive the call) gives the open up once raised.
FfmpegOpen OpenFfmpegFile(const std::string& path, const std::atomic<bool>* cancel = nullptr);
// The calling thread's flag of SetThreadOpenCancel (open_cancel.h); null when none.
const std::atomic<bool>* ThreadOpenCancel();
// True when an open of a local file that started under `cancel` must give
// up: the flag is raised, or BASS_Free ran since `epoch` (FileOpenEpoch).
unsigned FileOpenEpoch();
bool FileOpenAbandoned(const std::atomic<bool>* cancel, unsigned epoch);
// BASS_Free: every open of a local file on its way gives up.
void AbortFileOpens();
// For a reader of its own (network streams): FFmpeg reads through `pb`,
// which stays the caller's and must outlive the producer; `name` is only a
// hint for the demuxer probe (the demuxer list applies as for files).
FfmpegOpen OpenFfmpegIo(AVIOContext* pb, const std::string& name);
// For a network URL that FFmpeg's own protocols open (HLS playlists): only
// the listed protocols and demuxers, the options given (agent, time-out,
// TLS checks), and every blocking call ends once *cancel is raised.
struct FfmpegUrlOptions {
  std::string protocols;
  std::string demuxers;
  std::vector<std::pair<std::string, std::string>> options;
  const std::atomic<bool>* cancel = nullptr;  // must outlive the producer
};
FfmpegOpen OpenFfmpegUrl(const std::string& url, const FfmpegUrlOptions& options);
// Bytes FFmpeg is shown in place of a local file's own (chapter_flood.cpp):
// a file flooded with CHAPTER comments gets patches that hide them; none else.
struct BytePatch {
  uint64_t at = 0;
  std::string bytes;
};
std::vector<BytePatch> ChapterFloodPatches(const std::string& path);
AVIOContext* OpenPatchedFile(const std::string& path, std::vector<BytePatch> patches);
void ClosePatchedFile(AVIOContext* pb);
bool LooksLikeMidi(const std::string& path);
HSTREAM CreateMidiStream(const std::string& path, DWORD flags, DWORD freq);

}  // namespace audiolib
