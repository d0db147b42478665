// Network streams. A reader thread runs the HTTP request and hands the body
// to FFmpeg through a custom AVIOContext. With "Icy-MetaData: 1" the ICY
// blocks are taken out of the audio bytes before FFmpeg sees them; the last
// one is the META text and each one that carries text fires the stream-title
// notification. An item of known length is kept (memory up to a bound, then
// an unlinked temporary file) so FFmpeg can seek in it; a seek far past the
// kept bytes asks the server again from there. Seeks run on a thread of the
// stream, never under the output's lock. A live stream,
// or any stream opened in block mode, passes through a bounded queue and
// what was decoded is gone.
#include "platform/audiolib/media_libs.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

#include "base/log.h"
#include "base/text.h"
#include "platform/audiolib/internal.h"
#include "platform/audiolib/source_net.h"
#include "platform/desktop/folders.h"
#include "platform/net/http.h"
#include "platform/net/icy.h"

namespace audiolib {

namespace {

// Creation flags a network stream keeps.
constexpr DWORD kNetStreamFlags = BASS_STREAM_DECODE | BASS_STREAM_BLOCK | BASS_STREAM_STATUS | BASS_STREAM_AUTOFREE;

constexpr size_t kDefaultMemoryLimit = 32u << 20;
constexpr size_t kAvioBufferBytes = 32 * 1024;
constexpr size_t kMetaVersionsKept = 16;
// Bytes at hand before a decode is started without risk of waiting (several
// packets of any stream format).
constexpr uint64_t kReadAheadBytes = 16 * 1024;
// How far past the downloaded bytes a seek may land and wait for them.
constexpr uint64_t kDefaultSeekAhead = 1u << 20;
std::atomic<uint64_t> g_seek_ahead{kDefaultSeekAhead};
// A larger ID3v2 tag at the start of a stream is not kept.
constexpr size_t kMaxId3v2Bytes = 16u << 20;
std::atomic<size_t> g_memory_limit{kDefaultMemoryLimit};
// An item is kept whole (for seeking) only up to this size: a server that
// announces a huge length would otherwise fill the disk with a file nobody
// can see (it is unlinked). Past it the item plays as a live stream.
constexpr uint64_t kDefaultKeepLimit = 2ull << 30;
std::atomic<uint64_t> g_keep_limit{kDefaultKeepLimit};
// What the temporary folder's file system keeps free whatever is kept.
constexpr uint64_t kDiskMargin = 1ull << 30;

// The largest item that may be kept: within the memory bound always, past it
// only while the temporary file would leave the file system its margin.
std::atomic<uint64_t> g_disk_room_for_testing{0};
uint64_t KeepLimit() {
  const uint64_t memory = g_memory_limit.load();
  if (const uint64_t room = g_disk_room_for_testing.load())
    return std::max(memory, std::min(g_keep_limit.load(), room));
  const std::string folder = desktop::TempFolder();
  struct statvfs fs {};
  if (folder.empty() || ::statvfs(folder.c_str(), &fs) != 0) return memory;
  const uint64_t avail = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  const uint64_t total = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
  const uint64_t margin = std::max(kDiskMargin, total / 10);
  const uint64_t disk = avail > margin ? avail - margin : 0;
  return std::max(memory, std::min(g_keep_limit.load(), disk));
}
// The whole open, from the request to the first decodable audio: a server
// that trickles its headers or body keeps every time-out of the client at
// bay, and the open runs on the caller's (the user-interface) thread.
constexpr uint32_t kDefaultOpenDeadlineMs = 15000;
std::atomic<uint32_t> g_open_deadline_ms{kDefaultOpenDeadlineMs};

int MapNetError(net::NetError error) {
  switch (error) {
    case net::NetError::None: return BASS_OK;
    case net::NetError::Ssl: return BASS_ERROR_SSL;
    case net::NetError::Timeout: return BASS_ERROR_TIMEOUT;
    case net::NetError::ResolveFailed: return BASS_ERROR_NONET;
    case net::NetError::BadResponse: return BASS_ERROR_FILEFORM;
    case net::NetError::Other: return BASS_ERROR_UNKNOWN;
    default: return BASS_ERROR_FILEOPEN;  // connect, 404, other statuses, redirects, closed, bad URL
  }
}

// The bytes of an item of known length, as far as they arrived. Not locked:
// the reader guards it.
class ByteStore {
 public:
  ~ByteStore() {
    if (fd_ >= 0) ::close(fd_);
  }
  uint64_t Size() const { return size_; }

  bool Append(const char* data, size_t n) {
    if (fd_ < 0 && mem_.size() + n > g_memory_limit.load()) {
      if (!Spill()) return false;
    }
    if (fd_ < 0) {
      mem_.insert(mem_.end(), data, data + n);
    } else if (!WriteAll(data, n, size_)) {
      return false;
    }
    size_ += n;
    return true;
  }

