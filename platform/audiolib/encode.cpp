// Encoders: a tap on the channel copies each block into the encoder's ring;
// a writer thread of its own encodes it with libavcodec into a file through
// libavformat. The target is created exclusively: an existing file is never
// overwritten.
#include "platform/audiolib/media_libs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>

#include "base/fd_io.h"
#include "platform/audiolib/internal.h"

namespace audiolib {

enum class EncodeFormat { Wav, Mp3, Ogg, Flac };

// Carries interleaved float samples from the mixer to a writer thread through a ring with one
// writer and one reader: Push advances wpos_, Consume advances rprs_ is wrong, Consume advances
// rpos_, and both count samples since Start so slots are found modulo the ring size. Start must
// succeed before Push stores anything, and Stop joins the thread before Teardown frees the FFmpeg
// state.
class Encoder : public Object {
 public:
  Encoder() : Object(Kind::Encoder) {}
  // Stop joins the writer thread first, so the thread never uses members that are already
  // destroyed.
  ~Encoder() override { Stop(); }

  // Returns a BASS error code. If setup fails, the file that was just created is removed again, so
  // a failed start leaves nothing behind.
  int Start(EncodeFormat format, const std::string& path, DWORD rate, DWORD chans, DWORD flags, int bitrate_kbps) {
    rate_ = static_cast<int>(rate);
    chans_ = static_cast<int>(chans);
    // O_EXCL makes the open fail on an existing path, which then yields BASS_ERROR_CREATE.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) return BASS_ERROR_CREATE;
    path_ = path;
    const int rc = Setup(format, flags, bitrate_kbps);
    if (rc != BASS_OK) {
      // Teardown closes the descriptor and frees partial contexts before the unlink. The unlink
      // can only reach a file this call created, because the exclusive open succeeded.
      Teardown();
      ::unlink(path.c_str());
      return rc;
    }
    // For 44100 Hz stereo this is 44100*2*10 = 882000 floats. It is sized before running_ becomes
    // true, so Push never indexes an empty ring.
    ring_.assign(static_cast<size_t>(rate_) * chans_ * 10, 0.0f);  // 10 s
    // Set before the thread starts, so WriterLoop's first check sees the encoder as running.
    running_.store(true);
    thread_ = std::thread([this] { WriterLoop(); });
    return BASS_OK;
  }

  // Mixer side: never waits; a full ring drops the block.
  void Push(const float* frames, int count) {
    // Before Start or after Stop, blocks are dropped.
    if (!running_.load()) return;
    // Frames already recorded are removed from the front of the block. With skip_ at 1000 and
    // count 256, the whole block is dropped and skip_ drops to 744.
    const int64_t skip = std::min<int64_t>(skip_.load(), count);
    if (skip > 0) {
      skip_.fetch_sub(skip);
      frames += skip * chans_;
      count -= static_cast<int>(skip);
      if (count == 0) return;
    }
    const size_t samples = static_cast<size_t>(count) * chans_;
    const uint64_t w = wpos_.load(std::memory_order_relaxed);
    // The acquire pairs with Consume's release of rpos_, so the slots it copied out are free
    // before they are overwritten.
    const uint64_t r = rpos_.load(std::memory_order_acquire);
    // Free space is the ring size minus the unread samples. A block that does not fit is dropped
    // whole, never written in part.
    if (ring_.size() - (w - r) < samples) return;
    for (size_t i = 0; i < samples; ++i) ring_[(w + i) % ring_.size()] = frames[i];
    // The release publishes the copied samples to Consume's acquire load of wpos_.
    wpos_.store(w + samples, std::memory_order_release);
  }

