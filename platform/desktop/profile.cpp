#include "platform/desktop/profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "base/log.h"
#include "base/text.h"

namespace profile {
namespace {

// The file as sections, each with the lines up to the next header, and the
// key lookups indexed: a section of 100 000 keys read or written one key at
// a time inside a batch stays linear.
struct Section {
  bool hasHeader = false;  // false only for the lines before the first header
  std::string header;      // the header line as read
  std::string name;        // its name, blanks trimmed
  // The lines as read, kept as one text until something needs them one by
  // one (Split): a long section nobody asks for, a remembered playlist while
  // the window starts, costs one copy rather than a string per line. Only
  // one of body and lines holds anything.
  std::shared_ptr<const std::string> body;
  std::vector<std::string> lines;
  // Folded key -> first line with that key; built on the first lookup.
  std::unordered_map<std::string, std::size_t> keys;
  bool indexed = false;
};

struct Document {
  std::vector<Section> sections;  // never empty: [0] has no header
  bool bom = false;
  // The file is there but was not read (not a regular file, too big,
  // unreadable): it runs on defaults and is never written over.
  bool refused = false;
  // Folded name -> first section of that name; built on the first lookup.
  std::unordered_map<std::string, std::size_t> names;
  bool named = false;
  Document() : sections(1) {}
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

enum class Kind { Blank, Comment, Section, Key, Other };

struct Classified {
  Kind kind = Kind::Blank;
  std::string_view name;   // section name or key
  std::string_view value;  // raw value, blanks trimmed
};

Classified Classify(std::string_view line);

// Calls fn on each line of the text, without its line end (CRLF, LF or CR).
template <typename Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      fn(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) fn(text.substr(start));
}

// A header line: "[" is its first character after blanks.
bool IsHeaderLine(std::string_view line) {
  for (const char c : line) {
    if (!IsBlank(c)) return c == '[';
  }
  return false;
}

void Split(Section& section) {
  if (!section.body) return;
  const std::string& body = *section.body;
  section.lines.reserve(section.lines.size() + static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) + 1);
  ForEachLine(body, [&](std::string_view line) { section.lines.emplace_back(line); });
  section.body.reset();
}

// Only the headers are looked at: each section's lines stay one text until used.
Document Parse(std::string_view bytes) {
  Document doc;
  std::string_view rest(bytes);
  if (rest.size() >= 3 && rest.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    doc.bom = true;
    rest.remove_prefix(3);
  }
  std::size_t bodyStart = 0;
  const auto closeBody = [&](std::size_t end) {
    if (end > bodyStart) doc.sections.back().body = std::make_shared<const std::string>(rest.substr(bodyStart, end - bodyStart));
  };
  std::size_t pos = 0;
  while (pos < rest.size()) {
    std::size_t end = pos;
    while (end < rest.size() && rest[end] != '\r' && rest[end] != '\n') ++end;
    std::size_t next = end;
    if (next < rest.size()) next += rest[next] == '\r' && next + 1 < rest.size() && rest[next + 1] == '\n' ? 2 : 1;
    const std::string_view line = rest.substr(pos, end - pos);
    if (IsHeaderLine(line)) {
      closeBody(pos);
      Section& section = doc.sections.emplace_back();
      section.hasHeader = true;
      section.header = std::string(line);
      section.name = std::string(Classify(line).name);
      bodyStart = next;
    }
    pos = next;
  }
  closeBody(rest.size());
  return doc;
}

// Bigger than any settings file; a link to /dev/zero or a runaway file must
// not take the memory.
constexpr off_t kMaxFileBytes = off_t{64} << 20;

// Problems with a settings file are logged once per file and kind, not at
// every read or write. Its own lock: the writer thread notes outside g_lock.
std::mutex g_noted_lock;
std::set<std::string> g_noted;
void NoteOnce(const std::string& path, const std::string& what) {
  std::lock_guard<std::mutex> lock(g_noted_lock);
  if (g_noted.insert(what + "\n" + path).second) LogLine("Settings", path + ": " + what);
}

enum class ReadResult { Read, Missing, Refused };

ReadResult ReadWhole(const std::string& path, std::string* out) {
  out->clear();
  // Non-blocking, so a FIFO in the file's place cannot hold the open.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::Missing;
    NoteOnce(path, std::string("cannot be read (") + std::strerror(errno) + "), the defaults are used");
    return ReadResult::Refused;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    NoteOnce(path, "is not a regular file, the defaults are used");
    return ReadResult::Refused;
  }
  if (st.st_size > kMaxFileBytes) {
    close(fd);
    NoteOnce(path, "is larger than 64 MiB, the defaults are used");
    return ReadResult::Refused;
  }
  // Sized once: a settings file holding a long playlist is megabytes.
  out->reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      NoteOnce(path, std::string("cannot be read (") + std::strerror(errno) + "), the defaults are used");
      out->clear();
      return ReadResult::Refused;
    }
    if (n == 0) break;
    out->append(buf, static_cast<std::size_t>(n));
    // It grew while being read.
    if (out->size() > static_cast<std::size_t>(kMaxFileBytes)) {
      close(fd);
      NoteOnce(path, "is larger than 64 MiB, the defaults are used");
      out->clear();
      return ReadResult::Refused;
    }
  }
  close(fd);
  return ReadResult::Read;
}