  size_t ReadAt(uint64_t pos, uint8_t* out, size_t n) const {
    if (pos >= size_) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - pos));
    if (fd_ < 0) {
      std::memcpy(out, mem_.data() + pos, n);
      return n;
    }
    size_t done = 0;
    while (done < n) {
      const ssize_t r = ::pread(fd_, out + done, n - done, static_cast<off_t>(pos + done));
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    return done;
  }

 private:
  // Moves what is held into a file only this process can reach; unlinked at
  // once, so it goes with the descriptor whatever happens.
  bool Spill() {
    std::string path = desktop::TempFolder();
    if (path.empty()) return false;
    path += "/netstream-XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::unlink(path.c_str());
    fd_ = fd;
    if (!WriteAll(mem_.data(), mem_.size(), 0)) return false;
    std::vector<char>().swap(mem_);
    return true;
  }

  bool WriteAll(const char* data, size_t n, uint64_t at) {
    while (n > 0) {
      const ssize_t w = ::pwrite(fd_, data, n, static_cast<off_t>(at));
      if (w <= 0) return false;
      data += w;
      n -= static_cast<size_t>(w);
      at += static_cast<uint64_t>(w);
    }
    return true;
  }

  std::vector<char> mem_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

class NetReader {
 public:
  ~NetReader() { Stop(); }

  // Sends the request and waits for the answer's head (or the failure).
  // Returns a BASS error code.
  int Open(const std::string& url, DWORD flags) {
    net::HttpRequest req;
    req.url = url;
    req.headers.push_back("Icy-MetaData: 1");
    const void* agent = BASS_GetConfigPtr(BASS_CONFIG_NET_AGENT);
    if (agent) req.userAgent = static_cast<const char*>(agent);
    const long timeout = static_cast<long>(std::max<DWORD>(ConfigValue(BASS_CONFIG_NET_TIMEOUT), 100));
    req.connectTimeoutMs = timeout;
    req.stallTimeoutMs = timeout;
    req.totalTimeoutMs = 0;
    req.maxBodyBytes = 0;
    req.failOnHttpError = true;
    block_ = (flags & BASS_STREAM_BLOCK) != 0;
    buffer_ms_ = ConfigValue(BASS_CONFIG_NET_BUFFER);

    req_ = req;
    {
      std::lock_guard<std::mutex> lock(mu_);
      opening_ = true;
      deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_open_deadline_ms.load());
    }
    StartTransfer(std::move(req));

    std::unique_lock<std::mutex> lock(mu_);
    if (!cv_.wait_until(lock, deadline_, [this] { return head_ready_ || done_ || stop_; })) timed_out_ = true;
    if (stop_) return BASS_ERROR_INIT;  // aborted: the layer is being freed
    if (timed_out_) return BASS_ERROR_TIMEOUT;
    if (bad_head_) return BASS_ERROR_FILEFORM;
    if (!head_ready_) return FailureCode();
    return BASS_OK;
  }

  // The open is over: reads wait for the network as long as it takes again
  // (the stall time-out still ends a server gone quiet).
  void EndOpening() {
    std::lock_guard<std::mutex> lock(mu_);
    opening_ = false;
  }
  // True when the open ran out of time.
  bool TimedOut() {
    std::lock_guard<std::mutex> lock(mu_);
    return timed_out_;
  }

  // True when the server takes byte ranges: a far seek asks again from there.
  bool RangesOk() const { return ranges_ok_; }

  // The network's reason when the transfer failed, else 0.
  int FailureCode() const {
    if (!done_ || result_.ok() || result_.error == net::NetError::Cancelled) return BASS_OK;
    return MapNetError(result_.error);
  }
  int NetFailure() {
    std::lock_guard<std::mutex> lock(mu_);
    return FailureCode();
  }
  UrlOpenCause Cause() {
    std::lock_guard<std::mutex> lock(mu_);
    UrlOpenCause cause;
    if (!done_) return cause;
    if (result_.error == net::NetError::NotFound || result_.error == net::NetError::HttpStatus)
      cause.httpStatus = result_.head.status;
    // libcurl says "SSL certificate problem: ..." or names the certificate
    // that does not match; a handshake that failed otherwise says neither.
    if (result_.error == net::NetError::Ssl && result_.detail.find("certificate") != std::string::npos)
      cause.certificate = true;
    return cause;
  }

  // Ends an open on its way from another thread (the layer is being freed):
  // every wait of the open returns at once and it fails. Never blocks; the
  // opening thread stops the transfer itself.
  void Abort() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
  }

