/*
 * Turns a NowPlaying snapshot into the spoken and shown texts of the info commands, and builds
 * that snapshot from player state and BASS channel queries. A tag field is looked up under one or
 * two names through the tag sources, then in an ID3v1 record, and the stream title and station
 * name take precedence over or fill in for title and album. Translated printf formats are filled
 * by fmt::sprintf, falling back to the English key. Spoken texts carry prefixes and "No …"
 * answers, while shown texts give bare values.
 */
#include "player/info_texts.h"

#include <cmath>

#include <fmt/printf.h>

#include "base/file_names.h"
#include "base/numbers.h"
#include "base/text.h"
#include "core/player_state.h"
#include "core/translate.h"
#include "platform/audiolib/bass.h"

namespace {

std::wstring T(const char* key) { return Translate(key); }

// A translated printf format filled locale-free; a translation whose
// placeholders do not fit the arguments falls back to the English format.
template <typename... Args>
std::string FormatTranslated(const char* key, Args... args) {
  // fmt::sprintf throws when a format's placeholders do not match the arguments.
  try {
    return fmt::sprintf(TranslateUtf8(key), args...);
  } catch (...) {
    try {
      return fmt::sprintf(std::string(key), args...);
    } catch (...) {
      // When both formats fail, the result is an empty string.
      return {};
    }
  }
}

std::wstring FromUtf8(const std::string& s) { return Utf8ToWide(s); }

// names are tried in order, and the second may be null. The spoken and shown "none" texts differ
// only for the track row.
struct FieldRow {
  const char* names[2];
  const char* prefix;
  const char* none_spoken;
  const char* none_shown;
};

const FieldRow& RowOf(TagField field) {
  static const FieldRow kRows[] = {
      {{"ARTIST", nullptr}, "Artist: ", "No artist", "No artist"},
      {{"ALBUM", nullptr}, "Album: ", "No album", "No album"},
      {{"DATE", "YEAR"}, "Year: ", "No year", "No year"},
      {{"TRACKNUMBER", "TRACK"}, "Track: ", "No track number", "No track"},
      {{"GENRE", nullptr}, "Genre: ", "No genre", "No genre"},
      {{"COMMENT", "DESCRIPTION"}, "Comment: ", "No comment", "No comment"},
  };
  // Indexed by the TagField's integer value, so the row order must follow the enum's order.
  return kRows[static_cast<int>(field)];
}

// Offsets into the ID3v1 record: artist at 33, album at 63 (30 bytes each) and year at 93 (4
// bytes).
std::string Id3v1Fallback(std::string_view v1, TagField field, bool spoken) {
  switch (field) {
    case TagField::Artist:
      return Id3v1Field(v1, 33, 30);
    case TagField::Album:
      return Id3v1Field(v1, 63, 30);
    case TagField::Year:
      return Id3v1Field(v1, 93, 4);
    case TagField::Track: {
      const int track = Id3v1Track(v1);
      // Track 0 counts as no track.
      return track ? std::to_string(track) : std::string();
    }
    case TagField::Genre: {
      const int g = Id3v1Genre(v1);
      // Spoken text uses the full genre name. Shown text uses the short name, else the bare number
      // only for 20 to 191, else nothing.
      if (spoken) {
        const char* name = Id3v1GenreName(g);
        return name ? name : "";
      }
      if (const char* name = Id3v1ShortGenreName(g)) return name;
      return g >= 20 && g <= 191 ? std::to_string(g) : std::string();
    }
    case TagField::Comment:
      return Id3v1Comment(v1);
  }
  return {};
}

// The field's value through the tag sources, then the ID3v1 record.
std::string FieldValue(const NowPlaying& now, TagField field, bool spoken) {
  const FieldRow& row = RowOf(field);
  // The first non-empty name wins, so DATE comes before YEAR and COMMENT before DESCRIPTION.
  for (const char* name : row.names) {
    if (!name) continue;
    std::string v = GetTag(now.tags, name);
    if (!v.empty()) return v;
  }
  // The ID3v1 record is consulted only when no named tag had a value.
  if (IsId3v1Record(now.tags.id3v1)) return Id3v1Fallback(now.tags.id3v1, field, spoken);
  return {};
}

std::wstring ChannelsText(unsigned chans, bool capitalised) {
  if (chans == 1) return T(capitalised ? "Mono" : "mono");
  if (chans == 2) return T(capitalised ? "Stereo" : "stereo");
  // Any count other than 1 or 2, 0 included, reads as multi-channel.
  return T(capitalised ? "Multi-channel" : "multi-channel");
}

}  // namespace

TitleText BuildTitleText(const NowPlaying& now) {
  if (!now.has_channel) return {T("Nothing playing"), TitleKind::NothingPlaying};
  const std::string stream = GetStreamTitle(now.tags);
  // A stream title wins outright over the file's title and artist.
  if (!stream.empty()) return {FromUtf8(stream), TitleKind::Found};
  const std::string title = FindTitleTag(now);
  const std::string artist = FieldValue(now, TagField::Artist, false);
  // Artist "A" and title "B" give "A - B". Either one alone is shown by itself.
  if (!artist.empty() && !title.empty()) return {FromUtf8(artist + " - " + title), TitleKind::Found};
  if (!title.empty()) return {FromUtf8(title), TitleKind::Found};
  if (!artist.empty()) return {FromUtf8(artist), TitleKind::Found};
  return {T("No title"), TitleKind::NoTitle};
}

