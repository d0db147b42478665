/*
 * Reads M3U and PLS playlists into playlist entries and writes M3U files. Reading runs: the whole
 * file as bytes, a leading UTF-8 BOM dropped, lines or numbered PLS values decoded to wide
 * strings, each resolved against the playlist's own folder, each appended with folders expanded by
 * ScanFolder. The parsers work on bytes only; ReadM3u and ReadPls add the file reading, and
 * ReadPlaylistFile picks between them by extension. Writing gives UTF-8 with a BOM and CR LF line
 * ends.
 */
#include "library/playlist_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <unordered_map>

#include "base/file_names.h"
#include "base/numbers.h"
#include "base/text.h"
#include "core/media_extensions.h"
#include "library/folder_scan.h"
#include "library/text_decoding.h"

namespace {

constexpr int kMaxPlsEntries = 1000;
// The UTF-8 byte order mark; SkipBom removes it only at the very start.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view SkipBom(std::string_view bytes) {
  if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
  return bytes;
}

// Calls `line` for each line; a line ends at LF, CR LF or a lone CR.
template <typename F>
void ForEachLine(std::string_view text, F&& line) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      line(text.substr(start));
      return;
    }
    line(text.substr(start, end - start));
    start = end + 1;
    // E.g. "a\r\nb\rc\n" gives "a", "b", "c"; an empty line between two line ends is still passed,
    // but a final line end adds no empty line.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
}

std::string_view Trim(std::string_view s, std::string_view blanks) {
  const auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(blanks);
  return s.substr(first, last - first + 1);
}

// Regular files only: a folder or a FIFO named like a playlist gives nothing.
bool ReadWholeFile(const std::wstring& path, std::string* bytes) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the fstat check then refuses
  // it.
  const int fd = open(WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buf[65536];
  while (ok) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) break;
    // A read interrupted by a signal is retried; any other error fails the whole read.
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    bytes->append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return ok;
}

bool Exists(const std::wstring& path) {
  struct stat st;
  return stat(WideToUtf8(path).c_str(), &st) == 0;
}

// A name that is not UTF-8 is first taken as the bytes on disk. A list made
// on Windows names in Windows-1252 a file that was copied here under a UTF-8
// name: when only that reading exists, it is the file.
std::wstring ExistingReading(std::wstring entry) {
  // An entry without kept bytes, or one that exists as it is, is used unchanged; when neither
  // reading exists, the original is returned.
  if (!HasKeptBytes(entry) || Exists(entry)) return entry;
  std::wstring legacy = ReadableText(entry);
  return Exists(legacy) ? legacy : entry;
}

void AppendLines(const std::vector<std::wstring>& lines, const std::wstring& base, std::vector<std::wstring>& list) {
  for (const std::wstring& line : lines) {
    std::wstring entry;
    if (ResolvePlaylistEntry(line, base, &entry)) AppendPlaylistEntry(ExistingReading(std::move(entry)), list);
  }
}

}  // namespace

std::vector<std::wstring> ParseM3uLines(std::string_view bytes) {
  std::vector<std::wstring> lines;
  ForEachLine(SkipBom(bytes), [&](std::string_view raw) {
    std::string_view line = raw;
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return;
    line.remove_prefix(first);
    // Trailing blanks go too; the non-blank found above makes sure this search finds one.
    line = line.substr(0, line.find_last_not_of(" \t\r\n") + 1);
    // Lines starting with '#' are skipped, so #EXTM3U and #EXTINF lines never become entries.
    if (line.empty() || line[0] == '#') return;
    if (line.find('\0') != std::string_view::npos) return;
    lines.push_back(DecodePlaylistEntry(line));
  });
  return lines;
}

