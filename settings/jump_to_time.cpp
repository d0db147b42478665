/*
 * Turns typed text into seconds and runs the Jump to Time command through a prompt that the window
 * side installs with SetJumpTimePrompt. Without a prompt, asking yields -1 and the command does
 * nothing.
 */
#include "settings/jump_to_time.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "base/numbers.h"
#include "base/text.h"
#include "player/transport.h"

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
  // Once the value reaches 2^40, further digits are read but not added, so h*3600 and the sums
  // below stay well inside 64 bits.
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
        // The colon is read from a copy, so "1:30:" with nothing after it still gives 1*60+30 =
        // 90, while "1:02:03" gives 3723.
        if (ReadColon(rest)) {
          if (const auto s = ReadInt(rest)) return static_cast<double>(*h * 3600 + *m * 60 + *s);
        }
        return static_cast<double>(*h * 60 + *m);
      }
    }
  }
  // Reached only when no h:m form matched: "90.5" gives 90.5, and "abc" gives -1.
  bool ok = false;
  std::string_view t = text;
  while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
  const double v = ParseDecimalPrefix(t, &ok);
  if (!ok || !std::isfinite(v)) return -1;
  return v;
}

void SetJumpTimePrompt(JumpTimePrompt prompt) { g_prompt = prompt; }

double AskJumpTime() {
  if (!g_prompt) return -1;
  std::wstring typed;
  if (!g_prompt(FormatTime(GetPlaybackPosition()), &typed)) return -1;
  return ParseJumpTime(WideToUtf8(TruncateUtf16(typed, 63)));
}

void JumpToTimeCommand(int, LPARAM) {
  const double seconds = AskJumpTime();
  if (seconds >= 0) SeekTo(seconds);
}
