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

class TempoProducer : public Producer {
 public:
  explicit TempoProducer(std::shared_ptr<Channel> src) : src_(std::move(src)) {
    st_.setSampleRate(src_->rate);
    st_.setChannels(src_->chans);
    freq_.store(static_cast<float>(src_->rate));
    Apply();
  }

  int Read(float* out, int frames, bool* ended) override {
    if (dirty_.exchange(false)) Apply();
    const int chans = static_cast<int>(src_->chans);
    int done = 0;
    int guard = 0;
    while (done < frames && guard++ < 1000) {
      done += static_cast<int>(st_.receiveSamples(out + static_cast<size_t>(done) * chans, frames - done));
      if (done >= frames) break;
      if (src_done_) {
        if (!flushed_) {
          st_.flush();
          flushed_ = true;
          continue;
        }
        *ended = true;
        break;
      }
      in_.resize(static_cast<size_t>(kIn) * chans);
      src_->Lock();
      const int n = src_->dead.load() ? 0 : PullFrames(*src_, in_.data(), kIn);
      const bool src_ended = src_->ended || src_->dead.load();
      src_->Unlock();
      if (n > 0) {
        st_.putSamples(in_.data(), static_cast<unsigned>(n));
        src_pos_ += n;
      }
      if (src_ended) src_done_ = true;
      if (n == 0 && !src_ended) break;  // the source stalls
    }
    // Published once per read, input and latency together: a position taken
    // between two source blocks would count input that SoundTouch still holds.
    heard_.store(static_cast<double>(src_pos_) - static_cast<double>(st_.numUnprocessedSamples()) -
                 static_cast<double>(st_.numSamples()) * Speed());
    return done;
  }

  bool Seek(int64_t frame) override {
    if (!OutputSeek(*src_, frame)) return false;
    st_.clear();
    src_pos_ = frame;
    src_done_ = flushed_ = false;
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
  static constexpr int kIn = 1024;

  double Speed() const {
    return (1.0 + tempo_.load() / 100.0) * (freq_.load() / static_cast<double>(src_->rate));
  }

  void Apply() {
    st_.setTempoChange(tempo_.load());
    st_.setPitchSemiTones(pitch_.load());
    st_.setRate(freq_.load() / static_cast<double>(src_->rate));
    st_.setSetting(SETTING_USE_AA_FILTER, aa_.load() ? 1 : 0);
    st_.setSetting(SETTING_AA_FILTER_LENGTH, aa_len_.load());
    st_.setSetting(SETTING_USE_QUICKSEEK, quick_.load() ? 1 : 0);
    st_.setSetting(SETTING_SEQUENCE_MS, seq_.load());
    st_.setSetting(SETTING_SEEKWINDOW_MS, seek_.load());
    st_.setSetting(SETTING_OVERLAP_MS, overlap_.load());
  }

  std::shared_ptr<Channel> src_;
  soundtouch::SoundTouch st_;
  std::vector<float> in_;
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
