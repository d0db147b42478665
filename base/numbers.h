// Number and time text that never follows the locale.
#pragma once

#include <string>
#include <string_view>

// Time as "m:ss" below an hour, "h:mm:ss" from an hour on; negative and
// non-finite values give "0:00".
std::wstring FormatTime(double seconds);
// The same text added to `out`.
void AppendTime(std::wstring& out, double seconds);

// Locale-free number text: numbers written to files, commands and spoken texts
// must not follow LC_NUMERIC (a French locale writes "3,5").
std::string FormatFixed(double value, int decimals);
std::wstring FormatFixedWide(double value, int decimals);
// strtod-like prefix parse: leading blanks and a "+" are accepted, text that
// is no number gives 0 (ok=false), a value that is not finite gives ok=false.
double ParseDecimalPrefix(std::string_view text, bool* ok = nullptr);
// A stored float as C's atof reads it (text that is no number reads 0),
// except that a value that is not finite, or too large for a float, reads
// as `absent`: it must never reach a filter.
float ParseStoredFloat(std::string_view text, float absent);
