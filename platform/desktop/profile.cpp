/*
 * Every public read and write of a settings file goes through WithDocument, under one recursive
 * lock. WithDocument picks which document to work on: the write-behind copy when WritesBehind
 * names the path, this thread's open batch copy when the batch is on that path, and otherwise a
 * fresh Load. A change is handled by the same choice: it marks the batch dirty, takes a snapshot
 * for the writer, or replaces the file at once. A Batch takes the lock in its constructor and
 * releases it only in its destructor, so other threads wait for the whole batch. Section and key
 * names are trimmed of spaces before any lookup.
 */
#include "platform/desktop/profile.h"

#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/desktop/profile_document.h"
#include "platform/desktop/profile_file.h"
#include "platform/desktop/profile_writer.h"

namespace profile {
namespace {

// Windows serialises these calls inside the system; we do it here, and a
// batch keeps the lock for its whole lifetime.
std::recursive_mutex g_lock;

// depth counts the nested Batch objects on the same path. loaded defers the Load until the first
// call touches the file. dirty records that some fn changed the document since the last commit.
struct BatchState {
  std::string path;
  Document doc;
  bool loaded = false;
  bool dirty = false;
  int depth = 0;
};
std::optional<BatchState> g_batch;  // guarded by g_lock

// Runs fn on the document of `path`: the batch's copy when this thread holds a
// batch on that file, else a fresh read. fn returns true when it changed the document.
template <typename Fn>
bool WithDocument(const std::string& path, bool forWrite, Fn&& fn) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  const bool batched = g_batch && g_batch->path == path;
  if (WritesBehind(path)) {
    // With no copy pending, the file is current: it is loaded and handed to fn, fn's result is
    // ignored, and the call reports true.
    Document* copy = BehindCopy(forWrite || batched);
    if (!copy) {
      // Nothing waits to be written: the file is up to date.
      Document doc = Load(path);
      fn(doc);
      return true;
    }
    // Inside a batch, a change only marks it dirty, so one snapshot is taken when the batch
    // commits rather than one per write.
    if (fn(*copy)) {
      if (batched) g_batch->dirty = true;
      else TakeSnapshot();
    }
    // Reads always report true; a write reports false only when the copy is marked refused.
    return !forWrite || !copy->refused;
  }
  if (batched) {
    // The load is lazy, so a batch whose calls never reach this file reads nothing.
    if (!g_batch->loaded) {
      g_batch->doc = Load(path);
      g_batch->loaded = true;
    }
    if (fn(g_batch->doc)) g_batch->dirty = true;
    return true;
  }
  Document doc = Load(path);
  const bool changed = fn(doc);
  // A read, or a write that changed nothing (SetValue sees the same line), never replaces the
  // file.
  if (!forWrite || !changed) return true;
  return WriteDocument(path, doc);
}

}  // namespace

std::recursive_mutex& CallLock() { return g_lock; }

bool BatchOn(const std::string& path) { return g_batch && g_batch->path == path; }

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
  // The sentinel as default lets an absent key be told from a present value; an empty value falls
  // back to def as well.
  static const char kMissing[] = "\x01missing";
  const std::string v = ReadString(path, section, key, kMissing);
  if (v == kMissing || v.empty()) return def;
  std::size_t i = 0;
  bool negative = false;
  if (v[i] == '+' || v[i] == '-') {
    negative = v[i] == '-';
    ++i;
  }
  // Digits gather in unsigned 32 bits, so overflow wraps. "-5" gives acc 5, then 0u-5, which casts
  // back to -5. "4294967297" gives 1, "12abc" gives 12, and "abc" gives 0.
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
  // Text is checked before trimming. CR, LF or NUL anywhere fails the write, so no value can start
  // a line of its own.
  if (path.empty() || !IsWritableText(section) || !IsWritableText(key) || !IsWritableText(value)) return false;
  section = TrimSpaces(section);
  key = TrimSpaces(key);
  return WithDocument(path, true, [&](Document& doc) { return SetValue(doc, section, key, value); });
}

bool DeleteKey(const std::string& path, std::string_view section, std::string_view key) {
  if (path.empty()) return false;
  section = TrimSpaces(section);
  key = TrimSpaces(key);
  return WithDocument(path, true, [&](Document& doc) { return RemoveKey(doc, section, key); });
}

bool DeleteSection(const std::string& path, std::string_view section) {
  if (path.empty()) return false;
  section = TrimSpaces(section);
  return WithDocument(path, true, [&](Document& doc) { return RemoveSection(doc, section); });
}

bool EmptySection(const std::string& path, std::string_view section) {
  if (path.empty() || !IsWritableText(section)) return false;
  section = TrimSpaces(section);
  return WithDocument(path, true, [&](Document& doc) { return ClearSection(doc, section); });
}

bool WriteSectionPairs(const std::string& path, std::string_view section,
                       const std::function<void(const AddPair& add)>& produce) {
  if (path.empty() || !IsWritableText(section)) return false;
  section = TrimSpaces(section);
  return WithDocument(path, true, [&](Document& doc) { return ReplaceSectionPairs(doc, section, produce); });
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
    text = SectionTextIn(doc, section);
    return false;
  });
  return text;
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

// The lock taken here stays held until the destructor. With a batch already open on another path,
// this one unlocks and stays inactive, so its calls run unbatched. A nested batch on the same path
// adds one to depth and one lock level.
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
  // Nothing dirty means nothing to write. A failed WriteDocument leaves dirty set, so a later
  // Commit tries again.
  if (!g_batch || !g_batch->dirty) return true;
  if (WritesBehind(g_batch->path)) {
    g_batch->dirty = false;
    return TakeSnapshot();
  }
  if (!WriteDocument(g_batch->path, g_batch->doc)) return false;
  g_batch->dirty = false;
  return true;
}

Batch::~Batch() {
  if (!active_) return;
  // Only the outermost batch commits, and its result is dropped here. At depth zero the state
  // goes, so later calls read the file.
  if (g_batch->depth == 1) Commit();
  if (--g_batch->depth == 0) {
    const bool behind = WritesBehind(g_batch->path);
    g_batch.reset();
    // A batch that only read leaves nothing to write: the file is the truth again.
    if (behind) DropCopyWhenIdle();
  }
  // This matches the lock taken in the constructor; each active Batch releases exactly one level.
  g_lock.unlock();
}

}  // namespace profile
