#include "platform/desktop/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "base/text.h"

namespace profile {
namespace {

struct Document {
  std::vector<std::string> lines;
  bool bom = false;
};

// Windows serialises these calls inside the system; we do it here, and a
// batch keeps the lock for its whole lifetime.
std::recursive_mutex g_lock;

struct BatchState {
  std::string path;
  Document doc;
  bool loaded = false;
  bool dirty = false;
  int depth = 0;
};
std::optional<BatchState> g_batch;  // guarded by g_lock

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Arguments lose spaces only; a TAB in an argument is part of the name.
std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

Document Parse(const std::string& bytes) {
  Document doc;
  std::string_view rest(bytes);
  if (rest.size() >= 3 && rest.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    doc.bom = true;
    rest.remove_prefix(3);
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '\r' || rest[i] == '\n') {
      doc.lines.emplace_back(rest.substr(start, i - start));
      if (rest[i] == '\r' && i + 1 < rest.size() && rest[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < rest.size()) doc.lines.emplace_back(rest.substr(start));
  return doc;
}

bool ReadWhole(const std::string& path, std::string* out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    out->append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

bool WriteAtomically(const std::string& path, const Document& doc) {
  std::string bytes;
  if (doc.bom) bytes = "\xEF\xBB\xBF";
  for (const auto& line : doc.lines) {
    bytes += line;
    bytes += '\n';
  }
  const auto slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string tmpl = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".tallowbrine-ini-XXXXXX";
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) return false;
  struct stat st;
  fchmod(fd, stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600);
  bool ok = true;
  std::size_t off = 0;
  while (ok && off < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) ok = false;
    else off += static_cast<std::size_t>(n);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(tmpl.c_str());
    return false;
  }
  // The rename itself must survive a crash too.
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

enum class Kind { Blank, Comment, Section, Key, Other };

struct Classified {
  Kind kind = Kind::Blank;
  std::string_view name;   // section name or key
  std::string_view value;  // raw value, blanks trimmed
};

Classified Classify(std::string_view line) {
  Classified c;
  std::string_view t = line;
  while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
  if (t.empty()) return c;
  if (t.front() == ';') {
    c.kind = Kind::Comment;
    return c;
  }
  if (t.front() == '[') {
    c.kind = Kind::Section;
    t.remove_prefix(1);
    const auto close = t.find(']');
    // A missing "]" is tolerated; text after it is ignored.
    c.name = TrimBlanks(close == std::string_view::npos ? t : t.substr(0, close));
    return c;
  }
  const auto eq = t.find('=');
  if (eq == std::string_view::npos) {
    c.kind = Kind::Other;
    c.name = TrimBlanks(t);
    return c;
  }
  c.kind = Kind::Key;
  c.name = TrimBlanks(t.substr(0, eq));
  c.value = TrimBlanks(t.substr(eq + 1));
  return c;
}

std::string Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return std::string(v.substr(1, v.size() - 2));
  return std::string(v);
}

// [begin, end) of the lines after the first header named `section`; nullopt when absent.
std::optional<std::pair<std::size_t, std::size_t>> FindSection(const Document& doc, std::string_view section,
                                                              std::size_t* header = nullptr) {
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    const Classified c = Classify(doc.lines[i]);
    if (c.kind != Kind::Section || !EqualsNoCase(c.name, section)) continue;
    std::size_t end = i + 1;
    while (end < doc.lines.size() && Classify(doc.lines[end]).kind != Kind::Section) ++end;
    if (header) *header = i;
    return std::make_pair(i + 1, end);
  }
  return std::nullopt;
}

std::optional<std::size_t> FindKey(const Document& doc, std::pair<std::size_t, std::size_t> range,
                                   std::string_view key) {
  for (std::size_t i = range.first; i < range.second; ++i) {
    const Classified c = Classify(doc.lines[i]);
    if (c.kind == Kind::Key && EqualsNoCase(c.name, key)) return i;
  }
  return std::nullopt;
}

// Runs fn on the document of `path`: the batch's copy when this thread holds a
// batch on that file, else a fresh read. fn returns true when it changed the document.
template <typename Fn>
bool WithDocument(const std::string& path, bool forWrite, Fn&& fn) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (g_batch && g_batch->path == path) {
    if (!g_batch->loaded) {
      std::string bytes;
      g_batch->doc = ReadWhole(path, &bytes) ? Parse(bytes) : Document{};
      g_batch->loaded = true;
    }
    if (fn(g_batch->doc)) g_batch->dirty = true;
    return true;
  }
  std::string bytes;
  Document doc = ReadWhole(path, &bytes) ? Parse(bytes) : Document{};
  const bool changed = fn(doc);
  if (!forWrite || !changed) return true;
  return WriteAtomically(path, doc);
}

}  // namespace

bool IsWritableText(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

std::string ReadString(const std::string& path, std::string_view section, std::string_view key, std::string_view def,
                       std::size_t maxChars) {
  section = TrimSpaces(section);
  key = TrimSpaces(key);
  std::optional<std::string> found;
  WithDocument(path, false, [&](Document& doc) {
    const auto range = FindSection(doc, section);
    if (!range) return false;
    const auto line = FindKey(doc, *range, key);
    if (line) found = Unquote(Classify(doc.lines[*line]).value);
    return false;
  });
  std::string value;
  if (found) {
    value = std::move(*found);
  } else {
    std::string_view d = def;
    while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
    value = std::string(d);
  }
  if (maxChars == 0) return {};
  if (Utf16Length(value) > maxChars - 1) value = WideToUtf8(TruncateUtf16(Utf8ToWide(value), maxChars - 1));
  return value;
}

int ReadInt(const std::string& path, std::string_view section, std::string_view key, int def) {
  static const char kMissing[] = "\x01missing";
  const std::string v = ReadString(path, section, key, kMissing);
  if (v == kMissing || v.empty()) return def;
  std::size_t i = 0;
  bool negative = false;
  if (v[i] == '+' || v[i] == '-') {
    negative = v[i] == '-';
    ++i;
  }
  std::uint32_t acc = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) acc = acc * 10u + static_cast<std::uint32_t>(v[i] - '0');
  if (negative) acc = 0u - acc;
  return static_cast<int>(acc);
}