  // Stops the transfer and joins the thread; wakes every waiting read.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    std::lock_guard<std::mutex> restart(restart_mu_);
    thread_.Cancel();
    thread_.Wait();
  }

  // Bytes that FFmpeg can read without waiting; *ended when the end (or a
  // stop) makes waiting pointless.
  uint64_t Available(bool* ended) {
    std::lock_guard<std::mutex> lock(mu_);
    *ended = stop_ || done_;
    if (kept_) return base_ + store_->Size() > pos_ ? base_ + store_->Size() - pos_ : 0;
    return queue_.size() - queue_off_;
  }
  // How much of an item of known length has arrived, and its length.
  uint64_t Arrived(uint64_t* length, bool* ended) {
    std::lock_guard<std::mutex> lock(mu_);
    *ended = stop_ || done_;
    *length = head_.contentLength > 0 ? static_cast<uint64_t>(head_.contentLength) : 0;
    return base_ + store_->Size();
  }

  bool Kept() const { return kept_; }
  // Every byte of the item is at hand: nothing can wait for the network.
  bool Whole() {
    std::lock_guard<std::mutex> lock(mu_);
    return kept_ && base_ == 0 && done_ && result_.ok();
  }
  const net::HttpHead& Head() const { return head_; }  // fixed once Open returned
  void SetHandle(uint32_t handle) { handle_.store(handle); }
  bool Downloaded() const { return downloaded_.load(); }

  const char* MetaText() {
    std::lock_guard<std::mutex> lock(mu_);
    return metas_.empty() ? nullptr : metas_.back().c_str();
  }
  // The ID3v2 block at the start once it has arrived whole; the ID3v1
  // record of an item of known length once the download is complete. Each
  // is set once, so the pointers stay valid.
  const char* Id3v2() {
    std::lock_guard<std::mutex> lock(mu_);
    return id3v2_.empty() ? nullptr : id3v2_.data();
  }
  const char* Id3v1() {
    std::lock_guard<std::mutex> lock(mu_);
    return id3v1_.empty() ? nullptr : id3v1_.data();
  }

  // AVIOContext read: blocks until bytes, the end, or a stop.
  int Read(uint8_t* out, int size) {
    std::unique_lock<std::mutex> lock(mu_);
    if (kept_) {
      if (!WaitForBytes(lock, [&] { return stop_ || done_ || base_ + store_->Size() > pos_; })) return AVERROR_EXIT;
      if (stop_) return AVERROR_EXIT;
      const size_t n = pos_ >= base_ ? store_->ReadAt(pos_ - base_, out, static_cast<size_t>(size)) : 0;
      if (n == 0) return AVERROR_EOF;
      pos_ += n;
      return static_cast<int>(n);
    }
    if (!WaitForBytes(lock, [&] { return stop_ || done_ || queue_.size() > queue_off_; })) return AVERROR_EXIT;
    if (stop_) return AVERROR_EXIT;
    const size_t avail = queue_.size() - queue_off_;
    if (avail == 0) return AVERROR_EOF;
    const size_t n = std::min(avail, static_cast<size_t>(size));
    std::memcpy(out, queue_.data() + queue_off_, n);
    queue_off_ += n;
    if (queue_off_ == queue_.size()) {
      queue_.clear();
      queue_off_ = 0;
    } else if (queue_off_ > queue_.size() / 2) {
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<long>(queue_off_));
      queue_off_ = 0;
    }
    lock.unlock();
    cv_.notify_all();  // room for the reader thread
    return static_cast<int>(n);
  }

  int64_t Seek(int64_t offset, int whence) {
    std::unique_lock<std::mutex> lock(mu_);
    const int64_t size = kept_ ? static_cast<int64_t>(head_.contentLength) : -1;
    if (whence & AVSEEK_SIZE) return size >= 0 ? size : AVERROR(ENOSYS);
    if (!kept_) return AVERROR(ESPIPE);
    int64_t to = offset;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: break;
      case SEEK_CUR: to = static_cast<int64_t>(pos_) + offset; break;
      case SEEK_END: to = size + offset; break;
      default: return AVERROR(EINVAL);
    }
    if (to < 0 || to > size) return AVERROR(EINVAL);
    const uint64_t at = static_cast<uint64_t>(to);
    const bool whole = base_ == 0 && done_ && result_.ok();
    if (ranges_ok_ && !icy_ && !whole && (at < base_ || at > base_ + store_->Size() + g_seek_ahead.load())) {
      lock.unlock();
      Restart(at);
      return to;
    }
    pos_ = at;
    return to;
  }

 private:
  // Waits for `ready`; while opening, only until the deadline (false then).
  template <typename Ready>
  bool WaitForBytes(std::unique_lock<std::mutex>& lock, Ready ready) {
    if (!opening_) {
      cv_.wait(lock, ready);
      return true;
    }
    if (cv_.wait_until(lock, deadline_, ready)) return true;
    timed_out_ = true;
    return false;
  }

  void StartTransfer(net::HttpRequest req) {
    net::HttpSink sink;
    sink.onHead = [this](const net::HttpHead& head) { return OnHead(head); };
    sink.onBody = [this](const char* data, size_t size) { return OnBody(data, size); };
    thread_.Start(std::move(req), std::move(sink), [this](const net::HttpResult& r) { OnDone(r); });
  }

  // Asks for the item again from byte `at` on; what was kept is dropped.
  // Runs inside FFmpeg's seek on the stream's seek thread (see NetProducer)
  // and waits for the answer's head.
  void Restart(uint64_t at) {
    {
      std::lock_guard<std::mutex> restart(restart_mu_);
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (stop_) return;
      }
      thread_.Cancel();
      thread_.Wait();  // the old transfer's last call has run
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) return;
      store_ = std::make_unique<ByteStore>();
      // An ID3v2 tag not yet whole stays unknown: the new body starts elsewhere.
      id3_decided_ = true;
      std::string().swap(prefix_);
      base_ = at;
      pos_ = at;
      done_ = false;
      result_ = net::HttpResult{};
      restart_head_ = false;
      net::HttpRequest req = req_;
      req.rangeStart = at;
      StartTransfer(std::move(req));
    }
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return stop_ || done_ || restart_head_; });
  }

  bool OnHead(const net::HttpHead& head) {
    std::lock_guard<std::mutex> lock(mu_);
    if (head_ready_) {
      // The answer to a restart: a server that sends the whole body again
      // starts the kept bytes at 0.
      if (head.bodyOffset != base_) base_ = head.bodyOffset;
      restart_head_ = true;
      cv_.notify_all();
      return true;
    }
    if (net::HasBadIcyMetaint(head)) {
      bad_head_ = true;
      return false;
    }
    head_ = head;
    ranges_ok_ = EqualsNoCase(head.Header("Accept-Ranges"), "bytes");
    kept_ = !block_ && head.contentLength >= 0 && static_cast<uint64_t>(head.contentLength) <= KeepLimit();
    if (!block_ && head.contentLength >= 0 && !kept_)
      LogFormat("audio", "announced length %lld too large to keep: played as a live stream",
                static_cast<long long>(head.contentLength));
    const uint32_t metaint = net::IcyMetaint(head);
    if (metaint > 0)
      icy_ = std::make_unique<net::IcyDeinterleaver>(metaint, [this](const std::string& text) { OnMeta(text); });
    // A live queue of about the network buffer's length at the announced rate.
    const long kbps = std::atol(head.Header("icy-br").c_str());
    size_t cap = 1u << 20;
    if (kbps > 0 && kbps < 100000) cap = static_cast<size_t>(kbps) * 125 * std::max<DWORD>(buffer_ms_, 1000) / 1000;
    queue_cap_ = std::clamp<size_t>(cap, 256u << 10, 8u << 20);
    head_ready_ = true;
    cv_.notify_all();
    return true;
  }

  bool OnBody(const char* data, size_t size) {
    if (icy_) {
      scratch_.resize(size);
      size = icy_->Feed(data, size, scratch_.data());  // calls OnMeta, which locks on its own
      data = scratch_.data();
    }
    if (size == 0) return true;
    if (!id3_decided_) CollectId3v2(data, size);
    std::unique_lock<std::mutex> lock(mu_);
    if (kept_) {
      if (!store_->Append(data, size)) return false;
    } else {
      cv_.wait(lock, [&] { return stop_ || queue_.size() - queue_off_ < queue_cap_; });
      if (stop_) return false;
      queue_.insert(queue_.end(), data, data + size);
    }
    lock.unlock();
    cv_.notify_all();
    return true;
  }

  // Reader thread: gathers the first audio bytes until the ID3v2 tag they
  // start with (if any) is whole.
  void CollectId3v2(const char* data, size_t size) {
    const size_t head_part = prefix_.size() < 10 ? std::min(size, 10 - prefix_.size()) : 0;
    prefix_.append(data, head_part);
    data += head_part;
    size -= head_part;
    if (prefix_.size() < 10) return;
    const auto* h = reinterpret_cast<const unsigned char*>(prefix_.data());
    if (id3_total_ == 0) {
      if (std::memcmp(h, "ID3", 3) != 0 || h[3] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80)) {
        id3_decided_ = true;
        std::string().swap(prefix_);
        return;
      }
      id3_total_ = 10 + (static_cast<size_t>(h[6]) << 21 | static_cast<size_t>(h[7]) << 14 |
                         static_cast<size_t>(h[8]) << 7 | h[9]);
      if (h[5] & 0x10) id3_total_ += 10;  // footer
      if (id3_total_ > kMaxId3v2Bytes) {
        id3_decided_ = true;
        std::string().swap(prefix_);
        return;
      }
    }
    prefix_.append(data, std::min(size, id3_total_ - prefix_.size()));
    if (prefix_.size() < id3_total_) return;
    id3_decided_ = true;
    std::lock_guard<std::mutex> lock(mu_);
    id3v2_.swap(prefix_);
  }

  void OnMeta(const std::string& text) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Earlier texts stay alive a while: a caller may still read a pointer it was given.
      metas_.push_back(text);
      if (metas_.size() > kMetaVersionsKept) metas_.pop_front();
    }
    if (auto ch = GetChannel(handle_.load())) FireSyncs(*ch, BASS_SYNC_META, 0);
  }

  void OnDone(const net::HttpResult& result) {
    bool complete = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      result_ = result;
      done_ = true;
      const bool to_end = result.ok() && head_ready_ && head_.contentLength >= 0;
      if (to_end && kept_ && id3v1_.empty() && store_->Size() >= 128) {
        std::string rec(128, '\0');
        if (store_->ReadAt(store_->Size() - 128, reinterpret_cast<uint8_t*>(rec.data()), 128) == 128 &&
            rec.compare(0, 3, "TAG") == 0)
          id3v1_ = std::move(rec);
      }
      // Whole only when the body ran from the first byte (not after a restart).
      complete = to_end && base_ == 0;
    }
    cv_.notify_all();
    if (complete && !downloaded_.exchange(true)) {
      if (auto ch = GetChannel(handle_.load())) FireSyncs(*ch, BASS_SYNC_DOWNLOAD, 0);
    }
  }

  net::HttpStreamThread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool opening_ = false;
  bool timed_out_ = false;
  bool bad_head_ = false;  // a head the stream cannot be read by
  std::chrono::steady_clock::time_point deadline_;
  bool head_ready_ = false;
  bool done_ = false;
  bool block_ = false;
  bool kept_ = false;
  DWORD buffer_ms_ = 0;
  net::HttpHead head_;
  net::HttpResult result_;
  std::unique_ptr<ByteStore> store_ = std::make_unique<ByteStore>();
  uint64_t base_ = 0;  // item offset of the first kept byte
  uint64_t pos_ = 0;
  net::HttpRequest req_;   // for restarts
  bool ranges_ok_ = false;  // fixed once Open returned
  bool restart_head_ = false;
  std::mutex restart_mu_;  // one thread at a time starts or stops the transfer
  std::vector<char> queue_;
  size_t queue_off_ = 0;
  size_t queue_cap_ = 1u << 20;
  std::deque<std::string> metas_;
  std::unique_ptr<net::IcyDeinterleaver> icy_;  // reader thread only, after the head
  // Reader thread only (and Restart, between two transfers).
  std::string prefix_;
  size_t id3_total_ = 0;
  bool id3_decided_ = false;
  std::string id3v2_, id3v1_;
  std::vector<char> scratch_;
  std::atomic<uint32_t> handle_{0};
  std::atomic<bool> downloaded_{false};
};

