// Decoding streams on FFmpeg: demux, decode, convert to interleaved float.
// Local files are opened as "file:" + absolute path with only the file
// protocol and a list of audio demuxers allowed, so a name such as
// "concat:..." or "pipe:..." never makes FFmpeg open anything else. A network
// reader can hand in its own AVIOContext instead of a path.
#include "platform/audiolib/media_libs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "base/log.h"
#include "platform/audiolib/internal.h"
#include "platform/audiolib/open_cancel.h"

namespace audiolib {

namespace {

// Demuxers of the local audio formats (DSD as dsf and iff, modules through libopenmpt).
constexpr const char* kDemuxers =
    "mp3,wav,w64,ogg,flac,aac,mov,asf,aiff,wv,ape,dsf,iff,libopenmpt,caf,matroska,au,mpc,mpc8,tta,"
    "ac3,eac3,dts,loas,amr,xwma";

struct FfmpegInput {
  std::string url;              // "file:/abs/path"
  AVIOContext* pb = nullptr;    // or a reader's own I/O (not owned here)
  const FfmpegUrlOptions* net = nullptr;  // or a network URL FFmpeg opens itself
  const std::atomic<bool>* cancel = nullptr;  // a local file's open given up once raised
};

// Raised by BASS_Free: opens of local files that began before it give up.
std::atomic<unsigned> g_file_open_epoch{0};
thread_local const std::atomic<bool>* t_open_cancel = nullptr;

int CheckInterrupt(void* opaque) {
  const auto* flag = static_cast<const std::atomic<bool>*>(opaque);
  return flag && flag->load() ? 1 : 0;
}

// Bounds of a stream that FFmpeg's HLS demuxer fetches itself: it reads a
// playlist whole (an endless one would grow without end), follows a master
// playlist into the playlists it names (one naming itself, for ever) and
// reloads live playlists as fast as they tell it to.
constexpr size_t kMaxPlaylistBytes = 1u << 20;
constexpr size_t kMaxPlaylistEntries = 20000;   // a day of 5-second segments
constexpr uint64_t kMaxSegmentBytes = 64u << 20;
constexpr int kMaxOpensWhileOpening = 24;      // master, its variants, first segments
constexpr double kOpenBurst = 32;              // requests at once, then...
constexpr double kOpensPerSecond = 4;          // ...this many a second at most

struct NetGuard {
  decltype(AVFormatContext::io_open) default_open = nullptr;
  decltype(AVFormatContext::io_close2) default_close = nullptr;
  std::vector<std::pair<std::string, std::string>> options;  // given to every connection
  const std::atomic<bool>* cancel = nullptr;
  // Only the thread that holds the demuxer opens, one at a time: no lock.
  bool opening = true;
  int opens = 0;
  bool master_seen = false;
  double tokens = kOpenBurst;
  std::chrono::steady_clock::time_point refilled = std::chrono::steady_clock::now();