std::string FindTitleTag(const NowPlaying& now) {
  if (!now.has_channel) return {};
  std::string title = GetStreamTitle(now.tags);
  if (title.empty()) title = GetTag(now.tags, "TITLE");
  // Falls back to the 30 bytes at offset 3 of an ID3v1 record.
  if (title.empty() && IsId3v1Record(now.tags.id3v1)) title = Id3v1Field(now.tags.id3v1, 3, 30);
  return title;
}

std::string FindTagField(const NowPlaying& now, TagField field) {
  if (!now.has_channel) return {};
  std::string value = FieldValue(now, field, false);
  // Album falls back to the station name.
  if (value.empty() && field == TagField::Album) value = GetStationName(now.tags);
  return value;
}

std::wstring BuildSpokenTag(const NowPlaying& now, TagField field) {
  if (!now.has_channel) return T("Nothing playing");
  const FieldRow& row = RowOf(field);
  const std::string value = FieldValue(now, field, true);
  if (!value.empty()) return T(row.prefix) + FromUtf8(value);
  if (field == TagField::Album) {
    const std::string station = GetStationName(now.tags);
    // A station fills an empty album in spoken form with its own prefix.
    if (!station.empty()) return T("Station: ") + FromUtf8(station);
  }
  return T(row.none_spoken);
}

std::wstring BuildShownTag(const NowPlaying& now, TagField field) {
  if (!now.has_channel) return T("Nothing playing");
  const FieldRow& row = RowOf(field);
  std::string value = FieldValue(now, field, false);
  if (value.empty() && field == TagField::Album) value = GetStationName(now.tags);
  if (!value.empty()) return FromUtf8(value);
  return T(row.none_shown);
}

std::wstring BuildSpokenFormat(const NowPlaying& now) {
  if (!now.has_output) return T("Nothing playing");
  if (!now.info_ok) return T("Cannot get info");
  // The channel's bitrate comes first, then the stream's icy-br header.
  int bitrate = now.bitrate > 0 ? static_cast<int>(now.bitrate) : 0;
  if (bitrate <= 0) bitrate = GetIcyBitrate(now.tags) > 0 ? GetIcyBitrate(now.tags) : 0;
  const std::string channels = WideToUtf8(ChannelsText(now.chans, false));
  std::string text;
  if (bitrate > 0) {
    // For example, "128 kbps, 44100 Hz, stereo" before translation.
    text = FormatTranslated("%d kbps, %d Hz, %s", bitrate, static_cast<int>(now.freq), channels);
  } else {
    // The source's own resolution: playback is always float.
    int bits = 16;
    // The low 16 bits of origres hold the source's bit count. The order of choice is float source,
    // that count, the 8-bit flag, the float flag, and otherwise 16.
    const unsigned source_bits = now.origres & 0xFFFF;
    if (now.origres & BASS_ORIGRES_FLOAT) {
      bits = 32;
    } else if (source_bits > 0) {
      bits = static_cast<int>(source_bits);
    } else if (now.flags & BASS_SAMPLE_8BITS) {
      bits = 8;
    } else if (now.flags & BASS_SAMPLE_FLOAT) {
      bits = 32;
    }
    text = FormatTranslated("%d-bit, %d Hz, %s", bits, static_cast<int>(now.freq), channels);
  }
  // Cut to 127 bytes of UTF-8.
  return FromUtf8(TruncateUtf8(text, 127));
}

std::wstring BuildBitrateText(const NowPlaying& now) {
  if (!now.has_channel) return T("Nothing playing");
  // Only the channel's own bitrate counts here, not the icy header.
  if (!(now.bitrate > 0)) return T("Unknown bitrate");
  const std::string channels = WideToUtf8(ChannelsText(now.chans, true));
  const std::string text =
      FormatTranslated("%.0f kbps, %d Hz, %s", static_cast<double>(now.bitrate), static_cast<int>(now.freq), channels);
  return TruncateUtf16(FromUtf8(text), 128);
}

// "1 minute", "2 minutes": French takes the singular for 0 and 1 as well.
std::string CountOf(int n, const char* one, const char* many) {
  const char* code = GetLanguageCode();
  const bool french = code && std::string(code) == "fr";
  const bool singular = french ? n <= 1 : n == 1;
  // The chosen key is itself translated before it is filled.
  return FormatTranslated(singular ? one : many, n);
}

