// The tempo stream: a decoding source through SoundTouch. Tempo, pitch and
// rate changes from the UI thread are stored as atomics and applied on the
// thread that pulls the stream (SoundTouch is not thread-safe). Length and
// position are in the source's time line, as the callers expect.
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>

#include "platform/audiolib/internal.h"

namespace audiolib {

namespace {

// SoundTouch with its rate stage left out while the effective rate is
// exactly 1: that stage then only copies each frame through a cubic
// interpolation at offset 0, at about a fifth of the stretch's own cost.
// SoundTouch puts the stretch stage last at a rate of 1 or less, so its
// output pipe is the stretch stage and input goes there directly. The rate
// stage is passed by only from a clear on, while it holds nothing but its
// priming; once a frame went through it, it stays in the path until the
// next clear. The flush is this class's own, since SoundTouch's counts only
// the frames that went through its own entry.
class Stretcher : public soundtouch::SoundTouch {
 public:
  void Put(const float* frames, unsigned n) {
    expected_ += static_cast<double>(n) / (rate * tempo);
    if (rate == 1.0 && !through_rate_stage_) {
      output->putSamples(frames, n);
    } else {
      through_rate_stage_ = true;
      putSamples(frames, n);
    }
  }

  unsigned Receive(float* out, unsigned max) {
    const unsigned n = receiveSamples(out, max);
    received_ += n;
    return n;
  }

  // As SoundTouch's flush: silence pushes the last frames out, and the
  // output is cut to what the input makes at this tempo.
  void Flush() {
    const int64_t still = std::max<int64_t>(0, std::llround(expected_) - received_);
    const std::vector<float> silence(static_cast<size_t>(128) * channels, 0.0f);
    for (int i = 0; still > static_cast<int64_t>(numSamples()) && i < 200; ++i) Put(silence.data(), 128);
    adjustAmountOfSamples(static_cast<unsigned>(still));
    flushed_ = true;
  }

  // Input frames not stretched yet; none once flushed (what is left then is the flush's silence).
  unsigned Unprocessed() const { return flushed_ ? 0 : numUnprocessedSamples(); }

  void Clear() {
    clear();
    expected_ = 0;
    received_ = 0;
    through_rate_stage_ = flushed_ = false;
  }

 private:
  double expected_ = 0;
  int64_t received_ = 0;
  bool through_rate_stage_ = false;
  bool flushed_ = false;
};

class TempoProducer : public Producer {
 public:
  explicit TempoProducer(std::shared_ptr<Channel> src) : src_(std::move(src)) {
    history_.SetChannels(src_->chans);
    st_.setSampleRate(src_->rate);
    st_.setChannels(src_->chans);
    freq_.store(static_cast<float>(src_->rate));
    Apply();
  }

  int Read(float* out, int frames, bool* ended) override {
    if (dirty_.exchange(false)) Apply();
    const bool identity = Identity();
    if (!stretching_ && !identity) TakeOver();
    if (stretching_ && identity) HandBack();
    const int done = stretching_ ? ReadStretched(out, frames, ended) : ReadThrough(out, frames, ended);
    // Published once per read, input and latency together: a position taken
    // between two source blocks would count input that SoundTouch still holds.
    if (stretching_) {
      heard_.store(static_cast<double>(src_pos_) - static_cast<double>(st_.Unprocessed()) -
                   static_cast<double>(st_.numSamples()) * Speed());
    } else {
      heard_.store(static_cast<double>(src_pos_ - static_cast<int64_t>(replay_.size() / Chans())));
    }
    return done;
  }

  bool Seek(int64_t frame) override {
    if (!OutputSeek(*src_, frame)) return false;
    st_.Clear();
    stretching_ = !Identity();
    src_pos_ = frame;
    src_done_ = flushed_ = false;
    history_.Clear();
    replay_.clear();
    fade_in_.clear();
    fade_out_.clear();
    fade_in_wanted_ = 0;
    heard_.store(static_cast<double>(frame));
    return true;
  }

  int64_t LengthFrames() const override { return src_->prod->LengthFrames(); }
  float Bitrate() const override { return src_->prod->Bitrate(); }
  bool Vbr() const override { return src_->prod->Vbr(); }

