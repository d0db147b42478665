/*
 * Parses chapter lists from two tag formats (Vorbis-style CHAPTERnnn key=value comments and ID3v2
 * CHAP frames) into start times and titles, and keeps the process's single list in file-level
 * state. ReloadChapters clears the list and refills it from a channel, trying Vorbis comments
 * first and reading the ID3v2 block only when those gave nothing. SetChapters installs a list from
 * outside and arms a one-shot skip, so the next reload keeps that list when it is for the same
 * playlist entry. The step functions work out a next or previous move from the list and position
 * alone, and NextChapter/PreviousChapter seek through the transport and speak the result.
 */
#include "player/chapters.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>

#include <fmt/xchar.h>

#include "base/text.h"
#include "core/player_state.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "platform/audiolib/bass.h"
#include "player/tags.h"
#include "player/transport.h"

namespace {

// Vorbis chapters arrive in chapter-number order and ID3v2 chapters sorted by start. The list
// stays empty when neither source yields any.
std::vector<Chapter> g_chapters;
// Set by SetChapters for a non-empty list. The next ReloadChapters clears it, whichever entry that
// reload is for.
bool g_skip_once = false;
// An empty value keeps the set list for whichever entry reloads next.
std::wstring g_skip_item;  // the entry the list was set for

// Chapter numbers beyond this are taken as this one rather than overflowing.
constexpr long kMaxChapterNumber = 99999999;

// The same six characters isspace accepts in the C locale, tested directly, so the result does not
// depend on the current locale.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Advances *i past blanks and stops at the end of the text.
void SkipBlanks(std::string_view s, std::size_t* i) {
  while (*i < s.size() && IsBlank(s[*i])) ++*i;
}

// scanf's %d: blanks, an optional sign, digits.
bool ScanInt(std::string_view s, std::size_t* i, double* out) {
  SkipBlanks(s, i);
  std::size_t k = *i;
  bool negative = false;
  // "+5" and "-5" are both accepted. A sign with no digit after it fails below.
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) negative = s[k++] == '-';
  const std::size_t digits = k;
  // Each step clamps at INT_MAX, so "99999999999" yields 2147483647 (or -2147483647 with a minus)
  // instead of overflowing.
  long long n = 0;
  while (k < s.size() && s[k] >= '0' && s[k] <= '9') n = std::min<long long>(n * 10 + (s[k++] - '0'), INT_MAX);
  // On failure *i has moved only past the blanks; the sign is not consumed.
  if (k == digits) return false;
  *out = static_cast<double>(negative ? -n : n);
  *i = k;
  return true;
}

// scanf's %lf, without the locale: blanks, an optional sign, a decimal number.
bool ScanDouble(std::string_view s, std::size_t* i, double* out) {
  SkipBlanks(s, i);
  std::size_t k = *i;
  // from_chars does not take a leading '+', so it is skipped by hand. "+-5" is rejected because
  // from_chars would otherwise read the '-'.
  if (k < s.size() && s[k] == '+') {
    ++k;
    if (k < s.size() && s[k] == '-') return false;
  }
  double v = 0;
  // general accepts both fixed and exponent forms ("1.5e2" gives 150) and ignores the locale's
  // decimal separator.
  const auto r = std::from_chars(s.data() + k, s.data() + s.size(), v, std::chars_format::general);
  // from_chars can return "inf" and "nan", so non-finite results are refused along with
  // out-of-range and non-numeric text.
  if (r.ec != std::errc() || !std::isfinite(v)) return false;
  *out = v;
  *i = static_cast<std::size_t>(r.ptr - s.data());
  return true;
}

// Does not skip blanks: "1 :30" fails at the colon, while "1: 30" passes because ScanInt skips the
// blank after it.
bool ScanColon(std::string_view s, std::size_t* i) {
  if (*i < s.size() && s[*i] == ':') {
    ++*i;
    return true;
  }
  return false;
}

}  // namespace