  // False when this request must not be made; waits (cancellably) for its
  // turn when requests come faster than a stream needs.
  bool Admit() {
    if (opening && ++opens > kMaxOpensWhileOpening) {
      LogLine("audio", "HLS: too many requests while opening, refused");
      return false;
    }
    while (true) {
      if (cancel && cancel->load()) return false;
      const auto now = std::chrono::steady_clock::now();
      tokens = std::min(kOpenBurst, tokens + std::chrono::duration<double>(now - refilled).count() * kOpensPerSecond);
      refilled = now;
      if (tokens >= 1) {
        tokens -= 1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
};

// One connection seen through its bounds: a playlist is read whole (capped)
// when it opens and served from memory; anything else passes through up to
// a size cap.
struct GuardedIo {
  const AVClass* no_class = nullptr;  // first: FFmpeg's option search takes the opaque for an object
  AVIOContext* inner = nullptr;
  std::string held;  // read ahead: a whole playlist, or a segment's first bytes
  size_t held_off = 0;
  bool whole = false;
  uint64_t left = kMaxSegmentBytes;
};

int GuardedRead(void* opaque, uint8_t* buf, int size) {
  auto* g = static_cast<GuardedIo*>(opaque);
  if (g->held_off < g->held.size()) {
    const size_t n = std::min(static_cast<size_t>(size), g->held.size() - g->held_off);
    std::memcpy(buf, g->held.data() + g->held_off, n);
    g->held_off += n;
    return static_cast<int>(n);
  }
  if (g->whole || g->left == 0) return AVERROR_EOF;
  const int r = avio_read_partial(g->inner, buf, static_cast<int>(std::min<uint64_t>(size, g->left)));
  if (r > 0) g->left -= static_cast<uint64_t>(r);
  return r == 0 ? AVERROR_EOF : r;
}

int64_t GuardedSeek(void* opaque, int64_t offset, int whence) {
  auto* g = static_cast<GuardedIo*>(opaque);
  if (whence & AVSEEK_SIZE) return g->whole ? static_cast<int64_t>(g->held.size()) : avio_size(g->inner);
  if ((whence & ~AVSEEK_FORCE) != SEEK_SET || offset < 0) return AVERROR(EINVAL);
  if (g->whole) {
    if (static_cast<uint64_t>(offset) > g->held.size()) return AVERROR(EINVAL);
    g->held_off = static_cast<size_t>(offset);
    return offset;
  }
  // What was read ahead lay at the start; the connection seeks on its own.
  g->held.clear();
  g->held_off = 0;
  return avio_seek(g->inner, offset, SEEK_SET);
}

bool IsGuardedIo(const AVIOContext* pb) { return pb && pb->read_packet == GuardedRead; }

void CloseGuardedIo(NetGuard* guard, AVFormatContext* s, AVIOContext* pb) {
  auto* g = static_cast<GuardedIo*>(pb->opaque);
  if (g->inner) {
    if (s && guard && guard->default_close) guard->default_close(s, g->inner);
    else avio_closep(&g->inner);
  }
  delete g;
  av_freep(&pb->buffer);
  avio_context_free(&pb);
}

// Reads a playlist whole and checks it against the bounds; an error code when
// it is refused.
int TakePlaylist(NetGuard* guard, GuardedIo* g) {
  uint8_t chunk[16384];
  while (g->held.size() <= kMaxPlaylistBytes) {
    const int r = avio_read_partial(g->inner, chunk, sizeof chunk);
    if (r == AVERROR_EOF || r == 0) break;
    if (r < 0) return r;
    g->held.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(r));
  }
  if (g->held.size() > kMaxPlaylistBytes) {
    LogLine("audio", "HLS: playlist larger than 1 MiB, refused");
    return AVERROR_INVALIDDATA;
  }
  size_t entries = 0;
  bool master = false;
  for (size_t at = 0; at < g->held.size();) {
    size_t end = g->held.find('\n', at);
    if (end == std::string::npos) end = g->held.size();
    std::string_view line(g->held.data() + at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.rfind("#EXT-X-STREAM-INF", 0) == 0) master = true;
    if (!line.empty() && line[0] != '#') ++entries;
    at = end + 1;
  }
  if (entries > kMaxPlaylistEntries) {
    LogLine("audio", "HLS: playlist with too many entries, refused");
    return AVERROR_INVALIDDATA;
  }
  // One level of master playlist: one that names another master (or itself) is not followed.
  if (master) {
    if (guard->master_seen) {
      LogLine("audio", "HLS: master playlist inside a master playlist, refused");
      return AVERROR_INVALIDDATA;
    }
    guard->master_seen = true;
  }
  g->whole = true;
  return 0;
}

int GuardedIoOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
  auto* guard = static_cast<NetGuard*>(s->opaque);
  if (!guard->Admit()) return AVERROR(EIO);
  AVDictionary* local = nullptr;
  if (!options) options = &local;
  for (const auto& [key, value] : guard->options) av_dict_set(options, key.c_str(), value.c_str(), 0);
  // Every connection verifies TLS certificates: the HLS demuxer passes only
  // some options on to the connections it opens, and FFmpeg does not verify by default.
  av_dict_set(options, "tls_verify", "1", 0);
  AVIOContext* inner = nullptr;
  int rc = guard->default_open ? guard->default_open(s, &inner, url, flags, options) : AVERROR(ENOSYS);
  av_dict_free(&local);
  if (rc < 0) return rc;
  auto g = std::make_unique<GuardedIo>();
  g->inner = inner;
  uint8_t head[7];
  int got = 0;
  while (got < 7) {
    const int r = avio_read_partial(inner, head + got, 7 - got);
    if (r <= 0) break;
    got += r;
  }
  g->held.assign(reinterpret_cast<const char*>(head), static_cast<size_t>(got));
  if (g->held == "#EXTM3U") rc = TakePlaylist(guard, g.get());
  auto* buffer = static_cast<unsigned char*>(rc < 0 ? nullptr : av_malloc(32768));
  AVIOContext* outer = buffer ? avio_alloc_context(buffer, 32768, 0, g.get(), GuardedRead, nullptr, GuardedSeek)
                              : nullptr;
  if (!outer) {
    if (buffer) av_free(buffer);
    if (guard->default_close) guard->default_close(s, inner);
    return rc < 0 ? rc : AVERROR(ENOMEM);
  }
  outer->seekable = g->whole ? AVIO_SEEKABLE_NORMAL : inner->seekable;
  g.release();
  *pb = outer;
  return 0;
}

int GuardedIoClose(AVFormatContext* s, AVIOContext* pb) {
  auto* guard = static_cast<NetGuard*>(s->opaque);
  if (IsGuardedIo(pb)) {
    CloseGuardedIo(guard, s, pb);
    return 0;
  }
  return guard->default_close ? guard->default_close(s, pb) : 0;
}

class FfmpegProducer : public Producer {
 public:
  ~FfmpegProducer() override {
    if (count_) {
      count_->cancel.store(true);
      if (count_->thread.joinable()) count_->thread.join();
    }
    if (swr_) swr_free(&swr_);
    if (frame_) av_frame_free(&frame_);
    if (pkt_) av_packet_free(&pkt_);
    if (dec_) avcodec_free_context(&dec_);
    if (fmt_) avformat_close_input(&fmt_);
    // The first playlist's connection is ours: FFmpeg leaves a caller's I/O open.
    if (top_pb_) CloseGuardedIo(guard_.get(), nullptr, top_pb_);
    ClosePatchedFile(patched_pb_);
  }