Document Load(const std::string& path) {
  std::string bytes;
  const ReadResult r = ReadWhole(path, &bytes);
  if (r == ReadResult::Read) return Parse(bytes);
  Document doc;
  doc.refused = r == ReadResult::Refused;
  return doc;
}

// A body written as it was read: already LF lines, the last one ended.
bool BodyAsWritten(const std::string& body) {
  return !body.empty() && body.back() == '\n' && body.find('\r') == std::string::npos;
}

std::string Serialize(const Document& doc) {
  std::size_t size = doc.bom ? 3 : 0;
  for (const Section& section : doc.sections) {
    if (section.hasHeader) size += section.header.size() + 1;
    if (section.body) size += section.body->size() + 1;
    for (const auto& line : section.lines) size += line.size() + 1;
  }
  std::string bytes;
  bytes.reserve(size);
  if (doc.bom) bytes = "\xEF\xBB\xBF";
  for (const Section& section : doc.sections) {
    if (section.hasHeader) {
      bytes += section.header;
      bytes += '\n';
    }
    if (section.body && BodyAsWritten(*section.body)) {
      bytes += *section.body;
    } else if (section.body) {
      ForEachLine(*section.body, [&](std::string_view line) {
        bytes += line;
        bytes += '\n';
      });
    }
    for (const auto& line : section.lines) {
      bytes += line;
      bytes += '\n';
    }
  }
  return bytes;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = pwrite(fd, bytes.data() + off, bytes.size() - off, static_cast<off_t>(off));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

// The file a write replaces: the path itself, or the target of a link, so a
// settings file kept elsewhere through a link stays where it is. Empty when
// the write must not happen (said once).
std::string WriteTarget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return path;  // created new
  std::string target = path;
  if (S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) {
      // A dangling link: the file is made where it points, as an editor would.
      char link[PATH_MAX];
      const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
      if (n <= 0) return {};
      link[n] = '\0';
      target = link[0] == '/' ? std::string(link) : FolderOf(path) + "/" + link;
      return lstat(target.c_str(), &st) == 0 ? std::string() : target;
    }
    target = resolved;
    if (stat(target.c_str(), &st) != 0) return target;
  }
  if (!S_ISREG(st.st_mode)) {
    NoteOnce(path, "is not a regular file, settings changes are not saved");
    return {};
  }
  // Read-only by choice: the user's wish holds, for root too.
  if ((st.st_mode & 0222) == 0) {
    NoteOnce(path, "is read-only, settings changes are not saved");
    return {};
  }
  return target;
}

