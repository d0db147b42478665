/*
 * Reads tag texts from the buffers the audio layer holds for a channel: key=value lists, header
 * lists, in-stream metadata, raw ID3v2 blocks and ID3v1 records. FetchTagSources gathers every
 * kind into a TagSources of pointers and views. GetTag then tries the key=value lists in a fixed
 * order, then the mapped ID3v2 frame, then the ICY metadata and headers, and last the HTTP
 * headers. ID3v2 reading runs ParseId3v2Layout, loops NextId3v2Frame, and hands the frame to a
 * decoder that turns Latin-1, UTF-16 or UTF-8 into UTF-8. The channel overloads fetch the sources
 * again at each call.
 */
#include "player/tags.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "base/legacy_text.h"
#include "base/text.h"
#include "platform/audiolib/bass.h"

namespace {

// Going through unsigned char keeps bytes above 0x7F from sign-extending when shifted.
unsigned char Byte(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// Four bytes of seven bits each, with the top bit of each dropped: 00 00 02 01 gives 2<<7 | 1 =
// 257. The caller must have bytes i to i+3 in range.
std::uint64_t Syncsafe(std::string_view s, std::size_t i) {
  return (static_cast<std::uint64_t>(Byte(s, i) & 0x7F) << 21) | (static_cast<std::uint64_t>(Byte(s, i + 1) & 0x7F) << 14) |
         (static_cast<std::uint64_t>(Byte(s, i + 2) & 0x7F) << 7) | (Byte(s, i + 3) & 0x7F);
}

// Big-endian 32 bits: 00 00 01 00 gives 256.
std::uint64_t Plain32(std::string_view s, std::size_t i) {
  return (static_cast<std::uint64_t>(Byte(s, i)) << 24) | (static_cast<std::uint64_t>(Byte(s, i + 1)) << 16) |
         (static_cast<std::uint64_t>(Byte(s, i + 2)) << 8) | Byte(s, i + 3);
}

// Bytes up to the first zero byte (trailing zeros go with it).
std::string_view UpToZero(std::string_view s) {
  const auto z = s.find('\0');
  return z == std::string_view::npos ? s : s.substr(0, z);
}

bool NameIs(const char* name, const char* want) { return EqualsNoCase(std::string_view(name), std::string_view(want)); }

}  // namespace

// --- key=value and header lists ---------------------------------------------

std::string FindKeyValueTag(const char* list, const char* name) {
  if (!list || !name) return {};
  const std::size_t n = std::strlen(name);
  // Each entry starts after the previous one's zero byte; the empty string that ends the list
  // stops the loop.
  for (const char* p = list; *p; p += std::strlen(p) + 1) {
    const std::string_view entry(p);
    // entry.size() > n makes entry[n] readable. An entry "TITLE=" returns empty, the same as no
    // entry at all.
    if (entry.size() > n && entry[n] == '=' && StartsWithNoCase(entry, std::string_view(name, n)))
      return std::string(entry.substr(n + 1));
  }
  return {};
}

std::string GetHeaderField(const char* headers, const char* name, bool* found) {
  if (found) *found = false;
  if (!headers || !name) return {};
  const std::string_view want(name);
  // A string may hold several lines, so each is split on LF and its lines are tested in order. The
  // first match across all strings wins.
  for (const char* p = headers; *p; p += std::strlen(p) + 1) {
    std::string_view rest(p);
    while (!rest.empty()) {
      const auto lf = rest.find('\n');
      std::string_view line = rest.substr(0, lf);
      rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
      // The colon must follow the name directly: "icy-name:" matches, while "icy-name :" and
      // "icy-name2:" do not.
      if (line.size() <= want.size() || line[want.size()] != ':' || !StartsWithNoCase(line, want)) continue;
      std::string_view value = line.substr(want.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      const auto cr = value.find('\r');
      // The value stops at a CR, so CRLF lines give no trailing CR; trailing spaces stay.
      if (cr != std::string_view::npos) value = value.substr(0, cr);
      if (found) *found = true;
      return std::string(value);
    }
  }
  return {};
}

std::string GetHeaderField(const char* headers, const char* name) { return GetHeaderField(headers, name, nullptr); }

// --- in-stream metadata and stream titles -------------------------------------

std::string GetStreamMetaField(std::string_view meta, std::string_view name) {
  // The single-quoted form is tried first. In StreamTitle='A - B';StreamUrl=''; the value runs to
  // the first "';" after the opening quote, giving A - B.
  const std::string quoted = std::string(name) + "='";
  auto at = meta.find(quoted);
  if (at != std::string_view::npos) {
    const std::size_t start = at + quoted.size();
    const auto end = meta.find("';", start);
    if (end != std::string_view::npos) return std::string(meta.substr(start, end - start));
    // With no "';" after the start, a meta text ending in a quote gives everything up to that last
    // quote: StreamTitle='A' gives A.
    if (meta.size() > start && meta.back() == '\'') return std::string(meta.substr(start, meta.size() - 1 - start));
  }
  // The double-quoted form is tried when the single-quoted one is absent or unterminated. Its
  // value runs to the next double quote, with no escapes.
  const std::string dquoted = std::string(name) + "=\"";
  at = meta.find(dquoted);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + dquoted.size();
  const auto end = meta.find('"', start);
  if (end == std::string_view::npos) return {};
  return std::string(meta.substr(start, end - start));
}

void ParseStreamTitleAttributes(std::string_view streamTitle, std::string* artist, std::string* title) {
  static constexpr std::string_view kText = " - text=\"";
  static constexpr std::string_view kTitle = "title=\"";
  static constexpr std::string_view kArtist = "artist=\"";
  // For Artist - text="Song", the artist is everything before the marker and the title is the
  // quoted text. The title= and artist= forms are then not tried.
  auto at = streamTitle.find(kText);
  if (at != std::string_view::npos) {
    *artist = std::string(streamTitle.substr(0, at));
    const std::size_t start = at + kText.size();
    const auto end = streamTitle.find('"', start);
    if (end != std::string_view::npos) *title = std::string(streamTitle.substr(start, end - start));
    return;
  }
  // Otherwise title=" and artist=" are looked up separately. Without title=" nothing is read, even
  // when artist=" is present.
  at = streamTitle.find(kTitle);
  if (at == std::string_view::npos) return;
  std::size_t start = at + kTitle.size();
  auto end = streamTitle.find('"', start);
  if (end != std::string_view::npos) *title = std::string(streamTitle.substr(start, end - start));
  at = streamTitle.find(kArtist);
  if (at == std::string_view::npos) return;
  start = at + kArtist.size();
  end = streamTitle.find('"', start);
  if (end != std::string_view::npos) *artist = std::string(streamTitle.substr(start, end - start));
}

void SplitStreamTitle(std::string_view streamTitle, std::string* artist, std::string* title) {
  artist->clear();
  title->clear();
  ParseStreamTitleAttributes(streamTitle, artist, title);
  // Any result from the attribute forms wins. Otherwise the text splits at the first " - ", so A -
  // B - C gives artist A and title B - C, and a text with no dash is all title.
  if (!artist->empty() || !title->empty()) return;
  const auto dash = streamTitle.find(" - ");
  if (dash != std::string_view::npos) {
    *artist = std::string(streamTitle.substr(0, dash));
    *title = std::string(streamTitle.substr(dash + 3));
  } else {
    *title = std::string(streamTitle);
  }
}

// --- ID3v2 ----------------------------------------------------------------------

bool ParseId3v2Layout(std::string_view block, Id3v2Layout* layout) {
  // At least the 10-byte header is needed. Byte 3 is the major version, and bytes 6 to 9 are the
  // syncsafe size of what follows the header.
  if (block.size() < 10 || block.substr(0, 3) != "ID3") return false;
  layout->major = Byte(block, 3);
  // A size that claims more than is held ends where the bytes end.
  layout->tag_end = static_cast<std::size_t>(std::min<std::uint64_t>(10 + Syncsafe(block, 6), block.size()));
  std::uint64_t begin = 10;
  // Flag 0x40 of byte 5 marks an extended header. From version 4 its size is syncsafe and counts
  // itself (10 + size). Before that it is plain and leaves out its own four size bytes (14 +
  // size).
  if (Byte(block, 5) & 0x40) {
    // Too few bytes to read the extended size, so frames begin at tag_end and none are read.
    if (layout->tag_end < 14) {
      begin = layout->tag_end;
    } else if (layout->major >= 4) {
      begin = 10 + Syncsafe(block, 10);
    } else {
      begin = 14 + Plain32(block, 10);
    }
  }
  // Clamped so frame reading never starts past the tag's end, however large the extended size
  // reads.
  layout->frames_begin = static_cast<std::size_t>(std::min<std::uint64_t>(begin, layout->tag_end));
  return true;
}

bool NextId3v2Frame(std::string_view block, std::size_t end, int major, std::size_t* offset, Id3v2Frame* frame) {
  end = std::min(end, block.size());
  const std::size_t at = *offset;
  // A frame header takes ten bytes (id, size, flags); fewer remaining ends the walk.
  if (at > end || end - at < 10) return false;
  // A zero byte where an id would start is padding, which ends the frames.
  if (block[at] == '\0') return false;
  const std::uint64_t size = major >= 4 ? Syncsafe(block, at + 4) : Plain32(block, at + 4);
  // Comparing against end - at - 10 cannot overflow. A frame whose body would pass end stops the
  // walk rather than being cut short.
  if (size == 0 || size > end - at - 10) return false;
  frame->id = block.substr(at, 4);
  frame->body = block.substr(at + 10, static_cast<std::size_t>(size));
  *offset = at + 10 + static_cast<std::size_t>(size);
  return true;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Each byte is its own code point from 0 to 255, so 0xE9 becomes the two UTF-8 bytes C3 A9.
  for (char c : bytes) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  // An odd trailing byte is dropped.
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    auto unit = [&](std::size_t k) -> char32_t {
      const unsigned a = Byte(bytes, 2 * k), b = Byte(bytes, 2 * k + 1);
      return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    const char32_t u = unit(i);
    if (u == 0) break;
    // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // A lone or unpaired surrogate unit becomes U+FFFD.
    AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
  }
  return out;
}

std::string DecodeId3TextFrame(std::string_view body) {
  // The encoding byte and at least one byte of text are needed.
  if (body.size() < 2) return {};
  const unsigned encoding = Byte(body, 0);
  const std::string_view text = body.substr(1);
  // Byte 0 selects the encoding: 0 is Latin-1, 1 is UTF-16 with a byte-order mark, 2 is big-endian
  // UTF-16 without one, and 3 is UTF-8. Other values give empty.
  switch (encoding) {
    case 0:
      return Latin1ToUtf8(UpToZero(text));
    case 1:
      if (text.size() < 2) return {};
      // The first two bytes are taken as the byte-order mark and skipped. Only FE FF means
      // big-endian; anything else is read as little-endian.
      return Utf16BytesToUtf8(text.substr(2), Byte(text, 0) == 0xFE && Byte(text, 1) == 0xFF);
    case 2:
      return Utf16BytesToUtf8(text, true);
    case 3:
      // UTF-8 text is copied as is, up to the first zero byte.
      return std::string(UpToZero(text));
    default:
      return {};
  }
}

std::string DecodeId3TextFrame(const unsigned char* body, std::size_t length) {
  if (!body) return {};
  return DecodeId3TextFrame(std::string_view(reinterpret_cast<const char*>(body), length));
}

std::string DecodeId3CommentFrame(std::string_view body) {
  // A comment body is an encoding byte, a three-byte language, a terminated description, then the
  // text, so the terminator search starts at offset 4.
  if (body.size() < 4) return {};
  const unsigned encoding = Byte(body, 0);
  std::size_t text = std::string_view::npos;
  if (encoding == 0 || encoding == 3) {
    const auto z = body.find('\0', 4);
    if (z != std::string_view::npos) text = z + 1;
  } else if (encoding == 1 || encoding == 2) {
    // For UTF-16, the terminator is a zero pair at an even step from offset 4, so a character's
    // zero high byte is not taken for it.
    for (std::size_t i = 4; i + 1 < body.size(); i += 2) {
      if (body[i] == '\0' && body[i + 1] == '\0') {
        text = i + 2;
        break;
      }
    }
  }
  if (text == std::string_view::npos) return {};
  // The text after the description is rebuilt as a text-frame body with the same encoding byte.
  // For encoding 1, that text must start with its own byte-order mark.
  std::string frame(1, static_cast<char>(encoding));
  frame.append(body.substr(text));
  return DecodeId3TextFrame(frame);
}

std::string ReadId3v2TextFrame(std::string_view block, const char* frameId) {
  Id3v2Layout layout;
  // Frame ids are exactly four bytes, so any other length returns empty without parsing.
  if (!frameId || std::strlen(frameId) != 4 || !ParseId3v2Layout(block, &layout)) return {};
  std::size_t offset = layout.frames_begin;
  Id3v2Frame frame;
  while (NextId3v2Frame(block, layout.tag_end, layout.major, &offset, &frame)) {
    // Only the first frame with the id is decoded, even when its text turns out empty.
    if (frame.id != frameId) continue;
    if (frame.id == "COMM") return DecodeId3CommentFrame(frame.body);
    return DecodeId3TextFrame(frame.body);
  }
  return {};
}

// --- ID3v1 ----------------------------------------------------------------------

bool IsId3v1Record(std::string_view record) { return record.size() == 128 && record.substr(0, 3) == "TAG"; }

std::string Id3v1Field(std::string_view record, std::size_t offset, std::size_t width) {
  // An offset of 128 or more gives empty. The width is cut to the record, so offset 125 with width
  // 30 reads 3 bytes.
  if (!IsId3v1Record(record) || offset >= 128) return {};
  std::string_view field = UpToZero(record.substr(offset, std::min<std::size_t>(width, 128 - offset)));
  while (!field.empty() && (field.back() == ' ' || field.back() == '\0')) field.remove_suffix(1);
  return std::string(field);
}

int Id3v1Track(std::string_view record) {
  if (!IsId3v1Record(record)) return 0;
  // The track sits in byte 126 behind a zero at byte 125. A zero track there reads as no track.
  return (Byte(record, 125) == 0 && Byte(record, 126) != 0) ? Byte(record, 126) : 0;
}

// Offset 97 is where the comment starts. With a track present, it stops at 28 bytes so the zero
// and track bytes are not read as text.
std::string Id3v1Comment(std::string_view record) { return Id3v1Field(record, 97, Id3v1Track(record) ? 28 : 30); }

// The byte ranges over 0 to 255, but only indexes below 80 have a name in the table below.
int Id3v1Genre(std::string_view record) { return IsId3v1Record(record) ? Byte(record, 127) : -1; }

namespace {
const char* const kGenres[80] = {
    "Blues",        "Classic Rock", "Country",      "Dance",        "Disco",         "Funk",
    "Grunge",       "Hip-Hop",      "Jazz",         "Metal",        "New Age",       "Oldies",
    "Other",        "Pop",          "R&B",          "Rap",          "Reggae",        "Rock",
    "Techno",       "Industrial",   "Alternative",  "Ska",          "Death Metal",   "Pranks",
    "Soundtrack",   "Euro-Techno",  "Ambient",      "Trip-Hop",     "Vocal",         "Jazz+Funk",
    "Fusion",       "Trance",       "Classical",    "Instrumental", "Acid",          "House",
    "Game",         "Sound Clip",   "Gospel",       "Noise",        "AlternRock",    "Bass",
    "Soul",         "Punk",         "Space",        "Meditative",   "Instrumental Pop", "Instrumental Rock",
    "Ethnic",       "Gothic",       "Darkwave",     "Techno-Industrial", "Electronic", "Pop-Folk",
    "Eurodance",    "Dream",        "Southern Rock", "Comedy",      "Cult",          "Gangsta",
    "Top 40",       "Christian Rap", "Pop/Funk",    "Jungle",       "Native American", "Cabaret",
    "New Wave",     "Psychadelic",  "Rave",         "Showtunes",    "Trailer",       "Lo-Fi",
    "Tribal",       "Acid Punk",    "Acid Jazz",    "Polka",        "Retro",         "Musical",
    "Rock & Roll",  "Hard Rock",
};
}  // namespace

const char* Id3v1GenreName(int index) { return index >= 0 && index < 80 ? kGenres[index] : nullptr; }
const char* Id3v1ShortGenreName(int index) { return index >= 0 && index < 20 ? kGenres[index] : nullptr; }

// --- lookups ----------------------------------------------------------------------

namespace {

const char* Id3FrameFor(const char* name) {
  static const struct {
    const char* name;
    const char* frame;
  } kMap[] = {{"TITLE", "TIT2"}, {"ARTIST", "TPE1"},      {"ALBUM", "TALB"}, {"YEAR", "TYER"}, {"DATE", "TDRC"},
              {"TRACK", "TRCK"}, {"TRACKNUMBER", "TRCK"}, {"GENRE", "TCON"}, {"COMMENT", "COMM"}};
  // Names compare without ASCII case, so title and Title both map to TIT2, and TRACK and
  // TRACKNUMBER share TRCK.
  for (const auto& m : kMap)
    if (NameIs(name, m.name)) return m.frame;
  return nullptr;
}

}  // namespace

std::string GetTag(const TagSources& tags, const char* name) {
  if (!name) return {};
  // The first non-empty value wins in this order, so an ogg entry hides an ape or mp4 one of the
  // same name. Empty values count as absent.
  for (const char* list : {tags.ogg, tags.ape, tags.mp4, tags.wma, tags.riff_info, tags.mf}) {
    std::string v = FindKeyValueTag(list, name);
    if (!v.empty()) return v;
  }
  // Only names in the map reach ID3v2, and only their mapped frame is read.
  if (const char* frame = Id3FrameFor(name)) {
    std::string v = ReadId3v2TextFrame(tags.id3v2, frame);
    if (!v.empty()) return v;
  }
  const bool title = NameIs(name, "TITLE");
  const bool artist = NameIs(name, "ARTIST");
  const bool genre = NameIs(name, "GENRE");
  // For ICY streams, TITLE and ARTIST come from StreamTitle split into artist and title. TITLE
  // then falls back to the icy-name header, while ARTIST has no fallback.
  if (tags.icy) {
    if (title || artist) {
      if (tags.meta) {
        const std::string st = GetStreamMetaField(tags.meta, "StreamTitle");
        if (!st.empty()) {
          std::string a, t;
          SplitStreamTitle(st, &a, &t);
          if (title && !t.empty()) return t;
          if (artist && !a.empty()) return a;
        }
      }
      if (title) {
        std::string v = GetHeaderField(tags.icy, "icy-name");
        if (!v.empty()) return v;
      }
    } else if (genre) {
      std::string v = GetHeaderField(tags.icy, "icy-genre");
      if (!v.empty()) return v;
    }
  }
  // The HTTP headers come last and serve only TITLE and GENRE; every other name ends empty.
  if (title) return GetHeaderField(tags.http, "icy-name");
  if (genre) return GetHeaderField(tags.http, "icy-genre");
  return {};
}

std::string GetStationName(const TagSources& tags) {
  std::string v = GetHeaderField(tags.icy, "icy-name");
  // ICY headers are read first, then HTTP headers.
  if (v.empty()) v = GetHeaderField(tags.http, "icy-name");
  return v;
}

int GetIcyBitrate(const TagSources& tags) {
  std::string v = GetHeaderField(tags.icy, "icy-br");
  if (v.empty()) v = GetHeaderField(tags.http, "icy-br");
  // strtol-style: blanks, a sign, then digits; capped instead of overflowing.
  std::size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == '\n' || v[i] == '\r' || v[i] == '\f' || v[i] == '\v'))
    ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  long long n = 0;
  // Each step caps at 2^31, so 99999999999 stops at 2147483648. The clamp below then gives
  // 2147483647, or -2147483648 with a minus sign. Text without digits gives 0.
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = std::min<long long>(n * 10 + (v[i] - '0'), 1LL << 31);
  if (negative) n = -n;
  return static_cast<int>(std::clamp<long long>(n, -2147483647LL - 1, 2147483647LL));
}

