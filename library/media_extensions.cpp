/*
 * Matches an extension against the fixed lists after folding ASCII letters to lower case, so
 * ".MP3" and ".Mp3" both find ".mp3".
 */
#include "library/media_extensions.h"

#include <algorithm>

namespace {

// Folds only A to Z; any other character passes through unchanged.
wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

template <typename List>
bool InList(const List& list, std::wstring_view extension) {
  std::wstring lower(extension);
  std::transform(lower.begin(), lower.end(), lower.begin(), AsciiLower);
  return std::find(list.begin(), list.end(), std::wstring_view(lower)) != list.end();
}

}  // namespace

bool IsAudioExtension(std::wstring_view extension) { return InList(kAudioExtensions, extension); }

bool IsVideoExtension(std::wstring_view extension) { return InList(kVideoExtensions, extension); }

bool IsPlaylistFile(std::wstring_view path) {
  const std::wstring ext = PathExtension(path);
  return ext == L".m3u" || ext == L".m3u8" || ext == L".pls";
}