  int Open(const FfmpegInput& in, FfmpegOpen& result) {
    open_cancel_ = in.cancel;
    open_epoch_ = FileOpenEpoch();
    opening_ = !in.net && !in.pb;
    const int rc = OpenInput(in, result);
    const bool abandoned = opening_ && FileOpenAbandoned(open_cancel_, open_epoch_);
    // From here FFmpeg's reads are the mixer's, long after the caller's flag is gone.
    opening_ = false;
    open_cancel_ = nullptr;
    return abandoned ? BASS_ERROR_ENDED : rc;
  }

  int OpenInput(const FfmpegInput& in, FfmpegOpen& result) {
    fmt_ = avformat_alloc_context();
    if (!fmt_) return BASS_ERROR_MEM;
    AVDictionary* opts = nullptr;
    const char* demuxers = kDemuxers;
    if (in.net) {
      for (const auto& [key, value] : in.net->options) av_dict_set(&opts, key.c_str(), value.c_str(), 0);
      av_dict_set(&opts, "protocol_whitelist", in.net->protocols.c_str(), 0);
      // Keep-alive reuse looks inside each connection, which the guard wraps.
      av_dict_set(&opts, "http_persistent", "0", 0);
      demuxers = in.net->demuxers.c_str();
      fmt_->interrupt_callback.callback = CheckInterrupt;
      fmt_->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(in.net->cancel);
      // Every request of the stream (playlists, segments, keys, reloads) goes
      // through the guard, the first playlist too: it is opened here and
      // handed to FFmpeg as the caller's I/O.
      guard_ = std::make_unique<NetGuard>();
      guard_->default_open = fmt_->io_open;
      guard_->default_close = fmt_->io_close2;
      guard_->cancel = in.net->cancel;
      for (const auto& [key, value] : in.net->options)
        if (key == "user_agent" || key == "rw_timeout" || key == "timeout") guard_->options.emplace_back(key, value);
      fmt_->opaque = guard_.get();
      fmt_->io_open = GuardedIoOpen;
      fmt_->io_close2 = GuardedIoClose;
      if (av_opt_set(fmt_, "protocol_whitelist", in.net->protocols.c_str(), 0) < 0) return BASS_ERROR_MEM;
      // FFmpeg's opener compares with the context's URL, which the open sets later.
      fmt_->url = av_strdup(in.url.c_str());
      const int top = fmt_->url ? GuardedIoOpen(fmt_, &top_pb_, in.url.c_str(), AVIO_FLAG_READ, nullptr)
                                : AVERROR(ENOMEM);
      av_freep(&fmt_->url);
      if (top < 0) {
        av_dict_free(&opts);
        avformat_free_context(fmt_);
        fmt_ = nullptr;
        return BASS_ERROR_FILEOPEN;
      }
      fmt_->pb = top_pb_;
      fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    } else if (in.pb) {
      fmt_->pb = in.pb;
      fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
      // A live stream delivers in real time: the default analysis (seconds of
      // audio, megabytes of probing) would hold the open that long.
      av_dict_set(&opts, "analyzeduration", "500000", 0);
      av_dict_set(&opts, "probesize", "65536", 0);
      // Seeks go to a byte position worked out from the length (or the MP3
      // table of contents) instead of reading every packet up to the target,
      // which over the network would wait for the download to get there.
      av_dict_set(&opts, "fflags", "+fastseek", 0);
    } else {
      av_dict_set(&opts, "protocol_whitelist", "file", 0);
      // FFmpeg asks before each read whether to go on; its file protocol
      // keeps this, so the producer must outlive it (it does: it owns fmt_).
      fmt_->interrupt_callback.callback = &FfmpegProducer::FileOpenInterrupt;
      fmt_->interrupt_callback.opaque = this;
      if (in.url.rfind("file:", 0) == 0) {
        std::vector<BytePatch> patches = ChapterFloodPatches(in.url.substr(5));
        if (!patches.empty()) {
          LogLine("audio", "comments hold thousands of chapters: FFmpeg does not read them");
          patched_pb_ = OpenPatchedFile(in.url.substr(5), std::move(patches));
          if (!patched_pb_) {
            av_dict_free(&opts);
            return BASS_ERROR_FILEOPEN;
          }
          fmt_->pb = patched_pb_;
          fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
        }
      }
    }
    av_dict_set(&opts, "format_whitelist", demuxers, 0);
    int rc = avformat_open_input(&fmt_, in.url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (rc < 0) {
      fmt_ = nullptr;  // freed by avformat_open_input
      if (rc == AVERROR(ENOENT) || rc == AVERROR(EACCES) || rc == AVERROR(EISDIR)) return BASS_ERROR_FILEOPEN;
      return BASS_ERROR_FILEFORM;
    }
    if (avformat_find_stream_info(fmt_, nullptr) < 0) return BASS_ERROR_FILEFORM;
    // From here the stream plays: requests are paced rather than counted.
    if (guard_) guard_->opening = false;
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_ == AVERROR_DECODER_NOT_FOUND) return BASS_ERROR_CODEC;
    if (stream_ < 0) return BASS_ERROR_FILEFORM;
    for (unsigned i = 0; i < fmt_->nb_streams; ++i)
      if (static_cast<int>(i) != stream_) fmt_->streams[i]->discard = AVDISCARD_ALL;
    AVStream* st = fmt_->streams[stream_];
    dec_ = avcodec_alloc_context3(codec);
    if (!dec_) return BASS_ERROR_MEM;
    if (avcodec_parameters_to_context(dec_, st->codecpar) < 0) return BASS_ERROR_CODEC;
    dec_->thread_count = 1;
    dec_->pkt_timebase = st->time_base;
    if (avcodec_open2(dec_, codec, nullptr) < 0) return BASS_ERROR_CODEC;
    in_rate_ = dec_->sample_rate > 0 ? dec_->sample_rate : st->codecpar->sample_rate;
    chans_ = dec_->ch_layout.nb_channels;
    if (in_rate_ <= 0 || chans_ <= 0 || chans_ > 32) return BASS_ERROR_FORMAT;
    // DSD arrives as float at 1/8 of the bit rate (352.8 kHz for DSD64): taken down to 88.2/96 kHz.
    out_rate_ = in_rate_;
    const bool dsd = codec->id >= AV_CODEC_ID_DSD_LSBF && codec->id <= AV_CODEC_ID_DSD_MSBF_PLANAR;
    if (in_rate_ > 192000) out_rate_ = (in_rate_ % 44100 == 0) ? 88200 : 96000;
    pkt_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!pkt_ || !frame_) return BASS_ERROR_MEM;
    if (!MakeResampler()) return BASS_ERROR_FORMAT;