// Tries h:m:s, then m:s, then plain seconds, each from the start. The first pattern whose prefix
// fits wins, and trailing text is ignored. Fields are not range-checked, so "1:90" gives 150.
double ParseChapterTime(std::string_view text) {
  double h = 0, m = 0, sec = 0;
  std::size_t i = 0;
  // "00:05:30.500": h=0, m=5, sec=30.5, giving 330.5. "1:30.5" fails here at the '.', which is not
  // a colon, and falls to the next pattern.
  if (ScanInt(text, &i, &h) && ScanColon(text, &i) && ScanInt(text, &i, &m) && ScanColon(text, &i) &&
      ScanDouble(text, &i, &sec))
    return h * 3600 + m * 60 + sec;
  i = 0;
  // "1:30" gives m=1, sec=30, so 90. "90.5" fails here at the '.' and is read by the last pattern.
  if (ScanInt(text, &i, &m) && ScanColon(text, &i) && ScanDouble(text, &i, &sec)) return m * 60 + sec;
  i = 0;
  if (ScanDouble(text, &i, &sec)) return sec;
  return 0;
}

// Walks the NUL-separated strings until an empty one. A null list gives no chapters.
std::vector<Chapter> ParseVorbisChapters(const char* list) {
  std::vector<Chapter> out;
  if (!list) return out;
  struct Entry {
    double start = 0;
    std::string name;
  };
  // Keyed by chapter number, so a time and a NAME for the same number combine in either order and
  // the output follows number order. Leading zeros collapse ("CHAPTER01" and "CHAPTER001" are both
  // key 1), and a later duplicate overwrites an earlier one.
  std::map<long, Entry> entries;
  for (const char* p = list; *p; p += std::strlen(p) + 1) {
    const std::string_view s(p);
    if (!StartsWithNoCase(s, "CHAPTER")) continue;
    // Seven is the length of "CHAPTER". Digits are read from there, clamped at kMaxChapterNumber.
    std::size_t i = 7;
    long n = 0;
    const std::size_t digits = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') n = std::min<long>(n * 10 + (s[i++] - '0'), kMaxChapterNumber);
    // Skips keys with no digits or with number 0.
    if (i == digits || n == 0) continue;
    const std::string_view rest = s.substr(i);
    if (StartsWithNoCase(rest, "NAME=")) {
      entries[n].name = std::string(rest.substr(5));
    } else if (!rest.empty() && rest[0] == '=') {
      entries[n].start = ParseChapterTime(rest.substr(1));
    }
  }
  for (const auto& [n, e] : entries) {
    // Keeps an entry only when it has a start above 0 or is chapter 1. Chapter 3 with only a NAME
    // is dropped, while chapter 1 at 0 s is kept.
    if (!(e.start > 0) && n != 1) continue;
    Chapter c;
    c.start_seconds = e.start;
    // The fallback uses the chapter's own number, untranslated: CHAPTER004 becomes "Chapter 4"
    // even when 2 and 3 are missing.
    c.title = e.name.empty() ? fmt::format(L"Chapter {}", n) : Utf8ToWide(e.name);
    out.push_back(std::move(c));
  }
  return out;
}

namespace {

// Big-endian read of four bytes. The caller must ensure s[i + 3] exists.
std::uint32_t Be32(std::string_view s, std::size_t i) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + 2])) << 8 |
         static_cast<unsigned char>(s[i + 3]);
}

// Version 4 sizes keep 7 bits per byte, earlier ones are plain. Bytes 00 00 01 7F give 255 under
// v4 and 383 under v3.
std::uint32_t SubFrameSize(std::string_view s, std::size_t i, int major) {
  if (major < 4) return Be32(s, i);
  return (static_cast<std::uint32_t>(s[i] & 0x7F) << 21) | (static_cast<std::uint32_t>(s[i + 1] & 0x7F) << 14) |
         (static_cast<std::uint32_t>(s[i + 2] & 0x7F) << 7) | (s[i + 3] & 0x7F);
}

std::string_view UpToZero(std::string_view s) {
  const auto z = s.find('\0');
  return z == std::string_view::npos ? s : s.substr(0, z);
}

// A chapter's TIT2: its own decoding (a mark is looked for, not assumed).
bool DecodeChapterTitle(std::string_view body, std::string* out) {
  // body[0] is the encoding byte; the caller guarantees at least two bytes. 0 is Latin-1, 3 is
  // UTF-8, 2 is big-endian UTF-16, and 1 is UTF-16 whose byte order comes from a mark,
  // little-endian without FE FF.
  const unsigned encoding = static_cast<unsigned char>(body[0]);
  std::string_view text = body.substr(1);
  if (encoding == 0) {
    *out = Latin1ToUtf8(UpToZero(text));
    return true;
  }
  if (encoding == 3) {
    *out = std::string(UpToZero(text));
    return true;
  }
  if ((encoding == 1 || encoding == 2) && text.size() >= 2) {
    const unsigned char b0 = static_cast<unsigned char>(text[0]), b1 = static_cast<unsigned char>(text[1]);
    const bool big = encoding == 2 || (b0 == 0xFE && b1 == 0xFF);
    // Two bytes are dropped whenever the first is FE or FF.
    if (b0 == 0xFE || b0 == 0xFF) text.remove_prefix(2);
    *out = Utf16BytesToUtf8(text, big);
    return true;
  }
  // Any other encoding leaves *out untouched, so the caller falls back to a numbered title.
  return false;
}