// When the folder takes no new file but the file itself is writable, it is
// rewritten in place: not atomic, but the settings are saved.
bool WriteInPlace(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && WriteAll(fd, bytes) &&
            ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  return ok;
}

// `failedFolder` gets the folder when the write was tried and failed (the
// folder takes no file, the disk is full), not when it was refused.
bool WriteBytesAtomically(const std::string& path, const std::string& bytes, std::string* failedFolder = nullptr) {
  const std::string target = WriteTarget(path);
  if (target.empty()) return false;
  const std::string dir = FolderOf(target);
  std::string tmpl = dir + "/.tallowbrine-ini-XXXXXX";
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) {
    const int error = errno;
    if (access(target.c_str(), F_OK) == 0 && WriteInPlace(target, bytes)) {
      NoteOnce(path, "is in a folder that cannot be written; it is rewritten in place");
      return true;
    }
    NoteOnce(path, std::string("cannot be written (") + std::strerror(error) + "), settings changes are not saved");
    if (failedFolder) *failedFolder = dir;
    return false;
  }
  struct stat st;
  fchmod(fd, stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600);
  bool ok = WriteAll(fd, bytes);
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmpl.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(tmpl.c_str());
    NoteOnce(path, "could not be saved, settings changes are not saved");
    if (failedFolder) *failedFolder = dir;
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

bool WriteAtomically(const std::string& path, const Document& doc) {
  if (doc.refused) return false;
  return WriteBytesAtomically(path, Serialize(doc));
}

// The file written behind: while a write is waiting or being written, `doc`
// is the truth and every read and write of the file uses it; once the writer
// has caught up the copy is dropped and the file is the truth again, as for
// any other file. Guarded by g_lock.
struct WriteBehindState {
  std::string path;
  Document doc;
  bool cached = false;
  std::uint64_t taken = 0;     // snapshots made (states handed to the writer)
  std::uint64_t written = 0;   // snapshots the writer has finished with
  bool writerStarted = false;
  bool failing = false;        // the last write failed
  bool held = false;           // HoldCopy: reads too are served from doc
};
std::atomic<void (*)(const std::string&)> g_failure_handler{nullptr};
// Never destroyed: the writer thread and exit handlers use it to the end.
WriteBehindState* g_behind = nullptr;
std::condition_variable_any& BehindChanged() {
  static auto* cv = new std::condition_variable_any;
  return *cv;
}

bool WritesBehind(const std::string& path) { return g_behind && g_behind->path == path; }

bool BatchOn(const std::string& path);

void DropCopyWhenIdle() {
  WriteBehindState& w = *g_behind;
  if (w.cached && !w.held && w.written == w.taken && !BatchOn(w.path)) {
    w.cached = false;
    w.doc = Document();
  }
}

void WriterLoop() {
  std::unique_lock<std::recursive_mutex> lock(g_lock);
  for (;;) {
    WriteBehindState& w = *g_behind;
    BehindChanged().wait(lock, [&w] { return w.written != w.taken; });
    // Only the newest state is written: older snapshots it replaced are done
    // too. It is serialised here, under the lock, rather than by the thread
    // that changed it: a setting key's speech does not wait for it.
    const std::uint64_t generation = w.taken;
    const bool refused = w.doc.refused;
    const std::string bytes = refused ? std::string() : Serialize(w.doc);
    const std::string path = w.path;
    lock.unlock();
    std::string failedFolder;
    const bool ok = !refused && WriteBytesAtomically(path, bytes, &failedFolder);
    lock.lock();
    w.written = generation;
    DropCopyWhenIdle();
    BehindChanged().notify_all();
    // Told at the first failure of a run of them, not at each.
    const bool told = !failedFolder.empty() && !w.failing;
    if (ok) w.failing = false;
    if (!failedFolder.empty()) w.failing = true;
    if (told) {
      if (auto* handler = g_failure_handler.load()) {
        lock.unlock();
        handler(failedFolder);
        lock.lock();
      }
    }
  }
}