    // Length: the stream's duration, else the container's.
    int64_t len = -1;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
      len = av_rescale_q(st->duration, st->time_base, AVRational{1, out_rate_});
    } else if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0) {
      len = av_rescale_q(fmt_->duration, AV_TIME_BASE_Q, AVRational{1, out_rate_});
    }
    start_pts_ = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    // MP3's encoder delay shows as the start time: it is not part of the audio.
    if (len > 0 && codec->id == AV_CODEC_ID_MP3 && start_pts_ > 0)
      len -= av_rescale_q(start_pts_, st->time_base, AVRational{1, out_rate_});
    // Formats without a length in their headers (ADTS, DSF, ...) are counted
    // packet by packet instead of guessed from the bitrate.
    // Not over the network: that would fetch the whole stream (or never end).
    // A local file whose length is only estimated (ADTS AAC: an hour takes a
    // quarter second to count) keeps the estimate until a thread of its own
    // has counted it; one without any length is counted at once.
    const bool estimated = fmt_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE && len > 0;
    const bool adts = fmt_->iformat && std::strcmp(fmt_->iformat->name, "aac") == 0;
    if (!in.net && estimated && adts && !in.pb && in.url.rfind("file:", 0) == 0) {
      CountInBackground(in.url, stream_, in_rate_, out_rate_);
    } else if (!in.net && (estimated || len <= 0)) {
      const int64_t counted = CountPackets();
      if (counted > 0) len = counted;
    }
    length_ = len;
    int64_t br = st->codecpar->bit_rate > 0 ? st->codecpar->bit_rate : fmt_->bit_rate;
    bitrate_ = br > 0 ? static_cast<float>(br) / 1000.0f : 0.0f;
    // Lossless codecs have no meaningful bitrate figure of their own here.
    if (codec->id == AV_CODEC_ID_FLAC || codec->id == AV_CODEC_ID_WAVPACK || codec->id == AV_CODEC_ID_ALAC ||
        codec->id == AV_CODEC_ID_APE) {
      if (fmt_->bit_rate > 0) bitrate_ = static_cast<float>(fmt_->bit_rate) / 1000.0f;
    }
    vbr_ = codec->id == AV_CODEC_ID_VORBIS || codec->id == AV_CODEC_ID_OPUS;
    if (codec->id == AV_CODEC_ID_MP3 && in.url.rfind("file:", 0) == 0) vbr_ = Mp3HasVbrHeader(in.url.substr(5));

    result.rate = static_cast<DWORD>(out_rate_);
    result.chans = static_cast<DWORD>(chans_);
    result.origres = OriginalResolution(codec->id, st->codecpar);
    if (result.origres == 0 && (avcodec_descriptor_get(codec->id)->props & AV_CODEC_PROP_LOSSLESS))
      result.origres = static_cast<DWORD>(av_get_bytes_per_sample(dec_->sample_fmt) * 8);
    result.ctype = ChannelType(codec->id, fmt_->iformat ? fmt_->iformat->name : "");
    if (dsd) result.origres = 1;
    return BASS_OK;
  }