std::string GetStreamTitle(const TagSources& tags) {
  if (!tags.meta) return {};
  // Older servers send Latin-1 titles.
  const std::string raw = Utf8OrCp1252(GetStreamMetaField(tags.meta, "StreamTitle"));
  if (raw.empty()) return {};
  std::string artist, title;
  SplitStreamTitle(raw, &artist, &title);
  // Artist and title are joined with " - ", and a title alone is returned as is. When only an
  // artist was found, the raw field is returned.
  if (!artist.empty() && !title.empty()) return artist + " - " + title;
  if (!title.empty()) return title;
  return raw;
}

// --- fetching from the audio layer -------------------------------------------------

namespace {

// The bytes the layer holds for an ID3v2 block: a tag at the head of a file is
// cut where the file ends, a rendered one holds what its header says.
std::size_t Id3v2HeldLength(std::uint32_t channel, const char* block) {
  // Only the 10-byte header is read from the block; the held length is worked out from it.
  const std::string_view head(block, 10);
  if (head.substr(0, 3) != "ID3") return 0;
  std::uint64_t declared = 10 + Syncsafe(head, 6);
  // The declared length is the header plus its syncsafe size, plus 10 when flag 0x10 marks a
  // footer.
  if (Byte(head, 5) & 0x10) declared += 10;  // footer
  BASS_CHANNELINFO info{};
  // When the channel's file is a regular file that begins with ID3, the block is the file's head
  // and is cut to the file size. Otherwise the declared length is used as is.
  if (BASS_ChannelGetInfo(channel, &info) && info.filename) {
    struct stat st;
    if (::stat(info.filename, &st) == 0 && S_ISREG(st.st_mode)) {
      FILE* f = std::fopen(info.filename, "rb");
      char magic[3] = {};
      const bool at_head = f && std::fread(magic, 1, 3, f) == 3 && std::memcmp(magic, "ID3", 3) == 0;
      if (f) std::fclose(f);
      if (at_head) declared = std::min<std::uint64_t>(declared, static_cast<std::uint64_t>(st.st_size));
    }
  }
  return static_cast<std::size_t>(declared);
}

}  // namespace

