/*
 * Takes ICY metadata blocks out of an HTTP body and reads the ICY response headers. Feed moves
 * through three states: it copies audio until audioLeft_ reaches zero, reads one length byte, then
 * gathers metaLeft_ text bytes into block_. FinishBlock restarts the audio countdown at metaint_,
 * counts the block and publishes any text it holds. The state is kept between calls, so a length
 * byte or block may be split across pieces. The free functions parse icy-metaint, detect a value
 * that cannot be believed, recognise ICY answers and flatten a head into a NUL-separated list.
 */
#include "platform/net/icy.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace net {

// audioLeft_ is declared after metaint_, so it starts from the clamped value; a metaint above
// kIcyMaxMetaint becomes 0 and the stream passes through untouched.
IcyDeinterleaver::IcyDeinterleaver(uint32_t metaint, MetaCallback onMeta)
    : metaint_(metaint > kIcyMaxMetaint ? 0 : metaint), onMeta_(std::move(onMeta)), audioLeft_(metaint_) {}

size_t IcyDeinterleaver::Feed(const char* in, size_t size, char* out) {
  if (metaint_ == 0) {
    if (out != in && size > 0) std::memmove(out, in, size);
    return size;
  }
  size_t written = 0;
  size_t i = 0;
  // Example with metaint 4, input "abcd", byte 1, 16 text bytes, "efgh": four audio bytes go out,
  // sixteen go into block_, four more go out, and the call returns 8.
  while (i < size) {
    if (inBlock_) {
      const size_t take = std::min(metaLeft_, size - i);
      block_.append(in + i, take);
      i += take;
      metaLeft_ -= take;
      if (metaLeft_ == 0) FinishBlock();
    } else if (audioLeft_ == 0) {
      // The length byte: 16-byte units of text, 0 for "no change".
      metaLeft_ = static_cast<size_t>(static_cast<unsigned char>(in[i])) * 16;
      ++i;
      inBlock_ = true;
      block_.clear();
      // A length byte of 0 completes an empty block at once: it is counted, but the text stays as
      // it was.
      if (metaLeft_ == 0) FinishBlock();
    } else {
      const size_t take = std::min<size_t>(audioLeft_, size - i);
      // memmove: in-place use moves audio down over the blocks already taken out.
      if (out + written != in + i) std::memmove(out + written, in + i, take);
      written += take;
      i += take;
      audioLeft_ -= static_cast<uint32_t>(take);
    }
  }
  return written;
}

void IcyDeinterleaver::Feed(std::string_view in, std::string& audio) {
  const size_t start = audio.size();
  // The string grows by the whole input as a worst case, then shrinks to the audio actually
  // written.
  audio.resize(start + in.size());
  const size_t n = Feed(in.data(), in.size(), audio.data() + start);
  audio.resize(start + n);
}

void IcyDeinterleaver::FinishBlock() {
  inBlock_ = false;
  audioLeft_ = metaint_;
  ++blocks_;
  // The text ends at the first NUL of the padding; a block never exceeds
  // kIcyMaxMetaBytes because one byte announces its length.
  const size_t end = std::min(block_.find('\0'), block_.size());
  // An empty block, or one starting with NUL, keeps the previous text and calls no callback.
  if (end == 0) return;
  meta_.assign(block_, 0, end);
  hasMeta_ = true;
  if (onMeta_) onMeta_(meta_);
}

uint32_t IcyMetaint(const HttpHead& head) {
  const std::string value = head.Header("icy-metaint");
  // At most ten digits keeps n below 2^64; a sign, space or any other non-digit gives 0.
  if (value.empty() || value.size() > 10) return 0;
  uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n == 0 || n > kIcyMaxMetaint ? 0 : static_cast<uint32_t>(n);
}

bool HasBadIcyMetaint(const HttpHead& head) {
  const std::string value = head.Header("icy-metaint");
  if (value.empty() || IcyMetaint(head) > 0) return false;
  // Only reached when the header is present and gave 0: "000" counts as believable, while "-5",
  // "abc" or "2000000" do not.
  return value.find_first_not_of('0') != std::string::npos;  // "0": no metadata
}

bool IsIcyResponse(const HttpHead& head) {
  if (StartsWithNoCase(head.statusLine, "ICY")) return true;
  for (const std::string& line : head.headers)
    if (StartsWithNoCase(line, "icy-")) return true;
  return false;
}

// Example: status "ICY 200 OK" and the header "a: b" give "ICY 200 OK\0a: b\0\0"; an empty head
// gives a single NUL.
std::string HeaderListBlock(const HttpHead& head) {
  std::string block;
  if (!head.statusLine.empty()) {
    block += head.statusLine;
    block += '\0';
  }
  for (const std::string& line : head.headers) {
    block += line;
    block += '\0';
  }
  block += '\0';
  return block;
}

}  // namespace net