  int Read(float* out, int frames, bool* ended) override {
    int done = 0;
    while (done < frames) {
      if (buf_off_ < buf_frames_) {
        const int n = std::min(frames - done, buf_frames_ - buf_off_);
        std::memcpy(out + static_cast<size_t>(done) * chans_, buf_.data() + static_cast<size_t>(buf_off_) * chans_,
                    static_cast<size_t>(n) * chans_ * sizeof(float));
        buf_off_ += n;
        done += n;
        continue;
      }
      if (finished_) {
        *ended = true;
        break;
      }
      if (!DecodeMore()) finished_ = true;
    }
    return done;
  }

  bool Seek(int64_t frame) override {
    if (frame < 0) return false;
    AVStream* st = fmt_->streams[stream_];
    const int64_t ts = start_pts_ + av_rescale_q(frame, AVRational{1, out_rate_}, st->time_base);
    if (av_seek_frame(fmt_, stream_, ts, AVSEEK_FLAG_BACKWARD) < 0) {
      if (frame != 0 || avformat_seek_file(fmt_, stream_, INT64_MIN, ts, ts, 0) < 0) return false;
    }
    avcodec_flush_buffers(dec_);
    if (!MakeResampler()) return false;
    buf_off_ = buf_frames_ = 0;
    finished_ = false;
    draining_ = false;
    discard_to_ = frame;  // decode from the landing point, drop what lies before the target
    have_pos_ = false;
    return true;
  }

  int64_t LengthFrames() const override {
    const int64_t counted = count_ ? count_->frames.load() : -1;
    return counted > 0 ? counted : length_;
  }
  float Bitrate() const override { return bitrate_; }
  bool Vbr() const override { return vbr_; }

 private:
  // The output is always the stream's layout and rate; the input is the
  // decoder's at open and after a seek, and each frame's when it differs.
  bool MakeResampler() { return MakeResampler(dec_->ch_layout, dec_->sample_fmt, in_rate_); }

  bool MakeResampler(const AVChannelLayout& layout, int format, int rate) {
    if (swr_) swr_free(&swr_);
    swr_layout_.reset();
    if (rate <= 0 || layout.nb_channels <= 0 || layout.nb_channels > 32 || format < 0) return false;
    AVChannelLayout out_layout{};
    av_channel_layout_default(&out_layout, chans_);
    // Zeroed: the copy frees what the destination held before.
    AVChannelLayout in_layout{};
    if (av_channel_layout_copy(&in_layout, &layout) < 0 || in_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_uninit(&in_layout);
      av_channel_layout_default(&in_layout, layout.nb_channels);
    }
    int rc = swr_alloc_set_opts2(&swr_, &out_layout, AV_SAMPLE_FMT_FLT, out_rate_, &in_layout,
                                 static_cast<AVSampleFormat>(format), rate, 0, nullptr);
    av_channel_layout_uninit(&out_layout);
    if (rc < 0 || swr_init(swr_) < 0) {
      av_channel_layout_uninit(&in_layout);
      if (swr_) swr_free(&swr_);
      return false;
    }
    swr_layout_.set(in_layout);  // takes it over
    swr_format_ = format;
    swr_rate_ = rate;
    return true;
  }

  // A joined file (a stereo and a mono MP3, 44.1 then 22.05 kHz) changes its
  // frames' layout, format or rate mid-stream: a resampler built for other
  // input reads past the frame's planes, or plays at the wrong speed. What the
  // old one still holds goes out first.
  bool FitResampler(const AVFrame* f) {
    if (swr_ && f->format == swr_format_ && f->sample_rate == swr_rate_ &&
        av_channel_layout_compare(&f->ch_layout, &swr_layout_.layout) == 0)
      return true;
    if (swr_) {
      const int cap = swr_get_out_samples(swr_, 0) + 32;
      if (cap > 0) {
        pending_.resize(static_cast<size_t>(cap) * chans_);
        uint8_t* outp = reinterpret_cast<uint8_t*>(pending_.data());
        const int n = swr_convert(swr_, &outp, cap, nullptr, 0);
        pending_.resize(static_cast<size_t>(std::max(0, n)) * chans_);
      }
    }
    return MakeResampler(f->ch_layout, f->format, f->sample_rate);
  }