// The state as it is now goes to the writer; the caller holds g_lock. The
// writer reads it as it stands when it gets the lock: a consistent state,
// never older than this one.
void TakeSnapshot() {
  WriteBehindState& w = *g_behind;
  if (w.doc.refused) return;
  ++w.taken;
  if (!w.writerStarted) {
    w.writerStarted = true;
    std::thread(&WriterLoop).detach();
  }
  BehindChanged().notify_all();
}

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

std::string_view UnquotedView(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return v.substr(1, v.size() - 2);
  return v;
}

std::string Unquote(std::string_view v) { return std::string(UnquotedView(v)); }

// The first section named `section`, its lines not split; null when absent.
Section* FindSectionWhole(Document& doc, std::string_view section, std::size_t* index = nullptr) {
  if (!doc.named) {
    doc.names.clear();
    for (std::size_t i = 1; i < doc.sections.size(); ++i) doc.names.emplace(AsciiLower(doc.sections[i].name), i);
    doc.named = true;
  }
  const auto it = doc.names.find(AsciiLower(section));
  if (it == doc.names.end()) return nullptr;
  if (index) *index = it->second;
  return &doc.sections[it->second];
}

// The same, its lines ready for use.
Section* FindSection(Document& doc, std::string_view section, std::size_t* index = nullptr) {
  Section* found = FindSectionWhole(doc, section, index);
  if (found) Split(*found);
  return found;
}

Section& AppendSection(Document& doc, std::string_view name) {
  Section& added = doc.sections.emplace_back();
  added.hasHeader = true;
  added.header = "[" + std::string(name) + "]";
  added.name = std::string(TrimBlanks(name));
  if (doc.named) doc.names.emplace(AsciiLower(added.name), doc.sections.size() - 1);
  return added;
}

std::optional<std::size_t> FindKey(Section& section, std::string_view key) {
  if (!section.indexed) {
    section.keys.clear();
    for (std::size_t i = 0; i < section.lines.size(); ++i) {
      const Classified c = Classify(section.lines[i]);
      if (c.kind == Kind::Key) section.keys.emplace(AsciiLower(c.name), i);
    }
    section.indexed = true;
  }
  const auto it = section.keys.find(AsciiLower(key));
  if (it == section.keys.end()) return std::nullopt;
  return it->second;
}

// Runs fn on the document of `path`: the batch's copy when this thread holds a
// batch on that file, else a fresh read. fn returns true when it changed the document.
template <typename Fn>
bool WithDocument(const std::string& path, bool forWrite, Fn&& fn) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  const bool batched = g_batch && g_batch->path == path;
  if (WritesBehind(path)) {
    WriteBehindState& w = *g_behind;
    if (!w.cached) {
      if (!forWrite && !batched && !w.held) {
        // Nothing waits to be written: the file is up to date.
        Document doc = Load(path);
        fn(doc);
        return true;
      }
      w.doc = Load(path);
      w.cached = true;
    }
    if (fn(w.doc)) {
      if (batched) g_batch->dirty = true;
      else TakeSnapshot();
    }
    return !forWrite || !w.doc.refused;
  }
  if (batched) {
    if (!g_batch->loaded) {
      std::string bytes;
      g_batch->doc = Load(path);
      g_batch->loaded = true;
    }
    if (fn(g_batch->doc)) g_batch->dirty = true;
    return true;
  }
  Document doc = Load(path);
  const bool changed = fn(doc);
  if (!forWrite || !changed) return true;
  return WriteAtomically(path, doc);
}

bool BatchOn(const std::string& path) { return g_batch && g_batch->path == path; }

}  // namespace