int AvioRead(void* opaque, uint8_t* buf, int size) { return static_cast<NetReader*>(opaque)->Read(buf, size); }
int64_t AvioSeek(void* opaque, int64_t offset, int whence) {
  return static_cast<NetReader*>(opaque)->Seek(offset, whence);
}

struct AvioDeleter {
  void operator()(AVIOContext* pb) const {
    if (!pb) return;
    av_freep(&pb->buffer);
    avio_context_free(&pb);
  }
};

class NetProducer : public Producer {
 public:
  // Members go in reverse: the decoder before the I/O context before the reader.
  NetProducer(std::unique_ptr<NetReader> reader, std::unique_ptr<AVIOContext, AvioDeleter> pb,
              std::unique_ptr<Producer> decoder)
      : reader_(std::move(reader)), pb_(std::move(pb)), decoder_(std::move(decoder)) {}
  ~NetProducer() override {
    Cancel();
    decoder_.reset();
    pb_.reset();
  }

  // The mixer holds the output's lock while it pulls: with too few bytes at
  // hand, or a seek still on its way, this reports a stall instead of
  // waiting on the network inside FFmpeg, so a server that goes quiet (or
  // answers a range late) never holds the output.
  int Read(float* out, int frames, bool* ended) override {
    {
      std::lock_guard<std::mutex> lock(seek_mu_);
      if (seek_pending_) return 0;
      if (seek_failed_) {
        *ended = true;
        return 0;
      }
    }
    // Never waits: the seek thread may have the decoder (a seek just asked).
    std::unique_lock<std::mutex> decoding(decoder_mu_, std::try_to_lock);
    if (!decoding.owns_lock()) return 0;
    bool net_ended = false;
    const uint64_t ready = reader_->Available(&net_ended) + static_cast<uint64_t>(pb_->buf_end - pb_->buf_ptr);
    if (!net_ended && ready < kReadAheadBytes) return 0;
    return decoder_->Read(out, frames, ended);
  }
  // A seek far beyond what has arrived asks the server again from there;
  // one that cannot take ranges would make the caller wait for the download
  // to get there, so it is refused.
  // The seek itself (FFmpeg's, which reads to find its footing, and may ask
  // the server again) runs on the seek thread: this returns at once and the
  // stream stalls until the bytes there have come. A seek made while one is
  // on its way replaces it.
  bool Seek(int64_t frame) override {
    if (!reader_->Kept() || frame < 0) return false;
    if (!reader_->RangesOk()) {
      const int64_t frames = LengthFrames();
      uint64_t length = 0;
      bool net_ended = false;
      const uint64_t arrived = reader_->Arrived(&length, &net_ended);
      if (!net_ended && frames > 0 && length > 0) {
        const double share = std::clamp(static_cast<double>(frame) / static_cast<double>(frames), 0.0, 1.0);
        if (share * static_cast<double>(length) > static_cast<double>(arrived + g_seek_ahead.load())) return false;
      }
    }
    {
      std::lock_guard<std::mutex> lock(seek_mu_);
      if (seek_stop_) return false;
      // All of it here and no seek on its way: done now, without a stall.
      if (!seek_pending_ && reader_->Whole()) {
        std::lock_guard<std::mutex> decoding(decoder_mu_);
        seek_failed_ = false;
        return decoder_->Seek(frame);
      }
      seek_target_ = frame;
      ++seek_asked_;
      seek_pending_ = true;
      seek_failed_ = false;
      if (!seek_thread_.joinable()) seek_thread_ = std::thread([this] { SeekThreadProc(); });
    }
    seek_cv_.notify_all();
    return true;
  }
  // Fixed once the decoder is open, so read without the decoder's lock.
  int64_t LengthFrames() const override { return reader_->Kept() ? decoder_->LengthFrames() : -1; }
  float Bitrate() const override { return decoder_->Bitrate(); }
  bool Vbr() const override { return decoder_->Vbr(); }
  const char* Tags(DWORD kind) override {
    switch (kind) {
      case BASS_TAG_META: return reader_->MetaText();
      case BASS_TAG_ID3V2: return reader_->Id3v2();
      case BASS_TAG_ID3: return reader_->Id3v1();
      default: return nullptr;
    }
  }
  void Cancel() override {
    reader_->Stop();  // wakes a seek waiting for the network
    {
      std::lock_guard<std::mutex> lock(seek_mu_);
      seek_stop_ = true;
    }
    seek_cv_.notify_all();
    if (seek_thread_.joinable() && seek_thread_.get_id() != std::this_thread::get_id()) seek_thread_.join();
  }
  bool Downloaded() const override { return reader_->Downloaded(); }
  int NetFailure() const override { return reader_->NetFailure(); }

