// The program's one JSON reader. A document is parsed whole and checked
// whole (syntax, escapes, UTF-8, depth, size); one that fails is an error
// and yields nothing, so no reader ever works on a guess. The values are
// small views into the parsed document and live as long as it does.
//
// Objects are read as JSON defines them: a member is found only among the
// object's own members (never inside a nested value), blanks and key order
// do not matter, and of repeated keys the later one wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace json {

// Documents beyond these are refused before or while they are parsed, so
// hostile input ends in bounded time and memory.
struct Limits {
  std::size_t max_bytes = 8u << 20;   // UTF-8 bytes of the document
  std::size_t max_depth = 128;        // nested arrays and objects
};

enum class Kind : std::uint8_t { Absent, Null, Bool, Number, String, Array, Object };

class Value;
class ItemIterator;
class MemberIterator;
class ItemRange;
class MemberRange;

// One member of an object: its decoded key and its value.
struct Member;

// A value of a parsed document, or Absent (a missing member, the root of a
// failed document). Every accessor answers for every kind: the wrong kind
// reads as empty, zero or absent, never as an error.
class Value {
 public:
  Value() = default;

  Kind kind() const { return kind_; }
  bool Exists() const { return kind_ != Kind::Absent; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsString() const { return kind_ == Kind::String; }
  bool IsNumber() const { return kind_ == Kind::Number; }
  bool IsArray() const { return kind_ == Kind::Array; }
  bool IsObject() const { return kind_ == Kind::Object; }

  // The decoded text of a string (UTF-8); empty for every other kind.
  std::string_view String() const;
  // A number as a double; 0 for every other kind.
  double Number() const;
  // A number written as an integer that fits in 64 signed bits.
  std::optional<std::int64_t> Int64() const;
  bool Bool() const;

  // The member of an object with this key (the later of repeated ones);
  // Absent for a missing key or a value that is no object.
  Value operator[](std::string_view key) const;

  // The elements of an array, or the members of an object, in document
  // order; empty for every other kind.
  ItemRange items() const;
  MemberRange members() const;

 private:
  friend class Document;
  friend class ItemIterator;
  friend class MemberIterator;
  friend class ItemRange;
  friend class MemberRange;
  friend struct Detail;
  // The parser's own element, kept opaque so this header names no library.
  alignas(8) unsigned char element_[16] = {};
  Kind kind_ = Kind::Absent;
};

struct Member {
  std::string_view key;
  Value value;
};

class ItemIterator {
 public:
  Value operator*() const;
  ItemIterator& operator++();
  bool operator==(const ItemIterator& other) const;
  bool operator!=(const ItemIterator& other) const { return !(*this == other); }

 private:
  friend class Value;
  friend struct Detail;
  alignas(8) unsigned char at_[16] = {};
  bool valid_ = false;
};

class MemberIterator {
 public:
  Member operator*() const;
  MemberIterator& operator++();
  bool operator==(const MemberIterator& other) const;
  bool operator!=(const MemberIterator& other) const { return !(*this == other); }

 private:
  friend class Value;
  friend struct Detail;
  alignas(8) unsigned char at_[16] = {};
  bool valid_ = false;
};

// The ranges hold their value, so `for (auto v : doc.root()["list"].items())`
// is safe.
class ItemRange {
 public:
  explicit ItemRange(const Value& of) : of_(of) {}
  ItemIterator begin() const;
  ItemIterator end() const;

 private:
  Value of_;
};

class MemberRange {
 public:
  explicit MemberRange(const Value& of) : of_(of) {}
  MemberIterator begin() const;
  MemberIterator end() const;

 private:
  Value of_;
};

inline ItemRange Value::items() const { return ItemRange(*this); }
inline MemberRange Value::members() const { return MemberRange(*this); }

// A parsed document. Movable; its values must not outlive it.
class Document {
 public:
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  bool ok() const;
  // Why the text was refused (English, for the log); empty when ok.
  const std::string& error() const;
  // The top value; Absent when the document failed.
  Value root() const;

 private:
  friend Document Parse(std::string_view, const Limits&);
  friend Document Parse(std::wstring_view, const Limits&);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A UTF-8 document (a leading byte-order mark is skipped).
Document Parse(std::string_view utf8, const Limits& limits = {});
// A document already decoded to wide text (the online fetchers' answers):
// encoded back to UTF-8 for the parser.
Document Parse(std::wstring_view text, const Limits& limits = {});

}  // namespace json