  void Stop() {
    // Only the first call wakes the writer. Later calls, such as the destructor's, still join and
    // tear down, and both steps do nothing the second time.
    if (running_.exchange(false)) {
      {
        std::lock_guard<std::mutex> lock(wake_mu_);
        // The flag is set under the mutex, so the wake-up cannot fall between the writer's
        // predicate check and its wait.
        wake_flag_ = true;
      }
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    Teardown();
  }

  // Replaces any count still pending rather than adding to it.
  void Skip(int64_t frames) { skip_.store(frames); }

  // The tapped channel's handle; BASS_Encode_Stop uses it to detach the encoder from that
  // channel's list.
  uint32_t channel = 0;
  bool autofree = false;

 private:
  // Runs in this order: codec, muxer, opened encoder, stream, custom output, header, sample
  // converter, FIFO. Each failure returns at once, and Start's Teardown frees whatever was already
  // allocated.
  int Setup(EncodeFormat format, DWORD flags, int kbps) {
    const char* muxer = "wav";
    AVCodecID codec_id = AV_CODEC_ID_PCM_F32LE;
    const char* codec_name = nullptr;
    const int depth = flags & 0xE;  // BASS_ENCODE_FP_* field
    switch (format) {
      case EncodeFormat::Wav:
        // Wav maps 16 to S16, 24 to S24 and any other depth to float.
        codec_id = depth == BASS_ENCODE_FP_16BIT ? AV_CODEC_ID_PCM_S16LE
                   : depth == BASS_ENCODE_FP_24BIT ? AV_CODEC_ID_PCM_S24LE
                                                   : AV_CODEC_ID_PCM_F32LE;
        break;
      case EncodeFormat::Mp3:
        muxer = "mp3";
        codec_name = "libmp3lame";
        break;
      case EncodeFormat::Ogg:
        muxer = "ogg";
        codec_name = "libvorbis";
        break;
      case EncodeFormat::Flac:
        muxer = "flac";
        codec_id = AV_CODEC_ID_FLAC;
        break;
    }
    const AVCodec* codec = codec_name ? avcodec_find_encoder_by_name(codec_name) : avcodec_find_encoder(codec_id);
    // If libvorbis is absent, any Vorbis encoder found by id is used.
    if (!codec && format == EncodeFormat::Ogg) codec = avcodec_find_encoder(AV_CODEC_ID_VORBIS);
    if (!codec) return BASS_ERROR_CODEC;
    if (avformat_alloc_output_context2(&fmt_, nullptr, muxer, nullptr) < 0 || !fmt_) return BASS_ERROR_CODEC;
    enc_ = avcodec_alloc_context3(codec);
    if (!enc_) return BASS_ERROR_MEM;
    enc_->sample_rate = rate_;
    av_channel_layout_default(&enc_->ch_layout, chans_);
    // The time base is one tick per sample, so pts counts frames (Drain advances next_pts_ by each
    // frame's size).
    enc_->time_base = AVRational{1, rate_};
    enc_->sample_fmt = PickFormat(codec, format, depth);
    // FLAC takes S32 input but marks 24 significant bits.
    if (format == EncodeFormat::Flac && enc_->sample_fmt == AV_SAMPLE_FMT_S32) enc_->bits_per_raw_sample = 24;
    // Only the lossy formats take a bitrate; for example, 192 kbps becomes 192000.
    if (format == EncodeFormat::Mp3 || format == EncodeFormat::Ogg) enc_->bit_rate = static_cast<int64_t>(kbps) * 1000;
    if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc_, codec, nullptr) < 0) return BASS_ERROR_FORMAT;
    AVStream* st = avformat_new_stream(fmt_, nullptr);
    if (!st) return BASS_ERROR_MEM;
    st->time_base = enc_->time_base;
    // Copied after avcodec_open2, so the stream parameters include any extradata the encoder
    // produced.
    if (avcodec_parameters_from_context(st->codecpar, enc_) < 0) return BASS_ERROR_FORMAT;
    stream_ = st;
    // Output through our own file descriptor (opened exclusively above).
    io_buf_ = static_cast<unsigned char*>(av_malloc(kIoBuf));
    if (!io_buf_) return BASS_ERROR_MEM;
    io_ = avio_alloc_context(io_buf_, kIoBuf, 1, this, nullptr, &Encoder::WritePacket, &Encoder::SeekPacket);
    if (!io_) return BASS_ERROR_MEM;
    // From here on, avio owns the buffer and Teardown frees it through io_->buffer. If the
    // allocation above failed, io_buf_ is still set and Teardown frees it directly.
    io_buf_ = nullptr;  // owned by io_ now
    fmt_->pb = io_;
    // Tells libavformat that pb is not its own to close.
    fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Once the header is written, Teardown also writes a trailer if a later step fails.
    if (avformat_write_header(fmt_, nullptr) < 0) return BASS_ERROR_CREATE;
    header_written_ = true;
    AVChannelLayout layout;
    av_channel_layout_default(&layout, chans_);
    // Only the sample format changes (interleaved float to the encoder's, possibly planar); input
    // and output rates are equal.
    if (swr_alloc_set_opts2(&swr_, &enc_->ch_layout, enc_->sample_fmt, rate_, &layout, AV_SAMPLE_FMT_FLT, rate_, 0,
                            nullptr) < 0 ||
        swr_init(swr_) < 0)
      return BASS_ERROR_FORMAT;
    // 4096 is only the starting capacity; writes grow the FIFO.
    fifo_ = av_audio_fifo_alloc(enc_->sample_fmt, chans_, 4096);
    frame_ = av_frame_alloc();
    pkt_ = av_packet_alloc();
    if (!fifo_ || !frame_ || !pkt_) return BASS_ERROR_MEM;
    // Fixed-frame codecs such as MP3 need exactly frame_size samples per frame except the last.
    // Variable-size codecs and those reporting no size get 4096.
    frame_size_ = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || enc_->frame_size <= 0 ? 4096
                                                                                                   : enc_->frame_size;
    return BASS_OK;
  }

