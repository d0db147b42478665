/*
 * Parses a whole JSON text with simdjson's DOM parser and hands out Value and iterator objects
 * that carry simdjson's element and iterator handles as raw bytes. Parse, for UTF-8 or wide text,
 * fills a Document::Impl with a padded copy of the text. Impl::Run then checks the size, allocates
 * parser buffers when needed and parses, and root() wraps the result. Detail is the one place that
 * copies handles into and out of the opaque bytes. Each thread keeps one small parser between
 * documents, taken when an Impl is made and handed back when it is destroyed.
 */
#include "base/json.h"

#include <simdjson.h>

#include <cstring>
#include <type_traits>

namespace json {

namespace dom = simdjson::dom;

// The views hold simdjson's own handles (a document pointer and a tape
// index each) in their opaque bytes.
struct Detail {
  // The memcpy round trips below need each handle to fit the 16 opaque bytes at 8-byte alignment
  // and to be trivially copyable; compilation fails otherwise.
  static_assert(sizeof(dom::element) <= sizeof(Value::element_) && std::is_trivially_copyable_v<dom::element>);
  static_assert(alignof(dom::element) <= 8 && alignof(dom::array::iterator) <= 8 && alignof(dom::object::iterator) <= 8);

  static dom::element Element(const Value& v) {
    dom::element e;
    std::memcpy(&e, v.element_, sizeof e);
    return e;
  }

  // The kind is set once here, so the accessors test kind_ without touching simdjson; the three
  // number types all become Number and are told apart only by Int64.
  static Value Wrap(dom::element e) {
    Value v;
    std::memcpy(v.element_, &e, sizeof e);
    switch (e.type()) {
      case dom::element_type::NULL_VALUE: v.kind_ = Kind::Null; break;
      case dom::element_type::BOOL: v.kind_ = Kind::Bool; break;
      case dom::element_type::INT64:
      case dom::element_type::UINT64:
      case dom::element_type::DOUBLE: v.kind_ = Kind::Number; break;
      case dom::element_type::STRING: v.kind_ = Kind::String; break;
      case dom::element_type::ARRAY: v.kind_ = Kind::Array; break;
      case dom::element_type::OBJECT: v.kind_ = Kind::Object; break;
    }
    return v;
  }

  // Marks the result valid; a default ItemIterator or MemberIterator stays invalid, which is what
  // begin and end return for a value of the wrong kind.
  template <typename It, typename Out>
  static Out Iterator(It it) {
    static_assert(sizeof(It) <= sizeof(Out::at_) && std::is_trivially_copyable_v<It>);
    Out out;
    std::memcpy(out.at_, &it, sizeof it);
    out.valid_ = true;
    return out;
  }