std::wstring BuildSpokenDuration(const NowPlaying& now) {
  if (!now.has_output) return T("Nothing playing");
  if (now.engine_active && now.length > 0 && std::isfinite(now.length)) {
    // Clamped before the cast so a huge length cannot overflow long long, and fractions are
    // dropped. 3725 s gives "1 hour, 2 minutes, 5 seconds", and 45 s gives just "45 seconds".
    const long long s = static_cast<long long>(std::min(now.length, 9.0e15));
    const int hours = static_cast<int>(std::min<long long>(s / 3600, 2147483647LL));
    const int minutes = static_cast<int>((s % 3600) / 60);
    const int seconds = static_cast<int>(s % 60);
    std::string parts;
    if (hours >= 1) parts = CountOf(hours, "%d hour", "%d hours") + ", ";
    // Minutes are kept once hours are present, so 3605 s reads "1 hour, 0 minutes, 5 seconds".
    if (hours >= 1 || minutes > 0) parts += CountOf(minutes, "%d minute", "%d minutes") + ", ";
    parts += CountOf(seconds, "%d second", "%d seconds");
    const std::string text = FormatTranslated("Duration: %s", parts.c_str());
    return FromUtf8(TruncateUtf8(text, 127));
  }
  // A URL with no engine length is called a live stream.
  if (now.entry_valid && IsUrl(now.entry)) return T("Live stream");
  return T("Unknown duration");
}

std::wstring BuildDurationText(const NowPlaying& now) {
  if (!now.has_channel) return T("Nothing playing");
  // The engine's length comes first, then the channel's length when it is zero or more.
  if (now.engine_active) return FormatTime(now.length);
  if (now.channel_seconds >= 0) return FormatTime(now.channel_seconds);
  return T("Unknown duration");
}

std::wstring BuildSpokenLocation(const NowPlaying& now) {
  if (!now.entry_valid) return T("Nothing playing");
  if (IsUrl(now.entry)) return T("URL: ") + now.entry;
  return T("Filename: ") + GetFileName(now.entry);
}

std::wstring BuildLocationText(const NowPlaying& now) {
  // English in both languages, as the viewer's other fixed texts.
  if (!now.entry_valid) return L"Nothing playing";
  if (IsUrl(now.entry)) return now.entry;
  return GetFileName(now.entry);
}

std::wstring BuildElapsedText(const NowPlaying& now) {
  if (!now.has_output || !now.engine_active) return {};
  return FormatTime(now.position);
}

std::wstring BuildRemainingText(const NowPlaying& now) {
  if (!now.has_output || !now.engine_active) return {};
  const double left = now.length - now.position;
  // Remaining is clamped at 0 when the position has passed the length.
  return FormatTime(left > 0 ? left : 0);
}

std::wstring BuildTotalText(const NowPlaying& now) {
  if (!now.has_output || !now.engine_active) return {};
  return FormatTime(now.length);
}

NowPlaying ReadNowPlayingTags() {
  NowPlaying now;
  const PlayerStateRecord& ps = PlayerState;
  const int i = ps.current_index;
  // An out-of-range current_index leaves the entry empty and marks it invalid.
  now.entry_valid = i >= 0 && static_cast<std::size_t>(i) < Playlist.size();
  if (now.entry_valid) now.entry = Playlist[static_cast<std::size_t>(i)];
  now.has_output = ps.output_stream != 0;
  // Tags, bitrate and the source's format come from the tag channel: for a
  // URL the tempo stream owns the source, and the output stream has none.
  const std::uint32_t channel = (ps.source_stream || ps.output_stream) ? ps.tag_channel : 0;
  now.has_channel = channel != 0;
  if (now.has_channel) {
    now.tags = FetchTagSources(channel);
    float kbps = 0;
    // The bitrate is taken only when the call succeeds and the value is finite.
    if (BASS_ChannelGetAttribute(channel, BASS_ATTRIB_BITRATE, &kbps) && std::isfinite(kbps)) now.bitrate = kbps;
    BASS_CHANNELINFO source{};
    if (BASS_ChannelGetInfo(channel, &source)) {
      now.origres = source.origres;
      // Uncompressed PCM has no bitrate of its own: its format is told by
      // its resolution instead.
      if (source.ctype == BASS_CTYPE_STREAM_WAV || source.ctype == BASS_CTYPE_STREAM_AIFF) now.bitrate = 0;
    }
    const QWORD bytes = BASS_ChannelGetLength(channel, BASS_POS_BYTE);
    // BASS returns -1 when the length is unknown, and channel_seconds is then left as it was.
    if (bytes != static_cast<QWORD>(-1)) {
      const double seconds = BASS_ChannelBytes2Seconds(channel, bytes);
      if (seconds >= 0 && std::isfinite(seconds)) now.channel_seconds = seconds;
    }
  }
  BASS_CHANNELINFO info{};
  // The sample format comes from the output stream when one exists, else from the tag channel.
  // info_ok stays false when neither answers.
  const std::uint32_t format_channel = now.has_output ? ps.output_stream : channel;
  if (format_channel && BASS_ChannelGetInfo(format_channel, &info)) {
    now.info_ok = true;
    now.freq = info.freq;
    now.chans = info.chans;
    now.flags = info.flags;
  }
  return now;
}