  // Converts one decoded frame (or the resampler's tail with nullptr) into buf_.
  void Convert(const AVFrame* f) {
    buf_off_ = buf_frames_ = 0;
    pending_.clear();
    // A frame no resampler can take is dropped; the stream goes on with the next.
    if (f && !FitResampler(f)) return;
    if (!swr_) return;
    const int in_samples = f ? f->nb_samples : 0;
    const int cap = swr_get_out_samples(swr_, in_samples) + 32;
    if (cap <= 0) return;
    const size_t held = pending_.size() / chans_;
    buf_.resize((held + static_cast<size_t>(cap)) * chans_);
    std::copy(pending_.begin(), pending_.end(), buf_.begin());
    uint8_t* outp = reinterpret_cast<uint8_t*>(buf_.data() + pending_.size());
    const int n = swr_convert(swr_, &outp, cap, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                              in_samples);
    buf_frames_ = static_cast<int>(held) + std::max(0, n);
    // Frame position of this block, for dropping the lead-in after a seek.
    if (f && !have_pos_) {
      const int64_t pts = f->best_effort_timestamp;
      if (pts != AV_NOPTS_VALUE) {
        AVStream* st = fmt_->streams[stream_];
        pos_ = av_rescale_q(pts - start_pts_, st->time_base, AVRational{1, out_rate_});
      } else {
        pos_ = discard_to_ >= 0 ? discard_to_ : 0;
      }
      have_pos_ = true;
    }
    if (discard_to_ >= 0) {
      const int64_t skip = std::clamp<int64_t>(discard_to_ - pos_, 0, buf_frames_);
      buf_off_ = static_cast<int>(skip);
      if (pos_ + buf_frames_ >= discard_to_) discard_to_ = -1;
    }
    pos_ += buf_frames_;
  }

  // One more block into buf_; false at the end.
  bool DecodeMore() {
    while (true) {
      int rc = avcodec_receive_frame(dec_, frame_);
      if (rc == 0) {
        Convert(frame_);
        av_frame_unref(frame_);
        if (buf_off_ < buf_frames_) return true;
        continue;
      }
      if (rc == AVERROR_EOF) {
        if (!swr_tail_done_) {
          swr_tail_done_ = true;
          Convert(nullptr);
          if (buf_off_ < buf_frames_) return true;
        }
        return false;
      }
      if (draining_) return false;
      // Needs input.
      rc = av_read_frame(fmt_, pkt_);
      if (rc < 0) {
        draining_ = true;
        swr_tail_done_ = false;
        avcodec_send_packet(dec_, nullptr);
        continue;
      }
      if (pkt_->stream_index == stream_) {
        rc = avcodec_send_packet(dec_, pkt_);
        (void)rc;  // a broken packet is skipped
      }
      av_packet_unref(pkt_);
    }
  }

  // Sum of the packet durations, in output frames; the stream is put back at its start.
  struct BackgroundCount {
    std::atomic<bool> cancel{false};
    std::atomic<int64_t> frames{-1};
    std::thread thread;
  };

  static int FileOpenInterrupt(void* opaque) {
    const auto* p = static_cast<const FfmpegProducer*>(opaque);
    return p->opening_ && FileOpenAbandoned(p->open_cancel_, p->open_epoch_) ? 1 : 0;
  }

  static int CancelCount(void* opaque) { return static_cast<std::atomic<bool>*>(opaque)->load() ? 1 : 0; }

  // The file opened a second time, on a thread: the sum of its packet durations.
  void CountInBackground(const std::string& url, int stream, int in_rate, int out_rate) {
    count_ = std::make_unique<BackgroundCount>();
    BackgroundCount* c = count_.get();
    c->thread = std::thread([c, url, stream, in_rate, out_rate] {
      AVFormatContext* fmt = avformat_alloc_context();
      if (!fmt) return;
      fmt->interrupt_callback.callback = CancelCount;
      fmt->interrupt_callback.opaque = &c->cancel;
      AVDictionary* opts = nullptr;
      av_dict_set(&opts, "protocol_whitelist", "file", 0);
      av_dict_set(&opts, "format_whitelist", kDemuxers, 0);
      const int rc = avformat_open_input(&fmt, url.c_str(), nullptr, &opts);
      av_dict_free(&opts);
      if (rc < 0) return;
      AVPacket* pkt = av_packet_alloc();
      if (pkt && stream < static_cast<int>(fmt->nb_streams)) {
        AVStream* st = fmt->streams[stream];
        int64_t total = 0;
        bool ok = true;
        while (!c->cancel.load() && av_read_frame(fmt, pkt) >= 0) {
          if (pkt->stream_index == stream) {
            if (pkt->duration > 0)
              total += pkt->duration;
            else if (st->codecpar->frame_size > 0)
              total += av_rescale_q(st->codecpar->frame_size, AVRational{1, in_rate}, st->time_base);
            else
              ok = false;
          }
          av_packet_unref(pkt);
        }
        if (ok && !c->cancel.load() && total > 0)
          c->frames.store(av_rescale_q(total, st->time_base, AVRational{1, out_rate}));
      }
      av_packet_free(&pkt);
      avformat_close_input(&fmt);
    });
  }