TagSources FetchTagSources(std::uint32_t channel) {
  TagSources t;
  if (channel == 0) return t;
  t.ogg = BASS_ChannelGetTags(channel, BASS_TAG_OGG);
  t.ape = BASS_ChannelGetTags(channel, BASS_TAG_APE);
  t.mp4 = BASS_ChannelGetTags(channel, BASS_TAG_MP4);
  t.wma = BASS_ChannelGetTags(channel, BASS_TAG_WMA);
  t.riff_info = BASS_ChannelGetTags(channel, BASS_TAG_RIFF_INFO);
  t.mf = BASS_ChannelGetTags(channel, BASS_TAG_MF);
  // ID3v2 gets a length worked out from its header, while ID3v1 is always taken as 128 bytes.
  if (const char* id3v2 = BASS_ChannelGetTags(channel, BASS_TAG_ID3V2)) t.id3v2 = {id3v2, Id3v2HeldLength(channel, id3v2)};
  if (const char* id3v1 = BASS_ChannelGetTags(channel, BASS_TAG_ID3)) t.id3v1 = {id3v1, 128};
  t.icy = BASS_ChannelGetTags(channel, BASS_TAG_ICY);
  t.http = BASS_ChannelGetTags(channel, BASS_TAG_HTTP);
  t.meta = BASS_ChannelGetTags(channel, BASS_TAG_META);
  return t;
}

// Each call fetches every source from the layer again, so several lookups can share one
// FetchTagSources instead.
std::string GetTag(std::uint32_t channel, const char* name) { return GetTag(FetchTagSources(channel), name); }
std::string GetStationName(std::uint32_t channel) { return GetStationName(FetchTagSources(channel)); }
int GetIcyBitrate(std::uint32_t channel) { return GetIcyBitrate(FetchTagSources(channel)); }
std::string GetStreamTitle(std::uint32_t channel) { return GetStreamTitle(FetchTagSources(channel)); }
