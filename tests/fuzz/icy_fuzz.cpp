// Fuzzes the ICY de-interleaver with arbitrary bodies, metaint values and
// read sizes. Three answers must agree: the whole body fed at once, the body
// fed in pieces in place, and a plain reference walk of the format.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/net/icy.h"

namespace {

struct Result {
  std::string audio;
  std::vector<std::string> texts;
};

// The format read in one pass over the whole body.
Result Reference(const std::string& body, uint32_t metaint) {
  Result r;
  if (metaint == 0) {
    r.audio = body;
    return r;
  }
  size_t pos = 0;
  while (pos < body.size()) {
    const size_t run = std::min<size_t>(metaint, body.size() - pos);
    r.audio.append(body, pos, run);
    pos += run;
    if (pos >= body.size()) break;
    const size_t len = static_cast<size_t>(static_cast<unsigned char>(body[pos])) * 16;
    ++pos;
    if (len > body.size() - pos) break;  // cut inside a block: no text
    std::string text = body.substr(pos, len);
    text.resize(std::min(text.find('\0'), text.size()));
    if (!text.empty()) r.texts.push_back(text);
    pos += len;
  }
  return r;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  uint32_t raw = 0;
  std::memcpy(&raw, data, 4);
  // Mostly small values, so that many blocks fit in one input; now and then
  // any value at all, including ones above the accepted range.
  const uint32_t metaint = (raw & 0x80000000u) ? raw & 0x7FFFFFFFu : raw % 97;
  uint32_t seed = data[4] | 1u;
  const std::string body(reinterpret_cast<const char*>(data) + 5, size - 5);

  Result whole;
  net::IcyDeinterleaver a(metaint, [&](const std::string& t) { whole.texts.push_back(t); });
  a.Feed(body, whole.audio);

  Result pieces;
  net::IcyDeinterleaver b(metaint, [&](const std::string& t) { pieces.texts.push_back(t); });
  std::string buffer = body;
  for (size_t pos = 0; pos < buffer.size();) {
    seed = seed * 1103515245u + 12345u;
    const size_t step = std::min<size_t>(buffer.size() - pos, 1 + (seed >> 16) % 64);
    const size_t n = b.Feed(buffer.data() + pos, step, buffer.data() + pos);
    Check(n <= step);
    pieces.audio.append(buffer.data() + pos, n);
    pos += step;
  }

  const Result ref = Reference(body, metaint > net::kIcyMaxMetaint ? 0 : metaint);
  Check(whole.audio == ref.audio && whole.texts == ref.texts);
  Check(pieces.audio == ref.audio && pieces.texts == ref.texts);
  Check(a.MetaBlocks() == b.MetaBlocks());
  Check(a.MetaText() == b.MetaText() && a.MetaText() == (ref.texts.empty() ? "" : ref.texts.back()));
  for (const std::string& t : ref.texts) Check(!t.empty() && t.size() <= net::kIcyMaxMetaBytes && t.find('\0') == std::string::npos);

  // The header parser on the same bytes.
  net::HttpHead head;
  head.headers.push_back("icy-metaint:" + body.substr(0, 24));
  Check(net::IcyMetaint(head) <= net::kIcyMaxMetaint);
  return 0;
}