  // Prefers planar float, or for FLAC S16 at depth 16 and S32 otherwise. If the codec lacks that
  // format it takes the codec's first one, and with no list it takes interleaved float.
  static AVSampleFormat PickFormat(const AVCodec* codec, EncodeFormat format, int depth) {
    const AVSampleFormat* fmts = codec->sample_fmts;
    if (!fmts) return AV_SAMPLE_FMT_FLT;
    AVSampleFormat want = AV_SAMPLE_FMT_FLTP;
    if (format == EncodeFormat::Flac) want = depth == BASS_ENCODE_FP_16BIT ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
    for (const AVSampleFormat* f = fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == want) return want;
    return fmts[0];
  }

  static int WritePacket(void* opaque, uint8_t* buf, int size) {
    Encoder* e = static_cast<Encoder*>(opaque);
    // Cleared so a stale errno from earlier is not reported for this write.
    errno = 0;
    if (WriteAllToFd(e->fd_, reinterpret_cast<const char*>(buf), static_cast<size_t>(size))) return size;
    // A write that took nothing sets no errno.
    return AVERROR(errno != 0 ? errno : EIO);
  }

  static int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
    Encoder* e = static_cast<Encoder*>(opaque);
    // libavformat asks for the file size with AVSEEK_SIZE; lseek does not accept the AVSEEK_FORCE
    // bit, so it is removed.
    if (whence & AVSEEK_SIZE) {
      struct stat sb;
      return ::fstat(e->fd_, &sb) == 0 ? sb.st_size : -1;
    }
    return ::lseek(e->fd_, offset, whence & ~AVSEEK_FORCE);
  }

  // A null frame starts the encoder's flush. A frame the encoder rejects is dropped, and write
  // results are not checked.
  void Encode(AVFrame* f) {
    if (avcodec_send_frame(enc_, f) < 0) return;
    while (avcodec_receive_packet(enc_, pkt_) == 0) {
      av_packet_rescale_ts(pkt_, enc_->time_base, stream_->time_base);
      pkt_->stream_index = stream_->index;
      av_interleaved_write_frame(fmt_, pkt_);
    }
  }

  void Drain(bool final) {
    // Passes only full frames until the final call. With frame_size_ 1152 and 3000 samples queued,
    // two frames go out and 696 wait; with final set, they go out as a third, short frame.
    while (av_audio_fifo_size(fifo_) >= frame_size_ || (final && av_audio_fifo_size(fifo_) > 0)) {
      const int n = std::min(frame_size_, av_audio_fifo_size(fifo_));
      // A fresh frame is needed each time because av_frame_get_buffer allocates only for an empty
      // frame.
      av_frame_unref(frame_);
      frame_->nb_samples = n;
      frame_->format = enc_->sample_fmt;
      av_channel_layout_copy(&frame_->ch_layout, &enc_->ch_layout);
      frame_->sample_rate = rate_;
      if (av_frame_get_buffer(frame_, 0) < 0) return;
      av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), n);
      frame_->pts = next_pts_;
      next_pts_ += n;
      Encode(frame_);
    }
  }

  void Consume() {
    const uint64_t r = rpos_.load(std::memory_order_relaxed);
    const uint64_t w = wpos_.load(std::memory_order_acquire);
    if (w == r) return;
    const size_t samples = static_cast<size_t>(w - r);
    chunk_.resize(samples);
    for (size_t i = 0; i < samples; ++i) chunk_[i] = ring_[(r + i) % ring_.size()];
    // Storing rpos_ before converting gives the ring space back to Push while the slow encoding
    // runs.
    rpos_.store(w, std::memory_order_release);
    // Push stores whole frames only, so the sample count divides evenly by chans_.
    const int frames = static_cast<int>(samples / chans_);
    // The 16 extra samples leave room in case the converter releases more than its estimate.
    const int cap = swr_get_out_samples(swr_, frames) + 16;
    uint8_t** planes = nullptr;
    if (av_samples_alloc_array_and_samples(&planes, nullptr, chans_, cap, enc_->sample_fmt, 0) < 0) return;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(chunk_.data());
    const int n = swr_convert(swr_, planes, cap, &in, frames);
    if (n > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), n);
    av_freep(&planes[0]);
    av_freep(&planes);
    Drain(false);
  }

  void WriterLoop() {
    while (true) {
      // running_ is read before Consume, so samples pushed before Stop cleared it are taken in at
      // least one more pass.
      const bool more = running_.load();
      Consume();
      if (!more) break;
      std::unique_lock<std::mutex> lock(wake_mu_);
      // Push never notifies, so the writer polls every 20 ms; only Stop wakes it early.
      wake_.wait_for(lock, std::chrono::milliseconds(20), [&] { return wake_flag_; });
      wake_flag_ = false;
    }
    Consume();
    Drain(true);
    // Flushes the packets the encoder still holds, before the trailer is written.
    Encode(nullptr);
    av_write_trailer(fmt_);
    trailer_written_ = true;
  }

  // Calling it again does nothing, because each pointer is nulled and fd_ reset. The output is
  // flushed to the descriptor before the descriptor is closed.
  void Teardown() {
    if (fmt_ && header_written_ && !trailer_written_) {
      av_write_trailer(fmt_);
      trailer_written_ = true;
    }
    if (io_) {
      avio_flush(io_);
      // avio_context_free leaves the buffer to the caller.
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
    if (io_buf_) av_freep(&io_buf_);
    if (fmt_) {
      // io_ is already freed here, so the format context must not reach it.
      fmt_->pb = nullptr;
      avformat_free_context(fmt_);
      fmt_ = nullptr;
    }
    if (enc_) avcodec_free_context(&enc_);
    if (swr_) swr_free(&swr_);
    if (fifo_) {
      av_audio_fifo_free(fifo_);
      fifo_ = nullptr;
    }
    if (frame_) av_frame_free(&frame_);
    if (pkt_) av_packet_free(&pkt_);
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

  static constexpr int kIoBuf = 65536;
  int rate_ = 44100, chans_ = 2;
  int fd_ = -1;
  std::string path_;
  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* enc_ = nullptr;
  AVStream* stream_ = nullptr;
  AVIOContext* io_ = nullptr;
  unsigned char* io_buf_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* pkt_ = nullptr;
  int frame_size_ = 1152;
  int64_t next_pts_ = 0;
  bool header_written_ = false, trailer_written_ = false;

  std::vector<float> ring_;
  std::vector<float> chunk_;
  // Sample counters that never reset; wpos_ minus rpos_ is the number of unread samples.
  std::atomic<uint64_t> wpos_{0}, rpos_{0};
  // Frames still to drop at the head of the next pushes.
  std::atomic<int64_t> skip_{0};
  std::atomic<bool> running_{false};
  std::mutex wake_mu_;
  std::condition_variable wake_;
  bool wake_flag_ = false;
  std::thread thread_;
};

// Holding enc_mu stops a concurrent stop from removing an encoder during the push; Push itself
// never waits.
void TapEncoders(Channel& ch, const float* frames, int count) {
  std::lock_guard<std::mutex> lock(ch.enc_mu);
  for (auto& e : ch.encoders) e->Push(frames, count);
}

void SkipEncoders(Channel& ch, int64_t frames) {
  std::lock_guard<std::mutex> lock(ch.enc_mu);
  for (auto& e : ch.encoders) e->Skip(frames);
}

// The list is swapped out under the lock and stopped outside it. Stop joins each writer thread,
// and holding enc_mu through that would hold up TapEncoders on the mixer.
void StopChannelEncoders(Channel& ch) {
  std::vector<std::shared_ptr<Encoder>> list;
  {
    std::lock_guard<std::mutex> lock(ch.enc_mu);
    list.swap(ch.encoders);
  }
  for (auto& e : list) {
    UnregisterObject(e->handle);
    e->Stop();
  }
}

namespace {

// "--preset cbr 192", "--bitrate 192", "-b 192": the bitrate in kbps.
int ParseBitrate(const std::string& options, int fallback) {
  // Takes the last run of digits. For "--preset cbr 192" that is 192; "-q 5" gives 5, outside
  // 8..640, so the fallback is used.
  size_t i = 0;
  int last = 0;
  while (i < options.size()) {
    if (std::isdigit(static_cast<unsigned char>(options[i]))) {
      int v = 0;
      // Accumulation stops once v reaches 100000, and the remaining digits start a new run. For
      // "1234567", v stops at 123456, then 7 becomes the last run and the fallback applies.
      while (i < options.size() && std::isdigit(static_cast<unsigned char>(options[i])) && v < 100000)
        v = v * 10 + (options[i++] - '0');
      last = v;
    } else {
      ++i;
    }
  }
  return last >= 8 && last <= 640 ? last : fallback;
}

HENCODE StartEncoder(DWORD handle, EncodeFormat format, const void* options, DWORD flags, const void* filename) {
  auto ch = GetChannel(handle);
  if (!ch) return Fail(BASS_ERROR_HANDLE, 0u);
  const std::string path = ArgText(filename, flags);
  if (path.empty()) return Fail(BASS_ERROR_CREATE, 0u);
  // The default is 128 kbps for Ogg and 192 for the others; Wav and Flac ignore it.
  const int kbps = ParseBitrate(ArgText(options, flags), format == EncodeFormat::Ogg ? 128 : 192);
  auto enc = std::make_shared<Encoder>();
  // The encoder takes the channel's own rate and channel count, so the ring holds the channel's
  // frames unchanged.
  const int rc = enc->Start(format, path, ch->rate, ch->chans, flags, kbps);
  if (rc != BASS_OK) return Fail(rc, 0u);
  enc->channel = handle;
  enc->autofree = (flags & BASS_ENCODE_AUTOFREE) != 0;
  const HENCODE h = RegisterObject(enc);
  {
    std::lock_guard<std::mutex> lock(ch->enc_mu);
    ch->encoders.push_back(enc);
  }
  SetError(BASS_OK);
  return h;
}

}  // namespace

}  // namespace audiolib