// One pass over the text: find_first_of with a set of three looks each
// character up in the set, a call per character.
bool IsWritableText(std::string_view text) {
  for (const char c : text)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

namespace {

// The readers and writers on one document: the file functions run them on
// the file's document, Memory on its own.
std::optional<std::string> FindValue(Document& doc, std::string_view section, std::string_view key) {
  Section* found = FindSection(doc, section);
  if (!found) return std::nullopt;
  const auto line = FindKey(*found, key);
  if (!line) return std::nullopt;
  return Unquote(Classify(found->lines[*line]).value);
}

std::string ValueOrDefault(std::optional<std::string> found, std::string_view def, std::size_t maxChars) {
  std::string value;
  if (found) {
    value = std::move(*found);
  } else {
    while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
    value = std::string(def);
  }
  if (maxChars == 0) return {};
  // A byte of UTF-8 never gives more than one UTF-16 unit, so only a value of
  // maxChars bytes or more can need the count (which decodes the value).
  if (value.size() > maxChars - 1 && Utf16Length(value) > maxChars - 1)
    value = WideToUtf8(TruncateUtf16(PathToWide(value), maxChars - 1));  // a name's bytes stay
  return value;
}

bool SetValue(Document& doc, std::string_view section, std::string_view key, std::string_view value) {
  Section* found = FindSection(doc, section);
  if (!found) {
    AppendSection(doc, section).lines.push_back(std::string(key) + "=" + std::string(value));
    return true;
  }
  if (const auto line = FindKey(*found, key)) {
    // Keep the spelling already in the file.
    const std::string existing(Classify(found->lines[*line]).name);
    std::string updated = existing + "=" + std::string(value);
    if (found->lines[*line] == updated) return false;
    found->lines[*line] = std::move(updated);
    return true;
  }
  // New keys go before the blank lines that end the section; only those
  // blanks move, so the key index stays right.
  std::size_t at = found->lines.size();
  while (at > 0 && Classify(found->lines[at - 1]).kind == Kind::Blank) --at;
  found->lines.insert(found->lines.begin() + static_cast<std::ptrdiff_t>(at), std::string(key) + "=" + std::string(value));
  const Classified added = Classify(found->lines[at]);
  if (added.kind == Kind::Key) {
    found->keys.emplace(AsciiLower(added.name), at);
  } else {
    // A key that reads back as something else (it starts with "[" or ";").
    found->indexed = false;
  }
  return true;
}

void VisitLine(std::string_view line, const std::function<void(const EntryView&)>& fn) {
  const Classified c = Classify(line);
  if (c.kind == Kind::Key) fn({c.name, UnquotedView(c.value), true});
  else if (c.kind == Kind::Other) fn({c.name, {}, false});
}

void VisitIn(Document& doc, std::string_view section, const std::function<void(const EntryView&)>& fn) {
  const Section* found = FindSection(doc, section);
  if (!found) return;
  for (const auto& line : found->lines) VisitLine(line, fn);
}

std::vector<Entry> SectionIn(Document& doc, std::string_view section) {
  std::vector<Entry> out;
  VisitIn(doc, section, [&](const EntryView& e) { out.push_back({std::string(e.key), std::string(e.value), e.hasValue}); });
  return out;
}

std::vector<std::string> NamesIn(const Document& doc) {
  std::vector<std::string> out;
  for (const Section& section : doc.sections)
    if (section.hasHeader) out.push_back(section.name);
  return out;
}

}  // namespace

std::string ReadString(const std::string& path, std::string_view section, std::string_view key, std::string_view def,
                       std::size_t maxChars) {
  section = TrimSpaces(section);
  key = TrimSpaces(key);
  std::optional<std::string> found;
  WithDocument(path, false, [&](Document& doc) {
    found = FindValue(doc, section, key);
    return false;
  });
  return ValueOrDefault(std::move(found), def, maxChars);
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
    Section* found = FindSection(doc, section);
    has = found && FindKey(*found, key).has_value();
    return false;
  });
  return has;
}