// Body layout: an element ID ended by NUL, then 16 bytes whose first four give the start in
// big-endian milliseconds, then embedded sub-frames.
bool ReadChapFrame(std::string_view body, int major, Chapter* chapter, std::size_t numberIfUntitled) {
  const auto z = body.find('\0');
  // Refuses bodies without a NUL or with fewer than 16 bytes after it.
  if (z == std::string_view::npos || body.size() - z - 1 < 16) return false;
  // 00 00 EA 60 is 60000 ms, so a start of 60 s.
  chapter->start_seconds = Be32(body, z + 1) / 1000.0;
  std::string title;
  const std::size_t end = body.size();
  std::size_t at = z + 1 + 16;
  // Each sub-frame has a 10-byte header (4-byte id, 4-byte size, 2 flag bytes). The loop runs
  // while a whole header still fits.
  while (end - at >= 10) {
    const std::uint32_t size = SubFrameSize(body, at + 4, major);
    // Stops at a zero size or at one that would run past the body.
    if (size == 0 || size > end - at - 10) break;
    const std::string_view id = body.substr(at, 4);
    const std::string_view sub = body.substr(at + 10, size);
    at += 10 + size;
    // Only the first TIT2 holding an encoding byte plus at least one more byte is decoded. Other
    // sub-frames are stepped over.
    if (id != "TIT2" || sub.size() < 2) continue;
    DecodeChapterTitle(sub, &title);
    break;
  }
  // numberIfUntitled comes from the caller and counts accepted frames in tag order.
  chapter->title = title.empty() ? fmt::format(L"Chapter {}", numberIfUntitled) : Utf8ToWide(title);
  return true;
}

}  // namespace

std::vector<Chapter> ParseId3v2Chapters(std::string_view block) {
  std::vector<Chapter> out;
  Id3v2Layout layout;
  // A block that does not parse as an ID3v2 layout gives an empty list.
  if (!ParseId3v2Layout(block, &layout)) return out;
  std::size_t offset = layout.frames_begin;
  Id3v2Frame frame;
  while (NextId3v2Frame(block, layout.tag_end, layout.major, &offset, &frame)) {
    if (frame.id != "CHAP") continue;
    Chapter c;
    // A rejected frame is skipped without using up a number, so untitled chapters are numbered in
    // tag order before sorting.
    if (ReadChapFrame(frame.body, layout.major, &c, out.size() + 1)) out.push_back(std::move(c));
  }
  // stable_sort keeps tag order among equal starts. After sorting, fallback numbers follow tag
  // order, not position.
  std::stable_sort(out.begin(), out.end(),
                   [](const Chapter& a, const Chapter& b) { return a.start_seconds < b.start_seconds; });
  return out;
}

// --- the process list -------------------------------------------------------------

const std::vector<Chapter>& GetChapters() { return g_chapters; }
bool HasChapters() { return !g_chapters.empty(); }

namespace {

// Empty when current_index is outside the playlist, -1 included.
std::wstring CurrentEntry() {
  const int i = PlayerState.current_index;
  if (i >= 0 && static_cast<std::size_t>(i) < Playlist.size()) return Playlist[static_cast<std::size_t>(i)];
  return {};
}

}  // namespace

// Appends rather than replaces, and ignores channel 0.
void ReadVorbisChapters(std::uint32_t channel) {
  if (channel == 0) return;
  std::vector<Chapter> found = ParseVorbisChapters(BASS_ChannelGetTags(channel, BASS_TAG_OGG));
  g_chapters.insert(g_chapters.end(), found.begin(), found.end());
}

void ReadId3v2Chapters(std::uint32_t channel) {
  if (channel == 0) return;
  std::vector<Chapter> found = ParseId3v2Chapters(FetchTagSources(channel).id3v2);
  g_chapters.insert(g_chapters.end(), found.begin(), found.end());
}