 private:
  void SeekThreadProc() {
    std::unique_lock<std::mutex> lock(seek_mu_);
    while (true) {
      seek_cv_.wait(lock, [this] { return seek_stop_ || seek_pending_; });
      if (seek_stop_) return;
      const int64_t frame = seek_target_;
      const uint64_t asked = seek_asked_;
      lock.unlock();
      bool ok = false;
      {
        std::lock_guard<std::mutex> decoding(decoder_mu_);
        ok = decoder_->Seek(frame);
      }
      lock.lock();
      // A newer seek came meanwhile: this one's result is not wanted.
      if (seek_asked_ == asked) {
        seek_pending_ = false;
        seek_failed_ = !ok;
      }
    }
  }

  std::unique_ptr<NetReader> reader_;
  std::unique_ptr<AVIOContext, AvioDeleter> pb_;
  std::unique_ptr<Producer> decoder_;
  std::mutex decoder_mu_;  // the mixer's reads against the seek thread
  std::mutex seek_mu_;
  std::condition_variable seek_cv_;
  int64_t seek_target_ = 0;
  uint64_t seek_asked_ = 0;
  bool seek_pending_ = false;
  bool seek_failed_ = false;
  bool seek_stop_ = false;
  std::thread seek_thread_;
};

// Opens on their way, so that freeing the layer ends them at once instead of
// leaving their threads waiting out a server.
struct OpenRegistry {
  std::mutex mu;
  std::set<NetReader*> readers;
  std::set<std::atomic<bool>*> cancels;  // HLS opens: FFmpeg's interrupt flags
};
OpenRegistry& Opens() {
  static OpenRegistry* r = new OpenRegistry;  // never destroyed, like the other tables
  return *r;
}