bool WriteString(const std::string& path, std::string_view section, std::string_view key, std::string_view value) {
  if (path.empty() || !IsWritableText(section) || !IsWritableText(key) || !IsWritableText(value)) return false;
  section = TrimSpaces(section);
  key = TrimSpaces(key);
  return WithDocument(path, true, [&](Document& doc) { return SetValue(doc, section, key, value); });
}

bool DeleteKey(const std::string& path, std::string_view section, std::string_view key) {
  if (path.empty()) return false;
  section = TrimSpaces(section);
  key = TrimSpaces(key);
  return WithDocument(path, true, [&](Document& doc) {
    Section* found = FindSection(doc, section);
    if (!found) return false;
    const auto line = FindKey(*found, key);
    if (!line) return false;
    found->lines.erase(found->lines.begin() + static_cast<std::ptrdiff_t>(*line));
    found->indexed = false;
    return true;
  });
}

bool DeleteSection(const std::string& path, std::string_view section) {
  if (path.empty()) return false;
  section = TrimSpaces(section);
  return WithDocument(path, true, [&](Document& doc) {
    std::size_t index = 0;
    Section* found = FindSection(doc, section, &index);
    if (!found) return false;
    // Comment lines inside the section stay where they were, which makes
    // them the end of the section before.
    Section& before = doc.sections[index - 1];
    Split(before);
    for (auto& line : found->lines)
      if (Classify(line).kind == Kind::Comment) before.lines.push_back(std::move(line));
    before.indexed = false;
    doc.sections.erase(doc.sections.begin() + static_cast<std::ptrdiff_t>(index));
    doc.named = false;
    return true;
  });
}

bool EmptySection(const std::string& path, std::string_view section) {
  if (path.empty() || !IsWritableText(section)) return false;
  section = TrimSpaces(section);
  return WithDocument(path, true, [&](Document& doc) {
    Section* found = FindSection(doc, section);
    if (!found) {
      AppendSection(doc, section);
      return true;
    }
    std::vector<std::string> kept;
    for (auto& line : found->lines) {
      const Kind k = Classify(line).kind;
      if (k == Kind::Comment || k == Kind::Blank) kept.push_back(std::move(line));
    }
    const bool changed = kept.size() != found->lines.size();
    found->lines = std::move(kept);
    found->keys.clear();
    found->indexed = true;  // no key left
    return changed;
  });
}

namespace {

// The pair as WriteSectionPairs writes it into `line` (its storage kept);
// false when the pair cannot be written.
bool PairLine(std::string_view key, std::string_view value, std::string& line) {
  key = TrimSpaces(key);
  if (key.empty() || !IsWritableText(key) || !IsWritableText(value)) return false;
  const bool quote = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                                        UnquotedView(value).size() != value.size());
  line.clear();
  line.append(key).push_back('=');
  if (quote) line.push_back('"');
  line.append(value);
  if (quote) line.push_back('"');
  return true;
}

// Where the keys of a section laid out as WriteSectionPairs lays it out
// start: comments and blanks, then one run of keys (and lines without "="),
// then only blank lines, with no blank line just before the run. npos for
// any other layout; a section without keys gives where new keys would go.
std::size_t KeyRunStart(const std::vector<std::string>& lines, std::size_t* count) {
  constexpr std::size_t npos = std::string::npos;
  std::size_t start = npos, end = npos, lastKept = npos;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Kind k = Classify(lines[i]).kind;
    if (k == Kind::Section) return npos;  // a key written earlier that reads as a header
    if (k == Kind::Key || k == Kind::Other) {
      if (start == npos) start = i;
      else if (end != i) return npos;  // a comment or blank inside the run
      end = i + 1;
    } else if (end != npos) {
      if (k != Kind::Blank) return npos;  // a comment after the run
    } else if (k != Kind::Blank) {
      lastKept = i;
    }
  }
  if (start == npos) {
    // No keys: they go before the blanks that end the section.
    *count = 0;
    return lastKept == npos ? 0 : lastKept + 1;
  }
  if (start > 0 && Classify(lines[start - 1]).kind == Kind::Blank) return npos;
  *count = end - start;
  return start;
}

}  // namespace