  int64_t Position(int64_t delivered, double pending) const override {
    const double pos = heard_.load() - pending * Speed();
    return std::max<int64_t>(0, static_cast<int64_t>(pos));
  }

  bool SetAttribute(DWORD attrib, float v) override {
    switch (attrib) {
      case BASS_ATTRIB_TEMPO: tempo_.store(std::clamp(v, -95.0f, 5000.0f)); break;
      case BASS_ATTRIB_TEMPO_PITCH: pitch_.store(std::clamp(v, -60.0f, 60.0f)); break;
      case BASS_ATTRIB_TEMPO_FREQ: {
        const float base = static_cast<float>(src_->rate);
        freq_.store(v <= 0 ? base : std::clamp(v, base * 0.05f, base * 50.0f));
        break;
      }
      case BASS_ATTRIB_TEMPO_OPTION_USE_AA_FILTER: aa_.store(v != 0); break;
      case BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH: aa_len_.store(std::clamp(static_cast<int>(v), 8, 128)); break;
      case BASS_ATTRIB_TEMPO_OPTION_USE_QUICKALGO: quick_.store(v != 0); break;
      case BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS: seq_.store(std::clamp(static_cast<int>(v), 0, 200)); break;
      case BASS_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS: seek_.store(std::clamp(static_cast<int>(v), 0, 100)); break;
      case BASS_ATTRIB_TEMPO_OPTION_OVERLAP_MS: overlap_.store(std::clamp(static_cast<int>(v), 0, 50)); break;
      case BASS_ATTRIB_TEMPO_OPTION_PREVENT_CLICK: prevent_click_.store(v != 0); break;
      default: return false;
    }
    dirty_.store(true);
    return true;
  }

  bool GetAttribute(DWORD attrib, float* v) const override {
    switch (attrib) {
      case BASS_ATTRIB_TEMPO: *v = tempo_.load(); return true;
      case BASS_ATTRIB_TEMPO_PITCH: *v = pitch_.load(); return true;
      case BASS_ATTRIB_TEMPO_FREQ: *v = freq_.load(); return true;
      case BASS_ATTRIB_TEMPO_OPTION_USE_AA_FILTER: *v = aa_.load() ? 1.0f : 0.0f; return true;
      case BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH: *v = static_cast<float>(aa_len_.load()); return true;
      case BASS_ATTRIB_TEMPO_OPTION_USE_QUICKALGO: *v = quick_.load() ? 1.0f : 0.0f; return true;
      case BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS: *v = static_cast<float>(seq_.load()); return true;
      case BASS_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS: *v = static_cast<float>(seek_.load()); return true;
      case BASS_ATTRIB_TEMPO_OPTION_OVERLAP_MS: *v = static_cast<float>(overlap_.load()); return true;
      case BASS_ATTRIB_TEMPO_OPTION_PREVENT_CLICK: *v = prevent_click_.load() ? 1.0f : 0.0f; return true;
      default: return false;
    }
  }

  const char* Tags(DWORD kind) override {
    auto it = src_->tags.find(kind);
    return it == src_->tags.end() ? nullptr : it->second.data();
  }

  const std::shared_ptr<Channel>& Source() const { return src_; }

 private:
  static constexpr size_t kIn = 1024;
  // Frames over which one path hands the sound to the other (about 6 ms).
  static constexpr int kFade = 256;
  // Source frames kept to give back what SoundTouch held when it is left.
  static constexpr int kHistory = 16384;

  size_t Chans() const { return src_->chans; }

  // Tempo 0, pitch 0 and the source's own rate: the samples pass untouched.
  bool Identity() const {
    return tempo_.load() == 0 && pitch_.load() == 0 && freq_.load() == static_cast<float>(src_->rate);
  }

  void Remember(const float* frames, int n) { history_.Push(frames, static_cast<size_t>(n)); }

