/*
 * Builds plain single-component file names from outside text and splits paths on "/".
 * CleanFileName replaces the characters Unsafe names, then measures the result in UTF-8 bytes;
 * when it is too long, it cuts the name before a short extension so the extension stays.
 */
#include "base/file_names.h"

#include "base/text.h"

namespace {

// Separators, C0 controls, and the range from DEL to the end of the C1 controls.
bool Unsafe(wchar_t c) { return c == L'/' || c == L'\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Longer is no extension but part of the title ("Talk. With a guest").
constexpr std::size_t kMaxExtensionBytes = 16;

}  // namespace

std::wstring CleanFileName(std::wstring_view name, std::size_t maxBytes) {
  std::wstring clean(name);
  for (wchar_t& c : clean) {
    if (Unsafe(c)) c = L'_';
  }
  if (!clean.empty() && clean[0] == L'.') clean[0] = L'_';
  std::string utf8 = WideToUtf8(clean);
  if (utf8.size() <= maxBytes) return clean;
  std::string extension;
  const std::size_t dot = utf8.rfind('.');
  // The dot must not be the first byte, and the extension must leave room for at least one byte of
  // name.
  if (dot != std::string::npos && dot > 0 && utf8.size() - dot <= kMaxExtensionBytes &&
      utf8.size() - dot < maxBytes) {
    extension = utf8.substr(dot);
    utf8.resize(dot);
  }
  // Example: maxBytes 10 and "abcdefghij.mp4" (14 bytes) keep ".mp4" and cut the rest to 6 bytes,
  // giving "abcdef.mp4".
  return Utf8ToWide(TruncateUtf8(utf8, maxBytes - extension.size()) + extension);
}

std::wstring PathExtension(std::wstring_view path) {
  const auto dot = path.find_last_of(L'.');
  if (dot == std::wstring_view::npos) return {};
  return AsciiLower(path.substr(dot));
}

std::wstring GetFileName(const std::wstring& path) {
  const auto pos = path.find_last_of(L'/');
  return pos == std::wstring::npos ? path : path.substr(pos + 1);
}

std::string GetFileName(const std::string& path) {
  const auto pos = path.find_last_of('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string FolderOfPath(const std::string& path) {
  const auto pos = path.find_last_of('/');
  if (pos == std::string::npos) return ".";
  // "/x" gives "/", and "a/b" gives "a".
  return pos == 0 ? "/" : path.substr(0, pos);
}