  int64_t CountPackets() {
    if (!fmt_->pb || !(fmt_->pb->seekable & AVIO_SEEKABLE_NORMAL)) return -1;
    AVStream* st = fmt_->streams[stream_];
    int64_t total = 0;
    bool ok = true;
    while (av_read_frame(fmt_, pkt_) >= 0) {
      if (pkt_->stream_index == stream_) {
        if (pkt_->duration > 0)
          total += pkt_->duration;
        else if (st->codecpar->frame_size > 0)
          total += av_rescale_q(st->codecpar->frame_size, AVRational{1, in_rate_}, st->time_base);
        else
          ok = false;
      }
      av_packet_unref(pkt_);
    }
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    if (av_seek_frame(fmt_, stream_, start, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(fmt_, -1, 0, AVSEEK_FLAG_BYTE) < 0)
      return -2;
    avcodec_flush_buffers(dec_);
    return ok ? av_rescale_q(total, st->time_base, AVRational{1, out_rate_}) : -1;
  }

  static bool Mp3HasVbrHeader(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char head[10];
    long skip = 0;
    if (std::fread(head, 1, 10, f) == 10 && std::memcmp(head, "ID3", 3) == 0) {
      skip = 10 + ((head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 | (head[8] & 0x7F) << 7 | (head[9] & 0x7F));
      if (head[5] & 0x10) skip += 10;
    }
    std::fseek(f, skip, SEEK_SET);
    std::string block(4096, '\0');
    const size_t n = std::fread(block.data(), 1, block.size(), f);
    std::fclose(f);
    block.resize(n);
    return block.find("Xing") != std::string::npos || block.find("VBRI") != std::string::npos;
  }

  static DWORD OriginalResolution(AVCodecID id, const AVCodecParameters* par) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    if (d && (d->props & AV_CODEC_PROP_LOSSY) && !(d->props & AV_CODEC_PROP_LOSSLESS)) return 0;
    if (id == AV_CODEC_ID_PCM_F32LE || id == AV_CODEC_ID_PCM_F32BE || id == AV_CODEC_ID_PCM_F64LE ||
        id == AV_CODEC_ID_PCM_F64BE)
      return static_cast<DWORD>(par->bits_per_coded_sample ? par->bits_per_coded_sample : 32) | BASS_ORIGRES_FLOAT;
    if (par->bits_per_raw_sample > 0) return static_cast<DWORD>(par->bits_per_raw_sample);
    if (par->bits_per_coded_sample > 0) return static_cast<DWORD>(par->bits_per_coded_sample);
    return 0;
  }

  static DWORD ChannelType(AVCodecID id, const std::string& demuxer) {
    switch (id) {
      case AV_CODEC_ID_MP3: return BASS_CTYPE_STREAM_MP3;
      case AV_CODEC_ID_MP2: return BASS_CTYPE_STREAM_MP2;
      case AV_CODEC_ID_MP1: return BASS_CTYPE_STREAM_MP1;
      case AV_CODEC_ID_VORBIS: return BASS_CTYPE_STREAM_VORBIS;
      case AV_CODEC_ID_OPUS: return BASS_CTYPE_STREAM_OPUS;
      case AV_CODEC_ID_FLAC: return BASS_CTYPE_STREAM_FLAC;
      case AV_CODEC_ID_WAVPACK: return BASS_CTYPE_STREAM_WV;
      case AV_CODEC_ID_APE: return BASS_CTYPE_STREAM_APE;
      case AV_CODEC_ID_ALAC: return BASS_CTYPE_STREAM_ALAC;
      case AV_CODEC_ID_WMAV1:
      case AV_CODEC_ID_WMAV2:
      case AV_CODEC_ID_WMAPRO:
      case AV_CODEC_ID_WMALOSSLESS: return BASS_CTYPE_STREAM_WMA;
      case AV_CODEC_ID_AAC: return demuxer.find("mov") != std::string::npos ? BASS_CTYPE_STREAM_MP4 : BASS_CTYPE_STREAM_AAC;
      default: break;
    }
    if (id >= AV_CODEC_ID_DSD_LSBF && id <= AV_CODEC_ID_DSD_MSBF_PLANAR) return BASS_CTYPE_STREAM_DSD;
    if (demuxer == "libopenmpt") return BASS_CTYPE_MUSIC_MOD;
    if (demuxer == "aiff") return BASS_CTYPE_STREAM_AIFF;
    if (demuxer == "wav" || demuxer == "w64") return BASS_CTYPE_STREAM_WAV;
    return BASS_CTYPE_STREAM;
  }

  // Owns a channel layout (which may hold an allocated channel map).
  struct OwnedLayout {
    AVChannelLayout layout{};
    ~OwnedLayout() { av_channel_layout_uninit(&layout); }
    void reset() { av_channel_layout_uninit(&layout); }
    void set(AVChannelLayout& from) {
      reset();
      layout = from;
      from = AVChannelLayout{};
    }
  };

  // While a local file opens (only the opening thread reads them): the
  // caller's flag and the layer's epoch it began in.
  bool opening_ = false;
  const std::atomic<bool>* open_cancel_ = nullptr;
  unsigned open_epoch_ = 0;
  std::unique_ptr<NetGuard> guard_;  // a network URL's bounds; outlives fmt_
  AVIOContext* top_pb_ = nullptr;    // its first playlist's connection
  AVIOContext* patched_pb_ = nullptr;  // a local file seen through patches
  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* dec_ = nullptr;
  SwrContext* swr_ = nullptr;
  OwnedLayout swr_layout_;  // the input the resampler was built for
  int swr_format_ = -1, swr_rate_ = 0;
  std::vector<float> pending_;  // an old resampler's tail, ahead of the next block
  AVPacket* pkt_ = nullptr;
  AVFrame* frame_ = nullptr;
  int stream_ = -1;
  int in_rate_ = 0, out_rate_ = 0, chans_ = 0;
  int64_t length_ = -1;  // from the headers, or estimated until count_ has counted
  std::unique_ptr<BackgroundCount> count_;
  int64_t start_pts_ = 0;
  float bitrate_ = 0;
  bool vbr_ = false;
  std::vector<float> buf_;
  int buf_off_ = 0, buf_frames_ = 0;
  bool finished_ = false, draining_ = false, swr_tail_done_ = false;
  int64_t discard_to_ = -1;
  int64_t pos_ = 0;
  bool have_pos_ = false;
};

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

}  // namespace

