// Files whose comments hold thousands of CHAPTER entries. FFmpeg turns such
// comments into chapters at open, matching each name against every chapter
// so far: 60 000 of them hold the open for most of a minute. The layer never
// uses FFmpeg's chapters (the chapter reader reads the comments through the
// tag reader), so FFmpeg is shown the file with those comments out of its
// way: a FLAC comment block marked as padding, an Ogg comment packet whose
// count of comments reads 0 (its page's checksum made again). The file itself
// is not changed.
#include "platform/audiolib/media_libs.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/audiolib/internal.h"

namespace audiolib {

namespace {

// More CHAPTER comments than a real file has; below it FFmpeg is fast enough.
constexpr size_t kMaxChapterComments = 1000;
constexpr size_t kMaxCommentBytes = 64u << 20;

std::string ReadAt(int fd, uint64_t at, size_t n) {
  std::string out(n, '\0');
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, out.data() + done, n - done, static_cast<off_t>(at + done));
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  out.resize(done);
  return out;
}

uint32_t Le32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// CHAPTER keys among the comments of a Vorbis comment block (no framing byte).
size_t CountChapterComments(const std::string& block) {
  if (block.size() < 8) return 0;
  size_t at = 4 + static_cast<size_t>(Le32(block, 0));
  if (at + 4 > block.size()) return 0;
  const uint32_t count = Le32(block, at);
  at += 4;
  size_t chapters = 0;
  for (uint32_t i = 0; i < count && at + 4 <= block.size(); ++i) {
    const size_t len = Le32(block, at);
    at += 4;
    if (len > block.size() - at) break;
    if (len >= 7 && strncasecmp(block.data() + at, "CHAPTER", 7) == 0) ++chapters;
    at += len;
  }
  return chapters;
}

std::vector<BytePatch> FlacPatches(int fd) {
  std::vector<BytePatch> out;
  uint64_t at = 4;
  for (int blocks = 0; blocks < 128; ++blocks) {
    const std::string head = ReadAt(fd, at, 4);
    if (head.size() < 4) break;
    const auto h = static_cast<unsigned char>(head[0]);
    const size_t len = static_cast<size_t>(static_cast<unsigned char>(head[1])) << 16 |
                       static_cast<size_t>(static_cast<unsigned char>(head[2])) << 8 |
                       static_cast<unsigned char>(head[3]);
    if ((h & 0x7F) == 4 && len >= kMaxChapterComments * 10 && len <= kMaxCommentBytes &&
        CountChapterComments(ReadAt(fd, at + 4, len)) > kMaxChapterComments) {
      // The same length, the last-block flag kept, the type now padding (1).
      out.push_back({at, std::string(1, static_cast<char>((h & 0x80) | 1))});
    }
    if (h & 0x80) break;
    at += 4 + len;
  }
  return out;
}

uint32_t OggCrc(const std::string& page) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  uint32_t crc = 0;
  for (unsigned char c : page) crc = (crc << 8) ^ table[((crc >> 24) & 0xFF) ^ c];
  return crc;
}

size_t CountChapters(const std::string& page, size_t body_at) {
  size_t found = 0;
  for (size_t i = body_at; i + 7 <= page.size(); ++i) {
    if (strncasecmp(page.data() + i, "CHAPTER", 7) == 0) {
      ++found;
      i += 6;
    }
  }
  return found;
}

// Ogg Vorbis and Opus. Renaming the keys is not enough here: FFmpeg files
// every comment into a dictionary that it searches at each insertion, so
// 120 000 comments alone hold the open for minutes. Its view of the comment
// packet says there are none (the count after the vendor string is made 0),
// and the pages touched get new checksums.
struct OggPage {
  uint64_t at = 0;      // in the file
  size_t body_at = 0;   // header and lacing size
  size_t body = 0;
  uint64_t packet_off = 0;  // offset of the body's first byte in the comment packet
};