// An open listed for AbortUrlOpens while it lives. Not `Listed()` when the
// layer was freed before the open could be listed.
class ListedOpen {
 public:
  ListedOpen(NetReader* reader, std::atomic<bool>* cancel) : reader_(reader), cancel_(cancel) {
    OpenRegistry& r = Opens();
    std::lock_guard<std::mutex> lock(r.mu);
    // BASS_Free clears the flag before it aborts what is listed.
    if (!IsInitialised()) return;
    if (reader_) r.readers.insert(reader_);
    if (cancel_) r.cancels.insert(cancel_);
    listed_ = true;
  }
  ~ListedOpen() {
    OpenRegistry& r = Opens();
    std::lock_guard<std::mutex> lock(r.mu);
    r.readers.erase(reader_);
    r.cancels.erase(cancel_);
  }
  ListedOpen(const ListedOpen&) = delete;
  ListedOpen& operator=(const ListedOpen&) = delete;
  bool Listed() const { return listed_; }

 private:
  NetReader* reader_;
  std::atomic<bool>* cancel_;
  bool listed_ = false;
};

// HLS playlists: FFmpeg's own demuxer fetches playlist and segments. Its
// reads block on the network, so a thread of this producer decodes ahead
// into a bounded queue of frames and the mixer only takes what is there.
class HlsProducer : public Producer {
 public:
  HlsProducer(std::unique_ptr<std::atomic<bool>> cancel, std::unique_ptr<Producer> decoder, DWORD chans, DWORD rate)
      : cancel_(std::move(cancel)), decoder_(std::move(decoder)), chans_(chans),
        cap_frames_(static_cast<size_t>(rate) * 4) {
    thread_ = std::thread([this] { Run(); });
  }
  ~HlsProducer() override { Cancel(); }

