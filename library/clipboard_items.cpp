/*
 * Turns a clipboard's file list and text into playlist entries, looking at the file system only at
 * the last step. ParseUriList and SplitClipboardText share the line splitter, the blank trimmer
 * and the usable-name test; ClipboardMediaItems then stats each candidate, scanning folders with
 * ScanFolder and filtering files by extension. The file list wins: the text is read only when the
 * file list gives no entry at all.
 */
#include "library/clipboard_items.h"

#include <sys/stat.h>

#include "base/file_names.h"
#include "base/numbers.h"
#include "base/text.h"
#include "core/media_extensions.h"
#include "library/folder_scan.h"
#include "library/text_decoding.h"

namespace {

constexpr std::size_t kMaxNameUnits = 32768;

// Usable means not empty, no NUL, CR or LF, and under 32768 UTF-16 units; a failing name is
// dropped before any stat.
bool NameIsUsable(const std::wstring& name) {
  return !name.empty() && name.find_first_of(std::wstring_view(L"\0\r\n", 3)) == std::wstring::npos &&
         Utf16Length(name) < kMaxNameUnits;
}

enum class Kind { Missing, Folder, File };

Kind KindOf(const std::wstring& path) {
  struct stat st;
  // stat follows symlinks, so a link counts as what it points to; a name that cannot be stat'ed is
  // Missing.
  if (stat(WideToUtf8(path).c_str(), &st) != 0) return Kind::Missing;
  if (S_ISDIR(st.st_mode)) return Kind::Folder;
  // A FIFO or a device is no media file, whatever its name says.
  return S_ISREG(st.st_mode) ? Kind::File : Kind::Missing;
}

std::wstring TrimBlanks(std::wstring_view s) {
  const auto first = s.find_first_not_of(L" \t");
  if (first == std::wstring_view::npos) return {};
  const auto last = s.find_last_not_of(L" \t");
  return std::wstring(s.substr(first, last - first + 1));
}

template <typename F>
void ForEachNonEmptyLine(const std::wstring& text, F&& line) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(L"\r\n", start);
    if (end == std::wstring::npos) end = text.size();
    // A run of separators gives empty segments, skipped here: "a\r\nb" calls with "a" and "b"
    // only.
    if (end > start) line(std::wstring_view(text).substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::vector<std::wstring> ParseUriList(const std::wstring& text) {
  std::vector<std::wstring> paths;
  bool first = true;
  ForEachNonEmptyLine(text, [&](std::wstring_view raw) {
    const std::wstring line = TrimBlanks(raw);
    // The first non-empty raw line counts even when it is blank after trimming, so "copy" or "cut"
    // is skipped only on that very line.
    const bool wasFirst = first;
    first = false;
    if (line.empty() || line[0] == L'#') return;
    if (wasFirst && (line == L"copy" || line == L"cut")) return;
    std::wstring path;
    if (FileUriToPath(line, &path) && NameIsUsable(path)) paths.push_back(path);
  });
  return paths;
}

std::vector<ClipboardTextLine> SplitClipboardText(const std::wstring& text) {
  std::vector<ClipboardTextLine> lines;
  ForEachNonEmptyLine(text, [&](std::wstring_view raw) {
    std::wstring line = TrimBlanks(raw);
    if (!NameIsUsable(line)) return;
    if (IsPastedUrl(line)) {
      lines.push_back({ClipboardTextLine::Kind::Url, std::move(line)});
      return;
    }
    if (IsFileUri(line)) {
      std::wstring path;
      if (!FileUriToPath(line, &path) || !NameIsUsable(path)) return;
      line = std::move(path);
    }
    lines.push_back({ClipboardTextLine::Kind::Path, std::move(line)});
  });
  return lines;
}

std::vector<std::wstring> ClipboardMediaItems(const ClipboardContent& content) {
  std::vector<std::wstring> list;
  for (const std::wstring& name : content.files) {
    if (!NameIsUsable(name)) continue;
    switch (KindOf(name)) {
      case Kind::Folder:
        ScanFolder(name, list, 0);
        break;
      case Kind::File: {
        const std::wstring ext = PathExtension(GetFileName(name));
        if (IsAudioExtension(ext) || IsVideoExtension(ext)) list.push_back(name);
        break;
      }
      case Kind::Missing:
        break;
    }
  }
  if (!list.empty()) return list;
  for (const ClipboardTextLine& line : SplitClipboardText(content.text)) {
    if (line.kind == ClipboardTextLine::Kind::Url) {
      list.push_back(line.value);
      continue;
    }
    switch (KindOf(line.value)) {
      case Kind::Folder:
        ScanFolder(line.value, list, 0);
        break;
      case Kind::File:
        // From the text, files are kept only for an audio extension, while the file list above
        // also takes video.
        if (IsAudioExtension(PathExtension(GetFileName(line.value)))) list.push_back(line.value);
        break;
      case Kind::Missing:
        break;
    }
  }
  return list;
}