bool WriteSectionPairs(const std::string& path, std::string_view section,
                       const std::function<void(const AddPair& add)>& produce) {
  if (path.empty() || !IsWritableText(section)) return false;
  section = TrimSpaces(section);
  return WithDocument(path, true, [&](Document& doc) {
    Section* found = FindSection(doc, section);
    if (!found) found = &AppendSection(doc, section);
    std::vector<std::string>& old = found->lines;
    std::size_t runLength = 0;
    const std::size_t run = KeyRunStart(old, &runLength);
    if (run != std::string::npos) {
      // Already laid out as this writes it (every save after the first):
      // the pairs are written over the lines in place, each line keeping
      // its storage, so a long section is not built again line by line.
      bool changed = false;
      std::size_t written = 0;
      std::string line;
      std::vector<std::string> more;
      produce([&](std::string_view key, std::string_view value) {
        if (!PairLine(key, value, line)) return;
        if (written < runLength) {
          std::string& existing = old[run + written];
          if (existing != line) {
            existing.assign(line);
            changed = true;
          }
        } else {
          more.push_back(line);
        }
        ++written;
      });
      const auto end = old.begin() + static_cast<std::ptrdiff_t>(run + runLength);
      if (written < runLength) {
        old.erase(old.begin() + static_cast<std::ptrdiff_t>(run + written), end);
        changed = true;
      } else if (!more.empty()) {
        old.insert(end, std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        changed = true;
      }
      if (!changed) return false;
      found->keys.clear();
      found->indexed = false;
      return true;
    }
    std::vector<std::string> lines;
    lines.reserve(old.size());
    for (const auto& line : old) {
      const Kind k = Classify(line).kind;
      if (k == Kind::Comment || k == Kind::Blank) lines.push_back(line);
    }
    // New keys go before the blank lines that end the section, as WriteString puts them.
    std::size_t at = lines.size();
    while (at > 0 && Classify(lines[at - 1]).kind == Kind::Blank) --at;
    std::vector<std::string> tail(std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(at)),
                                  std::make_move_iterator(lines.end()));
    lines.resize(at);
    std::string line;
    produce([&](std::string_view key, std::string_view value) {
      if (PairLine(key, value, line)) lines.push_back(line);
    });
    for (auto& line : tail) lines.push_back(std::move(line));
    if (lines == old) return false;
    old = std::move(lines);
    found->keys.clear();
    found->indexed = false;
    return true;
  });
}

void VisitSection(const std::string& path, std::string_view section, const std::function<void(const EntryView&)>& fn) {
  section = TrimSpaces(section);
  WithDocument(path, false, [&](Document& doc) {
    VisitIn(doc, section, fn);
    return false;
  });
}

std::shared_ptr<const std::string> SectionText(const std::string& path, std::string_view section) {
  section = TrimSpaces(section);
  std::shared_ptr<const std::string> text;
  WithDocument(path, false, [&](Document& doc) {
    const Section* found = FindSectionWhole(doc, section);
    if (!found) return false;
    if (found->body) {
      text = found->body;
      return false;
    }
    std::string joined;
    for (const auto& line : found->lines) {
      joined += line;
      joined += '\n';
    }
    text = std::make_shared<const std::string>(std::move(joined));
    return false;
  });
  return text;
}

void VisitSectionText(std::string_view text, const std::function<void(const EntryView&)>& fn) {
  ForEachLine(text, [&](std::string_view line) { VisitLine(line, fn); });
}

std::vector<Entry> ReadSection(const std::string& path, std::string_view section) {
  section = TrimSpaces(section);
  std::vector<Entry> out;
  WithDocument(path, false, [&](Document& doc) {
    out = SectionIn(doc, section);
    return false;
  });
  return out;
}