std::vector<BytePatch> OggPatches(int fd) {
  std::vector<OggPage> pages;  // of the comment packet
  size_t chapters = 0;
  uint64_t at = 0, packet = 0;
  for (int n = 0; n < 4096 && at < kMaxCommentBytes; ++n) {
    const std::string head = ReadAt(fd, at, 27);
    if (head.size() < 27 || head.compare(0, 4, "OggS") != 0) break;
    const size_t segs = static_cast<unsigned char>(head[26]);
    const std::string lacing = ReadAt(fd, at + 27, segs);
    if (lacing.size() < segs) break;
    size_t body = 0;
    bool packet_ends = false;
    for (unsigned char l : lacing) {
      body += l;
      if (l < 255) packet_ends = true;
    }
    // Page 0 holds the codec's first header alone; the comments begin after it.
    if (n > 0) {
      const std::string page = ReadAt(fd, at, 27 + segs + body);
      if (page.size() < 27 + segs + body) break;
      chapters += CountChapters(page, 27 + segs);
      pages.push_back({at, 27 + segs, body, packet});
      packet += body;
      if (packet_ends) break;  // the comment packet is over
    }
    at += 27 + segs + body;
  }
  if (chapters <= kMaxChapterComments || pages.empty()) return {};
  // The packet's bytes at an offset, wherever the pages split them.
  const auto page_of = [&](uint64_t off) -> const OggPage* {
    for (const OggPage& p : pages)
      if (off >= p.packet_off && off < p.packet_off + p.body) return &p;
    return nullptr;
  };
  const auto read = [&](uint64_t off, size_t n) {
    std::string out;
    for (size_t k = 0; k < n; ++k) {
      const OggPage* p = page_of(off + k);
      if (!p) return std::string();
      out += ReadAt(fd, p->at + p->body_at + (off + k - p->packet_off), 1);
    }
    return out;
  };
  uint64_t prefix = 0;
  const std::string magic = read(0, 8);
  if (magic.compare(0, 7, "\x03vorbis") == 0) {
    prefix = 7;
  } else if (magic == "OpusTags") {
    prefix = 8;
  } else {
    return {};
  }
  const std::string vendor_len = read(prefix, 4);
  if (vendor_len.size() < 4) return {};
  const uint64_t count_off = prefix + 4 + Le32(vendor_len, 0);
  std::vector<BytePatch> out;
  for (uint64_t k = 0; k < 4; ++k) {
    const OggPage* p = page_of(count_off + k);
    if (!p) return {};
    if (out.empty() || out.back().at != p->at) {
      out.push_back({p->at, ReadAt(fd, p->at, p->body_at + p->body)});
      if (out.back().bytes.size() < p->body_at + p->body) return {};
    }
    out.back().bytes[p->body_at + (count_off + k - p->packet_off)] = '\0';
  }
  for (BytePatch& page : out) {
    std::memset(page.bytes.data() + 22, 0, 4);
    const uint32_t crc = OggCrc(page.bytes);
    for (int k = 0; k < 4; ++k) page.bytes[22 + k] = static_cast<char>((crc >> (8 * k)) & 0xFF);
  }
  return out;
}

// A read-only view of a file with some byte ranges replaced.
struct PatchedFile {
  int fd = -1;
  uint64_t size = 0;
  uint64_t pos = 0;
  std::vector<BytePatch> patches;
};

int PatchedRead(void* opaque, uint8_t* buf, int size) {
  auto* f = static_cast<PatchedFile*>(opaque);
  if (f->pos >= f->size) return AVERROR_EOF;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), f->size - f->pos));
  const ssize_t r = ::pread(f->fd, buf, n, static_cast<off_t>(f->pos));
  if (r <= 0) return r == 0 ? AVERROR_EOF : AVERROR(errno);
  const uint64_t from = f->pos, to = f->pos + static_cast<uint64_t>(r);
  for (const BytePatch& p : f->patches) {
    const uint64_t lo = std::max(from, p.at), hi = std::min(to, p.at + p.bytes.size());
    if (lo < hi) std::memcpy(buf + (lo - from), p.bytes.data() + (lo - p.at), static_cast<size_t>(hi - lo));
  }
  f->pos = to;
  return static_cast<int>(r);
}

int64_t PatchedSeek(void* opaque, int64_t offset, int whence) {
  auto* f = static_cast<PatchedFile*>(opaque);
  if (whence & AVSEEK_SIZE) return static_cast<int64_t>(f->size);
  int64_t to = offset;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: break;
    case SEEK_CUR: to += static_cast<int64_t>(f->pos); break;
    case SEEK_END: to += static_cast<int64_t>(f->size); break;
    default: return AVERROR(EINVAL);
  }
  if (to < 0) return AVERROR(EINVAL);
  f->pos = static_cast<uint64_t>(to);
  return to;
}

}  // namespace

std::vector<BytePatch> ChapterFloodPatches(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::vector<BytePatch> out;
  const std::string magic = ReadAt(fd, 0, 4);
  if (magic == "fLaC") out = FlacPatches(fd);
  else if (magic == "OggS") out = OggPatches(fd);
  ::close(fd);
  return out;
}

AVIOContext* OpenPatchedFile(const std::string& path, std::vector<BytePatch> patches) {
  auto f = std::make_unique<PatchedFile>();
  f->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f->fd < 0) return nullptr;
  struct stat sb {};
  if (::fstat(f->fd, &sb) != 0) {
    ::close(f->fd);
    return nullptr;
  }
  f->size = static_cast<uint64_t>(sb.st_size);
  f->patches = std::move(patches);
  constexpr int kBuffer = 32768;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
  AVIOContext* pb = buffer ? avio_alloc_context(buffer, kBuffer, 0, f.get(), PatchedRead, nullptr, PatchedSeek)
                           : nullptr;
  if (!pb) {
    av_free(buffer);
    ::close(f->fd);
    return nullptr;
  }
  pb->seekable = AVIO_SEEKABLE_NORMAL;
  f.release();
  return pb;
}

void ClosePatchedFile(AVIOContext* pb) {
  if (!pb) return;
  auto* f = static_cast<PatchedFile*>(pb->opaque);
  if (f) {
    ::close(f->fd);
    delete f;
  }
  av_freep(&pb->buffer);
  avio_context_free(&pb);
}

}  // namespace audiolib
