// Fuzzes the header lines of an answer as the transfer receives them, one
// line a call (status lines, ICY heads, redirect chains with several heads,
// folded lines): the head holds the last status line and only the lines
// after it, no line break or NUL-cut is left in a stored line, and what the
// player and the downloads read from the head stays in its bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/http.h"
#include "platform/net/icy.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  net::HttpHead head;
  std::size_t pos = 0;
  int ends = 0;
  while (pos < input.size()) {
    std::size_t end = input.find('\n', pos);
    end = end == std::string_view::npos ? input.size() : end + 1;
    const std::string_view line = input.substr(pos, end - pos);
    pos = end;
    const net::HeaderLine kind = net::AddHeaderLine(head, line);
    if (kind == net::HeaderLine::Status) FUZZ_CHECK(head.headers.empty() && !head.statusLine.empty());
    if (kind == net::HeaderLine::End) ++ends;
  }
  for (const std::string& h : head.headers) {
    FUZZ_CHECK(!h.empty() && h.back() != '\r' && h.back() != '\n');
    FUZZ_CHECK(h.find('\n') == std::string::npos);
  }
  FUZZ_CHECK(head.statusLine.find('\n') == std::string::npos);

  const uint32_t metaint = net::IcyMetaint(head);
  FUZZ_CHECK(metaint <= net::kIcyMaxMetaint);
  if (net::HasBadIcyMetaint(head)) FUZZ_CHECK(metaint == 0);
  if (!head.statusLine.empty() && (head.statusLine[0] == 'I' || head.statusLine[0] == 'i'))
    FUZZ_CHECK(net::IsIcyResponse(head));
  const std::string block = net::HeaderListBlock(head);
  FUZZ_CHECK(block.size() >= 1 && block.back() == '\0');
  for (const char* name : {"Location", "Content-Type", "Content-Range", "icy-br", "icy-name", "Accept-Ranges"}) {
    const std::string value = head.Header(name);
    FUZZ_CHECK(value.empty() || head.HasHeader(name));
    FUZZ_CHECK(value.empty() || (value.front() != ' ' && value.back() != ' '));
  }
  (void)net::ContentRangeStart(head.Header("Content-Range"));
  (void)ends;
  return 0;
}