  int Read(float* out, int frames, bool* ended) override {
    std::unique_lock<std::mutex> lock(mu_);
    const size_t have = (queue_.size() - off_) / chans_;
    const size_t n = std::min(have, static_cast<size_t>(frames));
    if (n > 0) std::memcpy(out, queue_.data() + off_, n * chans_ * sizeof(float));
    off_ += n * chans_;
    if (off_ > queue_.size() / 2) {
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<long>(off_));
      off_ = 0;
    }
    if (n == have && done_) *ended = true;
    lock.unlock();
    cv_.notify_all();
    return static_cast<int>(n);
  }
  float Bitrate() const override { return decoder_->Bitrate(); }
  void Cancel() override {
    cancel_->store(true);  // ends FFmpeg's waits
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    std::vector<float> block(4096 * chans_);
    while (true) {
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return stop_ || (queue_.size() - off_) / chans_ < cap_frames_; });
        if (stop_) break;
      }
      bool ended = false;
      const int n = decoder_->Read(block.data(), 4096, &ended);
      std::lock_guard<std::mutex> lock(mu_);
      queue_.insert(queue_.end(), block.begin(), block.begin() + static_cast<long>(n) * chans_);
      if (ended || (n == 0 && cancel_->load())) {
        done_ = true;
        break;
      }
    }
    std::lock_guard<std::mutex> lock(mu_);
    done_ = true;
  }

  std::unique_ptr<std::atomic<bool>> cancel_;
  std::unique_ptr<Producer> decoder_;  // the thread's only
  const DWORD chans_;
  const size_t cap_frames_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<float> queue_;
  size_t off_ = 0;
  bool stop_ = false, done_ = false;
  std::thread thread_;
};

// A URL whose path ends in ".m3u8", any case.
bool IsHlsUrl(const std::string& url) {
  const std::string path = url.substr(0, url.find_first_of("?#"));
  return path.size() > 5 && EqualsNoCase(std::string_view(path).substr(path.size() - 5), ".m3u8");
}

HSTREAM CreateHlsStream(const std::string& url, DWORD flags) {
  auto cancel = std::make_unique<std::atomic<bool>>(false);
  FfmpegUrlOptions opt;
  opt.protocols = "http,https,tls,tcp,crypto";
  opt.demuxers = "hls,mpegts,aac,mp3,mov,ogg,flac";
  const void* agent = BASS_GetConfigPtr(BASS_CONFIG_NET_AGENT);
  if (agent) opt.options.emplace_back("user_agent", static_cast<const char*>(agent));
  const DWORD timeout_ms = std::max<DWORD>(ConfigValue(BASS_CONFIG_NET_TIMEOUT), 100);
  opt.options.emplace_back("rw_timeout", std::to_string(static_cast<uint64_t>(timeout_ms) * 1000));
  opt.options.emplace_back("timeout", std::to_string(static_cast<uint64_t>(timeout_ms) * 1000));
  opt.options.emplace_back("tls_verify", "1");
  opt.cancel = cancel.get();
  FfmpegOpen opened;
  {
    const ListedOpen listed(nullptr, cancel.get());
    if (!listed.Listed()) return Fail(BASS_ERROR_INIT, 0u);
    opened = OpenFfmpegUrl(url, opt);
    if (!IsInitialised()) return Fail(BASS_ERROR_INIT, 0u);
  }
  if (!opened.producer) {
    // FFmpeg does not say why a connection failed in a way worth mapping.
    return Fail(opened.error == BASS_ERROR_FILEOPEN || opened.error == BASS_ERROR_FILEFORM ? opened.error
                                                                                           : BASS_ERROR_FILEOPEN,
                0u);
  }
  auto ch = MakeFfmpegChannel(opened, flags, kNetStreamFlags);
  ch->prod = std::make_unique<HlsProducer>(std::move(cancel), std::move(opened.producer), opened.chans, opened.rate);
  return AddChannel(ch);
}

// The player tries a URL up to four times in a row with other flags (the
// AAC retry, block mode); when the server was not reached or did not answer,
// each try would wait the whole time-out again. Such a failure (time-out,
// name not resolved) is remembered for a moment and given back at once to
// the same URL; fast failures are asked again.
struct RecentFailure {
  std::mutex mu;
  std::string url;
  int code = BASS_OK;
  std::chrono::steady_clock::time_point at;
};
RecentFailure& LastFailure() {
  static RecentFailure* f = new RecentFailure;  // never destroyed, like the other tables
  return *f;
}
constexpr auto kFailureMemory = std::chrono::seconds(3);

int RecentFailureCode(const std::string& url) {
  RecentFailure& f = LastFailure();
  std::lock_guard<std::mutex> lock(f.mu);
  if (f.code == BASS_OK || f.url != url || std::chrono::steady_clock::now() - f.at > kFailureMemory) return BASS_OK;
  return f.code;
}