std::vector<PlsEntry> ParsePlsEntries(std::string_view bytes) {
  static constexpr std::string_view kBlanks = " \t\v";
  std::unordered_map<std::string, std::string_view> keys;  // lower-case key -> first value
  enum class Where { Before, Inside, After } where = Where::Before;
  ForEachLine(SkipBom(bytes), [&](std::string_view raw) {
    if (where == Where::After) return;
    const std::string_view line = Trim(raw, kBlanks);
    if (line.empty() || line[0] == ';') return;
    if (line[0] == '[') {
      // Only the first [playlist] section is read, as the INI functions do.
      if (where == Where::Inside) {
        where = Where::After;
        return;
      }
      std::string_view name = line.substr(1);
      name = name.substr(0, name.find(']'));
      if (EqualsNoCase(Trim(name, kBlanks), "playlist")) where = Where::Inside;
      return;
    }
    if (where != Where::Inside) return;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return;
    std::string_view value = Trim(line.substr(eq + 1), kBlanks);
    // Matching quotes around a value are removed: File1="a b.mp3" gives a b.mp3.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // emplace keeps the first value of a key; a repeated File1 later in the section is ignored.
    keys.emplace(AsciiLower(Trim(line.substr(0, eq), kBlanks)), value);
  });
  std::vector<PlsEntry> entries;
  for (int i = 1; i <= kMaxPlsEntries; ++i) {
    const auto it = keys.find("file" + std::to_string(i));
    // Numbering must run unbroken from 1: with File1, File2 and File4 only two entries are read.
    if (it == keys.end() || it->second.empty()) break;
    // A value holding a NUL skips only its own number; the numbers after it are still read.
    if (it->second.find('\0') != std::string_view::npos) continue;
    PlsEntry entry{DecodePlaylistEntry(it->second), {}};
    const auto title = keys.find("title" + std::to_string(i));
    if (title != keys.end() && title->second.find('\0') == std::string_view::npos)
      entry.title = DecodePlaylistText(title->second);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::wstring> ParsePlsValues(std::string_view bytes) {
  std::vector<std::wstring> values;
  for (PlsEntry& entry : ParsePlsEntries(bytes)) values.push_back(std::move(entry.file));
  return values;
}

std::wstring PlaylistBaseFolder(const std::wstring& playlistPath) {
  const auto slash = playlistPath.find_last_of(L'/');
  // The folder with its trailing '/', or empty for a bare name, so relative entries then stay
  // relative.
  return slash == std::wstring::npos ? std::wstring() : playlistPath.substr(0, slash + 1);
}

bool ResolvePlaylistEntry(const std::wstring& line, const std::wstring& baseFolder, std::wstring* entry) {
  if (line.empty()) return false;
  if (IsFileUri(line)) return FileUriToPath(line, entry);
  // Kept as given: a URL, an absolute path, or a line whose second character is ':'
  // (C:\music\a.mp3).
  if (HasUrlScheme(line) || line[0] == L'/' || (line.size() >= 3 && line[1] == L':')) {
    *entry = line;
    return true;
  }
  *entry = baseFolder + line;
  return true;
}

void AppendPlaylistEntry(const std::wstring& entry, std::vector<std::wstring>& list) {
  // A URL is never a folder, even where a relative folder "http:" exists.
  if (!HasUrlScheme(entry)) {
    struct stat st;
    if (stat(WideToUtf8(entry).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      ScanFolder(entry, list, 0);
      return;
    }
  }
  // Anything that is not a folder is appended without checking that it exists.
  list.push_back(entry);
}

std::vector<std::wstring> ReadM3u(const std::wstring& path) {
  std::vector<std::wstring> list;
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return list;
  AppendLines(ParseM3uLines(bytes), PlaylistBaseFolder(path), list);
  return list;
}

std::vector<std::wstring> ReadPls(const std::wstring& path) {
  std::vector<std::wstring> list;
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return list;
  AppendLines(ParsePlsValues(bytes), PlaylistBaseFolder(path), list);
  return list;
}

std::vector<std::wstring> ReadPlaylistFile(const std::wstring& path) {
  // A path without any '.' gives no entries; every extension other than .pls is read as M3U.
  if (path.find(L'.') == std::wstring::npos) return {};
  if (PathExtension(path) == L".pls") return ReadPls(path);
  return ReadM3u(path);
}

bool WriteM3uFile(const std::wstring& path, const std::vector<std::wstring>& entries) {
  std::FILE* f = std::fopen(WideToUtf8(path).c_str(), "wb");
  if (!f) return false;
  auto put = [f](std::string_view s) { return std::fwrite(s.data(), 1, s.size(), f) == s.size(); };
  bool ok = put(kBom) && put("#EXTM3U\r\n");
  for (std::size_t i = 0; ok && i < entries.size(); ++i) {
    const std::wstring& entry = entries[i];
    // An entry holding CR, LF or NUL cannot be one line and is left out, without failing the
    // write.
    if (entry.find_first_of(std::wstring_view(L"\r\n\0", 3)) != std::wstring::npos) continue;
    ok = put(WideToUtf8(entry)) && put("\r\n");
  }
  // A failed flush or close also makes the result false.
  if (std::fflush(f) != 0) ok = false;
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

std::wstring WithPlaylistExtension(const std::wstring& path, bool m3u8) {
  // Only a file name without any dot gets one: "mix" becomes mix.m3u, while "mix.v2" stays as it
  // is.
  if (GetFileName(path).find(L'.') != std::wstring::npos) return path;
  return path + (m3u8 ? L".m3u8" : L".m3u");
}
