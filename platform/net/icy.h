// ICY (Shoutcast/Icecast) in-stream metadata. A server asked with
// "Icy-MetaData: 1" answers "icy-metaint: N" and then, after every N audio
// bytes, one length byte L and 16*L bytes of text such as
// "StreamTitle='Artist - Song';" padded with NULs. The de-interleaver takes
// those blocks out of the byte stream; it is pure (no I/O, no threads), so
// any reader can feed it pieces of whatever size arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/net/http.h"

namespace net {

// 255 * 16: the largest block one length byte can announce.
constexpr size_t kIcyMaxMetaBytes = 4080;
// Larger metaint values are not believed (real servers use 8 KiB to 64 KiB).
constexpr uint32_t kIcyMaxMetaint = 1u << 20;

class IcyDeinterleaver {
 public:
  // Called for every metadata block that carries text, with that text (the
  // block up to its first NUL); a server that repeats a title calls it again.
  using MetaCallback = std::function<void(const std::string& text)>;

  // metaint 0 passes every byte through as audio.
  explicit IcyDeinterleaver(uint32_t metaint = 0, MetaCallback onMeta = {});

  // Takes `size` bytes of the body; writes the audio bytes among them to
  // `out` and returns how many. `out` may be `in` (in-place) or any buffer of
  // `size` bytes; the audio is never longer than the input.
  size_t Feed(const char* in, size_t size, char* out);
  // The same, appending the audio to `audio`.
  void Feed(std::string_view in, std::string& audio);

  // The text of the last block that carried text ("" before the first);
  // c_str() gives it NUL-terminated, at most kIcyMaxMetaBytes before the NUL.
  const std::string& MetaText() const { return meta_; }
  bool HasMeta() const { return hasMeta_; }
  // Complete blocks seen, empty ones (length byte 0) included.
  uint64_t MetaBlocks() const { return blocks_; }

 private:
  void FinishBlock();

  uint32_t metaint_;
  MetaCallback onMeta_;
  uint32_t audioLeft_;  // audio bytes before the next length byte
  size_t metaLeft_ = 0; // text bytes still to come in the current block
  bool inBlock_ = false;
  std::string block_;
  std::string meta_;
  bool hasMeta_ = false;
  uint64_t blocks_ = 0;
};

// The "icy-metaint" header as a number; 0 when absent, not a plain decimal
// number, 0, or above kIcyMaxMetaint.
uint32_t IcyMetaint(const HttpHead& head);
// True when an "icy-metaint" header is there but not believable (negative,
// not a number, above kIcyMaxMetaint): the server lies about where its
// blocks are, so its audio cannot be told from them. "0" is believable.
bool HasBadIcyMetaint(const HttpHead& head);
// True when the answer comes from an ICY server: an "ICY" status line or any
// "icy-" header.
bool IsIcyResponse(const HttpHead& head);
// The status line and the headers as one header list: each line followed by
// a NUL, the list ended by an empty string (a second NUL).
std::string HeaderListBlock(const HttpHead& head);

}  // namespace net