void SetThreadOpenCancel(const std::atomic<bool>* cancel) { t_open_cancel = cancel; }
const std::atomic<bool>* ThreadOpenCancel() { return t_open_cancel; }
unsigned FileOpenEpoch() { return g_file_open_epoch.load(); }
bool FileOpenAbandoned(const std::atomic<bool>* cancel, unsigned epoch) {
  return (cancel && cancel->load()) || g_file_open_epoch.load() != epoch;
}
void AbortFileOpens() { g_file_open_epoch.fetch_add(1); }

FfmpegOpen OpenFfmpegFile(const std::string& path, const std::atomic<bool>* cancel) {
  FfmpegOpen result;
  auto prod = std::make_unique<FfmpegProducer>();
  FfmpegInput in;
  in.url = "file:" + path;
  in.cancel = cancel;
  result.error = prod->Open(in, result);
  if (result.error == BASS_OK) result.producer = std::move(prod);
  return result;
}

FfmpegOpen OpenFfmpegIo(AVIOContext* pb, const std::string& name) {
  FfmpegOpen result;
  auto prod = std::make_unique<FfmpegProducer>();
  FfmpegInput in;
  in.url = name;
  in.pb = pb;
  result.error = prod->Open(in, result);
  if (result.error == BASS_OK) result.producer = std::move(prod);
  return result;
}

FfmpegOpen OpenFfmpegUrl(const std::string& url, const FfmpegUrlOptions& options) {
  FfmpegOpen result;
  auto prod = std::make_unique<FfmpegProducer>();
  FfmpegInput in;
  in.url = url;
  in.net = &options;
  result.error = prod->Open(in, result);
  if (result.error == BASS_OK) result.producer = std::move(prod);
  return result;
}

bool LooksLikeMidi(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char head[12] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (n >= 4 && std::memcmp(head, "MThd", 4) == 0) return true;
  return n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0;
}

std::shared_ptr<Channel> MakeFfmpegChannel(const FfmpegOpen& opened, DWORD flags, DWORD keptFlags) {
  auto ch = std::make_shared<Channel>();
  ch->rate = opened.rate;
  ch->chans = opened.chans;
  ch->flags = (flags & keptFlags) | BASS_SAMPLE_FLOAT;
  ch->decode = (flags & BASS_STREAM_DECODE) != 0;
  ch->ctype = opened.ctype;
  ch->origres = opened.origres;
  return ch;
}

}  // namespace audiolib

using namespace audiolib;

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
  if (!IsInitialised()) return Fail(BASS_ERROR_INIT, 0u);
  if (mem) return Fail(BASS_ERROR_NOTAVAIL, 0u);  // memory streams are not used by the program
  if (!file) return Fail(BASS_ERROR_FILEOPEN, 0u);
  if (!(flags & BASS_SAMPLE_FLOAT) && (flags & BASS_SAMPLE_8BITS)) return Fail(BASS_ERROR_FORMAT, 0u);
  const std::string path = AbsolutePath(ArgText(file, flags));
  struct stat sb;
  if (::stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return Fail(BASS_ERROR_FILEOPEN, 0u);
  if (LooksLikeMidi(path)) return CreateMidiStream(path, flags, 0);
  const std::atomic<bool>* cancel = ThreadOpenCancel();
  const unsigned epoch = FileOpenEpoch();
  FfmpegOpen opened = OpenFfmpegFile(path, cancel);
  if (!opened.producer) return Fail(opened.error, 0u);
  auto ch = MakeFfmpegChannel(opened, flags, BASS_STREAM_DECODE | BASS_SAMPLE_LOOP | BASS_STREAM_AUTOFREE);
  ch->filename = path;
  ch->prod = std::move(opened.producer);
  ReadFileTags(path, ch->tags);
  // Given up while the tags were read: nobody waits for this stream any more.
  if (FileOpenAbandoned(cancel, epoch)) return Fail(BASS_ERROR_ENDED, 0u);
  return AddChannel(ch);
}