using namespace audiolib;

HENCODE BASS_Encode_StartPCMFile(DWORD handle, DWORD flags, const void* filename) {
  return StartEncoder(handle, EncodeFormat::Wav, nullptr, flags, filename);
}

HENCODE BASS_Encode_MP3_StartFile(DWORD handle, const void* options, DWORD flags, const void* filename) {
  return StartEncoder(handle, EncodeFormat::Mp3, options, flags, filename);
}

HENCODE BASS_Encode_OGG_StartFile(DWORD handle, const void* options, DWORD flags, const void* filename) {
  return StartEncoder(handle, EncodeFormat::Ogg, options, flags, filename);
}

HENCODE BASS_Encode_FLAC_StartFile(DWORD handle, const void* options, DWORD flags, const void* filename) {
  return StartEncoder(handle, EncodeFormat::Flac, options, flags, filename);
}

// A channel handle stops all of that channel's encoders. Otherwise the handle names one encoder:
// it is detached from its channel if that channel still exists, unregistered, and then stopped
// outside enc_mu.
BOOL BASS_Encode_Stop(DWORD handle) {
  if (auto ch = GetChannel(handle)) {
    StopChannelEncoders(*ch);
    return Ok();
  }
  auto enc = Lookup<Encoder>(handle, Kind::Encoder);
  if (!enc) return Fail(BASS_ERROR_HANDLE, FALSE);
  if (auto ch = GetChannel(enc->channel)) {
    std::lock_guard<std::mutex> lock(ch->enc_mu);
    ch->encoders.erase(std::remove(ch->encoders.begin(), ch->encoders.end(), enc), ch->encoders.end());
  }
  UnregisterObject(handle);
  enc->Stop();
  return Ok();
}