std::vector<std::string> ReadSectionNames(const std::string& path) {
  std::vector<std::string> out;
  WithDocument(path, false, [&](Document& doc) {
    out = NamesIn(doc);
    return false;
  });
  return out;
}

struct Memory::Impl {
  Document doc;
};

Memory::Memory(std::string_view bytes) : impl_(std::make_unique<Impl>()) { impl_->doc = Parse(bytes); }
Memory::~Memory() = default;

std::string Memory::ReadString(std::string_view section, std::string_view key, std::string_view def,
                               std::size_t maxChars) {
  return ValueOrDefault(FindValue(impl_->doc, TrimSpaces(section), TrimSpaces(key)), def, maxChars);
}

std::vector<Entry> Memory::ReadSection(std::string_view section) { return SectionIn(impl_->doc, TrimSpaces(section)); }

std::vector<std::string> Memory::ReadSectionNames() const { return NamesIn(impl_->doc); }

bool Memory::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (!IsWritableText(section) || !IsWritableText(key) || !IsWritableText(value)) return false;
  SetValue(impl_->doc, TrimSpaces(section), TrimSpaces(key), value);
  return true;
}

std::string Memory::Bytes() const { return Serialize(impl_->doc); }

void RemoveStaleTemporaries(const std::string& path) {
  if (path.empty()) return;
  std::vector<std::string> folders{FolderOf(path)};
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) && FolderOf(resolved) != folders.front()) folders.push_back(FolderOf(resolved));
  static constexpr std::string_view kPrefix = ".tallowbrine-ini-";
  const time_t now = time(nullptr);
  for (const std::string& folder : folders) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) continue;
    while (const dirent* e = readdir(dir)) {
      const std::string_view name = e->d_name;
      // mkstemp's six characters, nothing else.
      if (name.size() != kPrefix.size() + 6 || name.substr(0, kPrefix.size()) != kPrefix) continue;
      struct stat st;
      if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISREG(st.st_mode) || st.st_uid != getuid() || now - st.st_mtime < 60) continue;
      unlinkat(dirfd(dir), e->d_name, 0);
    }
    closedir(dir);
  }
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
  if (WritesBehind(g_batch->path)) {
    g_batch->dirty = false;
    TakeSnapshot();
    return !g_behind->doc.refused;
  }
  if (!WriteAtomically(g_batch->path, g_batch->doc)) return false;
  g_batch->dirty = false;
  return true;
}

Batch::~Batch() {
  if (!active_) return;
  if (g_batch->depth == 1) Commit();
  if (--g_batch->depth == 0) {
    const bool behind = WritesBehind(g_batch->path);
    g_batch.reset();
    // A batch that only read leaves nothing to write: the file is the truth again.
    if (behind) DropCopyWhenIdle();
  }
  g_lock.unlock();
}

void WriteBehind(const std::string& path) {
  std::unique_lock<std::recursive_mutex> lock(g_lock);
  if (!g_behind) {
    g_behind = new WriteBehindState;
    // Every way out through exit() waits for the writer too.
    std::atexit(&FlushWrites);
  }
  if (g_behind->path == path) return;
  // Another file: what waits for the first is written before it is let go.
  BehindChanged().wait(lock, [] { return g_behind->written == g_behind->taken; });
  g_behind->path = path;
  g_behind->cached = false;
  g_behind->doc = Document();
}

void SetWriteFailureHandler(void (*handler)(const std::string& folder)) { g_failure_handler = handler; }

void HoldCopy() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (g_behind) g_behind->held = true;
}

void LetCopyGo() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (!g_behind || !g_behind->held) return;
  g_behind->held = false;
  DropCopyWhenIdle();
}

void FlushWrites() {
  std::unique_lock<std::recursive_mutex> lock(g_lock);
  if (!g_behind) return;
  BehindChanged().wait(lock, [] { return g_behind->written == g_behind->taken; });
}

}  // namespace profile