  // The source, straight on: what SoundTouch held when it was left comes first.
  int ReadThrough(float* out, int frames, bool* ended) {
    const size_t chans = Chans();
    int done = 0;
    while (done < frames) {
      if (!replay_.empty()) {
        const int n = std::min<int>(frames - done, static_cast<int>(replay_.size() / chans));
        std::copy_n(replay_.begin(), static_cast<size_t>(n) * chans, out + static_cast<size_t>(done) * chans);
        replay_.erase(replay_.begin(), replay_.begin() + static_cast<long>(static_cast<size_t>(n) * chans));
        done += n;
        continue;
      }
      if (src_done_) {
        *ended = true;
        break;
      }
      float* at = out + static_cast<size_t>(done) * chans;
      src_->Lock();
      const int n = src_->dead.load() ? 0 : PullFrames(*src_, at, frames - done);
      const bool src_ended = src_->ended || src_->dead.load();
      src_->Unlock();
      Remember(at, n);
      src_pos_ += n;
      done += n;
      if (src_ended) src_done_ = true;
      if (n == 0 && !src_ended) break;  // the source stalls
    }
    // SoundTouch's last output fades out over the start of the straight sound.
    const size_t fade = std::min<size_t>(fade_out_.size() / chans, static_cast<size_t>(done));
    for (size_t i = 0; i < fade; ++i) {
      const float g = static_cast<float>(i + 1) / static_cast<float>(fade_out_.size() / chans + 1);
      for (size_t c = 0; c < chans; ++c) out[i * chans + c] = out[i * chans + c] * g + fade_out_[i * chans + c] * (1 - g);
    }
    fade_out_.clear();
    return done;
  }

  int ReadStretched(float* out, int frames, bool* ended) {
    const size_t chans = Chans();
    int done = 0;
    int guard = 0;
    while (done < frames && guard++ < 1000) {
      done += static_cast<int>(st_.Receive(out + static_cast<size_t>(done) * chans, frames - done));
      if (done >= frames) break;
      if (src_done_) {
        if (!flushed_) {
          st_.Flush();
          flushed_ = true;
          continue;
        }
        *ended = true;
        break;
      }
      // Read straight into the history, which keeps the frames without a copy.
      size_t room = kIn;
      float* const in = history_.Claim(room);
      src_->Lock();
      const int n = src_->dead.load() ? 0 : PullFrames(*src_, in, static_cast<int>(room));
      const bool src_ended = src_->ended || src_->dead.load();
      src_->Unlock();
      if (n > 0) {
        st_.Put(in, static_cast<unsigned>(n));
        history_.Commit(static_cast<size_t>(n));
        const size_t want = static_cast<size_t>(fade_in_wanted_) * chans;
        if (fade_in_.size() < want)
          fade_in_.insert(fade_in_.end(), in, in + std::min(want - fade_in_.size(), static_cast<size_t>(n) * chans));
        src_pos_ += n;
      }
      if (src_ended) src_done_ = true;
      if (n == 0 && !src_ended) break;  // the source stalls
    }
    // SoundTouch's first output fades in over the straight sound it takes over from.
    if (fade_in_wanted_ > 0 && done > 0) {
      const size_t fade = std::min<size_t>(fade_in_.size() / chans, static_cast<size_t>(done));
      for (size_t i = 0; i < fade; ++i) {
        const float g = static_cast<float>(i + 1) / static_cast<float>(fade + 1);
        for (size_t c = 0; c < chans; ++c) out[i * chans + c] = out[i * chans + c] * g + fade_in_[i * chans + c] * (1 - g);
      }
      fade_in_.clear();
      fade_in_wanted_ = 0;
    }
    return done;
  }

  // The user moved off tempo 0: SoundTouch starts at the next source frame.
  void TakeOver() {
    st_.Clear();
    flushed_ = false;
    stretching_ = true;
    fade_in_wanted_ = kFade;
    // What was still to be given back goes in first, so nothing is skipped.
    fade_in_.assign(replay_.begin(), replay_.begin() + static_cast<long>(std::min(replay_.size(), kFade * Chans())));
    if (!replay_.empty()) st_.Put(replay_.data(), static_cast<unsigned>(replay_.size() / Chans()));
    replay_.clear();
  }