  template <typename It, typename Out>
  static It At(const Out& out) {
    It it{};
    std::memcpy(static_cast<void*>(&it), out.at_, sizeof it);
    return it;
  }
};

namespace {

using ArrayIt = dom::array::iterator;
using ObjectIt = dom::object::iterator;

constexpr unsigned char kBom[] = {0xEF, 0xBB, 0xBF};

// UTF-8 bytes of one wide character, as base/text writes them: a surrogate
// or a value beyond Unicode becomes U+FFFD.
inline char32_t Scalar(wchar_t c) {
  const auto cp = static_cast<char32_t>(c);
  return (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF ? char32_t{0xFFFD} : cp;
}

// These counts must match PutUtf8 byte for byte, since Parse sizes the buffer with them: U+00E9
// takes 2, U+20AC takes 3 and U+1F600 takes 4.
inline std::size_t Utf8Size(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

inline char* PutUtf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// A parser keeps the buffers of its last document. One spare a thread is
// kept for the next document, so many small ones (yt-dlp's lines) do not
// each allocate and fault in fresh pages; only a small one is kept.
constexpr std::size_t kSpareCapacity = 256u << 10;
// Only ~Impl fills it and only TakeParser empties it, so a thread holds at most one spare parser.
thread_local std::unique_ptr<dom::parser> t_spare;

// Hands over the spare when there is one, else a new parser with no buffers, so a second document
// alive on the same thread gets its own parser.
std::unique_ptr<dom::parser> TakeParser() {
  if (t_spare) return std::move(t_spare);
  return std::make_unique<dom::parser>();
}

}  // namespace

struct Document::Impl {
  std::unique_ptr<dom::parser> parser = TakeParser();
  // The text with the zeroed tail the parser reads past its end.
  std::unique_ptr<char[]> text;
  // Read only when ok is true.
  dom::element root;
  bool ok = false;
  std::string error;

  ~Impl() {
    // Gives the parser back only when the slot is empty and its buffers are at most 256 KiB, so
    // one huge document does not hold its memory for the thread's life.
    if (!t_spare && parser->capacity() <= kSpareCapacity) t_spare = std::move(parser);
  }

  // The size is checked against the caller's limit here: the parser's own
  // capacity stays its default, as it rounds sizes up.
  void Run(std::size_t size, const Limits& limits) {
    // Checked before the text is touched: Parse allocates text only within max_bytes, so for a
    // larger document text is null.
    if (size > limits.max_bytes) {
      error = "the document is larger than " + std::to_string(limits.max_bytes) + " bytes";
      return;
    }
    // An empty text gets simdjson's own EMPTY message; its buffer still has the padding.
    if (size == 0) {
      error = simdjson::error_message(simdjson::EMPTY);
      return;
    }
    // Zeroes the padding after the copy, since the parser may read past the end.
    std::memset(text.get() + size, 0, simdjson::SIMDJSON_PADDING);
    // Reallocates when the document outgrows the buffers or the depth limit differs from the last
    // one; otherwise a reused spare keeps its buffers.
    if (size > parser->capacity() || parser->max_depth() != limits.max_depth) {
      if (const auto code = parser->allocate(size, limits.max_depth); code != simdjson::SUCCESS) {
        error = simdjson::error_message(code);
        return;
      }
    }
    // Passing false means the already-padded buffer is not copied again.
    const auto parsed = parser->parse(text.get(), size, false);
    if (parsed.error() != simdjson::SUCCESS) {
      error = simdjson::error_message(parsed.error());
      return;
    }
    root = parsed.value_unsafe();
    ok = true;
  }
};

Document::Document() = default;
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

bool Document::ok() const { return impl_ && impl_->ok; }

// The static empty string lets a moved-from Document, whose impl_ is null, still return a
// reference.
const std::string& Document::error() const {
  static const std::string kNone;
  return impl_ ? impl_->error : kNone;
}

Value Document::root() const { return ok() ? Detail::Wrap(impl_->root) : Value(); }

Document Parse(std::string_view utf8, const Limits& limits) {
  // The mark is skipped before the size check, so it does not count against max_bytes.
  if (utf8.size() >= 3 && std::memcmp(utf8.data(), kBom, 3) == 0) utf8.remove_prefix(3);
  Document doc;
  doc.impl_ = std::make_unique<Document::Impl>();
  // Within the limit the text is copied; otherwise Run reports the size error itself.
  if (utf8.size() <= limits.max_bytes) {
    doc.impl_->text.reset(new char[utf8.size() + simdjson::SIMDJSON_PADDING]);
    std::memcpy(doc.impl_->text.get(), utf8.data(), utf8.size());
  }
  doc.impl_->Run(utf8.size(), limits);
  return doc;
}

Document Parse(std::wstring_view text, const Limits& limits) {
  // U+FEFF as the first wide character is dropped, like the UTF-8 mark.
  if (!text.empty() && text.front() == L'\uFEFF') text.remove_prefix(1);
  Document doc;
  doc.impl_ = std::make_unique<Document::Impl>();
  // The size first: a text too large is refused before a byte is copied.
  std::size_t size = 0;
  // Stops as soon as the count passes the limit, so a very long text is not walked to its end.
  for (const wchar_t c : text) {
    size += Utf8Size(Scalar(c));
    if (size > limits.max_bytes) break;
  }
  if (size <= limits.max_bytes) {
    doc.impl_->text.reset(new char[size + simdjson::SIMDJSON_PADDING]);
    char* out = doc.impl_->text.get();
    // Writes exactly size bytes, because Utf8Size and PutUtf8 agree for each character Scalar
    // gives.
    for (const wchar_t c : text) out = PutUtf8(out, Scalar(c));
  }
  doc.impl_->Run(size, limits);
  return doc;
}

std::string_view Value::String() const {
  if (kind_ != Kind::String) return {};
  return Detail::Element(*this).get_string().value_unsafe();
}

double Value::Number() const {
  if (kind_ != Kind::Number) return 0;
  // simdjson reads every number kind as a double.
  return Detail::Element(*this).get_double().value_unsafe();
}

std::optional<std::int64_t> Value::Int64() const {
  // Only INT64 elements qualify: 3.0, or an integer stored as UINT64 above the int64 range, gives
  // nullopt.
  if (kind_ != Kind::Number) return std::nullopt;
  const dom::element e = Detail::Element(*this);
  if (e.type() != dom::element_type::INT64) return std::nullopt;
  return e.get_int64().value_unsafe();
}

// False for any other kind, so a missing flag reads as false.
bool Value::Bool() const { return kind_ == Kind::Bool && Detail::Element(*this).get_bool().value_unsafe(); }

Value Value::operator[](std::string_view key) const {
  if (kind_ != Kind::Object) return {};
  Value found;
  const dom::object object = Detail::Element(*this).get_object().value_unsafe();
  // Every member is visited and found is overwritten on each match, so the last repeated key wins
  // and a missing key leaves it Absent; lookup is linear in the member count.
  for (const dom::key_value_pair member : object)
    if (member.key == key) found = Detail::Wrap(member.value);
  return found;
}

ItemIterator ItemRange::begin() const {
  // Begin and end both give an invalid iterator for a non-array, and two invalid iterators compare
  // equal, so a loop runs zero times.
  if (of_.kind_ != Kind::Array) return {};
  return Detail::Iterator<ArrayIt, ItemIterator>(Detail::Element(of_).get_array().value_unsafe().begin());
}

ItemIterator ItemRange::end() const {
  if (of_.kind_ != Kind::Array) return {};
  return Detail::Iterator<ArrayIt, ItemIterator>(Detail::Element(of_).get_array().value_unsafe().end());
}

MemberIterator MemberRange::begin() const {
  if (of_.kind_ != Kind::Object) return {};
  return Detail::Iterator<ObjectIt, MemberIterator>(Detail::Element(of_).get_object().value_unsafe().begin());
}

MemberIterator MemberRange::end() const {
  if (of_.kind_ != Kind::Object) return {};
  return Detail::Iterator<ObjectIt, MemberIterator>(Detail::Element(of_).get_object().value_unsafe().end());
}

Value ItemIterator::operator*() const { return Detail::Wrap(*Detail::At<ArrayIt>(*this)); }

ItemIterator& ItemIterator::operator++() {
  // An invalid iterator stays as it is, so no handle is read from its zero bytes.
  if (valid_) *this = Detail::Iterator<ArrayIt, ItemIterator>(++Detail::At<ArrayIt>(*this));
  return *this;
}

bool ItemIterator::operator==(const ItemIterator& other) const {
  // An invalid iterator equals only another invalid one; valid ones compare their simdjson
  // positions.
  if (!valid_ || !other.valid_) return valid_ == other.valid_;
  return Detail::At<ArrayIt>(*this) == Detail::At<ArrayIt>(other);
}

Member MemberIterator::operator*() const {
  const ObjectIt it = Detail::At<ObjectIt>(*this);
  // The key is a view into the parser's buffers and lives as long as the Document.
  return Member{it.key(), Detail::Wrap(it.value())};
}

MemberIterator& MemberIterator::operator++() {
  if (valid_) *this = Detail::Iterator<ObjectIt, MemberIterator>(++Detail::At<ObjectIt>(*this));
  return *this;
}

bool MemberIterator::operator==(const MemberIterator& other) const {
  if (!valid_ || !other.valid_) return valid_ == other.valid_;
  return Detail::At<ObjectIt>(*this) == Detail::At<ObjectIt>(other);
}

}  // namespace json
