/*
 * Formats and parses numbers in fixed forms that do not depend on the locale: playback times as
 * m:ss or h:mm:ss, decimals with a set number of places, and stored decimal text read as a prefix.
 * FormatTime and FormatFixedWide wrap AppendTime and FormatFixed, and ParseStoredFloat builds on
 * ParseDecimalPrefix.
 */
#include "base/numbers.h"

#include <charconv>
#include <cmath>
#include <iterator>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "base/text.h"

void AppendTime(std::wstring& out, double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Truncate towards zero; cap so the cast stays defined for absurd values.
  if (seconds > 9.0e15) seconds = 9.0e15;
  const long long total = static_cast<long long>(seconds);
  const long long h = total / 3600;
  const long long m = (total % 3600) / 60;
  const long long s = total % 60;
  // 75.9 gives "1:15" because fractions are dropped, 3661 gives "1:01:01", and NaN or a negative
  // value gives "0:00".
  if (total < 3600)
    fmt::format_to(std::back_inserter(out), L"{}:{:02}", m, s);
  else
    fmt::format_to(std::back_inserter(out), L"{}:{:02}:{:02}", h, m, s);
}

std::wstring FormatTime(double seconds) {
  std::wstring out;
  AppendTime(out, seconds);
  return out;
}

std::string FormatFixed(double value, int decimals) {
  if (!std::isfinite(value)) value = 0;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return "0";
  std::string s(buf, res.ptr);
  // A negative value that rounds to zero, such as -0.001 with 2 decimals ("-0.00"), loses its
  // sign.
  if (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

std::wstring FormatFixedWide(double value, int decimals) {
  const std::string s = FormatFixed(value, decimals);
  return std::wstring(s.begin(), s.end());
}

double ParseDecimalPrefix(std::string_view text, bool* ok) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  // The sign is taken here because from_chars does not accept a leading "+"; a second sign then
  // makes from_chars fail.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  double value = 0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  // from_chars takes "nan"/"inf" too; those count as no number.
  auto res = std::from_chars(first, last, value, std::chars_format::general);
  // Reached for a value such as "1e999".
  if (res.ec == std::errc::result_out_of_range) {
    if (ok) *ok = false;
    return 0;
  }
  if (res.ec != std::errc() || res.ptr == first || !std::isfinite(value)) {
    if (ok) *ok = false;
    return 0;
  }
  if (ok) *ok = true;
  // Only a prefix is needed: "12.5px" gives 12.5 with ok set to true.
  return negative ? -value : value;
}

float ParseStoredFloat(std::string_view text, float absent) {
  bool ok = false;
  const double v = ParseDecimalPrefix(text, &ok);
  // A finite value beyond float's range, such as 1e39, gives absent rather than infinity.
  if (ok) return std::fabs(v) > 3.0e38 ? absent : static_cast<float>(v);
  std::string_view t = text;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
  const bool numeric = !t.empty() && ((t.front() >= '0' && t.front() <= '9') || t.front() == '.' ||
                                      StartsWithNoCase(t, "nan") || StartsWithNoCase(t, "inf"));
  // A failed parse that still looks numeric (a digit, ".", nan or inf after blanks and a sign)
  // gives absent; anything else, empty text included, gives 0.
  return numeric ? absent : 0.0f;
}
