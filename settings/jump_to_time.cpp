#include "settings/jump_to_time.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include "base/numbers.h"
#include "base/text.h"
#include "player/transport.h"

double JumpToTimeResult = -1;

namespace {

JumpTimePrompt g_prompt = nullptr;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// "%d": blanks, an optional sign, at least one digit. Digits beyond what any
// time needs saturate instead of overflowing.
std::optional<std::int64_t> ReadInt(std::string_view& t) {
  std::size_t i = 0;
  while (i < t.size() && IsSpace(t[i])) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const std::size_t digits = i;
  std::int64_t v = 0;
  constexpr std::int64_t kCap = INT64_C(1) << 40;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    if (v < kCap) v = v * 10 + (t[i] - '0');
    ++i;
  }
  if (i == digits) return std::nullopt;
  t.remove_prefix(i);
  return negative ? -v : v;
}

bool ReadColon(std::string_view& t) {
  if (t.empty() || t.front() != ':') return false;
  t.remove_prefix(1);
  return true;
}

}  // namespace

double ParseJumpTime(std::string_view text) {
  {
    std::string_view t = text;
    const auto h = ReadInt(t);
    if (h && ReadColon(t)) {
      const auto m = ReadInt(t);
      if (m) {
        std::string_view rest = t;
        if (ReadColon(rest)) {
          if (const auto s = ReadInt(rest)) return static_cast<double>(*h * 3600 + *m * 60 + *s);
        }
        return static_cast<double>(*h * 60 + *m);
      }
    }
  }
  bool ok = false;
  std::string_view t = text;
  while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
  const double v = ParseDecimalPrefix(t, &ok);
  if (!ok || !std::isfinite(v)) return -1;
  return v;
}

std::wstring FormatJumpTime(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  const auto total = static_cast<std::int64_t>(std::min(seconds, 9.0e15));
  const std::int64_t h = total / 3600;
  const std::int64_t m = (total / 60) % 60;
  const std::int64_t s = total % 60;
  if (h == 0) return fmt::format(L"{}:{:02}", m, s);
  return fmt::format(L"{}:{:02}:{:02}", h, m, s);
}

void SetJumpTimePrompt(JumpTimePrompt prompt) { g_prompt = prompt; }

void JumpToTimeCommand(int, LPARAM) {
  JumpToTimeResult = -1;
  if (!g_prompt) return;
  std::wstring typed;
  if (!g_prompt(FormatJumpTime(GetPlaybackPosition()), &typed)) return;
  JumpToTimeResult = ParseJumpTime(WideToUtf8(TruncateUtf16(typed, 63)));
  if (JumpToTimeResult >= 0) SeekTo(JumpToTimeResult);
}