  // Back to tempo 0: the source frames SoundTouch took in but has not given
  // out yet are given back from the history, and its next output fades out.
  void HandBack() {
    const size_t chans = Chans();
    const double held_d = static_cast<double>(src_pos_) - heard_.load();
    const int64_t held = std::max<int64_t>(0, static_cast<int64_t>(std::llround(held_d)));
    if (held > static_cast<int64_t>(history_.Size()) || flushed_) return;  // SoundTouch carries on
    fade_out_.resize(static_cast<size_t>(kFade) * chans);
    const unsigned got = st_.Receive(fade_out_.data(), kFade);
    fade_out_.resize(static_cast<size_t>(got) * chans);
    replay_ = history_.Last(static_cast<size_t>(held));
    st_.Clear();
    stretching_ = false;
  }

  double Speed() const {
    return (1.0 + tempo_.load() / 100.0) * (freq_.load() / static_cast<double>(src_->rate));
  }

  void Apply() {
    st_.setTempoChange(tempo_.load());
    st_.setPitchSemiTones(pitch_.load());
    st_.setRate(freq_.load() / static_cast<double>(src_->rate));
    // At a rate of exactly 1 SoundTouch's own rate stage has nothing to keep
    // from aliasing: its filter would only cost time.
    const bool unit_rate = pitch_.load() == 0 && freq_.load() == static_cast<float>(src_->rate);
    st_.setSetting(SETTING_USE_AA_FILTER, aa_.load() && !unit_rate ? 1 : 0);
    st_.setSetting(SETTING_AA_FILTER_LENGTH, aa_len_.load());
    st_.setSetting(SETTING_USE_QUICKSEEK, quick_.load() ? 1 : 0);
    st_.setSetting(SETTING_SEQUENCE_MS, seq_.load());
    st_.setSetting(SETTING_SEEKWINDOW_MS, seek_.load());
    st_.setSetting(SETTING_OVERLAP_MS, overlap_.load());
  }

  std::shared_ptr<Channel> src_;
  Stretcher st_;
  bool stretching_ = false;  // SoundTouch is in the path (else the source passes straight on)
  FrameHistory history_{2, kHistory};  // the last source frames taken
  std::vector<float> replay_;   // source frames to give out before the next ones
  std::vector<float> fade_in_, fade_out_;  // the other path's sound over a hand-over
  int fade_in_wanted_ = 0;
  bool src_done_ = false, flushed_ = false;
  int64_t src_pos_ = 0;  // source frames taken; under the channel's lock, as Read and Seek are
  // What SoundTouch has given out, in source frames: taken minus what it holds.
  std::atomic<double> heard_{0};
  std::atomic<bool> dirty_{false};
  std::atomic<float> tempo_{0}, pitch_{0}, freq_{0};
  std::atomic<bool> aa_{true}, quick_{false}, prevent_click_{false};
  std::atomic<int> aa_len_{64}, seq_{0}, seek_{0}, overlap_{8};
};

}  // namespace

}  // namespace audiolib

using namespace audiolib;

HSTREAM BASS_FX_TempoCreate(DWORD chan, DWORD flags) {
  auto src = GetChannel(chan);
  if (!src) return Fail(BASS_ERROR_HANDLE, 0u);
  if (!src->decode) return Fail(BASS_ERROR_DECODE, 0u);
  auto ch = std::make_shared<Channel>();
  ch->rate = src->rate;
  ch->chans = src->chans;
  ch->flags = (flags & BASS_STREAM_DECODE) | BASS_SAMPLE_FLOAT;
  ch->decode = (flags & BASS_STREAM_DECODE) != 0;
  ch->ctype = BASS_CTYPE_STREAM_TEMPO;
  ch->origres = src->origres;
  ch->filename = src->filename;
  {
    src->Lock();
    src->Unlock();
  }
  ch->prod = std::make_unique<TempoProducer>(src);
  if (flags & BASS_FX_FREESOURCE) ch->owned.push_back(src);
  return AddChannel(ch);
}

DWORD BASS_FX_TempoGetSource(HSTREAM chan) {
  auto ch = GetChannel(chan);
  if (!ch || ch->ctype != BASS_CTYPE_STREAM_TEMPO) return Fail(BASS_ERROR_HANDLE, 0u);
  SetError(BASS_OK);
  return static_cast<TempoProducer*>(ch->prod.get())->Source()->handle;
}