bool HasKey(const std::string& path, std::string_view section, std::string_view key) {
  section = TrimSpaces(section);
  key = TrimSpaces(key);
  bool has = false;
  WithDocument(path, false, [&](Document& doc) {
    const auto range = FindSection(doc, section);
    has = range && FindKey(doc, *range, key).has_value();
    return false;
  });
  return has;
}

bool WriteString(const std::string& path, std::string_view section, std::string_view key, std::string_view value) {
  if (path.empty() || !IsWritableText(section) || !IsWritableText(key) || !IsWritableText(value)) return false;
  section = TrimSpaces(section);
  key = TrimSpaces(key);
  return WithDocument(path, true, [&](Document& doc) {
    const auto range = FindSection(doc, section);
    if (!range) {
      doc.lines.push_back("[" + std::string(section) + "]");
      doc.lines.push_back(std::string(key) + "=" + std::string(value));
      return true;
    }
    if (const auto line = FindKey(doc, *range, key)) {
      // Keep the spelling already in the file.
      const std::string existing(Classify(doc.lines[*line]).name);
      std::string updated = existing + "=" + std::string(value);
      if (doc.lines[*line] == updated) return false;
      doc.lines[*line] = std::move(updated);
      return true;
    }
    std::size_t at = range->second;
    while (at > range->first && Classify(doc.lines[at - 1]).kind == Kind::Blank) --at;
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(at), std::string(key) + "=" + std::string(value));
    return true;
  });
}

bool DeleteKey(const std::string& path, std::string_view section, std::string_view key) {
  if (path.empty()) return false;
  section = TrimSpaces(section);
  key = TrimSpaces(key);
  return WithDocument(path, true, [&](Document& doc) {
    const auto range = FindSection(doc, section);
    if (!range) return false;
    const auto line = FindKey(doc, *range, key);
    if (!line) return false;
    doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(*line));
    return true;
  });
}

bool DeleteSection(const std::string& path, std::string_view section) {
  if (path.empty()) return false;
  section = TrimSpaces(section);
  return WithDocument(path, true, [&](Document& doc) {
    std::size_t header = 0;
    const auto range = FindSection(doc, section, &header);
    if (!range) return false;
    std::vector<std::string> kept;
    // Comment lines inside the section stay where they were.
    for (std::size_t i = range->first; i < range->second; ++i)
      if (Classify(doc.lines[i]).kind == Kind::Comment) kept.push_back(doc.lines[i]);
    doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(header),
                    doc.lines.begin() + static_cast<std::ptrdiff_t>(range->second));
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(header), kept.begin(), kept.end());
    return true;
  });
}

bool EmptySection(const std::string& path, std::string_view section) {
  if (path.empty() || !IsWritableText(section)) return false;
  section = TrimSpaces(section);
  return WithDocument(path, true, [&](Document& doc) {
    const auto range = FindSection(doc, section);
    if (!range) {
      doc.lines.push_back("[" + std::string(section) + "]");
      return true;
    }
    std::vector<std::string> kept;
    for (std::size_t i = range->first; i < range->second; ++i) {
      const Kind k = Classify(doc.lines[i]).kind;
      if (k == Kind::Comment || k == Kind::Blank) kept.push_back(doc.lines[i]);
    }
    if (kept.size() == range->second - range->first) return false;
    doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(range->first),
                    doc.lines.begin() + static_cast<std::ptrdiff_t>(range->second));
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(range->first), kept.begin(), kept.end());
    return true;
  });
}

std::vector<Entry> ReadSection(const std::string& path, std::string_view section) {
  section = TrimSpaces(section);
  std::vector<Entry> out;
  WithDocument(path, false, [&](Document& doc) {
    const auto range = FindSection(doc, section);
    if (!range) return false;
    for (std::size_t i = range->first; i < range->second; ++i) {
      const Classified c = Classify(doc.lines[i]);
      if (c.kind == Kind::Key) out.push_back({std::string(c.name), Unquote(c.value), true});
      else if (c.kind == Kind::Other) out.push_back({std::string(c.name), std::string(), false});
    }
    return false;
  });
  return out;
}

std::vector<std::string> ReadSectionNames(const std::string& path) {
  std::vector<std::string> out;
  WithDocument(path, false, [&](Document& doc) {
    for (const auto& line : doc.lines) {
      const Classified c = Classify(line);
      if (c.kind == Kind::Section) out.emplace_back(c.name);
    }
    return false;
  });
  return out;
}

Batch::Batch(const std::string& path) {
  g_lock.lock();
  if (g_batch && g_batch->path != path) {
    // One batch at a time; a nested batch on another file just works unbatched.
    g_lock.unlock();
    return;
  }
  if (!g_batch) g_batch.emplace().path = path;
  ++g_batch->depth;
  active_ = true;
}

bool Batch::Commit() {
  if (!active_) return true;
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (!g_batch || !g_batch->dirty) return true;
  if (!WriteAtomically(g_batch->path, g_batch->doc)) return false;
  g_batch->dirty = false;
  return true;
}

Batch::~Batch() {
  if (!active_) return;
  if (g_batch->depth == 1) Commit();
  if (--g_batch->depth == 0) g_batch.reset();
  g_lock.unlock();
}

}  // namespace profile
