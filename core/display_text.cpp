/*
 * Prepares outside text for speech and for one display line. SpeakableText blanks control
 * characters in ReadableText's result. AppendDisplayLine rewrites only the characters it appends.
 * DisplayLine cuts long text before appending it.
 */
#include "core/display_text.h"

#include "base/text.h"

namespace {

// C0, DEL and C1.
bool IsControl(wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool IsLineBreak(wchar_t c) { return c == L'\n' || c == L'\r' || c == 0x2028 || c == 0x2029; }

}  // namespace

std::wstring SpeakableText(std::wstring_view text) {
  std::wstring out = ReadableText(text);
  for (wchar_t& c : out) {
    if (IsControl(c) && c != L'\t' && c != L'\n' && c != L'\r') c = L' ';
  }
  return out;
}

void AppendDisplayLine(std::wstring& out, std::wstring_view text) {
  const std::size_t from = out.size();
  if (HasKeptBytes(text)) out += ReadableText(text);
  else out.append(text);
  for (std::size_t i = from; i < out.size(); ++i) {
    wchar_t& c = out[i];
    if (c == L'\t' || IsLineBreak(c)) {
      c = L' ';
    } else if (IsControl(c)) {
      c = 0xFFFD;
    }
  }
}

std::wstring DisplayLine(std::wstring_view text, std::size_t maxChars) {
  const bool cut = maxChars > 0 && text.size() > maxChars;
  std::wstring out;
  // maxChars 0 means no limit. With 10 units of text and maxChars 8, 7 units pass and the ellipsis
  // makes 8.
  AppendDisplayLine(out, cut ? text.substr(0, maxChars - 1) : text);
  if (cut) out += 0x2026;
  return out;
}
