// Private-profile (INI) files with the semantics the settings code relies on:
// section and key names matched without regard to ASCII case, the first match
// wins, blanks around names and values trimmed, one pair of matching quotes
// around a value stripped on read, a line starting with ";" is a comment.
// Files are UTF-8 (a BOM is skipped on read), written with LF line ends
// (CRLF and CR accepted on read). Every write replaces the file atomically
// under a process-wide lock (the target of a link, in the target's folder;
// in place when only the file is writable). Only regular files of at most
// 64 MiB are read; any other file, and a read-only one, is never written
// over, and each such problem is logged once. CR, LF and NUL are refused in section names,
// keys and values, so no write can add a line of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace profile {

// The value of [section] key, cut to maxChars - 1 UTF-16 units as a Windows
// buffer of maxChars would; `def` (trailing spaces trimmed) when absent.
std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view def, std::size_t maxChars = 65536);
// The leading signed decimal of the value, wrapping modulo 2^32; a value that
// does not start with a number gives 0, an absent key `def`.
int ReadInt(const std::string& path, std::string_view section, std::string_view key, int def);
// True when the key is present in the section (the first section of that name).
bool HasKey(const std::string& path, std::string_view section, std::string_view key);

// Writes the value, keeping the spelling of an existing key and its place;
// new keys are appended to their section, new sections to the file.
bool WriteString(const std::string& path, std::string_view section, std::string_view key, std::string_view value);
bool DeleteKey(const std::string& path, std::string_view section, std::string_view key);
// Removes the section with its header.
bool DeleteSection(const std::string& path, std::string_view section);
// Removes every key of the section and keeps its header (creates it when missing).
bool EmptySection(const std::string& path, std::string_view section);
// Replaces every key of the section (created when missing; its comments and
// blank lines kept) by the pairs `produce` hands to `add`, in that order, in
// one pass: a section of 100 000 keys costs what one write of the file does.
// Pairs with text that cannot be written are left out; a value the read would
// change (blanks at its ends, a pair of quotes around it) is written quoted,
// so every value reads back as given.
using AddPair = std::function<void(std::string_view key, std::string_view value)>;
bool WriteSectionPairs(const std::string& path, std::string_view section,
                       const std::function<void(const AddPair& add)>& produce);
// The key=value pairs of the first section of that name, in file order
// (duplicates kept); lines without "=" come back with an empty value and
// hasValue false.
struct Entry {
  std::string key;
  std::string value;
  bool hasValue = true;
};
std::vector<Entry> ReadSection(const std::string& path, std::string_view section);
// The same pairs handed to fn one at a time without copying them (the views
// live only during the call): a section of 100 000 keys is read in one pass.
struct EntryView {
  std::string_view key;
  std::string_view value;  // quotes already stripped
  bool hasValue = true;
};
void VisitSection(const std::string& path, std::string_view section, const std::function<void(const EntryView&)>& fn);
std::vector<std::string> ReadSectionNames(const std::string& path);
// The lines of the first section of that name as one text (shared, not
// copied), null when there is none; VisitSectionText walks it as
// VisitSection walks the section. A long section is read this way off the
// thread that owns the settings, without holding their lock meanwhile.
std::shared_ptr<const std::string> SectionText(const std::string& path, std::string_view section);
void VisitSectionText(std::string_view text, const std::function<void(const EntryView&)>& fn);

// A settings file's bytes, read as the functions above read the file (they
// share the reading), for work without a file: fuzzers and tests. Writes
// change this copy only; Bytes gives what the file would then hold.
class Memory {
 public:
  explicit Memory(std::string_view bytes);
  ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def,
                         std::size_t maxChars = 65536);
  std::vector<Entry> ReadSection(std::string_view section);
  std::vector<std::string> ReadSectionNames() const;
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  std::string Bytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Removes temporaries of ours that an interrupted save left beside the file
// (or beside the target of its link): our own regular files, untouched for a
// minute, so a save in progress elsewhere keeps its own.
void RemoveStaleTemporaries(const std::string& path);

// From now on writes to `path` (single ones, and batches when they close)
// change a copy in memory and return at once; one writer thread then
// replaces the file (temporary file, sync, rename) with the newest state,
// which it serialises itself. Reads of `path` see every write
// made before them: from the copy while the writer is behind, from the file
// once it has caught up. One file at a time; naming another first waits for
// the writer.
void WriteBehind(const std::string& path);
// Until LetCopyGo, reads of the write-behind file are served from one copy
// in memory too, taken from the file at the first of them: the start reads
// its settings, hotkeys, effects and remembered state from one read.
void HoldCopy();
void LetCopyGo();
// Waits until every write made so far is in the file (exit; tests). It also
// runs at exit().
void FlushWrites();
// Called on the writer thread when its write of the file fails (the folder
// takes no file, the disk is full; not a file left alone on purpose), with the
// folder it was written in: at the first failure, and again only after a
// write succeeded. The file keeps what it held.
void SetWriteFailureHandler(void (*handler)(const std::string& folder));

// True when text can be written (no CR, LF or NUL).
bool IsWritableText(std::string_view text);

// While a batch is open on this thread, reads and writes of its file work on
// one copy in memory and the file is replaced once, when the batch closes.
// Other threads wait for the batch to finish.
class Batch {
 public:
  explicit Batch(const std::string& path);
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  // Writes now; false when the file could not be replaced.
  bool Commit();

 private:
  bool active_ = false;
};

}  // namespace profile