// The skip is used up by the first reload after SetChapters, whether or not it keeps the list.
void ReloadChapters(std::uint32_t channel) {
  if (g_skip_once) {
    g_skip_once = false;
    // Kept only for the item it was set for: when that open failed and the
    // next entry opened instead, this reload reads that entry's own tags.
    if (g_skip_item.empty() || g_skip_item == CurrentEntry()) return;
  }
  // Cleared before the channel check, so channel 0 leaves the list empty.
  g_chapters.clear();
  if (channel == 0) return;
  ReadVorbisChapters(channel);
  // ID3v2 is read only when Vorbis comments gave nothing, so a file with both uses its Vorbis
  // chapters.
  if (g_chapters.empty()) ReadId3v2Chapters(channel);
}

void SetChapters(const std::vector<Chapter>& list, const std::wstring& item) {
  g_chapters = list;
  // An empty list does not arm the skip, so the next reload reads tags.
  g_skip_once = !list.empty();
  g_skip_item = item.empty() && !Playlist.empty() ? Playlist.front() : item;
}

// --- stepping -------------------------------------------------------------------

ChapterStep NextChapterStep(const std::vector<Chapter>& chapters, double position) {
  ChapterStep step;
  // Scans in list order for the first start more than 0.5 s ahead. With chapters at 0, 10, 20 and
  // position 9.6, chapter 10 is not beyond 10.1, so the step goes to 20.
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    if (chapters[i].start_seconds > position + 0.5) {
      step.moved = true;
      step.seek_to = chapters[i].start_seconds;
      step.announce = static_cast<int>(i);
      break;
    }
  }
  // With no such chapter, moved stays false and nothing happens.
  return step;
}

ChapterStep PreviousChapterStep(const std::vector<Chapter>& chapters, double position) {
  ChapterStep step;
  if (chapters.empty()) return step;
  step.moved = true;
  // passed counts chapters starting at or before the position.
  std::size_t passed = 0;
  while (passed < chapters.size() && chapters[passed].start_seconds <= position) ++passed;
  // moved is set and seek_to is 0, so this seeks to 0 with no announcement.
  if (passed == 0) return step;  // before the first chapter: to the start, silently
  const std::size_t current = passed - 1;
  // More than 3 s into a chapter restarts it, otherwise the step goes to the one before. With
  // chapters 0, 60, 120: position 125 seeks 120 and announces index 2, position 121 seeks 60 and
  // announces index 1, and position 2 takes the "Beginning" branch with seek_to 0.
  if (position > chapters[current].start_seconds + 3) {
    step.seek_to = chapters[current].start_seconds;
    step.announce = static_cast<int>(current);
  } else if (current > 0) {
    step.seek_to = chapters[current - 1].start_seconds;
    step.announce = static_cast<int>(current - 1);
  } else {
    step.beginning = true;
  }
  return step;
}

std::wstring ChapterAnnouncement(const std::vector<Chapter>& chapters, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= chapters.size()) return {};
  // The number is one-based: index 1 is spoken as "Chapter 2". An out-of-range index gives an
  // empty text.
  std::wstring text = Translate("Chapter ") + std::to_wstring(index + 1);
  const std::wstring& title = chapters[static_cast<std::size_t>(index)].title;
  if (!title.empty()) text += L": " + title;
  return text;
}

void OnStreamDownloaded() {
  // Acts only when no list exists and a tag channel is set, so a list already read or set from
  // outside is left alone.
  if (g_chapters.empty() && PlayerState.tag_channel != 0) ReloadChapters(PlayerState.tag_channel);
}

namespace {

// A step the transport carries out, with what it says.
bool ApplyChapterStep(const ChapterStep& step) {
  if (!step.moved) return false;
  // The seek comes first, then the announcement.
  SeekTo(step.seek_to);
  if (step.announce >= 0) {
    SpeakWString(ChapterAnnouncement(GetChapters(), step.announce), true);
  } else if (step.beginning) {
    SpeakWString(Translate("Beginning"), true);
  }
  return true;
}

}  // namespace

bool NextChapter() {
  // Without a list or an output stream, returns false without seeking.
  if (!HasChapters() || PlayerState.output_stream == 0) return false;
  return ApplyChapterStep(NextChapterStep(GetChapters(), GetPlaybackPosition()));
}

bool PreviousChapter() {
  if (!HasChapters() || PlayerState.output_stream == 0) return false;
  return ApplyChapterStep(PreviousChapterStep(GetChapters(), GetPlaybackPosition()));
}