void RememberFailure(const std::string& url, int code) {
  if (code != BASS_ERROR_TIMEOUT && code != BASS_ERROR_NONET) return;
  RecentFailure& f = LastFailure();
  std::lock_guard<std::mutex> lock(f.mu);
  f.url = url;
  f.code = code;
  f.at = std::chrono::steady_clock::now();
}

}  // namespace

void SetNetMemoryLimitForTesting(size_t bytes) { g_memory_limit.store(bytes ? bytes : kDefaultMemoryLimit); }
void SetNetKeepLimitForTesting(uint64_t bytes) { g_keep_limit.store(bytes ? bytes : kDefaultKeepLimit); }
void SetNetDiskRoomForTesting(uint64_t bytes) { g_disk_room_for_testing.store(bytes); }
void SetNetSeekAheadForTesting(uint64_t bytes) { g_seek_ahead.store(bytes ? bytes : kDefaultSeekAhead); }
void SetNetOpenDeadlineForTesting(uint32_t ms) { g_open_deadline_ms.store(ms ? ms : kDefaultOpenDeadlineMs); }

void AbortUrlOpens() {
  OpenRegistry& r = Opens();
  std::lock_guard<std::mutex> lock(r.mu);
  for (NetReader* reader : r.readers) reader->Abort();
  for (std::atomic<bool>* cancel : r.cancels) cancel->store(true);
}

namespace {
thread_local UrlOpenCause t_url_cause;
}  // namespace

UrlOpenCause LastUrlOpenCause() { return t_url_cause; }

HSTREAM CreateUrlStream(const char* url, DWORD flags) {
  t_url_cause = UrlOpenCause{};
  if (!IsInitialised()) return Fail(BASS_ERROR_INIT, 0u);
  if (!url || !IsHttpUrl(url)) return Fail(BASS_ERROR_FILEOPEN, 0u);
  if (!(flags & BASS_SAMPLE_FLOAT) && (flags & BASS_SAMPLE_8BITS)) return Fail(BASS_ERROR_FORMAT, 0u);
  if (IsHlsUrl(url)) return CreateHlsStream(url, flags);

  if (const int rc = RecentFailureCode(url); rc != BASS_OK) return Fail(rc, 0u);
  auto reader = std::make_unique<NetReader>();
  // Declared after the reader, so it is unlisted before the reader can go.
  std::optional<ListedOpen> listed;
  listed.emplace(reader.get(), nullptr);
  if (!listed->Listed()) return Fail(BASS_ERROR_INIT, 0u);
  if (const int rc = reader->Open(url, flags); rc != BASS_OK) {
    RememberFailure(url, rc);
    t_url_cause = reader->Cause();
    return Fail(rc, 0u);
  }

  auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBufferBytes));
  if (!buffer) return Fail(BASS_ERROR_MEM, 0u);
  std::unique_ptr<AVIOContext, AvioDeleter> pb(
      avio_alloc_context(buffer, kAvioBufferBytes, 0, reader.get(), AvioRead, nullptr, AvioSeek));
  if (!pb) {
    av_free(buffer);
    return Fail(BASS_ERROR_MEM, 0u);
  }
  // Not seekable while FFmpeg probes: otherwise it reads the item's end for
  // tags or counts every packet, which waits for the whole download.
  pb->seekable = 0;
  FfmpegOpen opened = OpenFfmpegIo(pb.get(), net::UrlForDisplay(url));
  if (!IsInitialised()) {
    reader->Stop();
    return Fail(BASS_ERROR_INIT, 0u);
  }
  if (!opened.producer) {
    const int net_code = reader->TimedOut() ? BASS_ERROR_TIMEOUT : reader->NetFailure();
    reader->Stop();
    if (net_code != BASS_OK) RememberFailure(url, net_code);
    if (net_code != BASS_OK) t_url_cause = reader->Cause();
    // The server answered, and FFmpeg found no audio in what it sent.
    if (net_code == BASS_OK && opened.error == BASS_ERROR_FILEFORM) t_url_cause.notAudio = true;
    return Fail(net_code != BASS_OK ? net_code : opened.error, 0u);
  }
  if (reader->TimedOut()) {
    // FFmpeg may make do with what it had, but the caller waited long enough.
    reader->Stop();
    RememberFailure(url, BASS_ERROR_TIMEOUT);
    return Fail(BASS_ERROR_TIMEOUT, 0u);
  }
  reader->EndOpening();
  listed.reset();
  if (reader->Kept()) pb->seekable = AVIO_SEEKABLE_NORMAL;

  auto ch = MakeFfmpegChannel(opened, flags, kNetStreamFlags);
  const net::HttpHead& head = reader->Head();
  ch->tags[BASS_TAG_HTTP] = net::HeaderListBlock(head);
  if (net::IsIcyResponse(head)) ch->tags[BASS_TAG_ICY] = net::HeaderListBlock(head);
  NetReader* raw = reader.get();
  ch->prod = std::make_unique<NetProducer>(std::move(reader), std::move(pb), std::move(opened.producer));
  const HSTREAM h = AddChannel(ch);
  if (h) raw->SetHandle(h);
  return h;
}

}  // namespace audiolib
